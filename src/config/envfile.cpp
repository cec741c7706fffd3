/*
 * Parses dotenv text into Line records that keep each raw line beside its key and value, so set
 * can change a single line and render can rebuild the text. last finds the latest line for a key
 * and serves both get and set, so a repeated key is read and rewritten at its final occurrence.
 * changed_ records whether anything was edited; until then render returns the original text
 * unchanged.
 */
#include "config/envfile.hpp"

#include "base/files.hpp"
#include "base/format.hpp"

namespace tb::config {

EnvFile::Line EnvFile::readLine(std::string text) {
  Line l;
  std::string_view t = trimASCIISpace(text);
  if (!t.empty() && t.front() != '#') {
    if (size_t eq = t.find('='); eq != std::string_view::npos) {
      // A line such as "=x" gets an empty key, which last and keys skip, so it sets nothing.
      l.key = std::string(trimASCIISpace(t.substr(0, eq)));
      l.value = std::string(trimASCIISpace(t.substr(eq + 1)));
    }
  }
  // The untrimmed text is kept, so indentation and spacing survive render.
  l.text = std::move(text);
  return l;
}

EnvFile EnvFile::parse(std::string_view text) {
  EnvFile f;
  f.original_ = std::string(text);
  std::string lf;
  lf.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++) {
    // Only a CR directly before an LF is dropped; a lone CR stays in the line's text.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lf += text[i];
  }
  size_t start = 0;
  // "a=1\nb=2\n" gives two lines and no trailing empty one; "a=1" without a final newline gives
  // one line and clears finalNewline_; empty text gives no lines.
  while (start < lf.size()) {
    size_t nl = lf.find('\n', start);
    if (nl == std::string::npos) {
      f.lines_.push_back(readLine(lf.substr(start)));
      f.finalNewline_ = false;
      break;
    }
    f.lines_.push_back(readLine(lf.substr(start, nl - start)));
    start = nl + 1;
  }
  return f;
}

const EnvFile::Line* EnvFile::last(std::string_view key) const {
  // Searching from the end makes the last occurrence win.
  for (auto it = lines_.rbegin(); it != lines_.rend(); ++it)
    if (!it->key.empty() && it->key == key) return &*it;
  return nullptr;
}

std::optional<std::string> EnvFile::get(std::string_view key) const {
  const Line* l = last(key);
  if (l == nullptr) return std::nullopt;
  return l->value;
}

std::vector<std::string> EnvFile::keys() const {
  std::vector<std::string> out;
  for (const Line& l : lines_) {
    if (l.key.empty()) continue;
    bool seen = false;
    // A key set on several lines is listed once, at its first position.
    for (const auto& k : out) seen = seen || k == l.key;
    if (!seen) out.push_back(l.key);
  }
  return out;
}

Status EnvFile::set(std::string_view key, std::string_view value, std::string_view comment) {
  // Tab is refused along with the other bytes below 0x20 and DEL; bytes from 0x80 up pass, so
  // UTF-8 values are allowed.
  for (unsigned char c : value) {
    if (c < 0x20 || c == 0x7f)
      return fail(errorf("the value for %s holds a line break or another control character (%q)", key, value));
  }
  if (const Line* found = last(key)) {
    // An unchanged value returns without setting changed_, so render still gives the original
    // bytes.
    if (found->value == value) return {};
    Line& l = const_cast<Line&>(*found);
    // The rewritten line loses its spacing: "  KEY = old" becomes "KEY=new".
    l = readLine(std::string(key) + "=" + std::string(value));
    changed_ = true;
    return {};
  }
  if (!comment.empty()) {
    const std::string text = "# " + std::string(comment);
    // The comment is skipped only when the current last line already equals it; after set("A", v,
    // "c") the last line is "A=v", so set("B", w, "c") adds "# c" again.
    if (lines_.empty() || trimASCIISpace(lines_.back().text) != text) lines_.push_back(readLine(text));
  }
  lines_.push_back(readLine(std::string(key) + "=" + std::string(value)));
  changed_ = true;
  return {};
}

std::string EnvFile::render() const {
  if (!changed_) return original_;
  std::string out;
  for (size_t i = 0; i < lines_.size(); i++) {
    out += lines_[i].text;
    out += '\n';
  }
  return out;
}

Result<EnvFile> readEnvFile(const std::string& path) {
  auto text = readFile(path);
  if (!text) {
    // A missing file parses as empty text, so a later set appends to no lines and render gives
    // only the new lines.
    if (text.error().is(ErrNotExist)) return EnvFile::parse("");
    return fail(text.error());
  }
  return EnvFile::parse(*text);
}

}  // namespace tb::config
