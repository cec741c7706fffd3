"""Shell completion checked in the real shells: each script is loaded into bash, zsh
and fish, which call the built binary back for candidates. A shell that is not
installed skips its tests."""
import os
import re
import shutil
import subprocess
import unittest

from harness import BIN, WorldTest

ALL_TOP = ["completion", "help", "version"]  # always there, whatever else is attached

# An interactive zsh in a pseudo-terminal (zsh/zpty), with compadd wrapped so that every
# match zsh's completion system adds is printed; TAB runs real completion.
ZSH_INIT = r"""
PS1='' PROMPT='' RPROMPT=''
autoload -U compinit && compinit -u -D
source <(tamborel completion zsh)
__tb_tab() { comppostfuncs=(__tb_done); zle complete-word }  # zsh empties the list after each use
zle -N __tb_tab
bindkey '^I' __tb_tab
bindkey '^M' undefined-key
zstyle ':completion:*' insert-tab false
compadd() {
    if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return $?; fi
    local -a __hits
    builtin compadd -A __hits "$@"
    local h
    for h in "${__hits[@]}"; do print -r -- "MATCH:$h"; done
    builtin compadd "$@"
}
__tb_done() { print -r -- "END-OF-COMPLETION" }
"""

# Types each line given after the init script, presses TAB, and collects what the
# shell prints until the completion ends; then clears the line for the next one.
ZSH_DRIVER = r"""
zmodload zsh/zpty
zpty z zsh -f -i
zpty -w z "source ${1}"
shift
integer i
for line in "$@"; do
  zpty -n -w z "${line}"$'\t'
  out=""
  for (( i = 0; i < 600; i++ )); do
    while zpty -r -t z chunk; do out+=$chunk; done
    [[ $out == *END-OF-COMPLETION* ]] && break
    sleep 0.05
  done
  print -r -- "$out"
  print -r -- "NEXT-CASE"
  zpty -n -w z $'\C-u'
done
zpty -d z
"""


class ShellTest(WorldTest):
    shell = None

    def setUp(self):
        super().setUp()
        if shutil.which(self.shell) is None:
            self.skipTest(f"{self.shell} is not installed")
        # The scripts call the program by the name typed: put "tamborel" on PATH.
        bindir = os.path.join(self.w.root, "bin")
        os.makedirs(bindir)
        os.symlink(BIN, os.path.join(bindir, "tamborel"))
        self.w.env["PATH"] = bindir + os.pathsep + self.w.env["PATH"]
        self.w.write("afile.txt", "")

    def sh(self, *argv, timeout=60):
        p = subprocess.run(list(argv), capture_output=True, env=self.w.env, cwd=self.w.cwd,
                           timeout=timeout, stdin=subprocess.DEVNULL)
        self.assertEqual(p.returncode, 0, p)
        return p.stdout.decode()


class BashTest(ShellTest):
    shell = "bash"

    def complete(self, *words):
        """COMPREPLY after the completion function runs for `words` (the last one is being typed)."""
        script = ('source <(tamborel completion bash)\n'
                  'COMP_WORDS=("$@"); COMP_CWORD=$(( $# - 1 )); COMPREPLY=()\n'
                  '__tamborel_complete\n'
                  'printf "%s\\n" "${COMPREPLY[@]}"\n')
        out = self.sh("bash", "--norc", "--noprofile", "-c", script, "bash", "tamborel", *words)
        return [l for l in out.split("\n") if l]

    def test_registered_with_file_fallback(self):
        out = self.sh("bash", "--norc", "--noprofile", "-c",
                      "source <(tamborel completion bash); complete -p tamborel")
        self.assertEqual(out, "complete -o default -F __tamborel_complete tamborel\n")

    def test_candidates(self):
        cases = [
            (("ver",), ["version"]),
            (("version", "--j"), ["--json"]),
            (("version", "-"), ["--api", "--help", "-h", "--json", "-j", "--profile", "--store", "-s"]),
            (("--store", "=", "x", "ver"), ["version"]),  # bash splits --store=x at "="
            (("-s", "x", "help", "vers"), ["version"]),
            (("version", ""), []),
            (("--store", ""), []),  # a value: left to bash's file names
        ]
        for words, want in cases:
            with self.subTest(words=words):
                self.assertEqual(self.complete(*words), want)
        top = self.complete("")
        self.assertEqual(top, sorted(top))
        for name in ALL_TOP:
            self.assertIn(name, top)


class ZshTest(ShellTest):
    shell = "zsh"

    def complete(self, *lines):
        """For each line, the matches zsh's completion system offers when TAB is pressed after it."""
        init = os.path.join(self.w.root, "init.zsh")
        driver = os.path.join(self.w.root, "driver.zsh")
        with open(init, "w") as f:
            f.write(ZSH_INIT)
        with open(driver, "w") as f:
            f.write(ZSH_DRIVER)
        out = self.sh("zsh", "-f", driver, init, *lines, timeout=180)
        answers = out.split("NEXT-CASE")[:len(lines)]
        self.assertEqual(len(answers), len(lines), out)
        for a in answers:
            self.assertIn("END-OF-COMPLETION", a)
        # A first match may follow the echoed line on the same screen line.
        return [re.findall(r"MATCH:([^\r\n]*)", a) for a in answers]

    def test_candidates(self):
        cases = [
            ("tamborel ver", ["version"]),
            ("tamborel --store=x ver", ["version"]),
            ("tamborel version --", ["--api", "--help", "--json", "--profile", "--store"]),
            ("tamborel help vers", ["version"]),
            ("tamborel version ", []),
            ("tamborel --store ", ["afile.txt"]),  # a flag's value: file names
        ]
        got = self.complete(*[line for line, _ in cases])
        for (line, want), matches in zip(cases, got):
            with self.subTest(line=line):
                self.assertEqual(matches, want)


class FishTest(ShellTest):
    shell = "fish"

    def complete(self, line):
        out = self.sh("fish", "--no-config", "-c",
                      'tamborel completion fish | source; complete -C "$argv[1]"', line)
        return [l.split("\t")[0] for l in out.split("\n") if l]

    def test_candidates(self):
        cases = [
            ("tamborel ver", ["version"]),
            ("tamborel version --j", ["--json"]),
            ("tamborel --json ver", ["version"]),
            ("tamborel help vers", ["version"]),
            ("tamborel version ", []),
            ("tamborel --store ", ["afile.txt"]),
        ]
        for line, want in cases:
            with self.subTest(line=line):
                self.assertEqual(self.complete(line), want)

    def test_descriptions_come_along(self):
        out = self.sh("fish", "--no-config", "-c",
                      'tamborel completion fish | source; complete -C "tamborel vers"')
        self.assertEqual(out, "version\tPrint the CLI version\n")


if __name__ == "__main__":
    unittest.main()
