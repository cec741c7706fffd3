// Shell completion: the scripts printed by `completion bash|zsh|fish`, which call the
// program back as `prog __complete <words...>`, and the answer to that call.
#include <algorithm>
#include <ostream>
#include <set>

#include "cli/internal.hpp"

namespace tb::cli::detail {
namespace {

// In each script @NAME@ stands for the program's name and @FUNC@ for a shell-safe
// form of it. The scripts ask the program itself, so they never go stale.
constexpr std::string_view bashScript = R"SH(# bash completion for @NAME@
# Load it in the current shell:  source <(@NAME@ completion bash)

__@FUNC@_complete() {
    local i w
    local -a words=()
    # bash splits "--flag=value" at "="; put such words back together.
    for (( i = 1; i <= COMP_CWORD; i++ )); do
        w=${COMP_WORDS[i]}
        if (( ${#words[@]} > 0 )) && [[ $w == "=" || ${words[${#words[@]}-1]} == *= ]]; then
            words[${#words[@]}-1]+=$w
        else
            words+=("$w")
        fi
    done
    (( ${#words[@]} > 0 )) || words=("")

    local out line directive=0
    out=$("${COMP_WORDS[0]}" __complete "${words[@]}" 2>/dev/null) || return 0
    COMPREPLY=()
    while IFS= read -r line; do
        case $line in
            :*) directive=${line#:} ;;
            "") ;;
            *) COMPREPLY+=("${line%%$'\t'*}") ;;
        esac
    done <<< "$out"
    if (( ${#COMPREPLY[@]} == 0 && (directive & 4) != 0 )); then
        compopt +o default 2>/dev/null
    fi
    return 0
}

complete -o default -F __@FUNC@_complete @NAME@
)SH";

// Zsh passes the typed words through words[2,CURRENT] as they are, so nothing is glued back at
// "="; a ':' in a candidate is escaped because _describe reads "value:description" and splits at
// the first unescaped colon.
constexpr std::string_view zshScript = R"SH(#compdef @NAME@
# zsh completion for @NAME@
# Load it in the current shell (after compinit):  source <(@NAME@ completion zsh)
# or save it as _@NAME@ in a directory on $fpath.

_@FUNC@() {
    local out line value desc directive=0
    local -a candidates
    out=$("${words[1]}" __complete "${(@)words[2,CURRENT]}" 2>/dev/null) || return 1
    for line in "${(@f)out}"; do
        case $line in
            :*) directive=${line#:} ;;
            "") ;;
            *)
                value=${line%%$'\t'*}
                desc=""
                [[ $line == *$'\t'* ]] && desc=${line#*$'\t'}
                value=${value//:/\\:}
                if [[ -n $desc ]]; then candidates+=("$value:$desc"); else candidates+=("$value"); fi
                ;;
        esac
    done
    if (( ${#candidates} > 0 )); then
        _describe -t @FUNC@ '@NAME@' candidates
        return
    fi
    if (( (directive & 4) == 0 )); then
        _files
    fi
}

if [[ $funcstack[1] == _@FUNC@ ]]; then
    _@FUNC@ "$@"
else
    compdef _@FUNC@ @NAME@
fi
)SH";

// commandline -opc gives the finished tokens before the cursor and -ct the current one, so the
// word being completed is always passed last, even when empty; each "candidate\tdescription" line
// is printed unchanged for fish to read.
constexpr std::string_view fishScript = R"SH(# fish completion for @NAME@
# Load it in the current shell:  @NAME@ completion fish | source

function __@FUNC@_complete
    set -l tokens (commandline -opc)
    set -l current (commandline -ct)
    set -l out ($tokens[1] __complete $tokens[2..-1] $current 2>/dev/null)
    or return
    set -l directive 0
    set -l found 0
    for line in $out
        if string match -q -- ':*' $line
            set directive (string sub -s 2 -- $line)
        else if test -n "$line"
            set found 1
            printf '%s\n' $line
        end
    end
    if test $found -eq 0; and test (math "bitand($directive, 4)") -eq 0
        __fish_complete_path $current
    end
end

complete -c @NAME@ -e
complete -c @NAME@ -f -a '(__@FUNC@_complete)'
)SH";

// Fills a script or howto text. @FUNC@ gets the name with every byte that is not an ASCII letter
// or digit turned into '_', so "my-tool" yields the function "__my_tool_complete" in the bash
// script.
std::string fillScript(std::string_view tmpl, const std::string& name) {
  std::string func;
  for (char c : name) func += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  std::string out(tmpl);
  for (auto [key, val] : {std::pair<std::string_view, const std::string&>{"@NAME@", name}, {"@FUNC@", func}}) {
    // Resuming after the inserted value keeps a value that itself contains the key from being
    // replaced again; @NAME@ is replaced before @FUNC@.
    for (size_t p = 0; (p = out.find(key, p)) != std::string::npos; p += val.size()) out.replace(p, key.size(), val);
  }
  return out;
}

// Reads the words typed after the command names the way the parser would, without
// changing any flag: which flags were given, how many positional arguments, and
// whether the last word is a flag still waiting for its value.
struct Typed {
  // Long names of the recognised flags already given, so that a flag allowed once is not offered
  // again.
  std::set<std::string> seen;
  // Words that are neither flags nor flag values, counted for the command's argument rule; a lone
  // "-" counts as one.
  size_t positional = 0;
  // Set by "--": every later word is positional and no flag is offered any more.
  bool afterDash = false;
  // The last typed word is a flag whose value is the word now being completed.
  bool awaitingValue = false;
};

// Follows the parser's rules but only looks flags up. An unknown long flag is passed over without
// taking a value, and an unknown shorthand ends the reading of its group.
Typed scan(const Command& cmd, const Args& rest) {
  Typed t;
  for (size_t i = 0; i < rest.size(); ++i) {
    const std::string& s = rest[i];
    bool last = i + 1 == rest.size();
    if (t.afterDash || s.size() < 2 || s[0] != '-') {
      ++t.positional;
      continue;
    }
    if (s == "--") {
      t.afterDash = true;
      continue;
    }
    if (s[1] == '-') {
      size_t eq = s.find('=');
      const Flag* f = cmd.findFlag(std::string_view(s).substr(2, eq == std::string::npos ? std::string::npos : eq - 2));
      if (f == nullptr) continue;
      t.seen.insert(f->name);
      // A non-bool long flag without "=" takes the next word as its value; when it is the last
      // typed word, that value is the word being completed.
      if (eq == std::string::npos && f->kind != FlagKind::Bool) {
        if (last) t.awaitingValue = true;
        ++i;
      }
      continue;
    }
    // A shorthand group such as "-sj": bool flags let the group go on, and the first flag needing
    // a value takes the rest of the word ("-sfoo" with s a string) or, when it ends the group, the
    // next word.
    for (size_t k = 1; k < s.size(); ++k) {
      const Flag* f = cmd.findShorthand(s[k]);
      if (f == nullptr) break;
      t.seen.insert(f->name);
      if (f->kind == FlagKind::Bool) continue;
      if (k + 1 == s.size()) {  // the value is the next word
        if (last) t.awaitingValue = true;
        ++i;
      }
      break;
    }
  }
  return t;
}

// Offers the visible flags of cmd that match the prefix, in long and short form. Local flags are
// collected before persistent ones from cmd upward, so the nearest flag of a name is the one
// listed.
void listFlags(const Command& cmd, const Typed& typed, std::string_view prefix, std::ostream& out) {
  std::vector<const Flag*> flags;
  std::set<std::string_view> names;
  auto collect = [&](const FlagSet& set) {
    for (const auto& f : set.all()) {
      if (!f->hidden && names.insert(f->name).second) flags.push_back(f.get());
    }
  };
  collect(cmd.flags());
  for (const Command* c = &cmd; c != nullptr; c = c->parent()) collect(c->persistentFlags());
  std::sort(flags.begin(), flags.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  for (const Flag* f : flags) {
    bool repeatable = f->kind == FlagKind::StringArray || f->kind == FlagKind::StringSlice;
    // A flag already given is offered again only when it is a list flag, since each occurrence of
    // one adds to its value.
    if (typed.seen.count(f->name) != 0 && !repeatable) continue;
    // Only the usage's first line is used, as each candidate must stay on one answer line.
    std::string usage = f->usage.substr(0, f->usage.find('\n'));
    // A prefix "-" matches both forms, "--" only long names, and "-s" only that shorthand.
    if (std::string("--" + f->name).starts_with(prefix)) out << "--" << f->name << '\t' << usage << '\n';
    if (f->shorthand != 0 && std::string{'-', f->shorthand}.starts_with(prefix)) {
      out << '-' << f->shorthand << '\t' << usage << '\n';
    }
  }
}

// Offers the available children and the help command in name order, those matching the prefix,
// each with its short help as the description.
void listCommands(const Command& cmd, std::string_view prefix, std::ostream& out) {
  for (const Command* ch : sortedChildren(cmd)) {
    if ((isAvailable(*ch) || isHelpCommand(*ch)) && ch->name().starts_with(prefix)) {
      out << ch->name() << '\t' << ch->shortHelp << '\n';
    }
  }
}

}  // namespace

// Answers a __complete call. The last word is the one being completed and the others are resolved
// to a command and scanned; the first matching case below picks the candidates, then ":directive"
// ends the answer.
void complete(Command& root, const Args& words, std::ostream& out) {
  Args typedWords = words;
  std::string current;
  if (!typedWords.empty()) {
    current = typedWords.back();
    typedWords.pop_back();
  }
  auto [cmd, rest] = find(root, typedWords);
  Typed typed = scan(*cmd, rest);
  int directive = CompDefault;
  // Covers a value after a flag and a "--flag=" word. The directive stays CompDefault, so the
  // shell may fall back to file names.
  if (typed.awaitingValue || (!typed.afterDash && current.starts_with('-') && current.find('=') != std::string::npos)) {
    // A flag's value: nothing to offer beyond what the shell finds itself.
  } else if (!typed.afterDash && current.starts_with('-')) {
    listFlags(*cmd, typed, current, out);
    directive = CompNoFileComp;
  } else if (isHelpCommand(*cmd)) {
    Args named(rest.begin(), rest.end());
    Found target = find(root, named);
    listCommands(*target.cmd, current, out);
    directive = CompNoFileComp;
  } else if (cmd->hasChildren() && typed.positional == 0) {
    listCommands(*cmd, current, out);
    directive = CompNoFileComp;
  } else if (cmd->args && !cmd->args(*cmd, Args(typed.positional + 1))) {
    directive = CompNoFileComp;  // the command takes no further argument
  }
  out << ':' << directive << '\n';
}

namespace {

// Builds the completion command with one child per shell. Each child writes its filled script to
// builtinOut, the stream of the execute call in progress.
std::unique_ptr<Command> newCompletionCommand(const std::string& name) {
  auto completion = std::make_unique<Command>("completion", "Generate the autocompletion script for the specified shell");
  completion->longHelp = "Generate the autocompletion script for " + name +
                         " for the specified shell.\nSee each sub-command's help for details on how to use the "
                         "generated script.\n";
  completion->args = NoArgs();
  struct Shell {
    const char* name;
    std::string_view script;
    const char* howto;
  };
  const Shell shells[] = {
      {"bash", bashScript,
       "To load completions in your current shell session:\n\n\tsource <(@NAME@ completion bash)\n\n"
       "To load completions for every new session, execute once:\n\n"
       "\t@NAME@ completion bash > /etc/bash_completion.d/@NAME@\n\n"
       "It needs bash 4 or later."},
      {"zsh", zshScript,
       "If shell completion is not already enabled in your environment you will need\n"
       "to enable it. You can execute the following once:\n\n\techo \"autoload -U compinit; compinit\" >> ~/.zshrc\n\n"
       "To load completions in your current shell session:\n\n\tsource <(@NAME@ completion zsh)\n\n"
       "To load completions for every new session, execute once:\n\n"
       "\t@NAME@ completion zsh > \"${fpath[1]}/_@NAME@\"\n\n"
       "You will need to start a new shell for this setup to take effect."},
      {"fish", fishScript,
       "To load completions in your current shell session:\n\n\t@NAME@ completion fish | source\n\n"
       "To load completions for every new session, execute once:\n\n"
       "\t@NAME@ completion fish > ~/.config/fish/completions/@NAME@.fish\n\n"
       "You will need to start a new shell for this setup to take effect."},
  };
  for (const Shell& sh : shells) {
    auto cmd = std::make_unique<Command>(sh.name, std::string("Generate the autocompletion script for ") + sh.name);
    // The howto text is filled too, so its @NAME@ shows the program's name.
    cmd->longHelp = "Generate the autocompletion script for the " + std::string(sh.name) + " shell.\n\n" +
                    fillScript(sh.howto, name);
    cmd->args = NoArgs();
    cmd->instant = true;
    std::string_view script = sh.script;
    // The lambda holds its own copy of the name and a view of the constant script, so it does not
    // depend on this function's locals.
    cmd->run = [script, name](Command&, const Args&) -> Status {
      builtinOut().write(fillScript(script, name));
      return {};
    };
    completion->add(std::move(cmd));
  }
  return completion;
}

}  // namespace

// Added lazily, so the four commands are built only when parsing, help or completion needs them.
// The factory holds a reference to root and reads its name at that time, so root must outlive it.
void addCompletionCommand(Command& root) {
  root.addLazy("completion", {}, "Generate the autocompletion script for the specified shell",
               [&root] { return newCompletionCommand(root.name()); });
}

}  // namespace tb::cli::detail
