// The local theme directory: one file per template under templates/, the builder
// document in online-store.json, and a per-checkout state file recording which server
// version of each document the local copies were last synchronised with.
//
//   D/templates/NAME.liquid   the draft markup of template NAME, byte for byte (0644; dir 0755)
//   D/online-store.json       {"schema_version": N, "config": <the builder document>}
//   D/.tamborel-state.json    {"_note", "online_store_updated_at", "templates": {name: version}}
//
// The versions always come from the state file, never from the files' contents or times.
// Every operation takes the theme directory `dir` as the user named it (messages show it
// so) and the `base` directory a relative `dir` is taken against (the command's working
// directory; empty for the process's own).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "api/templates.hpp"
#include "base/error.hpp"
#include "base/time.hpp"

namespace tb::themefile {

using api::OnlineStore;
using api::Template;

inline constexpr std::string_view kTemplatesDir = "templates";
inline constexpr std::string_view kTemplateExt = ".liquid";
inline constexpr std::string_view kConfigFile = "online-store.json";
inline constexpr std::string_view kStateFile = ".tamborel-state.json";
inline constexpr std::string_view kStateNote =
    "Versions from the last pull, used as write preconditions. Per-checkout: do not commit "
    "this file, and re-run `tamborel theme pull` if it is lost.";

// The most each file of the checkout may hold; a larger one is refused by name before
// any of it is read. A template is far below its limit (the server takes request bodies
// up to 8 MiB); the state file of 100,000 templates takes about 6 MiB.
inline constexpr uint64_t kTemplateLimit = uint64_t(16) << 20;
inline constexpr uint64_t kConfigLimit = uint64_t(64) << 20;
inline constexpr uint64_t kStateLimit = uint64_t(64) << 20;

// The content of the state file.
struct State {
  std::string note;
  Time onlineStoreUpdatedAt;                     // zero when absent
  std::map<std::string, std::string> templates;  // template name -> version text
};

// What Read found in a theme directory.
struct LocalTheme {
  std::vector<Template> templates;  // by name, ascending byte order
  OnlineStore onlineStore;
  bool hasState = false;  // a usable state file was found
};

// Refuses a template name that cannot be a file name inside templates/: "", ".", ".."
// and names with a control character (NUL, any other C0 control, DEL, C1) are not usable; a slash, a backslash or ".." anywhere
// would write outside the theme directory.
Status safeName(std::string_view name);

// Writes `bytes` to `path` unless the file already holds exactly these bytes (then its
// modification time stays), through a temporary file beside it renamed into place, so
// the file is whole, old or new, whatever happens; `mode` applies when it is created.
Status writeIfChanged(const std::string& path, std::string_view bytes, mode_t mode);

// Writes the templates, the builder document and, last, the state file, each whole
// through a rename, so a write that fails part-way leaves every file old or new and
// the old state file. Checks every name first (a name refused or listed twice leaves
// everything untouched) and never writes through a templates/ linked outside the theme
// directory. Never deletes a file.
Status Write(const std::string& dir, const std::vector<Template>& templates,
             const OnlineStore& store, const std::string& base = {});

// Writes only the state file: the versions of `templates` and of the builder document.
Status WriteState(const std::string& dir, const std::vector<Template>& templates, const Time& onlineStoreUpdatedAt,
                  const std::string& base = {});

// Refuses a template whose markup is not valid UTF-8, naming its file and the offset
// of the first bad byte: sent as it is, the server would store U+FFFD in its place.
Status CheckUTF8(const std::string& dir, const Template& t);

// The state file, or an empty State and false when it cannot be read or used. Never fails.
std::pair<State, bool> readState(const std::string& dir, const std::string& base = {});

// Reads the theme directory: every "*.liquid" file in templates/ with its version from
// the state file, and the builder document. A "*.liquid" entry that is neither a
// directory nor a regular file (a device, a pipe) is refused rather than read, as is a
// file over its limit, and a template, templates/, online-store.json or state file that
// is a link leading outside the theme directory. Nothing is opened in a way that waits.
Result<LocalTheme> Read(const std::string& dir, const std::string& base = {});

// Checks the theme directory as Read does and calls `visit` with the name and markup of
// each template in the same order, without holding them all: every template is read
// into one reused buffer, valid only during its call. Returns the number of templates.
// Read's errors; an unreadable template stops the walk with its error.
Result<size_t> ForEachTemplate(const std::string& dir, const std::string& base,
                               const std::function<void(std::string_view name, std::string_view markup)>& visit);

// Whether a change to the file at `path` is an edit of the theme, one a push should
// send: templates and the builder document, but not the state file a push itself
// rewrites, hidden files (editors' swap and lock files) or backups ending in "~".
bool isThemeEdit(std::string_view path);

}  // namespace tb::themefile
