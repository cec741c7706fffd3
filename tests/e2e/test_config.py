"""The config command on real files: the listing, set and unset, profiles, the
global config, the editor, and the error exits."""
import json
import os
import stat
import unittest

from harness import WorldTest

EMPTY = '{\n  "store": "",\n  "api": ""\n}\n'


class ConfigTest(WorldTest):
    def global_path(self):
        return os.path.join(self.w.config, "tamborel", "config.json")

    def leftovers(self, directory):
        return [n for n in os.listdir(directory) if n.startswith(".tamborel-cfg-")]

    def test_listing(self):
        r = self.w.run("config")
        self.assertRun(r, 0, err="", out=(
            "  store  (not set)                          (unset)\n"
            "  api    https://api.tamborel.com           (default)\n"
            f"\n  project  .tamborel.json\n  global   {self.global_path()}\n"))

        self.w.write(".tamborel.json", '{"api": "https://proj.example", "profiles": {"z": {}, "B": {}}}')
        r = self.w.run("config", "--json", env={"TAMBOREL_STORE": "env.tamborel.shop"})
        self.assertRun(r, 0, err="")
        self.assertEqual(list(json.loads(r.out)),
                         ["api", "api_from", "global_path", "profiles", "project_path", "store", "store_from"])
        self.assertEqual(json.loads(r.out), {
            "api": "https://proj.example", "api_from": "project file", "global_path": self.global_path(),
            "profiles": ["B", "z"], "project_path": ".tamborel.json",
            "store": "env.tamborel.shop", "store_from": "environment"})

    def test_set_and_unset_write_the_project_file(self):
        r = self.w.run("config", "--set", "store=s.tamborel.shop", "--set", "api=https://api.example/v=1")
        self.assertRun(r, 0, out="Wrote .tamborel.json\n", err="")
        self.assertEqual(self.w.read(".tamborel.json"),
                         '{\n  "store": "s.tamborel.shop",\n  "api": "https://api.example/v=1"\n}\n')
        self.assertEqual(stat.S_IMODE(os.stat(self.w.path(".tamborel.json")).st_mode), 0o600)

        r = self.w.run("config", "--set", "concurrency=8")
        self.assertRun(r, 0, out="Wrote .tamborel.json\n", err="")
        self.assertEqual(self.w.read(".tamborel.json"), '{\n  "store": "s.tamborel.shop",\n  '
                         '"api": "https://api.example/v=1",\n  "concurrency": "8"\n}\n')
        self.assertRun(self.w.run("config", "--unset", "concurrency"), 0)

        r = self.w.run("config", "--unset", "api", "--json")
        self.assertRun(r, 0, out='{"api":"","path":".tamborel.json","store":"s.tamborel.shop"}\n', err="")

        r = self.w.run("config")
        self.assertIn("  store  s.tamborel.shop                    (project file)\n", r.out)
        self.assertEqual(self.leftovers(self.w.cwd), [])

    def test_profiles(self):
        self.assertRun(self.w.run("config", "--profile", "staging", "--set", "store=st.tamborel.shop"), 0)
        self.assertRun(self.w.run("--profile", "Prod", "config", "--set", "api=https://prod.example"), 0)
        self.assertRun(self.w.run("config", "--profile", "staging", "--unset", "store"), 0)
        self.assertEqual(self.w.read(".tamborel.json"),
                         '{\n  "store": "",\n  "api": "",\n  "profiles": {\n'
                         '    "Prod": {\n      "api": "https://prod.example"\n    },\n'
                         '    "staging": {}\n  }\n}\n')

        r = self.w.run("config", "--profile", "Prod")
        self.assertRun(r, 0, err="")
        self.assertIn("  api    https://prod.example               (profile)\n", r.out)
        self.assertTrue(r.out.endswith("\n  profiles Prod, staging\n"), r)

        r = self.w.run("config", "--profile", "missing")
        self.assertRun(r, 2, out="", err='tamborel: no profile called "missing": usage\n')

    def test_global_creates_its_directory(self):
        r = self.w.run("config", "--global", "--set", "store=g.tamborel.shop")
        self.assertRun(r, 0, out=f"Wrote {self.global_path()}\n", err="")
        self.assertEqual(self.w.read(self.global_path()), '{\n  "store": "g.tamborel.shop",\n  "api": ""\n}\n')
        directory = os.path.dirname(self.global_path())
        self.assertEqual(stat.S_IMODE(os.stat(directory).st_mode), 0o750 & ~self.umask())
        self.assertFalse(os.path.exists(self.w.path(".tamborel.json")))
        self.assertEqual(self.leftovers(directory), [])

        r = self.w.run("config")
        self.assertIn("  store  g.tamborel.shop                    (global config)\n", r.out)

        r = self.w.run("config", "--global", "--set", "store=x", env={"HOME": None, "XDG_CONFIG_HOME": None})
        self.assertEqual(r.code, 1, r)
        self.assertTrue(r.err.startswith("tamborel: no user config directory on this system: "), r)

    @staticmethod
    def umask():
        mask = os.umask(0)
        os.umask(mask)
        return mask

    def fake_editor(self, exit_code=0):
        """A script in a directory whose name has a space; it records its arguments,
        says something on standard output and replaces the file's store."""
        d = os.path.join(self.w.root, "my tools")
        os.makedirs(d, exist_ok=True)
        path = os.path.join(d, "edit")
        with open(path, "w") as f:
            f.write(f"""#!/bin/sh
printf '%s\\n' "$@" > "{self.w.root}/editor-args"
echo "editing $1"
sed -i 's/"store": ""/"store": "edited"/' "$1"
exit {exit_code}
""")
        os.chmod(path, 0o755)
        return path

    def test_edit_runs_the_editor_on_the_file(self):
        editor = self.fake_editor()
        r = self.w.run("config", "--edit", env={"EDITOR": f"  {editor}  "})
        self.assertRun(r, 0, out="editing .tamborel.json\n", err="")
        with open(os.path.join(self.w.root, "editor-args")) as f:
            self.assertEqual(f.read(), ".tamborel.json\n")
        self.assertEqual(self.w.read(".tamborel.json"), EMPTY.replace('"store": ""', '"store": "edited"'))

        r = self.w.run("config", "-e", "--global", env={"VISUAL": editor})
        self.assertRun(r, 0, out=f"editing {self.global_path()}\n", err="")
        self.assertEqual(self.w.read(self.global_path()), EMPTY.replace('"store": ""', '"store": "edited"'))

    def test_edit_errors(self):
        r = self.w.run("config", "--edit", env={"EDITOR": " ", "VISUAL": ""})
        self.assertRun(r, 2, out="", err="tamborel: no EDITOR or VISUAL set, so there is nothing to open "
                                         ".tamborel.json with: usage\n")
        self.assertFalse(os.path.exists(self.w.path(".tamborel.json")))

        self.w.write(".tamborel.json", '{"store":"mine"}')
        r = self.w.run("config", "--edit", env={"EDITOR": self.fake_editor(exit_code=3)})
        self.assertEqual(r.code, 1, r)
        self.assertTrue(r.err.startswith("tamborel: ") and r.err.count("\n") == 1, r)

        r = self.w.run("config", "--edit", env={"EDITOR": "no-such-editor-anywhere"})
        self.assertEqual(r.code, 1, r)
        self.assertIn("no-such-editor-anywhere", r.err)
        self.assertEqual(self.w.read(".tamborel.json"), '{"store":"mine"}')

    def test_error_exits_write_nothing(self):
        before = '{"store": "old.tamborel.shop"}'
        self.w.write(".tamborel.json", before)
        cases = [
            (["--set", "token=x"], 2, 'tamborel: unknown setting "token"; valid settings are store, api and concurrency: usage\n'),
            (["--set", "store=new", "--set", "store"], 2, 'tamborel: --set "store" is not key=value: usage\n'),
            (["--set", "=x"], 2, 'tamborel: --set "=x" is not key=value: usage\n'),
            (["--unset", "key"], 2, 'tamborel: unknown setting "key"; valid settings are store, api and concurrency: usage\n'),
            (["--profile", "", "--set", "store=x"], 2, "tamborel: a profile name is required: usage\n"),
            (["--set", "concurrency=0"], 2,
             'tamborel: concurrency "0" (from --set) is not a whole number from 1 to 64: usage\n'),
            (["--profile", "ci", "--set", "concurrency=fast"], 2,
             'tamborel: concurrency "fast" (from --set) is not a whole number from 1 to 64: usage\n'),
            (["extra"], 1, None),
        ]
        for args, code, err in cases:
            with self.subTest(args=args):
                r = self.w.run("config", *args)
                self.assertRun(r, code, out="", err=err)
                self.assertEqual(self.w.read(".tamborel.json"), before)

        self.w.write(".tamborel.json", "{not json")
        for args in ([], ["--set", "store=x"]):
            with self.subTest(args=args):
                r = self.w.run("config", *args)
                self.assertRun(r, 1, out="", err="tamborel: .tamborel.json is not valid JSON\n")
        self.assertEqual(self.w.read(".tamborel.json"), "{not json")

        # A global config that is not JSON does not stop the listing.
        os.makedirs(os.path.dirname(self.global_path()))
        with open(self.global_path(), "w") as f:
            f.write("[")
        os.remove(self.w.path(".tamborel.json"))
        self.assertRun(self.w.run("config"), 0, err="")
        r = self.w.run("config", "--global", "--unset", "api")
        self.assertRun(r, 1, out="", err=f"tamborel: {self.global_path()} is not valid JSON\n")


if __name__ == "__main__":
    unittest.main()
