#include "cmdutil/output.hpp"

#include <ostream>

#include "base/format.hpp"
#include "base/unicode_text.hpp"

namespace tb {
namespace {

Status written(std::ostream& w) {
  if (w.fail()) return fail("could not write the output");
  return {};
}

// Whether s is empty or only Unicode white space. It stops at the first other
// character, so a large body costs nothing here.
bool onlyWhiteSpace(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t width = 1;
    if (!isUnicodeSpace(decodeRune(s.substr(i), width))) return false;
    i += width;
  }
  return true;
}

}  // namespace

bool jsonFlag(const cli::Command& cmd) {
  const cli::Flag* f = cmd.findFlag("json");
  return f != nullptr && f->kind == cli::FlagKind::Bool && f->boolValue;
}

Status emit(std::ostream& w, bool asJSON, std::string_view human, const json::Value& value) {
  if (asJSON) {
    w << json::write(value) << '\n';
  } else {
    w << human;
  }
  return written(w);
}

Status emit(const OutRef& w, bool asJSON, std::string_view human, const json::Value& value) {
  bool ok = asJSON ? w.write(json::write(value) + '\n') : w.write(human);
  if (!ok) return fail("could not write the output");
  return {};
}

Status emit(std::ostream& w, bool asJSON, std::string_view human,
            const std::function<Result<json::Value>()>& encode) {
  if (asJSON) {
    if (auto v = encode()) return emit(w, true, human, *v);
  }
  return emit(w, false, human, json::Value());
}

Status writeJSON(std::ostream& w, std::string_view body) {
  if (onlyWhiteSpace(body)) return {};
  // The re-indented text ends at the document: white space after it (an API body's
  // final newline) would otherwise print as a blank line.
  std::string_view doc = body;
  while (!doc.empty() && (doc.back() == ' ' || doc.back() == '\t' || doc.back() == '\n' || doc.back() == '\r')) {
    doc.remove_suffix(1);
  }
  // Re-indented in pieces straight to the writer, so that a large body is not held
  // twice; a body that is not JSON (found before anything is written) goes as it is.
  if (!json::reindentTo(doc, "", "  ",
                        [&w](std::string_view piece) { w.write(piece.data(), std::streamsize(piece.size())); })) {
    w << body << '\n';
    return written(w);
  }
  w << '\n';
  return written(w);
}

Status refuseJSON(bool asJSON) {
  if (!asJSON) return {};
  return fail(errorf("--json is not supported by `theme dev`, which streams progress for a person; for scripted "
                     "output run `tamborel theme push --json`: %w",
                     ErrUsage));
}

std::string truncate(std::string_view text, size_t n) {
  if (n >= text.size()) return std::string(text);
  return std::string(text.substr(0, n)) + "...";
}

std::string firstLine(std::string_view text) {
  std::string_view s = trimUnicodeSpace(text);
  s = s.substr(0, s.find('\n'));
  if (s.size() > 120) return std::string(s.substr(0, 120)) + "...";
  return std::string(s);
}

std::string deref(const std::optional<std::string>& text) { return text.value_or(std::string()); }

}  // namespace tb
