#include "themefile/themefile.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <system_error>

#include "base/files.hpp"
#include "base/format.hpp"
#include "base/json.hpp"
#include "base/path.hpp"
#include "base/utf8.hpp"

namespace tb::themefile {
namespace {

constexpr mode_t kDirMode = 0755;
constexpr mode_t kFileMode = 0644;
constexpr std::string_view kConfigWhat = "a builder document";
constexpr std::string_view kTemplateWhat = "a template";

std::string inDir(const std::string& root, std::string_view name) {
  return joinPath(root, std::string(name));
}

// Every file of the checkout is written as a temporary file beside it, hidden (so
// neither Read nor a watcher takes it for a template), then renamed into place.
const std::string kTempPrefix = ".tamborel-tmp-";

// What a path inside the theme directory is called in messages: under the directory as
// the user named it.
std::string shown(const std::string& dir, std::string_view rel) { return joinPath(dir, std::string(rel)); }

// Refuses `path`, an entry of the theme directory `root` (shown as `name`), when it is
// a symbolic link whose target lies outside the theme directory: reading through it
// would upload any file the user can read, and writing into a linked templates/ would
// write anywhere. Links that stay inside the directory, and links that lead nowhere
// (the read or write that follows reports those), are fine. `realRoot` caches the
// directory's resolved path across calls.
Status refuseOutsideLink(const std::string& root, const std::string& path, const std::string& name,
                         const std::string& dir, std::string& realRoot) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {};
  std::unique_ptr<char, void (*)(void*)> target(::realpath(path.c_str(), nullptr), ::free);
  if (!target) return {};
  if (realRoot.empty()) {
    std::unique_ptr<char, void (*)(void*)> r(::realpath(root.c_str(), nullptr), ::free);
    if (!r) return {};
    realRoot = r.get();
  }
  const std::string_view t = target.get();
  if (t == realRoot || (t.starts_with(realRoot) && (realRoot == "/" || t[realRoot.size()] == '/'))) return {};
  return fail(errorf("%s is a link that leads outside %s, so it is not followed; put the file itself there", name,
                     dir));
}

// The online store document as written: the builder document re-indented to its depth,
// "null" when there is none. Nothing when the document is not valid JSON.
std::optional<std::string> encodeConfig(const OnlineStore& store) {
  std::string config = "null";
  if (!store.Draft.empty()) {
    auto indented = json::reindent(store.Draft, "  ", "  ");
    if (!indented) return std::nullopt;
    config = std::move(*indented);
  }
  std::string out = "{\n  \"schema_version\": ";
  out += std::to_string(store.SchemaVersion);
  out += ",\n  \"config\": ";
  out += config;
  out += "\n}\n";
  return out;
}

std::string encodeState(const Time& onlineStoreUpdatedAt,
                        const std::map<std::string, std::string>& versions) {
  json::Value templates = json::Value::object();
  for (const auto& [name, version] : versions) templates.set(name, version);  // std::map: byte order
  json::Value state = json::Value::object();
  state.set("_note", kStateNote);
  state.set("online_store_updated_at",
            onlineStoreUpdatedAt.isZero() ? std::string(api::kNoVersionText)
                                          : formatRFC3339NanoKeepOffset(onlineStoreUpdatedAt));
  state.set("templates", std::move(templates));
  return json::writeIndent(state) + "\n";
}

}  // namespace

namespace {

// A C0 control (the tab and NUL included), DEL, or a C1 control in UTF-8 (U+0080-U+009F).
bool hasControl(std::string_view name) {
  for (size_t i = 0; i < name.size(); i++) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7f) return true;
    if (c == 0xc2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9f) return true;
  }
  return false;
}

}  // namespace

Status safeName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || hasControl(name))
    return fail(errorf("template name %q is not a usable filename", name));
  if (name.find_first_of("/\\") != std::string_view::npos ||
      name.find("..") != std::string_view::npos)
    return fail(errorf("template name %q would write outside the theme directory", name));
  return {};
}

Status writeIfChanged(const std::string& path, std::string_view bytes, mode_t mode) {
  auto r = replaceIfChanged(path, bytes, mode, kTempPrefix);
  if (!r) return fail(r.error());
  return {};
}

Status Write(const std::string& dir, const std::vector<Template>& templates,
             const OnlineStore& store, const std::string& base) {
  for (const Template& t : templates)
    if (auto st = safeName(t.Name); !st) return st;
  // One name twice would write one file for two templates, the last silently winning.
  std::vector<std::string_view> names;
  names.reserve(templates.size());
  for (const Template& t : templates) names.push_back(t.Name);
  std::sort(names.begin(), names.end());
  if (auto twice = std::adjacent_find(names.begin(), names.end()); twice != names.end())
    return fail(errorf("the server listed template %q twice, so nothing was written", *twice));

  const std::string root = pathUnder(base, dir);
  const std::string tplDir = inDir(root, kTemplatesDir);
  std::string realRoot;
  if (auto st = refuseOutsideLink(root, tplDir, shown(dir, kTemplatesDir), dir, realRoot); !st) return st;
  if (auto st = mkdirAll(tplDir, kDirMode); !st)
    return fail(errorf("create templates dir: %w", st.error()));

  for (const Template& t : templates) {
    const std::string path = inDir(tplDir, t.Name + std::string(kTemplateExt));
    if (auto st = writeIfChanged(path, t.DraftMarkup, kFileMode); !st)
      return fail(errorf("write template %s: %w", t.Name, st.error()));
  }
  auto config = encodeConfig(store);
  if (!config) return fail(errorf("format %s", kConfigFile));
  if (auto st = writeIfChanged(inDir(root, kConfigFile), *config, kFileMode); !st)
    return fail(errorf("write %s: %w", kConfigFile, st.error()));
  return WriteState(dir, templates, store.UpdatedAt, base);
}

Status WriteState(const std::string& dir, const std::vector<Template>& templates, const Time& onlineStoreUpdatedAt,
                  const std::string& base) {
  std::map<std::string, std::string> versions;
  for (const Template& t : templates)
    if (!t.UpdatedAt.isZero()) versions[t.Name] = api::versionText(t.UpdatedAt);
  const std::string state = encodeState(onlineStoreUpdatedAt, versions);
  if (auto st = replaceFile(inDir(pathUnder(base, dir), kStateFile), state, kFileMode, kTempPrefix); !st)
    return fail(errorf("write %s: %w", kStateFile, st.error()));
  return {};
}

Status CheckUTF8(const std::string& dir, const Template& t) {
  if (auto at = invalidUTF8(t.DraftMarkup)) {
    const std::string file = shown(dir, std::string(kTemplatesDir) + "/" + t.Name + std::string(kTemplateExt));
    return fail(errorf("%s is not valid UTF-8 (byte offset %d), and the server would store U+FFFD in place of "
                       "its bytes; save it as UTF-8 first",
                       file, *at));
  }
  return {};
}

std::pair<State, bool> readState(const std::string& dir, const std::string& base) {
  const auto unusable = std::pair<State, bool>{State{}, false};
  auto text = readRegular(inDir(pathUnder(base, dir), kStateFile), kStateLimit, "a state file");
  if (!text) return unusable;
  auto doc = json::parse(*text);
  if (!doc) return unusable;
  State state;
  if (doc->isNull()) return {state, true};
  if (!doc->isObject()) return unusable;
  if (const json::Value* note = doc->find("_note"); note && !note->isNull()) {
    if (!note->isString()) return unusable;
    state.note = note->text();
  }
  if (const json::Value* at = doc->find("online_store_updated_at"); at && !at->isNull()) {
    if (!at->isString()) return unusable;
    auto t = api::parseVersion(at->text());
    if (!t) return unusable;
    state.onlineStoreUpdatedAt = *t;
  }
  if (const json::Value* tpl = doc->find("templates"); tpl && !tpl->isNull()) {
    if (!tpl->isObject()) return unusable;
    for (const auto& [name, version] : tpl->members()) {
      if (version.isNull()) {
        state.templates[name] = "";
        continue;
      }
      if (!version.isString()) return unusable;
      state.templates[name] = version.text();  // a later duplicate wins, as on decoding
    }
  }
  return {std::move(state), true};
}

namespace {

// The builder document and schema version from online-store.json.
// How deep arrays and objects nest in a JSON text (0 for a scalar).
size_t nesting(std::string_view json) {
  size_t depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  for (const char c : json) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      depth--;
    }
  }
  return deepest;
}

// A builder document is sent in a request and read back inside a response envelope
// (and inside a list of revisions), each a few levels deeper than in the file: one that
// nests up to the reader's limit here could be saved and then never pulled again.
constexpr size_t kMaxDocumentDepth = json::kMaxDepth - 8;

// A pipe, a device or a file over the limit is refused by name; a file that is not
// there, or cannot be opened, is the missing theme.
Result<OnlineStore> readConfig(const std::string& root, const std::string& dir) {
  const std::string path = inDir(root, kConfigFile);
  std::string realRoot;
  if (auto st = refuseOutsideLink(root, path, shown(dir, kConfigFile), dir, realRoot); !st) return fail(st.error());
  const auto missing = [&] { return fail(errorf("no %s in %s; run `tamborel theme pull` first", kConfigFile, dir)); };
  FileReader file;
  if (file.open(path, false) != 0) return missing();
  if (!file.regular()) return fail(notRegularError(shown(dir, kConfigFile)));
  if (static_cast<uint64_t>(file.size()) > kConfigLimit)
    return fail(sizeLimitError(shown(dir, kConfigFile), file.size(), kConfigLimit, kConfigWhat));
  std::optional<std::string> text{std::in_place};
  if (Status st = file.readInto(*text, kConfigLimit, kConfigWhat); !st) {
    if (st.error().message().find(" limit ") != std::string::npos) return fail(st.error());
    return missing();
  }
  auto doc = json::parse(*text, {.keepRaw = true});
  const auto invalid = [] { return fail(errorf("%s is not valid JSON", kConfigFile)); };
  if (!doc || !(doc->isObject() || doc->isNull())) return invalid();

  OnlineStore store;
  if (const json::Value* sv = doc->find("schema_version"); sv && !sv->isNull()) {
    auto n = sv->isNumber() ? sv->asInt() : std::nullopt;
    if (!n) return invalid();
    store.SchemaVersion = *n;
  }
  if (store.SchemaVersion == 0)
    return fail(errorf("%s has no schema_version; pull again to restore it", kConfigFile));
  if (const json::Value* config = doc->find("config")) store.Draft = config->raw();
  if (const size_t depth = nesting(store.Draft); depth > kMaxDocumentDepth) {
    return fail(errorf("the builder document in %s nests %d levels deep, more than the %d that a pull can read "
                       "back from the server; flatten it",
                       kConfigFile, depth, kMaxDocumentDepth));
  }
  return store;
}

struct TemplateFile {
  std::string name;
  std::string path;
};

// Every "*.liquid" entry of templates/ that is not a directory, by name in ascending
// byte order. An entry that is not a regular file is refused, since reading a pipe
// would wait for a writer that may never come. The entry's type comes from the
// directory listing; only a symbolic link, or an entry of unknown type, is looked at.
Result<std::vector<TemplateFile>> listTemplates(const std::string& root, const std::string& dir) {
  const auto missing = [&] {
    return fail(errorf("no %s/ directory in %s; run `tamborel theme pull` first", kTemplatesDir, dir));
  };
  const std::string tplDir = inDir(root, kTemplatesDir);
  std::string realRoot;
  if (auto st = refuseOutsideLink(root, tplDir, shown(dir, kTemplatesDir), dir, realRoot); !st)
    return fail(st.error());
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(tplDir.c_str()), ::closedir);
  if (!listing) return missing();
  std::vector<TemplateFile> files;
  for (;;) {
    errno = 0;
    const struct dirent* entry = ::readdir(listing.get());
    if (entry == nullptr) {
      if (errno != 0) return missing();
      break;
    }
    std::string file = entry->d_name;
    if (!file.ends_with(kTemplateExt) || entry->d_type == DT_DIR) continue;
    std::string path = joinPath(tplDir, file);
    file.resize(file.size() - kTemplateExt.size());
    bool regular = entry->d_type == DT_REG;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
      const std::string name = shown(dir, std::string(kTemplatesDir) + "/" + entry->d_name);
      if (auto refused = refuseOutsideLink(root, path, name, dir, realRoot); !refused)
        return fail(errorf("read template %s: %w", file, refused.error()));
      // A link that leads nowhere is left to the read, which reports it.
      regular = ::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode);
    }
    if (!regular) return fail(errorf("read template %s: %s is not a regular file", file, path));
    files.push_back(TemplateFile{std::move(file), std::move(path)});
  }
  std::sort(files.begin(), files.end(),
            [](const TemplateFile& a, const TemplateFile& b) { return a.name < b.name; });
  return files;
}

// Lets this process hold as many open files as its hard limit allows, for the length
// of a walk; the soft limit is put back when it ends.
class RaisedFileLimit {
 public:
  bool raise() {
    if (raised_ || ::getrlimit(RLIMIT_NOFILE, &old_) != 0 || old_.rlim_cur >= old_.rlim_max) return false;
    struct rlimit more = old_;
    more.rlim_cur = old_.rlim_max;
    raised_ = ::setrlimit(RLIMIT_NOFILE, &more) == 0;
    return raised_;
  }
  ~RaisedFileLimit() {
    if (raised_) ::setrlimit(RLIMIT_NOFILE, &old_);
  }

 private:
  struct rlimit old_ {};
  bool raised_ = false;
};

// The result of opening a template (`err`, from FileReader::open without waiting):
// the open's error, or the refusal of anything but a regular file.
Status opened(int err, FileReader& file, const TemplateFile& f) {
  if (err != 0) return fail(errorf("read template %s: %w", f.name, pathError("open", f.path, err)));
  if (!file.regular()) return fail(errorf("read template %s: %s is not a regular file", f.name, f.path));
  if (static_cast<uint64_t>(file.size()) > kTemplateLimit)
    return fail(errorf("read template %s: %w", f.name, sizeLimitError(f.path, file.size(), kTemplateLimit, kTemplateWhat)));
  return {};
}

// Reads the listed templates in order into one buffer, calling `visit` with each
// template's name and the buffer, which `visit` may take. Every template is opened
// before the first is read, so that one that cannot be opened fails the walk before
// anything was visited; should the process run out of descriptors even at its hard
// limit, the rest are opened as they come.
Status readTemplates(std::vector<TemplateFile>& files,
                     const std::function<void(std::string& name, std::string& markup)>& visit) {
  std::vector<FileReader> open(files.size());
  RaisedFileLimit limit;
  const auto outOfDescriptors = [](int err) { return err == EMFILE || err == ENFILE; };
  for (size_t i = 0; i < files.size(); i++) {
    int err = open[i].open(files[i].path, false);
    if (outOfDescriptors(err) && limit.raise()) err = open[i].open(files[i].path, false);
    if (outOfDescriptors(err)) break;
    if (Status st = opened(err, open[i], files[i]); !st) return st;
  }
  std::string markup;
  for (size_t i = 0; i < files.size(); i++) {
    TemplateFile& f = files[i];
    if (!open[i].isOpen())
      if (Status st = opened(open[i].open(f.path, false), open[i], f); !st) return st;
    if (Status st = open[i].readInto(markup, kTemplateLimit, kTemplateWhat); !st) return fail(errorf("read template %s: %w", f.name, st.error()));
    open[i].close();
    visit(f.name, markup);
  }
  return {};
}

}  // namespace

Result<LocalTheme> Read(const std::string& dir, const std::string& base) {
  const std::string root = pathUnder(base, dir);
  auto store = readConfig(root, dir);
  if (!store) return fail(store.error());

  LocalTheme theme;
  theme.onlineStore = std::move(*store);
  std::string realRoot;
  if (auto st = refuseOutsideLink(root, inDir(root, kStateFile), shown(dir, kStateFile), dir, realRoot); !st)
    return fail(st.error());
  auto [state, found] = readState(dir, base);
  theme.hasState = found;
  theme.onlineStore.UpdatedAt = state.onlineStoreUpdatedAt;

  auto files = listTemplates(root, dir);
  if (!files) return fail(files.error());
  theme.templates.reserve(files->size());
  Status read = readTemplates(*files, [&](std::string& name, std::string& markup) {
    Template t;
    t.Name = std::move(name);
    t.DraftMarkup = std::move(markup);  // each template keeps its own text
    if (auto v = state.templates.find(t.Name); v != state.templates.end())
      if (auto at = api::parseVersion(v->second)) t.UpdatedAt = *at;
    theme.templates.push_back(std::move(t));
  });
  if (!read) return fail(read.error());
  return theme;
}

Result<size_t> ForEachTemplate(const std::string& dir, const std::string& base,
                               const std::function<void(std::string_view, std::string_view)>& visit) {
  const std::string root = pathUnder(base, dir);
  if (auto store = readConfig(root, dir); !store) return fail(store.error());
  auto files = listTemplates(root, dir);
  if (!files) return fail(files.error());
  Status read = readTemplates(*files, [&](std::string& name, std::string& markup) { visit(name, markup); });
  if (!read) return fail(read.error());
  return files->size();
}

bool isThemeEdit(std::string_view path) {
  const std::string name = baseName(path);
  if (name == kStateFile) return false;
  if (name.starts_with('.')) return false;
  if (name.ends_with('~')) return false;
  if (name.ends_with(kTemplateExt)) return true;
  return name == kConfigFile;
}

}  // namespace tb::themefile
