/*
 * Converts documents with YAML front matter between bytes and Doc. Unmarshal turns CRLF into LF,
 * splits the delimited front matter from the body and parses the front matter with the yaml module
 * into a json::Value mapping; Marshal writes the mapping back with a blank line before the body.
 * Doc::String prints one metadata field the way Go's fmt %v would, through goText and goFloat.
 */
#include "contentfile/contentfile.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "base/format.hpp"
#include "yaml/yaml.hpp"

namespace tb::contentfile {
namespace {

// A float as Go's %v prints it: the shortest digits that read back, with an exponent
// when it is below -4 or from 6 on (1e+06).
std::string goFloat(double d) {
  char buf[64];
  // Scientific format without a precision gives the shortest digits that read back.
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));  // "-1.2345e+06"
  const size_t e = sci.find('e');
  std::string mant(sci.substr(0, e));
  const int exp = std::atoi(std::string(sci.substr(e + 1)).c_str());
  const bool neg = !mant.empty() && mant[0] == '-';
  if (neg) mant.erase(0, 1);
  std::string digits;
  for (char c : mant)
    if (c != '.') digits += c;
  std::string out = neg ? "-" : "";
  // 1234567.0 prints as "1.234567e+06" (digits "1234567", exp 6); 0.00001 prints as "1e-05".
  if (exp < -4 || exp >= 6) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += sprintf("e%s%02d", exp < 0 ? "-" : "+", exp < 0 ? -exp : exp);
    return out;
  }
  // 0.05 is "5e-02": exp -2 gives "0." + one zero + "5" = "0.05".
  if (exp < 0) return out + "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
  const size_t point = static_cast<size_t>(exp) + 1;
  // 1500.0 is "1.5e+03": digits "15", point 4, padded to "1500".
  if (digits.size() <= point) return out + digits + std::string(point - digits.size(), '0');
  // 12.5 is "1.25e+01": digits "125", point 2, giving "12.5".
  return out + digits.substr(0, point) + "." + digits.substr(point);
}

// The default text of a value, as Go's fmt prints a decoded YAML value with %v.
void goText(std::string& out, const json::Value& v, bool nested) {
  switch (v.type()) {
    // A null at the top level prints nothing, but inside a list or map it prints "<nil>".
    case json::Type::Null: out += nested ? "<nil>" : ""; break;
    case json::Type::Bool: out += v.asBool() ? "true" : "false"; break;
    case json::Type::String: out += v.text(); break;
    case json::Type::Number: {
      const std::string& t = v.text();
      // Number text without '.', 'e' or 'E' is copied as written, so big integers keep every
      // digit; "2.50" goes through goFloat and prints as "2.5".
      const bool integer = t.find_first_of(".eE") == std::string::npos;
      if (integer) {
        out += t;
      } else if (auto d = v.asDouble()) {
        out += goFloat(*d);
      } else {
        // When asDouble yields nothing, the number's own text is kept.
        out += t;
      }
      break;
    }
    case json::Type::Array: {
      out += '[';
      bool first = true;
      for (const auto& item : v.items()) {
        if (!first) out += ' ';
        first = false;
        goText(out, item, true);
      }
      out += ']';
      break;
    }
    case json::Type::Object: {
      std::vector<const json::Member*> sorted;
      for (const auto& m : v.members()) sorted.push_back(&m);
      // Keys are sorted as Go prints maps, and the stable sort keeps repeated keys in their order:
      // {b: 1, a: [x, null]} prints as "map[a:[x <nil>] b:1]".
      std::stable_sort(sorted.begin(), sorted.end(),
                       [](const json::Member* a, const json::Member* b) { return a->first < b->first; });
      out += "map[";
      bool first = true;
      for (const json::Member* m : sorted) {
        if (!first) out += ' ';
        first = false;
        out += m->first;
        out += ':';
        goText(out, m->second, true);
      }
      out += ']';
      break;
    }
  }
}

bool onlySpace(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

}  // namespace

std::string Doc::String(std::string_view key) const {
  const json::Value* v = Meta.find(key);
  // An absent or null field gives the empty string.
  if (!v || v->isNull()) return {};
  std::string out;
  goText(out, *v, false);
  return out;
}

Result<std::string> Marshal(const json::Value& meta, std::string_view body) {
  // Null metadata is written as an empty mapping.
  auto yaml = yaml::write(meta.isNull() ? json::Value::object() : meta);
  if (!yaml) return fail(errorf("could not render front matter: %w", yaml.error()));
  while (!body.empty() && body.back() == '\n') body.remove_suffix(1);
  std::string out;
  out.reserve(yaml->size() + body.size() + 16);
  out += kDelimiter;
  out += '\n';
  out += *yaml;
  out += kDelimiter;
  out += "\n\n";
  out += body;
  out += '\n';
  return out;
}

Result<Doc> Unmarshal(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); i++) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text += bytes[i];
  }
  const std::string opening = std::string(kDelimiter) + "\n";
  // After CRLF is turned into LF, the text must begin with the delimiter followed directly by a
  // newline.
  if (!std::string_view(text).starts_with(opening))
    return fail(errorf("no front matter: the file must start with a %s line", kDelimiter));
  std::string_view rest = std::string_view(text).substr(opening.size());
  // The first line that starts with the delimiter closes the front matter; anything after the
  // delimiter on that line is skipped by the newline search below.
  const size_t close = rest.find("\n" + std::string(kDelimiter));
  if (close == std::string_view::npos)
    return fail(errorf("unterminated front matter: no closing %s line", kDelimiter));
  const std::string_view front = rest.substr(0, close);
  std::string_view after = rest.substr(close + 1 + kDelimiter.size());
  const size_t eol = after.find('\n');
  // With no newline after the closing delimiter, the body is empty.
  std::string_view body = eol == std::string_view::npos ? std::string_view() : after.substr(eol + 1);
  // One blank line after the closing delimiter is dropped, matching what Marshal writes.
  if (body.starts_with('\n')) body.remove_prefix(1);

  Doc doc;
  doc.Body = std::string(body);
  // An empty or whitespace-only front matter gives a Doc with only the body set; so does one that
  // parses to null.
  if (onlySpace(front)) return doc;
  auto meta = yaml::parse(front);
  if (!meta) return fail(errorf("front matter is not valid yaml: %w", meta.error()));
  if (meta->isNull()) return doc;
  // A list or a single value is refused, with the message naming which one it was.
  if (!meta->isObject()) {
    return fail(errorf("front matter is not valid yaml: %w",
                       Error(sprintf("the front matter must be a mapping of fields, not a %s",
                                     meta->isArray() ? "list" : "single value"))));
  }
  doc.Meta = std::move(*meta);
  return doc;
}

}  // namespace tb::contentfile
