#include "themefile/themefile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/files.hpp"
#include "base/format.hpp"
#include "base/json.hpp"

namespace tb::themefile {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kDirMode = 0755;
constexpr mode_t kFileMode = 0644;

std::string resolve(const std::string& base, const std::string& dir) {
  if (base.empty() || (!dir.empty() && dir.front() == '/')) return dir;
  return joinPath(base, dir);
}

std::string inDir(const std::string& root, std::string_view name) {
  return joinPath(root, std::string(name));
}

// Creates or truncates `path` and writes `bytes`, whatever it held.
Status writeFile(const std::string& path, std::string_view bytes, mode_t mode) {
  int fd;
  do fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(pathError("open", path, errno));
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return fail(pathError("write", path, err));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  if (::close(fd) != 0 && errno != EINTR) return fail(pathError("close", path, errno));
  return {};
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

Status safeName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos)
    return fail(errorf("template name %q is not a usable filename", name));
  if (name.find_first_of("/\\") != std::string_view::npos ||
      name.find("..") != std::string_view::npos)
    return fail(errorf("template name %q would write outside the theme directory", name));
  return {};
}

Status writeIfChanged(const std::string& path, std::string_view bytes, mode_t mode) {
  auto r = tb::writeIfChanged(path, bytes, mode);
  if (!r) return fail(r.error());
  return {};
}

Status Write(const std::string& dir, const std::vector<Template>& templates,
             const OnlineStore& store, const std::string& base) {
  for (const Template& t : templates)
    if (auto st = safeName(t.Name); !st) return st;

  const std::string root = resolve(base, dir);
  const std::string tplDir = inDir(root, kTemplatesDir);
  if (auto st = mkdirAll(tplDir, kDirMode); !st)
    return fail(errorf("create templates dir: %w", st.error()));

  std::map<std::string, std::string> versions;
  for (const Template& t : templates) {
    const std::string path = inDir(tplDir, t.Name + std::string(kTemplateExt));
    if (auto st = writeIfChanged(path, t.DraftMarkup, kFileMode); !st)
      return fail(errorf("write template %s: %w", t.Name, st.error()));
    if (!t.UpdatedAt.isZero()) versions[t.Name] = api::versionText(t.UpdatedAt);
  }

  auto config = encodeConfig(store);
  if (!config) return fail(errorf("format %s", kConfigFile));
  if (auto st = writeIfChanged(inDir(root, kConfigFile), *config, kFileMode); !st)
    return fail(errorf("write %s: %w", kConfigFile, st.error()));

  const std::string state = encodeState(store.UpdatedAt, versions);
  if (auto st = writeFile(inDir(root, kStateFile), state, kFileMode); !st)
    return fail(errorf("write %s: %w", kStateFile, st.error()));
  return {};
}

std::pair<State, bool> readState(const std::string& dir, const std::string& base) {
  const auto unusable = std::pair<State, bool>{State{}, false};
  auto text = readFile(inDir(resolve(base, dir), kStateFile));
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

Result<LocalTheme> Read(const std::string& dir, const std::string& base) {
  const std::string root = resolve(base, dir);

  auto text = readFile(inDir(root, kConfigFile));
  if (!text) return fail(errorf("no %s in %s; run `tamborel theme pull` first", kConfigFile, dir));
  auto doc = json::parse(*text, {.keepRaw = true});
  const auto invalid = [] { return fail(errorf("%s is not valid JSON", kConfigFile)); };
  if (!doc || !(doc->isObject() || doc->isNull())) return invalid();

  LocalTheme theme;
  if (const json::Value* sv = doc->find("schema_version"); sv && !sv->isNull()) {
    auto n = sv->isNumber() ? sv->asInt() : std::nullopt;
    if (!n) return invalid();
    theme.onlineStore.SchemaVersion = *n;
  }
  if (theme.onlineStore.SchemaVersion == 0)
    return fail(errorf("%s has no schema_version; pull again to restore it", kConfigFile));
  if (const json::Value* config = doc->find("config")) theme.onlineStore.Draft = config->raw();

  auto [state, found] = readState(dir, base);
  theme.hasState = found;
  theme.onlineStore.UpdatedAt = state.onlineStoreUpdatedAt;

  const std::string tplDir = inDir(root, kTemplatesDir);
  std::error_code ec;
  fs::directory_iterator it(tplDir, ec);
  if (ec)
    return fail(errorf("no %s/ directory in %s; run `tamborel theme pull` first", kTemplatesDir, dir));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    const std::string file = entry.path().filename().string();
    std::error_code typeErr;
    if (entry.symlink_status(typeErr).type() == fs::file_type::directory) continue;
    if (!file.ends_with(kTemplateExt)) continue;
    Template t;
    t.Name = file.substr(0, file.size() - kTemplateExt.size());
    // Reading a pipe would wait for a writer that may never come.
    const fs::file_type type = entry.status(typeErr).type();
    if (!typeErr && type != fs::file_type::regular)
      return fail(errorf("read template %s: %s is not a regular file", t.Name, entry.path().string()));
    auto markup = readFile(entry.path().string());
    if (!markup) return fail(errorf("read template %s: %w", t.Name, markup.error()));
    t.DraftMarkup = std::move(*markup);
    if (auto v = state.templates.find(t.Name); v != state.templates.end())
      if (auto at = api::parseVersion(v->second)) t.UpdatedAt = *at;
    theme.templates.push_back(std::move(t));
  }
  if (ec)
    return fail(errorf("no %s/ directory in %s; run `tamborel theme pull` first", kTemplatesDir, dir));
  std::sort(theme.templates.begin(), theme.templates.end(),
            [](const Template& a, const Template& b) { return a.Name < b.Name; });
  return theme;
}

}  // namespace tb::themefile
