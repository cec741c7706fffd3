// The command tree and flag parser, with the semantics users know from cobra/pflag:
// persistent flags inherited by subcommands and accepted before or after the
// subcommand name, one-letter shorthands (also grouped, "-sj"), "--flag=value",
// "--flag value", "--bool=false", "--" ending the flags, repeatable list flags with
// or without comma splitting, duration flags, "was it set on the command line",
// positional-argument rules with cobra's messages, generated help that lists
// inherited flags, the help command, shell completion and the version flag.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/format.hpp"
#include "base/stream_ref.hpp"

namespace tb::cli {

using Args = std::vector<std::string>;
class Command;

// A positional-argument rule; returns an error carrying cobra's text, no sentinel.
using ArgsRule = std::function<Status(const Command&, const Args&)>;
ArgsRule NoArgs();             // "unknown command %q for %q" (cobra's legacy text for extra args)
ArgsRule ArbitraryArgs();
ArgsRule ExactArgs(int n);     // "accepts %d arg(s), received %d"
ArgsRule MaximumNArgs(int n);  // "accepts at most %d arg(s), received %d"
ArgsRule MinimumNArgs(int n);  // "requires at least %d arg(s), only received %d"
ArgsRule RangeArgs(int lo, int hi);  // "accepts between %d and %d arg(s), received %d"

enum class FlagKind { Bool, String, Int, Duration, StringArray, StringSlice };
// StringArray: each occurrence adds one entry; commas do not separate.
// StringSlice: each occurrence adds entries split at commas (CSV rules, like pflag).

struct Flag {
  std::string name;
  char shorthand = 0;
  FlagKind kind = FlagKind::String;
  std::string usage;
  std::string defText;  // the default as help shows it
  bool hidden = false;
  // Current value.
  bool boolValue = false;
  std::string stringValue;
  int64_t intValue = 0;
  Duration durationValue{};
  std::vector<std::string> listValue;
  bool changed = false;  // set on the command line (even to an empty value)
};

class FlagSet {
 public:
  Flag& addBool(std::string name, char shorthand, bool def, std::string usage);
  Flag& addString(std::string name, char shorthand, std::string def, std::string usage);
  Flag& addInt(std::string name, char shorthand, int64_t def, std::string usage);
  Flag& addDuration(std::string name, char shorthand, Duration def, std::string usage);
  Flag& addStringArray(std::string name, char shorthand, std::string usage);
  Flag& addStringSlice(std::string name, char shorthand, std::string usage);

  Flag* lookup(std::string_view name);
  const Flag* lookup(std::string_view name) const;
  Flag* lookupShort(char c);
  const Flag* lookupShort(char c) const;
  const std::vector<std::unique_ptr<Flag>>& all() const { return flags_; }

 private:
  Flag& add(std::string name, char shorthand, FlagKind kind, std::string usage, std::string defText);
  std::vector<std::unique_ptr<Flag>> flags_;
};

using RunFn = std::function<Status(Command& cmd, const Args& args)>;

class Command {
 public:
  std::string use;  // "name [args]"; the first word is the name
  std::vector<std::string> aliases;
  std::string shortHelp;
  std::string longHelp;
  std::string example;
  bool hidden = false;
  ArgsRule args;  // none: subcommand-less commands accept arbitrary args
  RunFn run;      // none: the command prints its help
  std::string version;          // root only: enables --version/-v
  std::string versionTemplate;  // "{{.Version}}" is replaced with version
  // Root only: called with the command about to run, once its flags and arguments were
  // accepted (never for help, --version or completion).
  std::function<void(Command&)> beforeRun;
  // Finishes at once and has nothing to wind down, so it needs no interrupt handling.
  bool instant = false;

  Command();
  Command(std::string use, std::string shortHelp);
  ~Command();

  Command& add(std::unique_ptr<Command> child);
  // A child known only by its use line, aliases and short help until parsing, help or
  // completion needs more of it; `make` then builds it and it takes the built node's
  // place. Listing a parent's commands never builds them.
  using Factory = std::function<std::unique_ptr<Command>()>;
  Command& addLazy(std::string use, std::vector<std::string> aliases, std::string shortHelp, Factory make);
  // Builds `child` (one of this command's children) if it was added lazily: the built
  // node takes its place, and the placeholder is gone. Returns the child now in place.
  Command* materialize(Command* child);
  bool lazy() const { return static_cast<bool>(factory_); }

  // Children registered by constant texts alone: nothing of them exists until the
  // command line names one (only that one is built, by `make` with its index) or
  // something lists this command's children (each unbuilt one then gets the
  // placeholder addLazy makes). A command that prints one line so never pays for the
  // others. At most one such list per command; it keeps its place among the children.
  struct Registration {
    const char* use;
    std::initializer_list<const char*> aliases;
    const char* shortHelp;
  };
  using Maker = std::function<std::unique_ptr<Command>(size_t index)>;
  void addRegistered(std::span<const Registration> list, Maker make);
  // The child registered so under `word` (its name or an alias), built now if it was
  // not; null when no registered child has that name. `built` tells whether this call
  // built it.
  Command* registeredChild(std::string_view word, bool* built = nullptr);
  // Whether the command has any child, registered ones included, without listing them.
  bool hasChildren() const { return !children_.empty() || registered_ != nullptr; }
  // The children listed so far, without the registered ones that were never reached.
  const std::vector<std::unique_ptr<Command>>& builtChildren() const { return children_; }

  const std::vector<std::unique_ptr<Command>>& children() const {
    if (registered_) listRegistered();
    return children_;
  }
  Command* parent() const { return parent_; }
  Command* root();
  std::string name() const;
  // "tamborel theme push"
  std::string commandPath() const;

  FlagSet& flags() { return local_; }
  FlagSet& persistentFlags() { return persistent_; }
  const FlagSet& flags() const { return local_; }
  const FlagSet& persistentFlags() const { return persistent_; }

  // A flag visible to this command: its own, its persistent ones, or a parent's
  // persistent ones. Null when there is none.
  const Flag* findFlag(std::string_view name) const;
  Flag* findFlag(std::string_view name);
  // The same by one-letter shorthand.
  const Flag* findShorthand(char c) const;
  Flag* findShorthand(char c);
  bool hasFlag(std::string_view name) const { return findFlag(name) != nullptr; }
  // Values of visible flags; a missing flag reads as the zero value.
  bool getBool(std::string_view name) const;
  std::string getString(std::string_view name) const;
  int64_t getInt(std::string_view name) const;
  Duration getDuration(std::string_view name) const;
  std::vector<std::string> getStrings(std::string_view name) const;
  bool changed(std::string_view name) const;

 private:
  friend class Parser;
  struct Registered;
  void listRegistered() const;
  Factory factory_;
  // Mutable: listing the children turns the registered ones into placeholders.
  mutable std::vector<std::unique_ptr<Command>> children_;
  mutable std::unique_ptr<Registered> registered_;
  Command* parent_ = nullptr;
  FlagSet local_;
  FlagSet persistent_;
};

// Parses argv (without the program name), picks the command, checks its argument
// rule and runs it. Help and version output goes to `out`. Errors are returned,
// never printed. Adds the `help` and `completion` commands and --help/-h.
// The hidden first word "__complete" asks for completion candidates instead: the
// remaining words are the command line typed so far, the last one the word being
// completed; the answer is one "candidate\tdescription" line each, then ":N" where N
// is a set of CompDirective bits for the shell scripts.
Status execute(Command& root, const Args& argv, OutRef out);

// The help text of a command, as --help and `help` print it (cobra's layout).
std::string helpText(const Command& cmd);

// Manual pages (man(7) roff), one for the root and one for every command help lists,
// named after the command's path ("tamborel-theme-push.1"): name, synopsis,
// description from the long help, subcommands, flags with their help, examples, the
// program-wide sections of `info` (exit status, environment, files) and see also.
struct ManSection {
  std::string title;                                         // "ENVIRONMENT"
  std::vector<std::pair<std::string, std::string>> entries;  // a term and its text
};
struct ManInfo {
  std::string source;  // "tamborel 0.3.0", the footer
  std::string manual;  // "Tamborel Manual", the header
  std::vector<ManSection> sections;
};
struct ManPage {
  std::string file;  // "tamborel-theme-push.1"
  std::string text;
};
// Builds every command it reaches; call it from within `execute` (a command's run), once
// the tree has its help flags and built-in commands.
std::vector<ManPage> manPages(Command& root, const ManInfo& info);

enum CompDirective : int {
  CompDefault = 0,      // no candidates means: let the shell complete file names
  CompNoFileComp = 4,   // never fall back to file names
};

}  // namespace tb::cli
