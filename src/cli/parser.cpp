// The command line: which command the words name, the values of its flags, its
// argument rule, and the built-in help, version and completion behaviour.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <ostream>

#include "base/time.hpp"
#include "cli/internal.hpp"

namespace tb::cli {
namespace detail {
namespace {

// Turns an argument vector into one run of a command tree. find walks the words to the deepest
// matching subcommand, parseFlags then sets the flags visible to that command and collects its
// positional arguments, and execute handles --help, --version, the argument rule and finally the
// command's run callback. prepareTree must run before any lookup, so that the help and completion
// commands and the help and version flags exist; lazily registered children get their --help only
// when findChild builds them. currentOut points at execute's output only while one execute call is
// in progress, so builtinOut may only be used inside it.
const OutRef* currentOut = nullptr;

// Go's strconv.ParseBool.
std::optional<bool> parseBool(std::string_view s) {
  // Matches are exact and case-sensitive, so "Yes", "tRUE" and an empty string fall in neither
  // list and yield nullopt, which setFlag turns into an invalid-syntax error.
  static constexpr std::string_view yes[] = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::string_view no[] = {"0", "f", "F", "FALSE", "false", "False"};
  if (std::find(std::begin(yes), std::end(yes), s) != std::end(yes)) return true;
  if (std::find(std::begin(no), std::end(no), s) != std::end(no)) return false;
  return std::nullopt;
}

// Go's strconv.ParseInt(s, 0, 64): optional sign, then 0x, 0o, 0b or a leading 0 for
// octal. (Go's digit-separating underscores are not accepted.)
Result<int64_t> parseInt(std::string_view s) {
  // The message quotes the whole input, sign and prefix included, not just the digits left after
  // stripping them.
  auto syntax = [&] { return fail(sprintf("strconv.ParseInt: parsing %q: invalid syntax", s)); };
  std::string_view d = s;
  bool neg = false;
  if (!d.empty() && (d[0] == '+' || d[0] == '-')) {
    neg = d[0] == '-';
    d.remove_prefix(1);
  }
  int base = 10;
  // A prefix needs at least two characters, so a lone "0" stays decimal. "0x1F" reads "1F" in base
  // 16, and "017" drops only the 0 and reads "17" in base 8, giving 15.
  if (d.size() > 1 && d[0] == '0') {
    char p = static_cast<char>(std::tolower(static_cast<unsigned char>(d[1])));
    if (p == 'x' || p == 'o' || p == 'b') {
      base = p == 'x' ? 16 : p == 'o' ? 8 : 2;
      d.remove_prefix(2);
    } else {
      base = 8;
      d.remove_prefix(1);
    }
  }
  // A bare sign, or a prefix with nothing after it such as "0x" or "-0b", leaves no digits to
  // read.
  if (d.empty()) return syntax();
  uint64_t mag = 0;
  // The digits are read as an unsigned magnitude, so a second sign or a repeated prefix such as
  // "0x0x1" stops the conversion early.
  auto [end, ec] = std::from_chars(d.data(), d.data() + d.size(), mag, base);
  // Any unread trailing character is a syntax error, and this check comes before the range check,
  // so "99999999999999999999z" reports invalid syntax rather than out of range.
  if (end != d.data() + d.size()) return syntax();
  // A negative value may reach 2^63 because -2^63 is representable, while a positive one stops at
  // 2^63-1. For example, "-9223372036854775808" passes and "9223372036854775808" is out of range.
  const uint64_t limit = neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (ec == std::errc::result_out_of_range || mag > limit) {
    return fail(sprintf("strconv.ParseInt: parsing %q: value out of range", s));
  }
  if (ec != std::errc()) return syntax();
  // 0 - mag wraps in unsigned arithmetic, and converting that to int64_t gives the negative value,
  // including INT64_MIN for a magnitude of 2^63, without signed overflow.
  return neg ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag);
}

// One record of Go's encoding/csv, as pflag reads a comma-separated flag value.
Result<std::vector<std::string>> readCSVRecord(std::string_view s) {
  std::vector<std::string> fields;
  size_t i = 0;
  // Each pass reads one field starting at i. An empty input still yields one empty field, and "a,"
  // yields "a" and a final empty field.
  while (true) {
    std::string field;
    // A field is quoted only when its first character is a quote. Inside it a doubled quote stands
    // for one quote, so "a""b" gives a"b.
    if (i < s.size() && s[i] == '"') {
      size_t open = i++;
      bool closed = false;
      while (i < s.size()) {
        if (s[i] != '"') {
          field += s[i++];
        } else if (i + 1 < s.size() && s[i + 1] == '"') {
          field += '"';
          i += 2;
        } else {
          closed = true;
          ++i;
          break;
        }
      }
      // A closing quote must end the input or be followed by a comma. Columns are 1-based: an
      // unclosed quote reports the column of the opening quote, and text after a closing quote
      // reports the column of that offending character.
      if (!closed || (i < s.size() && s[i] != ',')) {
        size_t col = closed ? i + 1 : open + 1;
        return fail(sprintf("parse error on line 1, column %d: extraneous or missing \" in quoted-field", col));
      }
    } else {
      size_t end = s.find(',', i);
      if (end == std::string_view::npos) end = s.size();
      std::string_view raw = s.substr(i, end - i);
      // A quote anywhere inside an unquoted field is an error. For a,b"c the quote is at offset 3,
      // so it is reported at column 4.
      if (size_t q = raw.find('"'); q != std::string_view::npos) {
        return fail(sprintf("parse error on line 1, column %d: bare \" in non-quoted-field", i + q + 1));
      }
      field.assign(raw);
      i = end;
    }
    fields.push_back(std::move(field));
    if (i >= s.size()) break;
    ++i;  // the comma
  }
  return fields;
}

// The name shown in invalid-argument messages, for example "-f, --field", or "--input" for a flag
// with no shorthand.
std::string flagDisplayName(const Flag& f) {
  if (f.shorthand != 0) return std::string("-") + f.shorthand + ", --" + f.name;
  return "--" + f.name;
}

// Case-insensitive edit distance kept in a single row: row[j] holds the distance from the first i
// characters of a to the first j of b, and diag carries the previous row's row[j-1] before it is
// overwritten. Two swapped letters count as two edits, so "stauts" is 2 from "status".
size_t levenshtein(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diag = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t up = row[j];
      bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                  std::tolower(static_cast<unsigned char>(b[j - 1]));
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (same ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// cobra's "unknown command" error, with its "Did you mean this?" suggestions: the
// available subcommands within two edits of the word, or starting with it.
Error unknownCommand(const Command& cmd, const std::string& word) {
  std::string text = sprintf("unknown command %q for %q", word, cmd.commandPath());
  std::string suggestions;
  for (const auto& child : cmd.children()) {
    if (!isAvailable(*child)) continue;
    std::string name = child->name();
    // The length test skips the distance computation when the sizes differ by more than two, where
    // the distance could not be two or less. It is written with additions so that the unsigned
    // sizes are never subtracted.
    bool near = word.size() <= name.size() + 2 && name.size() <= word.size() + 2 && levenshtein(word, name) <= 2;
    // A case-insensitive prefix also counts, so "pro" suggests "products" although the two are
    // five edits apart.
    if (near || lower(name).starts_with(lower(word))) {
      suggestions += "\t" + name + "\n";
    }
  }
  if (suggestions.empty()) return Error(std::move(text));
  text += "\n\nDid you mean this?\n" + suggestions;
  return Error(std::move(text), {ErrMultiLine});
}

// The command names among `args`: cobra's stripFlags.
Args commandWords(const Command& c, const Args& args) {
  // Flags are skipped, and a flag that takes a value also skips the word after it, so in "--store
  // main products" only "products" is a command word. When that value is the last word, or is
  // missing, the scan ends.
  Args words;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    if (s == "--") break;
    if (takesNextArg(c, s)) {
      if (args.size() - i - 1 <= 1) break;
      ++i;
      continue;
    }
    // A lone "-" and empty words are never taken as command names.
    if (!s.empty() && s[0] != '-') words.push_back(s);
  }
  return words;
}

// `args` without the first occurrence of the command name `x`: cobra's argsMinusFirstX.
Args withoutName(const Command& c, const Args& args, const std::string& x) {
  // Uses the same skipping as commandWords, so the occurrence removed is the one commandWords
  // reported. For "--name products products", where --name takes a value, the second "products" is
  // removed.
  for (size_t pos = 0; pos < args.size(); ++pos) {
    const std::string& s = args[pos];
    if (s == "--") break;
    if (takesNextArg(c, s)) {
      ++pos;
      continue;
    }
    if (!s.starts_with('-') && s == x) {
      Args out(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(pos));
      out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(pos) + 1, args.end());
      return out;
    }
  }
  // When x does not appear before "--", the arguments come back unchanged.
  return args;
}

void addHelpFlags(Command& c);

}  // namespace

// Registered children are asked first, and when registeredChild reports through `built` that it
// has just constructed the command, that command gets its help flags. Otherwise built children are
// matched by name or alias, and a lazy one is materialized on its first match. Returns nullptr
// when nothing matches.
Command* findChild(Command& c, std::string_view word) {
  bool built = false;
  if (Command* registered = c.registeredChild(word, &built)) {
    if (built) addHelpFlags(*registered);
    return registered;
  }
  for (const auto& child : c.builtChildren()) {
    bool match = child->name() == word ||
                 std::find(child->aliases.begin(), child->aliases.end(), word) != child->aliases.end();
    if (!match) continue;
    if (!child->lazy()) return child.get();
    Command* built = c.materialize(child.get());
    addHelpFlags(*built);
    return built;
  }
  return nullptr;
}

namespace {

// pflag's parse of the command line against the flags visible to `cmd`; the words that
// are not flags (and everything after "--") come back as the positional arguments.
Status parseFlags(Command& cmd, const Args& args, Args& positional) {
  size_t i = 0;
  // next() takes the following word as a flag value whatever it looks like, so "--store -x" sets
  // store to "-x".
  auto next = [&]() -> std::optional<std::string> {
    if (i >= args.size()) return std::nullopt;
    return args[i++];
  };
  while (i < args.size()) {
    const std::string& s = args[i++];
    // A single "-" and any word not starting with '-' are positional, and flags and positional
    // words may appear in any order.
    if (s.size() < 2 || s[0] != '-') {
      positional.push_back(s);
      continue;
    }
    if (s[1] == '-') {
      if (s.size() == 2) {  // "--" ends the flags
        positional.insert(positional.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
        break;
      }
      std::string_view body = std::string_view(s).substr(2);
      // Rejects "---x" and "--=x". The name ends at the first '=', so "--store=a=b" sets store to
      // "a=b", and "--store=" sets it to an empty string.
      if (body[0] == '-' || body[0] == '=') return fail("bad flag syntax: " + s);
      size_t eq = body.find('=');
      std::string_view name = body.substr(0, eq);
      Flag* f = cmd.findFlag(name);
      if (f == nullptr) return fail("unknown flag: --" + std::string(name));
      std::string value;
      if (eq != std::string_view::npos) {
        value = body.substr(eq + 1);
      } else if (f->kind == FlagKind::Bool) {
        value = "true";
      } else if (auto v = next()) {
        value = *v;
      } else {
        return fail("flag needs an argument: " + s);
      }
      if (auto st = setFlag(*f, value); !st) return st;
      continue;
    }
    // One or more shorthands: "-j", "-jv", "-sVALUE", "-s VALUE", "-s=VALUE".
    std::string_view group = std::string_view(s).substr(1);
    // Walks a cluster of shorthands from left to right. Each bool shorthand uses one character,
    // and the first non-bool one takes the rest of the cluster as its value, so with -i bool and
    // -q string, "-iq.id" sets i to true and q to ".id".
    while (!group.empty()) {
      unsigned char c = static_cast<unsigned char>(group[0]);
      Flag* f = cmd.findShorthand(static_cast<char>(c));
      if (f == nullptr) {
        return fail(sprintf("unknown shorthand flag: %s in -%s", quoteRune(static_cast<char32_t>(c)), group));
      }
      std::string value;
      std::string_view rest = group.substr(1);
      // The '=' form needs a character after the '='. "-q=" has only two characters, so a non-bool
      // q falls through and takes "=" as its value.
      if (group.size() > 2 && group[1] == '=') {
        value = group.substr(2);
        rest = {};
      } else if (f->kind == FlagKind::Bool) {
        value = "true";
      } else if (group.size() > 1) {
        value = group.substr(1);
        rest = {};
      } else if (auto v = next()) {
        value = *v;
      } else {
        return fail(sprintf("flag needs an argument: %s in -%s", quoteRune(static_cast<char32_t>(c)), group));
      }
      // Each flag in a cluster is set as soon as it is read, so an error later in the cluster
      // leaves the earlier flags set.
      if (auto st = setFlag(*f, value); !st) return st;
      group = rest;
    }
  }
  return {};
}

// Adds a --help bool to a built command and then to its built children, recursively. The flag gets
// -h only if no flag already claims that shorthand, and an existing --help is left as it is. Lazy
// commands are skipped here and get theirs in findChild.
void addHelpFlags(Command& c) {
  if (c.lazy()) return;  // when it is built
  if (c.findFlag("help") == nullptr) {
    char sh = c.findShorthand('h') == nullptr ? 'h' : 0;
    c.flags().addBool("help", sh, false, "help for " + c.name());
  }
  // Registered children never reached get theirs when they are built.
  for (const auto& child : c.builtChildren()) addHelpFlags(*child);
}

// The built-in pieces, added the first time the tree is executed: the `help` and
// `completion` commands (built when reached), --help/-h everywhere, and --version/-v
// on the root.
void prepareTree(Command& root) {
  // The help and completion commands are added only to a root that has children. Each is skipped
  // if a child with that name or alias already exists, and findChild builds such a child if it is
  // lazy.
  if (root.hasChildren()) {
    if (findChild(root, "help") == nullptr) {
      // The factory captures root by reference, so it must not be built after the root is
      // destroyed.
      root.addLazy("help [command]", {}, "Help about any command", [&root] {
        auto help = std::make_unique<Command>("help [command]", "Help about any command");
        help->longHelp = "Help provides help for any command in the application.\nSimply type " + root.name() +
                         " help [path to command] for full details.";
        help->run = [](Command& self, const Args& args) -> Status {
          // The words after "help" are resolved from the root, so "help products list" reaches the
          // list command. A leftover word under a command with children is an unknown command,
          // while leftover words under a leaf are ignored and the leaf's help is printed.
          Found f = find(*self.root(), args);
          Args words = commandWords(*f.cmd, f.rest);
          if (!words.empty() && f.cmd->hasChildren()) return fail(unknownCommand(*f.cmd, words[0]));
          // The run callback gets no stream, so it writes to execute's output through currentOut.
          builtinOut().write(helpText(*f.cmd));
          return {};
        };
        return help;
      });
    }
    if (findChild(root, "completion") == nullptr) addCompletionCommand(root);
  }
  // --version, with -v unless that shorthand is taken, is added only when the root has a version
  // string and no version flag of its own.
  if (!root.version.empty() && root.flags().lookup("version") == nullptr) {
    char sh = root.findShorthand('v') == nullptr ? 'v' : 0;
    root.flags().addBool("version", sh, false, "version for " + root.name());
  }
  addHelpFlags(root);
}

}  // namespace

const OutRef& builtinOut() { return *currentOut; }

bool isHelpCommand(const Command& c) {
  // Help is recognised by its use string on a direct child of the root, so a deeper command with
  // the same use is not treated as help.
  return c.parent() != nullptr && c.parent()->parent() == nullptr && c.use == "help [command]";
}

bool isAvailable(const Command& c) {
  if (c.hidden || isHelpCommand(c)) return false;
  if (c.run || c.lazy()) return true;  // a lazy command is registered to be used
  // A command with neither run nor a lazy builder counts only if some descendant is available, so
  // a group whose children are all hidden drops out of suggestions.
  return std::any_of(c.children().begin(), c.children().end(), [](const auto& ch) { return isAvailable(*ch); });
}

std::vector<const Command*> sortedChildren(const Command& c) {
  std::vector<const Command*> out;
  for (const auto& ch : c.children()) out.push_back(ch.get());
  // stable_sort keeps registration order among children that share a name.
  std::stable_sort(out.begin(), out.end(), [](const Command* a, const Command* b) { return a->name() < b->name(); });
  return out;
}

// Decides whether a flag word takes the next word as its value. "--name=value" never does. An
// unknown long flag, or an unknown single-character shorthand, is assumed to take one, so the word
// after it is not read as a command name. A cluster such as "-iv" never does.
bool takesNextArg(const Command& c, std::string_view s) {
  if (s.find('=') != std::string_view::npos) return false;
  if (s.starts_with("--")) {
    const Flag* f = c.findFlag(s.substr(2));
    return f == nullptr || f->kind != FlagKind::Bool;
  }
  if (s.size() == 2 && s[0] == '-') {
    const Flag* f = c.findShorthand(s[1]);
    return f == nullptr || f->kind != FlagKind::Bool;
  }
  return false;
}

// Repeatedly takes the first command word of what remains, descends into the matching child and
// removes that word. It stops at the first word that names no child and leaves that word in rest
// for the caller to report. Flags are judged against the command reached so far, so a deeper
// command's flag counts as unknown at the outer levels and is assumed to take a value.
Found find(Command& root, const Args& args) {
  Command* c = &root;
  Args rest = args;
  while (true) {
    Args words = commandWords(*c, rest);
    if (words.empty()) break;
    Command* child = findChild(*c, words[0]);
    if (child == nullptr) break;
    rest = withoutName(*c, rest, words[0]);
    c = child;
  }
  return {c, std::move(rest)};
}

Status setFlag(Flag& f, std::string_view value) {
  auto invalid = [&](const Error& why) {
    // The reason is appended after the flag's display name, for example: invalid argument "x" for
    // "-f, --field" flag: followed by the parse error.
    return fail(sprintf("invalid argument %q for %q flag: %v", value, flagDisplayName(f), why));
  };
  switch (f.kind) {
    case FlagKind::Bool: {
      auto b = parseBool(value);
      if (!b) return invalid(Error(sprintf("strconv.ParseBool: parsing %q: invalid syntax", value)));
      f.boolValue = *b;
      break;
    }
    case FlagKind::String:
      f.stringValue = value;
      break;
    case FlagKind::Int: {
      auto n = parseInt(value);
      if (!n) return invalid(n.error());
      f.intValue = *n;
      break;
    }
    case FlagKind::Duration: {
      auto d = parseDuration(value);
      if (!d) return invalid(d.error());
      f.durationValue = *d;
      break;
    }
    case FlagKind::StringArray:
      // The first time a list flag is set its default is discarded, and later uses append, so
      // "--field a=1 --field b=2" keeps both.
      if (!f.changed) f.listValue.clear();
      f.listValue.emplace_back(value);
      break;
    case FlagKind::StringSlice: {
      std::vector<std::string> items;
      // An empty value adds no items, but it still discards the default and marks the flag
      // changed.
      if (!value.empty()) {
        auto rec = readCSVRecord(value);
        if (!rec) return invalid(rec.error());
        items = std::move(*rec);
      }
      if (!f.changed) f.listValue.clear();
      f.listValue.insert(f.listValue.end(), items.begin(), items.end());
      break;
    }
  }
  // changed is set only after a successful conversion, so a rejected value leaves the flag's
  // earlier value and state as they were.
  f.changed = true;
  return {};
}

}  // namespace detail

Status execute(Command& root, const Args& argv, OutRef out) {
  using namespace detail;
  // Restore puts back whatever currentOut held before, on every return path, so currentOut never
  // outlives this call's out and nested calls restore correctly.
  struct Restore {
    const OutRef* saved = currentOut;
    ~Restore() { currentOut = saved; }
  } restore;
  currentOut = &out;
  // prepareTree runs on every call, and its existence checks keep it from adding anything twice.
  prepareTree(root);
  // A completion request takes the words after "__complete" as they are, before any command lookup
  // or flag parsing, and always returns success.
  if (!argv.empty() && argv[0] == "__complete") {
    complete(root, Args(argv.begin() + 1, argv.end()), *out);
    return {};
  }

  auto [cmd, rest] = find(root, argv);
  // Words left over where a subcommand was expected: the root, and any command that
  // only groups others, refuse them rather than print help and succeed.
  if (cmd->hasChildren() && (!cmd->run || (cmd->parent() == nullptr && !cmd->args))) {
    // A root that sets its own args rule is exempt, so it receives leftover words as positional
    // arguments.
    Args words = commandWords(*cmd, rest);
    if (!words.empty()) return fail(unknownCommand(*cmd, words[0]));
  }

  Args positional;
  // Flags are parsed only against the resolved command, so an unknown-command error is reported
  // before any flag error.
  if (auto st = parseFlags(*cmd, rest, positional); !st) return st;
  // --help takes priority over --version and over running the command, whatever other flags were
  // given.
  if (cmd->getBool("help")) {
    out.write(helpText(*cmd));
    return {};
  }
  if (cmd == &root && !root.version.empty()) {
    const Flag* v = root.flags().lookup("version");
    if (v != nullptr && v->boolValue) {
      // Every "{{.Version}}" in the template is replaced, 12 being the length of that placeholder,
      // and the default template prints the version followed by a newline.
      std::string text = root.versionTemplate.empty() ? "{{.Version}}\n" : root.versionTemplate;
      for (size_t p; (p = text.find("{{.Version}}")) != std::string::npos;) text.replace(p, 12, root.version);
      out.write(text);
      return {};
    }
  }
  if (!cmd->run) {
    // A command without run prints its help and succeeds, unless it has children and a positional
    // word was given, which is reported as an unknown command.
    if (!positional.empty() && cmd->hasChildren()) return fail(unknownCommand(*cmd, positional[0]));
    out.write(helpText(*cmd));
    return {};
  }
  if (cmd->args) {
    if (auto st = cmd->args(*cmd, positional); !st) return st;
  }
  // The root's beforeRun hook is called once, with the command about to run, and only after flag
  // parsing and the args rule have passed.
  if (root.beforeRun) root.beforeRun(*cmd);
  return cmd->run(*cmd, positional);
}

}  // namespace tb::cli
