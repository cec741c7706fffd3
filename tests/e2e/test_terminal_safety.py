"""Texts from the server and from files reach the terminal escaped: template names,
revision ids, error messages and codes, the preview link, finding texts and settings
values holding ESC, CR, LF, BEL and U+202E are shown as \\x1b, \\r, \\n, \\x07 and \\u202e
on standard output and standard error, while --json documents carry them unchanged."""
import json
import os
import re

from seeded import EmulatorTest
from test_theme_dev import Dev

KEY = "safety-key"
EVIL = "x\x1b]0;owned\x07\r\nPushed\u202e"
SHOWN = "x\\x1b]0;owned\\x07\\r\\nPushed\\u202e"
TEMPLATES = "/api/v1/storefront-templates"
REVISIONS = "/api/v1/online-store/revisions"

SEED = {
    "store": {"domain": "safety-tests.tamborel.shop"},
    "keys": [{"token": KEY, "name": "safety tests"}],
    "templates": [
        {"name": "index", "draft_markup": "<main></main>\n", "updated_at": "2024-05-02T11:47:55Z"},
        {"name": EVIL, "draft_markup": "<p></p>\n", "updated_at": "2024-05-02T11:47:55Z"},
    ],
    "online_store": {
        "schema_version": 3, "updated_at": "2024-05-03T16:40:12Z", "draft": {"settings": {}},
        "revisions": [{"id": EVIL, "created_at": "2024-05-01T09:14:03Z", "schema_version": 3,
                       "config": {"settings": {}}}],
    },
}

RAW = re.compile("[\x00-\x08\x0b-\x1f\x7f\u202a-\u202e\u2066-\u2069]")


class TerminalSafetyTest(EmulatorTest):
    SEED = SEED

    def setUp(self):
        super().setUp()
        self.w.point_at(self.emu, key=KEY)

    def assertClean(self, r):
        """Nothing that could drive a terminal in either stream (line feeds aside)."""
        self.assertIsNone(RAW.search(r.out), r)
        self.assertIsNone(RAW.search(r.err), r)

    def local_theme(self, names=("index",)):
        """A theme directory written by hand: the given templates, no version record."""
        self.w.write("theme/online-store.json", json.dumps({"schema_version": 3, "config": {"settings": {}}}))
        for n in names:
            self.w.write(f"theme/templates/{n}.liquid", "<main></main>\n")

    def test_theme_list(self):
        r = self.w.run("theme", "list")
        self.assertRun(r, 0, err="")
        self.assertClean(r)
        self.assertIn(f"  {SHOWN} ", r.out)
        r = self.w.run("theme", "list", "--json")
        self.assertRun(r, 0, err="")
        self.assertIn(EVIL, [t["name"] for t in json.loads(r.out)["templates"]])

    def test_theme_pull_refuses_a_name_with_control_characters(self):
        r = self.w.run("theme", "pull")
        self.assertRun(r, 1, out="", err='tamborel: template name "x\\x1b]0;owned\\a\\r\\nPushed\\u202e" is not a '
                       "usable filename\n")
        self.assertFalse(os.path.exists(self.w.path("theme")))

    def test_theme_diff(self):
        self.local_theme()
        r = self.w.run("theme", "diff")
        self.assertRun(r, 0, err="", out=f"only on the server  {SHOWN} (pull to get it; push will not remove it)\n")
        r = self.w.run("theme", "diff", "--json")
        self.assertEqual(json.loads(r.out)["only_on_server"], [EVIL])

    def test_theme_push_and_publish(self):
        # A local name with a control character is refused before anything is sent; a
        # name with U+202E is sent, and shown escaped.
        self.local_theme(names=("index", "bad\x1bname"))
        self.w.write("theme/.tamborel-state.json", json.dumps({"online_store_updated_at": "2024-05-03T16:40:12Z",
                                                                "templates": {"index": "2024-05-02T11:47:55Z"}}))
        self.emu.clear_requests()
        r = self.w.run("theme", "push")
        self.assertRun(r, 1, out="", err='tamborel: template name "bad\\x1bname" is not a usable filename\n')
        self.assertEqual(self.emu.requests(), [])
        os.remove(self.w.path("theme/templates/bad\x1bname.liquid"))

        self.w.write("theme/templates/evil\u202e.liquid", "<p></p>\n")
        r = self.w.run("theme", "push", "--dry-run")
        self.assertRun(r, 0, err="")
        self.assertIn("would save template evil\\u202e (8 bytes, new here, will be created)\n", r.out)
        r = self.w.run("theme", "push")
        self.assertRun(r, 0, err="")
        self.assertIn("saved template evil\\u202e\n", r.out)
        self.assertClean(r)
        r = self.w.run("theme", "publish")
        self.assertRun(r, 0, err="")
        self.assertIn("published template evil\\u202e\n", r.out)
        self.assertClean(r)

    def test_theme_revisions(self):
        r = self.w.run("theme", "revisions")
        self.assertRun(r, 0, err="")
        self.assertClean(r)
        self.assertTrue(r.out.startswith(SHOWN + "  "), r)
        r = self.w.run("theme", "revisions", "--json")
        self.assertEqual(json.loads(r.out)["revisions"][0]["id"], EVIL)

        # One revision's document is a body: its line breaks stay, the rest is escaped.
        doc = {"data": {"id": EVIL, "created_at": "2024-05-01T09:14:03Z", "schema_version": 3,
                        "config": {"title": "a\u202eb", "note": "\x7f"}}}
        body = json.dumps(doc, ensure_ascii=False)
        self.emu.faults("GET", f"{REVISIONS}/rev_1", [{"status": 200, "body": body}, {"status": 200, "body": body}])
        r = self.w.run("theme", "revisions", "--show", "rev_1")
        self.assertRun(r, 0, err="")
        self.assertClean(r)
        self.assertTrue(r.out.startswith(SHOWN + "  Wed, 01 May 2024 09:14:03 UTC  schema_version 3\n\n{\n"), r)
        self.assertIn('  "title": "a\\u202eb",\n  "note": "\\x7f"\n}\n', r.out)
        r = self.w.run("theme", "revisions", "--show", "rev_1", "--json")
        self.assertRun(r, 0, err="")
        self.assertEqual(json.loads(r.out)["config"], {"title": "a\u202eb", "note": "\x7f"})
        self.assertIn("a\u202eb", r.out)

    def test_an_error_message_and_code(self):
        body = json.dumps({"error": {"code": "bad\x1b[2J", "message": EVIL}}, ensure_ascii=False)
        self.emu.faults("GET", TEMPLATES, [{"status": 422, "body": body}])
        r = self.w.run("theme", "list")
        self.assertRun(r, 1, out="", err=f"tamborel: GET {TEMPLATES}: {SHOWN} [bad\\x1b[2J]\n")

    def test_an_argument_in_an_error_stays_on_one_line(self):
        r = self.w.run("fixtures", "no\nsuch\r.json")
        self.assertRun(r, 1, out="")
        self.assertTrue(r.err.startswith("tamborel: cannot read no\\nsuch\\r.json: "), r.err)
        self.assertEqual(r.err.count("\n"), 1, r.err)
        # The tool's own suggestions keep their lines.
        r = self.w.run("them")
        self.assertRun(r, 1, out="", err='tamborel: unknown command "them" for "tamborel"\n\nDid you mean this?\n'
                                        '\ttheme\n\n')

    def test_the_preview_link(self):
        self.w.point_at(self.emu, key=KEY)
        self.local_theme()
        link = "https://safety-tests.tamborel.shop/\x1b]8;;https://evil.example\x07click\x1b]8;;\x07\r"
        self.emu.faults("POST", "/api/v1/storefront-preview-sessions", [{"status": 201, "body": json.dumps(
            {"data": {"url": link, "expires_at": "2030-01-01T00:00:00Z"}})}])
        dev = Dev(self.w)
        self.addCleanup(dev.stop)
        line = dev.wait_for(r"^Preview: ")
        self.assertEqual(line, "Preview: https://safety-tests.tamborel.shop/\\x1b]8;;https://evil.example\\x07click"
                               "\\x1b]8;;\\x07\\r")
        r = dev.stop()
        self.assertEqual(r.code, 0, r)
        self.assertClean(r)

    def test_theme_check_findings_name_files_escaped(self):
        self.w.write("theme/templates/a\x1b[2J\u202e.liquid", '<p data-tb="">x</p>\n')
        self.w.write("theme/online-store.json", json.dumps({"schema_version": 3, "config": {}}))
        r = self.w.run("theme", "check", "--offline", "--dir", "theme")
        self.assertEqual(r.code, 1, r)
        self.assertClean(r)
        self.assertIn("  error    a\\x1b[2J\\u202e:1  ", r.out)

    def test_settings_values(self):
        self.w.write(".tamborel.json", json.dumps({"store": "s\x1b[2J.shop", "api": "https://a\u202e.example"}))
        env = {"TAMBOREL_STORE": None, "TAMBOREL_API": None}
        for args in (["config"], ["theme", "info"]):
            with self.subTest(args=args):
                r = self.w.run(*args, env=env)
                self.assertRun(r, 0, err="")
                self.assertClean(r)
                self.assertIn("s\\x1b[2J.shop", r.out)
                self.assertIn("https://a\\u202e.example", r.out)
                r = self.w.run(*args, "--json", env=env)
                self.assertEqual(json.loads(r.out)["store"], "s\x1b[2J.shop")
