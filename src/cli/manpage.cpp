// Manual pages in man(7) roff, written from the same tree, texts and flag listings as
// help, so a page says what --help says.
#include <algorithm>

#include "base/utf8.hpp"
#include "cli/internal.hpp"

namespace tb::cli {
namespace {

// "tamborel theme push" -> "tamborel-theme-push"
std::string pageName(const Command& c) {
  std::string name = c.commandPath();
  std::replace(name.begin(), name.end(), ' ', '-');
  return name;
}

// Text for roff with every character that roff would read as markup escaped: a
// backslash, a minus (a hyphen in text would be typeset as a hyphen, not the minus of
// an option), and any character outside ASCII, given by its code point so that no
// input encoding is assumed. Control characters other than a tab are dropped.
std::string escapeText(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c == '\\') {
        out += "\\e";
      } else if (c == '-') {
        out += "\\-";
      } else if (c >= 0x20 || c == '\t') {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    size_t width = 0;
    char32_t cp = decodeRune(s.substr(i), width);
    out += sprintf("\\[u%04X]", static_cast<unsigned>(cp));  // an invalid byte shows as U+FFFD
    i += width > 0 ? width : 1;
  }
  return out;
}

// One line of text: escaped, and kept from reading as a request when it begins with a
// dot or an apostrophe.
std::string textLine(std::string_view s) {
  std::string line = escapeText(s);
  if (!line.empty() && (line[0] == '.' || line[0] == '\'')) line.insert(0, "\\&");
  return line + "\n";
}

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> lines(std::string_view s) {
  std::vector<std::string_view> out;
  while (!s.empty()) {
    size_t nl = s.find('\n');
    out.push_back(s.substr(0, nl));
    if (nl == std::string_view::npos) break;
    s.remove_prefix(nl + 1);
  }
  return out;
}

// A help text as roff paragraphs: a paragraph of plain sentences is filled; one with an
// indented line, a list item or a table keeps its lines as written (as --help shows it).
std::string paragraphs(std::string_view text) {
  std::vector<std::vector<std::string_view>> paras(1);
  for (std::string_view l : lines(text)) {
    if (trimSpace(l).empty()) {
      if (!paras.back().empty()) paras.emplace_back();
    } else {
      paras.back().push_back(l);
    }
  }
  std::string out;
  for (const auto& p : paras) {
    if (p.empty()) continue;
    bool asWritten = std::any_of(p.begin(), p.end(), [](std::string_view l) {
      return l[0] == ' ' || l[0] == '\t' || l.starts_with("- ") || l.starts_with("* ") || l.find("  ") != l.npos ||
             l.find('|') != l.npos;
    });
    out += ".PP\n";
    if (asWritten) out += ".nf\n";
    for (std::string_view l : p) {
      std::string_view shown = asWritten ? l : trimSpace(l);
      while (!shown.empty() && (shown.back() == ' ' || shown.back() == '\r')) shown.remove_suffix(1);
      out += textLine(shown);
    }
    if (asWritten) out += ".fi\n";
  }
  return out;
}

std::string flagEntries(std::vector<const Flag*> flags) {
  std::sort(flags.begin(), flags.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::string out;
  for (const Flag* f : flags) {
    if (f->hidden) continue;
    auto [varname, usage] = detail::unquoteUsage(*f);
    out += ".TP\n";
    if (f->shorthand != 0) out += "\\fB" + escapeText(std::string("-") + f->shorthand) + "\\fR, ";
    out += "\\fB" + escapeText("--" + f->name) + "\\fR";
    if (!varname.empty()) out += " \\fI" + escapeText(varname) + "\\fR";
    out += "\n";
    std::string help = usage + detail::defaultNote(*f);
    for (std::string_view l : lines(help)) {
      if (!trimSpace(l).empty()) out += textLine(trimSpace(l));
    }
  }
  return out;
}

bool anyVisible(const std::vector<const Flag*>& flags) {
  return std::any_of(flags.begin(), flags.end(), [](const Flag* f) { return !f->hidden; });
}

std::vector<Command*> availableChildren(Command& c) {
  std::vector<std::string> names;
  for (const Command* ch : detail::sortedChildren(c)) {
    if (detail::isAvailable(*ch)) names.push_back(ch->name());
  }
  std::vector<Command*> out;
  for (const std::string& n : names) {
    if (Command* ch = detail::findChild(c, n)) out.push_back(ch);
  }
  return out;
}

std::string pageRef(const Command& c) { return "\\fB" + escapeText(pageName(c)) + "\\fR(1)"; }

std::string page(Command& c, const std::vector<Command*>& children, const ManInfo& info) {
  std::string upper = pageName(c);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char ch) { return ch >= 'a' && ch <= 'z' ? ch - 32 : ch; });
  std::string out = ".TH \"" + escapeText(upper) + "\" \"1\" \"\" \"" + escapeText(info.source) + "\" \"" +
         escapeText(info.manual) + "\"\n";
  out += ".SH NAME\n" + escapeText(pageName(c)) + " \\- " + escapeText(c.shortHelp) + "\n";

  out += ".SH SYNOPSIS\n";
  auto local = detail::localFlags(c);
  auto inherited = detail::inheritedFlags(c);
  bool hasSub = !children.empty();
  if (c.run) {
    std::string_view rest = std::string_view(c.use).substr(std::min(c.use.size(), c.name().size()));
    std::string tail(trimSpace(rest));
    if ((anyVisible(local) || anyVisible(inherited)) && tail.find("[flags]") == std::string::npos) {
      tail += tail.empty() ? "[flags]" : " [flags]";
    }
    out += "\\fB" + escapeText(c.commandPath()) + "\\fR" + (tail.empty() ? "" : " " + escapeText(tail)) + "\n";
    if (hasSub) out += ".br\n";
  }
  if (hasSub) out += "\\fB" + escapeText(c.commandPath()) + "\\fR \\fIcommand\\fR [flags]\n";

  out += ".SH DESCRIPTION\n" + paragraphs(c.longHelp.empty() ? c.shortHelp : c.longHelp);
  if (!c.aliases.empty()) {
    std::string names;
    for (const auto& a : c.aliases) names += (names.empty() ? "" : ", ") + a;
    out += ".PP\n" + textLine("Also called: " + names + ".");
  }
  if (hasSub) {
    out += ".SH COMMANDS\n";
    for (const Command* ch : children) {
      out += ".TP\n" + pageRef(*ch) + "\n" + textLine(ch->shortHelp);
    }
  }
  if (anyVisible(local)) out += ".SH OPTIONS\n" + flagEntries(local);
  if (anyVisible(inherited)) out += ".SH GLOBAL OPTIONS\n" + flagEntries(inherited);
  if (!c.example.empty()) out += ".SH EXAMPLES\n.nf\n" + [&] {
    std::string ex;
    for (std::string_view l : lines(c.example)) ex += textLine(l);
    return ex;
  }() + ".fi\n";
  for (const ManSection& s : info.sections) {
    out += ".SH " + escapeText(s.title) + "\n";
    for (const auto& [term, text] : s.entries) {
      out += ".TP\n\\fB" + escapeText(term) + "\\fR\n";
      for (std::string_view l : lines(text)) out += textLine(trimSpace(l));
    }
  }
  std::vector<std::string> refs;
  if (c.parent() != nullptr) refs.push_back(pageRef(*c.parent()));
  for (const Command* ch : children) refs.push_back(pageRef(*ch));
  if (!refs.empty()) {
    out += ".SH SEE ALSO\n";
    for (size_t i = 0; i < refs.size(); ++i) out += refs[i] + (i + 1 < refs.size() ? ",\n" : "\n");
  }
  return out;
}

void walk(Command& c, const ManInfo& info, std::vector<ManPage>& pages) {
  std::vector<Command*> children = availableChildren(c);
  pages.push_back({pageName(c) + ".1", page(c, children, info)});
  for (Command* ch : children) walk(*ch, info, pages);
}

}  // namespace

std::vector<ManPage> manPages(Command& root, const ManInfo& info) {
  std::vector<ManPage> pages;
  walk(root, info, pages);
  return pages;
}

}  // namespace tb::cli
