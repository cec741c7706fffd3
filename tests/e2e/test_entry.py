"""The process entry and the root command, run as a user runs them: exit codes,
what goes to standard output and standard error, version and help."""
import json
import os
import re
import subprocess
import unittest

from harness import SOURCE_DIR, WorldTest


def available_commands(help_text):
    block = help_text.split("Available Commands:\n", 1)[1].split("\n\n", 1)[0]
    return [line.split()[0] for line in block.split("\n")]


class EntryTest(WorldTest):
    def test_version_in_every_form(self):
        # The commit is the checkout's HEAD, the one the binary under test was built from;
        # a source tree without git names none.
        git = subprocess.run(["git", "-C", SOURCE_DIR, "rev-parse", "--short=12", "HEAD"],
                             capture_output=True, text=True)
        commit = git.stdout.strip() if git.returncode == 0 else ""
        line = f"tamborel 0.3.0 (commit {commit})\n" if commit else "tamborel 0.3.0\n"
        doc = '{"commit":"%s","version":"0.3.0"}\n' % commit if commit else '{"version":"0.3.0"}\n'
        for args, out in [
            (["version"], line),
            (["version", "--json"], doc),
            (["--json", "version"], doc),
            (["version", "-j"], doc),
            (["--version"], line),
            (["-v"], line),
        ]:
            with self.subTest(args=args):
                self.assertRun(self.w.run(*args), 0, out=out, err="")
        self.assertEqual(json.loads(self.w.run("version", "--json").out)["version"], "0.3.0")

    def test_parser_errors_exit_1_with_one_line_on_stderr(self):
        for args, err in [
            (["qqqqq"], 'tamborel: unknown command "qqqqq" for "tamborel"\n'),
            (["version", "extra"], 'tamborel: unknown command "extra" for "tamborel version"\n'),
            (["--bogus"], "tamborel: unknown flag: --bogus\n"),
            (["version", "-x"], "tamborel: unknown shorthand flag: 'x' in -x\n"),
            (["version", "--store"], "tamborel: flag needs an argument: --store\n"),
            (["version", "--json=maybe"],
             'tamborel: invalid argument "maybe" for "-j, --json" flag: '
             'strconv.ParseBool: parsing "maybe": invalid syntax\n'),
            (["completion", "tcsh"], None),
        ]:
            with self.subTest(args=args):
                r = self.w.run(*args)
                self.assertRun(r, 1, out="", err=err)
                self.assertTrue(r.err.startswith("tamborel: "), r)
        r = self.w.run("verison")
        self.assertRun(r, 1, out="")
        self.assertIn("Did you mean this?\n\tversion\n", r.err)

    def test_help_lists_commands_alphabetically(self):
        for args in ([], ["--help"], ["-h"], ["help"]):
            with self.subTest(args=args):
                r = self.w.run(*args)
                self.assertRun(r, 0, err="")
                self.assertTrue(r.out.startswith(
                    "Work with your Tamborel store from the command line\n\nUsage:\n  tamborel [command]\n"), r.out)
                names = available_commands(r.out)
                self.assertEqual(names, sorted(names))
                for name in ("completion", "help", "version"):
                    self.assertIn(name, names)
                self.assertIn("  -s, --store string     store domain, for example my-store.tamborel.shop\n", r.out)
                self.assertTrue(r.out.endswith(
                    '\nUse "tamborel [command] --help" for more information about a command.\n'))

    def test_help_for_a_command_shows_global_flags(self):
        r = self.w.run("help", "version")
        self.assertRun(r, 0, err="")
        self.assertEqual(r.out, self.w.run("version", "--help").out)
        self.assertTrue(r.out.startswith("Print the CLI version\n\nUsage:\n  tamborel version [flags]\n"), r.out)
        self.assertIn("\nGlobal Flags:\n", r.out)
        self.assertRegex(r.out, re.compile(r"^\s+--api string\s+API base URL \(default https://\S+\)$", re.M))

    def test_nothing_is_read_before_the_command_line_is_parsed(self):
        # Broken settings files do not matter to commands that never read them.
        self.w.write(".tamborel.json", "{not json")
        os.makedirs(os.path.join(self.w.config, "tamborel"))
        with open(os.path.join(self.w.config, "tamborel", "config.json"), "w") as f:
            f.write("{not json")
        r = self.w.run("version", env={"HOME": None, "XDG_CONFIG_HOME": None})
        self.assertRun(r, 0, err="")
        self.assertRegex(r.out, r"^tamborel 0\.3\.0( \(commit [0-9a-f]+\))?\n$")
        self.assertRun(self.w.run("--help", env={"TAMBOREL_STORE": "x"}), 0, err="")


if __name__ == "__main__":
    unittest.main()
