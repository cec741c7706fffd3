#include "themelint/template_check.hpp"

#include <algorithm>
#include <iterator>
#include <string>

#include "base/format.hpp"
#include "base/utf8.hpp"

namespace tb::themelint {

std::vector<Finding> CheckTemplate(std::string_view name, std::string_view markup, const Resolver* resolver) {
  std::vector<Finding> findings;
  const auto byLine = [](const Finding& a, const Finding& b) { return a.Line < b.Line; };
  if (resolver) {
    findings = CheckSyntaxOnly(name, markup);
    const auto middle = static_cast<std::ptrdiff_t>(findings.size());
    std::vector<Finding> paths = CheckPaths(name, name, markup, resolver);
    findings.insert(findings.end(), std::make_move_iterator(paths.begin()), std::make_move_iterator(paths.end()));
    // Both lists come sorted by line: a stable merge puts the text rules' findings
    // before the contract rules' on the same line.
    std::inplace_merge(findings.begin(), findings.begin() + middle, findings.end(), byLine);
  } else {
    findings = Check(name, markup);
  }
  // Markup that is not UTF-8 would reach the server with U+FFFD in place of its bytes.
  if (auto at = invalidUTF8(markup)) {
    Finding bad;
    bad.Template = std::string(name);
    bad.Line = 1 + std::count(markup.begin(), markup.begin() + static_cast<std::ptrdiff_t>(*at), '\n');
    bad.Severity = Severity::Error;
    bad.Rule = "invalid-utf8";
    bad.Message = sprintf("the file is not valid UTF-8 (byte offset %d), so the server would store U+FFFD in "
                          "place of its bytes",
                          *at);
    bad.Fix = "save the file as UTF-8";
    const auto at_line = std::lower_bound(findings.begin(), findings.end(), bad, byLine);
    findings.insert(at_line, std::move(bad));
  }
  return findings;
}

}  // namespace tb::themelint
