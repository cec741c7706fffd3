// What the language server computes: diagnostics from the template linter, completion
// of binding paths inside a data-tb value, and hover text for the path under the
// cursor. Positions on the wire count UTF-16 code units; the text is UTF-8 bytes.
#include <re2/re2.h>

#include "base/format.hpp"
#include "base/path.hpp"
#include "lsp/server.hpp"
#include "themelint/bindings.hpp"
#include "themelint/themelint.hpp"

namespace tb::lsp {

namespace {

// Lines split at every "\n"; a "\r" before it stays part of the line.
std::vector<std::string_view> splitLines(std::string_view text) {
  // Text ending in a newline gives a final empty line and empty text gives one empty line, so the
  // result is never empty: "a\nb\n" splits into "a", "b", "".
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

// The UTF-16 length of the character at the front of s, and its byte width; a byte
// that does not start valid UTF-8 is one character of one unit.
int utf16Units(std::string_view s, size_t& width) {
  // Code points above 0xFFFF travel as a surrogate pair, hence two units.
  char32_t r = decodeRune(s, width);
  return r > 0xFFFF ? 2 : 1;
}

int64_t utf16Length(std::string_view line) {
  int64_t units = 0;
  for (size_t i = 0; i < line.size();) {
    // ASCII bytes count one unit each and skip decoding.
    if (static_cast<unsigned char>(line[i]) < 0x80) {
      ++units, ++i;
      continue;
    }
    size_t width = 0;
    units += utf16Units(line.substr(i), width);
    i += width;
  }
  return units;
}

// The patterns see bytes (Latin-1), so that [^"] takes any byte but the quote, valid
// UTF-8 or not.
const RE2& pattern(const char* text) {
  RE2::Options opts;
  opts.set_encoding(RE2::Options::EncodingLatin1);
  // Allocated and never deleted, so the reference kept in each caller's static stays valid until
  // exit.
  return *new RE2(text, opts);
}

// A binding attribute whose double-quoted value is still open at the end of the text.
const RE2& openBinding() {
  // Anchored at the end, it finds only the value the cursor is in: for `<p data-tb="product.ti`
  // group 1 is "product.ti". It accepts data-tb-attr:NAME, data-tb-each and plain data-tb.
  static const RE2& re = pattern(R"re(data-tb(?:-attr:[a-zA-Z0-9_:-]+|-each|)\s*=\s*"([^"]*)$)re");
  return re;
}

// A complete binding; group 1 is its value.
const RE2& closedBinding() {
  static const RE2& re = pattern(R"re(data-tb(?:-attr:[a-zA-Z0-9_:-]+|-each|)\s*=\s*"([^"]*)")re");
  return re;
}

// The base name of a URI, as for a slash-separated path; the URI is not decoded.
std::string_view baseName(std::string_view p) {
  // Trailing slashes go first: "a/b/" gives "b", "/" stays "/" and the empty text gives ".".
  if (p.empty()) return ".";
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  if (p == "/") return "/";
  size_t slash = p.rfind('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

constexpr std::string_view kMoneyHover =
    "\n\nAn amount in **minor units**: 1999 means 19.99. Render it through `| money`.";

}  // namespace

json::Value toJSON(const CompletionItem& item) {
  json::Value v = json::Value::object();
  v.set("label", item.Label);
  v.set("kind", item.Kind);
  // Empty optional fields are left out rather than sent as empty strings.
  if (!item.Detail.empty()) v.set("detail", item.Detail);
  if (!item.Doc.empty()) v.set("documentation", item.Doc);
  if (!item.InsertText.empty()) v.set("insertText", item.InsertText);
  if (!item.SortText.empty()) v.set("sortText", item.SortText);
  return v;
}

std::string KindFor(std::string_view uri) {
  for (size_t i = uri.size(); i > 0 && uri[i - 1] != '/'; --i) {
    if (uri[i - 1] == '.') {
      uri = uri.substr(0, i - 1);
      break;
    }
  }
  return std::string(baseName(uri));
}

Range lineRange(const std::vector<std::string_view>& lines, int64_t line) {
  if (lines.empty()) return {};
  int64_t index = line - 1;
  if (index < 0 || index >= int64_t(lines.size())) index = 0;
  return Range{{index, 0}, {index, utf16Length(lines[size_t(index)])}};
}

// Returns the first byte whose character starts at or after the offset, so an offset inside a
// surrogate pair rounds up: for a four-byte character followed by "a", character 1 gives byte 4.
// Offsets past the end give the line's length.
size_t utf16OffsetToByte(std::string_view line, int64_t character) {
  if (character < 1) return 0;
  int64_t units = 0;
  for (size_t i = 0; i < line.size();) {
    if (units >= character) return i;
    size_t width = 0;
    units += utf16Units(line.substr(i), width);
    i += width;
  }
  return line.size();
}

std::optional<std::string> prefixAt(std::string_view text, Position pos) {
  auto lines = splitLines(text);
  if (pos.line < 0 || pos.line >= int64_t(lines.size())) return std::nullopt;
  std::string_view line = lines[size_t(pos.line)];
  // Only the text before the cursor is matched, so a value closed later on the line still counts
  // as open here.
  line = line.substr(0, utf16OffsetToByte(line, pos.character));
  re2::StringPiece typed;
  if (!RE2::PartialMatch(line, openBinding(), &typed)) return std::nullopt;
  return std::string(typed);
}

std::optional<std::string> pathUnderCursor(std::string_view line, int64_t character) {
  const size_t offset = utf16OffsetToByte(line, character);
  const RE2& re = closedBinding();
  re2::StringPiece groups[2];
  for (size_t at = 0; at <= line.size();) {
    if (!re.Match(line, at, line.size(), RE2::UNANCHORED, groups, 2)) return std::nullopt;
    size_t start = size_t(groups[1].data() - line.data());
    size_t end = start + groups[1].size();
    // The cursor counts as inside from just after the opening quote up to the closing quote, both
    // ends included.
    if (start <= offset && offset <= end) {
      auto path = themelint::detail::splitFilter(std::string_view(groups[1].data(), groups[1].size())).path;
      if (path.empty()) return std::nullopt;
      return std::string(path);
    }
    // The next search starts after the whole match, which is never empty, so the loop always
    // advances and stops once no binding is left.
    at = size_t(groups[0].data() - line.data()) + groups[0].size();
  }
  return std::nullopt;
}

void Server::publish(std::string_view uri) {
  const auto held = doc(uri);
  const std::string& text = *held;
  std::string_view name = uri;
  name = baseName(name);
  const std::string kind = KindFor(uri);

  auto findings = themelint::Check(name, text);
  // Path checks need the schema; without one only the linter's findings are sent.
  if (schema_) {
    auto paths = themelint::CheckPathsWhileTyping(name, kind, text, schema_);
    findings.insert(findings.end(), std::make_move_iterator(paths.begin()), std::make_move_iterator(paths.end()));
  }

  auto lines = splitLines(text);
  json::Value diagnostics = json::Value::array();
  for (const themelint::Finding& f : findings) {
    Range r = lineRange(lines, f.Line);
    auto pos = [](Position p) {
      json::Value v = json::Value::object();
      v.set("line", p.line);
      v.set("character", p.character);
      return v;
    };
    json::Value range = json::Value::object();
    range.set("start", pos(r.start));
    range.set("end", pos(r.end));
    json::Value d = json::Value::object();
    d.set("range", std::move(range));
    // LSP severity 2 is Warning and 1 is Error; every other linter severity is sent as an error.
    d.set("severity", f.Severity == themelint::Severity::Warning ? 2 : 1);
    d.set("source", "tamborel");
    if (!f.Rule.empty()) d.set("code", f.Rule);
    d.set("message", f.Fix.empty() ? f.Message : f.Message + "\n\n" + f.Fix);
    diagnostics.push(std::move(d));
  }
  json::Value params = json::Value::object();
  params.set("diagnostics", std::move(diagnostics));
  params.set("uri", uri);
  // Sent even when the list is empty, which clears what the client showed before.
  notify("textDocument/publishDiagnostics", std::move(params));
}

std::vector<CompletionItem> Server::complete(const json::Value* params) const {
  auto p = decodeParams(params);
  if (!p || !schema_) return {};
  auto prefix = prefixAt(*doc(p->uri), p->position);
  if (!prefix) return {};
  const std::string kind = KindFor(p->uri);

  // Once a pipe appears in the value only the money filter is offered, whatever precedes it.
  if (prefix->find('|') != std::string::npos)
    return {CompletionItem{.Label = "money", .Kind = 3, .Detail = "renders an integer in minor units as a price"}};

  std::vector<CompletionItem> items;
  size_t dot = prefix->rfind('.');
  // With no dot the typed text is a root; otherwise the text before the last dot names the parent,
  // so "product.pr" lists the properties of the object ObjectAt finds for "product", and the part
  // after the dot does not filter them here.
  if (dot == std::string::npos) {
    for (std::string& root : schema_->RootsFor(kind))
      items.push_back({.Label = root, .Kind = 7, .Detail = sprintf("object bound on a %s template", kind)});
    return items;
  }
  const std::string parent = prefix->substr(0, dot);
  auto object = schema_->ObjectAt(kind, parent);
  if (!object) return {};
  for (std::string& name : schema_->PropertyNames(*object)) {
    CompletionItem item{.Label = name, .Kind = 10, .Detail = *object + "." + name};
    // Money properties insert the filter along with the name, so the amount is not rendered raw.
    if (schema_->Resolve(kind, parent + "." + name).money) {
      item.InsertText = name + " | money";
      item.Detail = "amount in minor units, completed with the money filter";
    }
    items.push_back(std::move(item));
  }
  return items;
}

std::optional<std::string> Server::hover(const json::Value* params) const {
  auto p = decodeParams(params);
  if (!p || !schema_) return std::nullopt;
  const auto text = doc(p->uri);
  auto lines = splitLines(*text);
  if (p->position.line < 0 || p->position.line >= int64_t(lines.size())) return std::nullopt;
  auto path = pathUnderCursor(lines[size_t(p->position.line)], p->position.character);
  if (!path) return std::nullopt;
  auto found = schema_->Resolve(KindFor(p->uri), *path);
  // An unknown path still gets a hover, one that warns it renders empty.
  if (!found.found) return "`" + *path + "` is not in the contract. It renders as empty.";
  std::string value = "`" + *path + "`";
  if (found.money) value += kMoneyHover;
  return value;
}

}  // namespace tb::lsp
