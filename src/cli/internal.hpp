// Pieces shared by the parser, the help writer and the completion code; not for
// use outside src/cli.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/command.hpp"

namespace tb::cli::detail {

// True for a command that help lists and completion offers: not hidden, and either
// runnable or the parent of such a command. The `help` command is listed although
// it does not count as available (as in cobra).
bool isAvailable(const Command& c);
bool isHelpCommand(const Command& c);
// Children sorted by name.
std::vector<const Command*> sortedChildren(const Command& c);

// True when `token` is a flag that takes its value from the next argument
// ("--store", "-s"), as seen from command `c`.
bool takesNextArg(const Command& c, std::string_view token);

struct Found {
  Command* cmd;
  Args rest;  // the arguments with the command names taken out
};
// The child named `word` (or aliased so), built when it was added lazily; null when
// there is none.
Command* findChild(Command& c, std::string_view word);

// Walks the command names in `args`, skipping flags and their values.
Found find(Command& root, const Args& args);

// Sets `f` from the text of one occurrence on the command line, with pflag's errors.
Status setFlag(Flag& f, std::string_view value);

// Flag listings shared by help and the manual pages.
bool isZeroDefault(const Flag& f);
// " (default VALUE)" after a usage, or nothing for a zero default.
std::string defaultNote(const Flag& f);
// The value's name in the listing ("string", or a `name` in back quotes) and the usage
// with those quotes taken out.
std::pair<std::string, std::string> unquoteUsage(const Flag& f);
// The command's own flags (local and persistent), and its ancestors' persistent flags
// that those do not shadow.
std::vector<const Flag*> localFlags(const Command& c);
std::vector<const Flag*> inheritedFlags(const Command& c);

// The completion answer for `words` (the last one is the word being completed).
void complete(Command& root, const Args& words, std::ostream& out);
// Adds the `completion` command with its bash, zsh and fish subcommands to `root`.
void addCompletionCommand(Command& root);

// Where the built-in commands (help, completion) write: the stream given to the
// execute call in progress.
const OutRef& builtinOut();

}  // namespace tb::cli::detail
