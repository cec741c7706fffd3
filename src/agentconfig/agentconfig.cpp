/*
 * Reads an agent's MCP configuration, adds or replaces one server entry, and writes the file back.
 * Install calls load, which reads the file, treats missing, blank or null content as an empty
 * object, and runs checkText before parsing. Install then sets `mcpServers` and passes the
 * document to save. Save makes the parent directory, turns the document into text through render
 * (sortDeep, then indented JSON) and hands it to writeManaged. Installed reuses load and reports
 * false on any load error.
 */
#include "agentconfig/agentconfig.hpp"

#include <algorithm>
#include <optional>

#include "base/files.hpp"
#include "base/format.hpp"
#include "base/path.hpp"
#include "base/utf8.hpp"

namespace tb::agentconfig {
namespace {

// Members by name at every level, as a map would hold them: the last of a repeated
// name wins.
void sortDeep(json::Value& v) {
  // Arrays keep their order; only their items are sorted inside.
  if (v.isArray()) {
    for (json::Value& item : v.items()) sortDeep(item);
    return;
  }
  if (!v.isObject()) return;
  auto& members = v.members();
  std::vector<json::Member> unique;
  for (auto& m : members) {
    // The lookup is linear per member. A repeated name keeps the position of its first occurrence
    // but takes the later value: {"b":1,"a":2,"b":3} gives [b:3, a:2], and the sort then gives
    // [a:2, b:3].
    auto it = std::find_if(unique.begin(), unique.end(), [&](const json::Member& u) { return u.first == m.first; });
    if (it != unique.end()) it->second = std::move(m.second);
    else unique.push_back(std::move(m));
  }
  std::stable_sort(unique.begin(), unique.end(),
                   [](const json::Member& a, const json::Member& b) { return a.first < b.first; });
  // Each kept value is sorted once, after duplicates are gone.
  for (auto& m : unique) sortDeep(m.second);
  members = std::move(unique);
}

bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// Nesting that no MCP configuration needs: deeper files are refused before they are
// parsed, since each level of indentation grows the rewritten file.
constexpr size_t kMaxNesting = 64;

// Refuses what is not text, a lone surrogate escape (which a rewrite would turn into
// U+FFFD) and nesting past kMaxNesting, naming the byte offset.
Status checkText(const std::string& path, std::string_view text) {
  // invalidUTF8 gives the offset of the first bad byte, which goes into the message.
  if (auto bad = invalidUTF8(text)) {
    return fail(sprintf("%s is not UTF-8 text (byte %d), so it was left alone; fix it and run this again", path, *bad));
  }
  // Reads exactly four hex digits of either case starting at `at`, so "d83D" gives 0xD83D. It
  // gives nullopt when fewer than four bytes remain or a digit is not hex.
  auto hexAt = [&](size_t at) -> std::optional<unsigned> {
    if (at + 4 > text.size()) return std::nullopt;
    unsigned v = 0;
    for (size_t k = at; k < at + 4; k++) {
      const char c = text[k];
      const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return std::nullopt;
      v = v * 16 + unsigned(d);
    }
    return v;
  };
  // String state is tracked so that brackets inside strings are not counted as nesting.
  size_t depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); i++) {
    const char c = text[i];
    if (inString) {
      if (c == '"') inString = false;
      // A backslash consumes the next byte through ++i, so an escaped quote does not end the
      // string.
      if (c != '\\' || i + 1 >= text.size()) continue;
      if (text[++i] != 'u') continue;
      const auto unit = hexAt(i + 1);
      // Only escapes in the surrogate range 0xD800 to 0xDFFF are checked further.
      if (!unit || *unit < 0xD800 || *unit > 0xDFFF) continue;
      const bool paired = *unit < 0xDC00 && i + 6 < text.size() && text[i + 5] == '\\' && text[i + 6] == 'u' &&
                          hexAt(i + 7).value_or(0) >= 0xDC00 && hexAt(i + 7).value_or(0) <= 0xDFFF;
      if (!paired) {
        return fail(sprintf("%s holds a lone surrogate escape (byte %d), so it was left alone; fix it and run this "
                            "again",
                            path, i - 1));
      }
      // This puts i on the last hex digit of the second escape; the loop's i++ then steps past it.
      // The error message above reports i-1, the offset of the backslash.
      i += 10;  // both escapes
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > kMaxNesting) {
        return fail(sprintf("%s nests deeper than %d levels (byte %d), so it was left alone; fix it and run this again",
                            path, kMaxNesting, i));
      }
    } else if (c == '}' || c == ']') {
      // A stray closer never takes the depth below zero.
      if (depth > 0) depth--;
    }
  }
  return {};
}

}  // namespace

Result<json::Value> load(const std::string& path, std::string_view dir) {
  auto text = readFile(pathUnder(dir, path));
  if (!text) {
    // A missing file counts as an empty object, so Install can create the file.
    if (text.error().is(ErrNotExist)) return json::Value::object();
    return fail(errorf("could not read %s: %w", path, text.error()));
  }
  if (blank(*text)) return json::Value::object();
  if (Status st = checkText(path, *text); !st) return fail(st.error());
  auto doc = json::parse(*text);
  // The literal null counts as empty. Arrays and scalars are refused below rather than
  // overwritten.
  if (doc && doc->isNull()) return json::Value::object();
  if (!doc || !doc->isObject())
    return fail(sprintf("%s is not valid json, so it was left alone; fix it and run this again", path));
  return std::move(*doc);
}

std::string render(json::Value doc) {
  sortDeep(doc);
  return json::writeIndent(doc) + "\n";
}

Status save(const std::string& path, json::Value doc, std::string_view dir) {
  const std::string parent = dirName(path);
  // "." or "" means the file sits directly in `dir`, so there is no directory to make.
  if (parent != "." && parent != "") {
    if (auto st = mkdirAll(pathUnder(dir, parent), 0750); !st)
      return fail(errorf("could not create %s: %w", parent, st.error()));
  }
  const std::string text = render(std::move(doc));
  // Written whole where it lies; a link at the file (or, for a path inside the working
  // directory, at a folder on the way) is refused, never followed.
  const bool inDir = !dir.empty() && !path.starts_with('/');
  const std::string root = inDir ? std::string(dir) : dirName(path);
  const std::string rel = inDir ? path : baseName(path);
  const ManagedWrite how = settingsWrite(TempPrefix);
  if (Status st = writeManaged(root, inDir ? "" : dirName(path), rel, text, how); !st)
    return fail(writeError("could not write %s: %w", path, st.error()));
  return {};
}

Result<bool> Install(const std::string& path, std::string_view name, std::string_view url, std::string_view dir) {
  auto doc = load(path, dir);
  if (!doc) return fail(doc.error());
  json::Value servers = json::Value::object();
  // An `mcpServers` that is missing or not an object starts over as an empty object.
  if (const json::Value* s = doc->find("mcpServers"); s != nullptr && s->isObject()) servers = *s;
  if (const json::Value* entry = servers.find(name); entry != nullptr && entry->isObject()) {
    const json::Value* u = entry->find("url");
    const json::Value* t = entry->find("type");
    // Nothing is written when the entry already matches, which is how Install returns false.
    if (u != nullptr && u->isString() && u->text() == url && t != nullptr && t->isString() && t->text() == "http")
      return false;
  }
  json::Value entry = json::Value::object();
  entry.set("type", "http");
  entry.set("url", std::string(url));
  // set replaces the whole entry, so any other members of an existing entry are dropped.
  servers.set(std::string(name), std::move(entry));
  doc->set("mcpServers", std::move(servers));
  if (auto st = save(path, std::move(*doc), dir); !st) return fail(st.error());
  return true;
}

// Any load failure, including unreadable or refused text, counts as not installed.
bool Installed(const std::string& path, std::string_view name, std::string_view dir) {
  auto doc = load(path, dir);
  if (!doc) return false;
  const json::Value* s = doc->find("mcpServers");
  return s != nullptr && s->isObject() && s->find(name) != nullptr;
}

}  // namespace tb::agentconfig
