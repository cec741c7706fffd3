/*
 * Reads, decodes, edits, writes and merges settings records. LoadFile reads a size-bounded file,
 * parses it as JSON and decodes it through readString and readSetting into a Config; LoadGlobal
 * runs GlobalPath and then LoadFile, and keeps any failure in its status instead of returning it.
 * Get, Set and SetProfile all go through field, which maps the three setting names to their string
 * members, so the three accept the same keys. Explain merges five layers setting by setting, and
 * concurrencyOf turns the merged concurrency text into a checked number.
 */
#include "config/config.hpp"

#include <algorithm>

#include "base/files.hpp"
#include "base/format.hpp"
#include "base/json.hpp"
#include "base/path.hpp"

namespace tb::config {

namespace {

Error unknownSetting(std::string_view key) {
  return errorf("unknown setting %q; valid settings are store, api and concurrency", key);
}

// The field of `key`, or null for a key that is not a setting.
template <class R>
std::string* field(R& r, std::string_view key) {
  // Works for both Config and Profile because both have members named Store, APIBase and
  // Concurrency; SetProfile relies on this to reach a profile's field.
  if (key == "store") return &r.Store;
  if (key == "api") return &r.APIBase;
  if (key == "concurrency") return &r.Concurrency;
  return nullptr;
}

// A string member, or an absent/null one as empty; false for any other type.
bool readString(const json::Value& obj, std::string_view key, std::string& out) {
  const json::Value* v = obj.find(key);
  // An absent or null member leaves `out` as it was, so a freshly made record keeps the field
  // empty.
  if (!v || v->isNull()) return true;
  if (!v->isString()) return false;
  out = v->text();
  return true;
}

// The concurrency setting: written as a string or as a number, kept as its text.
bool readSetting(const json::Value& obj, std::string_view key, std::string& out) {
  const json::Value* v = obj.find(key);
  // A number is written back as its JSON text, so "concurrency": 8 and "concurrency": "8" both
  // give "8"; the range is not checked here, so 0 or 100 still decode and only concurrencyOf
  // rejects them.
  if (v != nullptr && v->isNumber()) {
    out = json::write(*v);
    return true;
  }
  return readString(obj, key, out);
}

// Decodes as Go's encoding/json does into the record: unknown keys ignored, null
// leaves a field empty, a value of the wrong type is a failure.
bool decode(const json::Value& doc, Config& c) {
  // A file holding just null decodes as an empty record.
  if (doc.isNull()) return true;
  if (!doc.isObject()) return false;
  if (!readString(doc, "store", c.Store) || !readString(doc, "api", c.APIBase) ||
      !readSetting(doc, "concurrency", c.Concurrency)) {
    return false;
  }
  const json::Value* profiles = doc.find("profiles");
  if (!profiles || profiles->isNull()) return true;
  if (!profiles->isObject()) return false;
  for (const auto& [name, v] : profiles->members()) {
    Profile p;
    // A profile whose value is null still adds its name, with an empty Profile.
    if (!v.isNull()) {
      if (!v.isObject() || !readString(v, "store", p.Store) || !readString(v, "api", p.APIBase) ||
          !readSetting(v, "concurrency", p.Concurrency)) {
        return false;
      }
    }
    c.Profiles[name] = std::move(p);  // a repeated name keeps the last, as Go does
  }
  return true;
}

}  // namespace

Result<std::string> Config::Get(std::string_view key) const {
  // The const_cast only lets the non-const field template serve a const object; the pointer is
  // read, never written.
  const std::string* f = field(const_cast<Config&>(*this), key);
  if (!f) return fail(unknownSetting(key));
  return *f;
}

Status Config::Set(std::string_view key, std::string_view value) {
  std::string* f = field(*this, key);
  if (!f) return fail(unknownSetting(key));
  *f = value;
  return {};
}

Status Config::SetProfile(std::string_view name, std::string_view key, std::string_view value) {
  if (name.empty()) return fail("a profile name is required");
  // The key is checked on *this before Profiles[name] is touched, so an unknown key fails without
  // creating the profile; Config and Profile accept the same three keys, so the check holds for
  // both.
  if (!field(*this, key)) return fail(unknownSetting(key));
  *field(Profiles[std::string(name)], key) = value;
  return {};
}

std::optional<Config> Config::Profile(std::string_view name) const {
  // This is the layer used when no --profile is given: every field is empty, so Explain takes
  // nothing from it.
  if (name.empty()) return Config{};
  auto it = Profiles.find(std::string(name));
  if (it == Profiles.end()) return std::nullopt;
  // The result has no profiles of its own; the brace order follows Config's members: Store,
  // APIBase, Profiles, Concurrency.
  return Config{it->second.Store, it->second.APIBase, {}, it->second.Concurrency};
}

std::vector<std::string> Config::ProfileNames() const {
  std::vector<std::string> names;
  for (const auto& [name, p] : Profiles) names.push_back(name);
  return names;  // std::map keeps std::string's byte order
}

Result<std::string> GlobalPath(const UserConfigDirFn& userConfigDir) {
  // A missing provider is treated like a provider that failed, and both get the same wrapping
  // message.
  Result<std::string> dir = userConfigDir ? userConfigDir()
                                          : Result<std::string>(fail("no user config directory is known"));
  if (!dir) return fail(errorf("no user config directory on this system: %w", dir.error()));
  if (dir->empty()) {
    return fail(errorf("no user config directory on this system: %w",
                       Error("the user config directory is empty")));
  }
  return joinPath(joinPath(*dir, "tamborel"), "config.json");
}

// 1 << 20 = 1,048,576 bytes, the cap passed to readRegular.
constexpr uint64_t kSettingsLimit = uint64_t(1) << 20;

Result<Config> LoadFile(std::string_view path, std::string_view dir) {
  // Opened without waiting: a pipe or device in its place is refused, as is a file far
  // larger than any settings file.
  Result<std::string> data = readRegular(pathUnder(dir, path), kSettingsLimit, "a settings file");
  if (!data) {
    // A missing project or global file is an empty layer, not an error.
    if (data.error().is(ErrNotExist)) return Config{};
    return fail(errorf("read %s: %w", path, data.error()));
  }
  Result<json::Value> doc = json::parse(*data);
  Config c;
  // A parse failure and a wrongly typed member (such as "store": 5) give the same message, without
  // the parser's detail.
  if (!doc || !decode(*doc, c)) return fail(tb::sprintf("%s is not valid JSON", path));
  return c;
}

GlobalFile LoadGlobal(const UserConfigDirFn& userConfigDir) {
  GlobalFile g;
  Result<std::string> path = GlobalPath(userConfigDir);
  // On failure, path and config stay empty and the error is kept in status, so callers can carry
  // on with an empty global layer.
  if (!path) {
    g.status = fail(path.error());
    return g;
  }
  g.path = *path;
  Result<Config> c = LoadFile(g.path);
  if (c) {
    g.config = std::move(*c);
  } else {
    // A read or JSON failure keeps the path set, so messages can still name the file.
    g.status = fail(c.error());
  }
  return g;
}

Config FromEnv(const EnvLookup& getenv) {
  Config c;
  // A null lookup gives an empty layer; an unset variable and one set to empty both give empty
  // text, which Explain treats as not given.
  if (getenv) {
    c.Store = getenv("TAMBOREL_STORE").value_or("");
    c.APIBase = getenv("TAMBOREL_API").value_or("");
    c.Concurrency = getenv(ConcurrencyVariable).value_or("");
  }
  return c;
}

std::string Encode(const Config& c) {
  json::Value doc = json::Value::object();
  // Store and api are always written, even when empty, while concurrency and profile members
  // appear only when non-empty.
  doc.set("store", c.Store);
  doc.set("api", c.APIBase);
  if (!c.Concurrency.empty()) doc.set("concurrency", c.Concurrency);
  if (!c.Profiles.empty()) {
    json::Value profiles = json::Value::object();
    for (const auto& [name, p] : c.Profiles) {
      json::Value v = json::Value::object();
      if (!p.Store.empty()) v.set("store", p.Store);
      if (!p.APIBase.empty()) v.set("api", p.APIBase);
      if (!p.Concurrency.empty()) v.set("concurrency", p.Concurrency);
      // Profiles are appended in map order, so they come out in ascending byte order.
      profiles.members().emplace_back(name, std::move(v));
    }
    doc.set("profiles", std::move(profiles));
  }
  return json::writeIndent(doc, "", "  ") + "\n";
}

Status SaveFile(std::string_view path, const Config& c, std::string_view dir) {
  std::string target = pathUnder(dir, path);
  std::string parent = dirName(path);
  // A bare file name has no folder to create, whether dirName reports it as empty or as ".".
  if (!parent.empty() && parent != ".") {
    if (Status st = mkdirAll(pathUnder(dir, parent), 0750); !st) {
      return fail(errorf("could not create %s: %w", parent, st.error()));
    }
  }
  // A project file lies in the working directory the tool manages: written whole there,
  // and a link in its place is refused rather than followed or replaced.
  if (!dir.empty() && !path.starts_with('/')) {
    const ManagedWrite how = settingsWrite(TempPrefix);
    if (Status st = writeManaged(std::string(dir), "", std::string(path), Encode(c), how); !st)
      return fail(writeError("could not write %s: %w", path, st.error()));
    return {};
  }
  // Absolute paths, and any path when no dir is given, go through atomicReplace rather than the
  // symlink-refusing write.
  return atomicReplace(target, Encode(c), TempPrefix);
}

Explained Explain(const Config& flag, const Config& env, const Config& profile,
                  const Config& project, const Config& global) {
  struct Layer {
    const Config& c;
    const char* origin;
  };
  // The array order is the precedence: flag, environment, profile, project file, global config.
  const Layer layers[] = {{flag, OriginFlag},
                          {env, OriginEnvironment},
                          {profile, OriginProfile},
                          {project, OriginProjectFile},
                          {global, OriginGlobalConfig}};
  Explained e{{}, OriginUnset, OriginUnset};
  // A pointer to member lets one loop serve all three settings; a value made only of spaces counts
  // as non-empty and wins. Example: flag store "", environment "a", global "b" gives store "a"
  // from "environment".
  auto pick = [&](std::string Config::*member, std::string& value, Origin& from) {
    for (const Layer& l : layers) {
      if (!(l.c.*member).empty()) {
        value = l.c.*member;
        from = l.origin;
        return;
      }
    }
  };
  // Each setting is resolved on its own, so the store may come from the environment while the API
  // base comes from the global config.
  pick(&Config::Store, e.merged.Store, e.storeFrom);
  pick(&Config::APIBase, e.merged.APIBase, e.apiFrom);
  pick(&Config::Concurrency, e.merged.Concurrency, e.concurrencyFrom);
  return e;
}

Result<int> concurrencyOf(std::string_view value, std::string_view where) {
  int n = 0;
  // Allowing at most three characters keeps n far inside int before the range check: "064" gives
  // 64, while "0064" fails for its length.
  bool ok = !value.empty() && value.size() <= 3;
  for (char ch : value) {
    // Once a non-digit appears, ok stays false and n stops growing; "16" gives 16, while "+8", "",
    // "0" and "65" all fail.
    ok = ok && ch >= '0' && ch <= '9';
    if (ok) n = n * 10 + (ch - '0');
  }
  if (!ok || n < 1 || n > MaxConcurrency) {
    return fail(errorf("concurrency %q (from %s) is not a whole number from 1 to %d", value, where, MaxConcurrency));
  }
  return n;
}

}  // namespace tb::config
