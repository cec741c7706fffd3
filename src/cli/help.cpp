// Help text in cobra's default layout, with flag listings in pflag's.
#include <algorithm>
#include <set>

#include "cli/internal.hpp"

namespace tb::cli {
namespace {

// Strips trailing whitespace, so that only the separators the callers add follow a text.
std::string trimRight(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  return s;
}

}  // namespace

namespace detail {

// True when help omits the default: the kind's zero text, or no default text at all. For example,
// an Int with "0" or a Duration with "0s" or "0" counts as zero.
bool isZeroDefault(const Flag& f) {
  switch (f.kind) {
    case FlagKind::Bool: return f.defText == "false" || f.defText.empty();
    case FlagKind::String: return f.defText.empty();
    case FlagKind::Int: return f.defText == "0" || f.defText.empty();
    case FlagKind::Duration: return f.defText == "0s" || f.defText == "0" || f.defText.empty();
    case FlagKind::StringArray:
    case FlagKind::StringSlice: return f.defText == "[]" || f.defText.empty();
  }
  // Reached only with a value outside the enumerators.
  return true;
}

// Only String defaults go through quote; other kinds show defText as it is, so an Int with "3"
// gives " (default 3)".
std::string defaultNote(const Flag& f) {
  if (isZeroDefault(f)) return "";
  return f.kind == FlagKind::String ? " (default " + quote(f.defText) + ")" : " (default " + f.defText + ")";
}

// pflag's UnquoteUsage: a `name` in back quotes names the value and loses its quotes;
// otherwise the value is named after the flag's type.
std::pair<std::string, std::string> unquoteUsage(const Flag& f) {
  // Only the first pair of back quotes counts: "write to `file`" gives {"file", "write to file"}.
  // A lone back quote leaves the usage untouched, and the value is then named after the kind.
  const std::string& u = f.usage;
  size_t a = u.find('`');
  if (a != std::string::npos) {
    size_t b = u.find('`', a + 1);
    if (b != std::string::npos) {
      return {u.substr(a + 1, b - a - 1), u.substr(0, a) + u.substr(a + 1, b - a - 1) + u.substr(b + 1)};
    }
  }
  switch (f.kind) {
    // Bool flags show no value name, since they are given without one.
    case FlagKind::Bool: return {"", u};
    case FlagKind::String: return {"string", u};
    case FlagKind::Int: return {"int", u};
    case FlagKind::Duration: return {"duration", u};
    case FlagKind::StringArray: return {"stringArray", u};
    case FlagKind::StringSlice: return {"strings", u};
  }
  return {"", u};
}

// The command's own flags: local ones and its persistent ones.
std::vector<const Flag*> localFlags(const Command& c) {
  // Local flags come first, so a persistent flag with a local one's name is left out.
  std::vector<const Flag*> out;
  std::set<std::string_view> seen;
  for (const FlagSet* set : {&c.flags(), &c.persistentFlags()}) {
    for (const auto& f : set->all()) {
      if (seen.insert(f->name).second) out.push_back(f.get());
    }
  }
  return out;
}

// Persistent flags of the ancestors that the command's own flags do not shadow.
std::vector<const Flag*> inheritedFlags(const Command& c) {
  // Ancestors are walked from the parent up, so the nearest persistent flag of a name wins. A flag
  // shadowed by the command's own flags is dropped.
  std::vector<const Flag*> out;
  std::set<std::string_view> seen;
  for (const Flag* f : localFlags(c)) seen.insert(f->name);
  for (const Command* p = c.parent(); p != nullptr; p = p->parent()) {
    for (const auto& f : p->persistentFlags().all()) {
      if (seen.insert(f->name).second) out.push_back(f.get());
    }
  }
  return out;
}

}  // namespace detail

namespace {

using detail::defaultNote;
using detail::inheritedFlags;
using detail::isZeroDefault;
using detail::localFlags;
using detail::unquoteUsage;

// pflag's FlagUsages: one line a flag, sorted by name, usages aligned in one column.
std::string flagUsages(std::vector<const Flag*> flags) {
  // The list is taken by value, so sorting leaves the caller's vector alone.
  std::sort(flags.begin(), flags.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  struct Line {
    std::string left, right;
  };
  std::vector<Line> lines;
  size_t width = 0;
  for (const Flag* f : flags) {
    if (f->hidden) continue;
    Line l;
    // Long-only flags get six spaces so that their "--" lines up with the one after "-s, ".
    l.left = f->shorthand != 0 ? std::string("  -") + f->shorthand + ", --" + f->name : "      --" + f->name;
    auto [varname, usage] = unquoteUsage(*f);
    if (!varname.empty()) l.left += " " + varname;
    // The width is the longest left column among visible flags; usages start three spaces after
    // it.
    width = std::max(width, l.left.size());
    l.right = usage;
    l.right += defaultNote(*f);
    lines.push_back(std::move(l));
  }
  std::string out;
  for (const Line& l : lines) {
    std::string right = l.right;
    // Later lines of a multi-line usage line up under the first.
    for (size_t p = 0; (p = right.find('\n', p)) != std::string::npos; p += width + 4) {
      // Each inserted run is width+3 spaces and the search resumes past it. With width 20, a
      // second usage line starts in column 23, under the first.
      right.insert(p + 1, width + 3, ' ');
    }
    out += l.left + std::string(width - l.left.size() + 3, ' ') + right + "\n";
  }
  return out;
}

bool anyVisible(const std::vector<const Flag*>& flags) {
  return std::any_of(flags.begin(), flags.end(), [](const Flag* f) { return !f->hidden; });
}

// Builds the Usage block: usage lines, aliases, examples, commands, flags and global flags, each
// section only when it has content.
std::string usageText(const Command& c) {
  auto local = localFlags(c);
  auto inherited = inheritedFlags(c);
  // Only available children make the command lines and sections appear, so the help command alone
  // adds none of them.
  bool hasSub = std::any_of(c.children().begin(), c.children().end(),
                            [](const auto& ch) { return detail::isAvailable(*ch); });
  std::string out = "Usage:";
  if (c.run) {
    // The parent's path plus the use line gives the full path, since use starts with the command's
    // own name.
    std::string line = c.parent() != nullptr ? c.parent()->commandPath() + " " + c.use : c.use;
    // " [flags]" is appended when any flag would be listed, unless the use line already contains
    // it.
    if ((anyVisible(local) || anyVisible(inherited)) && line.find("[flags]") == std::string::npos) {
      line += " [flags]";
    }
    out += "\n  " + line;
  }
  if (hasSub) out += "\n  " + c.commandPath() + " [command]";
  if (!c.aliases.empty()) {
    out += "\n\nAliases:\n  " + c.name();
    for (const auto& a : c.aliases) out += ", " + a;
  }
  if (!c.example.empty()) out += "\n\nExamples:\n" + c.example;
  if (hasSub) {
    // Names are padded to the longest name among all the children, at least 11.
    size_t pad = 11;
    // Hidden and unavailable children count toward the padding too.
    for (const auto& ch : c.children()) pad = std::max(pad, ch->name().size());
    out += "\n\nAvailable Commands:";
    for (const Command* ch : detail::sortedChildren(c)) {
      if (!detail::isAvailable(*ch) && !detail::isHelpCommand(*ch)) continue;
      std::string name = ch->name();
      out += "\n  " + name + std::string(pad - name.size(), ' ') + " " + ch->shortHelp;
    }
  }
  if (anyVisible(local)) out += "\n\nFlags:\n" + trimRight(flagUsages(local));
  if (anyVisible(inherited)) out += "\n\nGlobal Flags:\n" + trimRight(flagUsages(inherited));
  if (hasSub) out += "\n\nUse \"" + c.commandPath() + " [command] --help\" for more information about a command.";
  return out + "\n";
}

}  // namespace

// Long help is preferred over short. A command that neither runs nor has children shows only that
// text, with no Usage block.
std::string helpText(const Command& c) {
  std::string out;
  const std::string& about = c.longHelp.empty() ? c.shortHelp : c.longHelp;
  if (!about.empty()) out = trimRight(about) + "\n\n";
  if (c.run || !c.children().empty()) out += usageText(c);
  return out;
}

}  // namespace tb::cli
