"""theme list against the emulator, and theme info, which makes no request and never
shows the key."""
import json
import os
import subprocess
import unittest

from seeded import EmulatorTest

KEY = "info-key"
SECRET = "sk_live_do_not_print_4711"
KEYRING = bool(os.environ.get("TB_KEYRING_AVAILABLE"))

SEED = {
    "store": {"domain": "info-tests.tamborel.shop"},
    "keys": [{"token": KEY, "name": "info tests"}, {"token": SECRET, "name": "a key that must never show"}],
    "templates": [
        {"name": "about", "draft_markup": "<p>About</p>\n", "published": True,
         "updated_at": "2024-05-01T10:00:59.9+02:00"},
        {"name": "index", "draft_markup": "<main>New</main>\n", "published_markup": "<main>Old</main>\n",
         "published": True, "updated_at": "2024-05-02T11:47:55Z"},
        {"name": "layout", "draft_markup": "<html></html>\n", "published": True, "chrome": True,
         "updated_at": "2024-03-30T08:12:00Z"},
        {"name": "draft-page", "draft_markup": "<p>Soon</p>\n", "updated_at": "2024-04-01T00:00:00Z"},
        {"name": "empty", "draft_markup": "", "updated_at": "2024-04-02T00:00:00Z"},
    ],
    "online_store": {"schema_version": 3, "updated_at": "2024-05-03T16:40:12.318Z", "draft": {}},
}


class ListTest(EmulatorTest):
    SEED = SEED

    def setUp(self):
        super().setUp()
        self.w.point_at(self.emu, key=KEY)

    def test_lists_every_template_with_its_state(self):
        r = self.w.run("theme", "list")
        self.assertRun(r, 0, err="", out=(
            "  about                  published                     13 bytes  2024-05-01 08:00\n"
            "  draft-page             draft only                    12 bytes  2024-04-01 00:00\n"
            "  empty                  draft only                     0 bytes  2024-04-02 00:00\n"
            "  index                  published +draft              17 bytes  2024-05-02 11:47\n"
            "  layout                 published         chrome      14 bytes  2024-03-30 08:12\n"))
        self.assertEqual([(e["method"], e["path"]) for e in self.emu.requests()],
                         [("GET", "/api/v1/storefront-templates")])

        r = self.w.run("theme", "list", "--json")
        self.assertRun(r, 0, err="")
        doc = json.loads(r.out)
        self.assertEqual(r.out, json.dumps(doc, separators=(",", ":")) + "\n")
        self.assertEqual(list(doc["templates"][0]), ["chrome", "draft_bytes", "has_unpublished_changes", "name",
                                                      "published", "updated_at"])
        self.assertEqual([(t["name"], t["published"], t["has_unpublished_changes"], t["chrome"], t["draft_bytes"])
                          for t in doc["templates"]], [
            ("about", True, False, False, 13),
            ("draft-page", False, True, False, 12),
            ("empty", False, False, False, 0),  # never published, but both markups are empty
            ("index", True, True, False, 17),
            ("layout", True, False, True, 14),
        ])
        self.assertEqual(doc["templates"][0]["updated_at"], "2024-05-01T08:00:59Z")

    def test_a_store_without_templates(self):
        self.emu.load_state(dict(SEED, templates=[]))
        self.assertRun(self.w.run("theme", "list"), 0, err="", out="This store has no templates yet.\n")
        self.assertRun(self.w.run("theme", "list", "-j"), 0, err="", out='{"templates":[]}\n')

    def test_a_refused_key_exits_3(self):
        r = self.w.run("theme", "list", env={"TAMBOREL_TOKEN": "not-a-key"})
        self.assertEqual(r.code, 3, r)
        self.assertTrue(r.err.startswith("tamborel: GET /api/v1/storefront-templates: "), r)


class InfoTest(EmulatorTest):
    SEED = SEED

    def setUp(self):
        super().setUp()
        self.global_path = os.path.join(self.w.config, "tamborel", "config.json")

    def info(self, *args, env=None):
        r = self.w.run("theme", "info", *args, env=env)
        self.assertEqual(r.code, 0, r)
        self.assertEqual(r.err, "", r)
        self.assertNotIn(SECRET, r.out)
        self.assertEqual(self.emu.requests(), [])
        return r.out

    def expected(self, store, api, key, theme_lines, path="theme"):
        return ("tamborel 0.3.0\n\n"
                f"  store    {store}\n"
                f"  api      {api}\n"
                f"  api key  {key}\n"
                f"\n  theme    {path}\n" + theme_lines +
                f"\n  config   .tamborel.json, {self.global_path}\n")

    def pull(self):
        r = self.w.run("theme", "pull", env={"TAMBOREL_TOKEN": KEY})
        self.assertEqual(r.code, 0, r)
        self.emu.clear_requests()

    def test_environment_and_token_without_a_request_or_the_key(self):
        self.w.point_at(self.emu, key=SECRET)
        self.pull()
        # The global flags take no part: the answer is what the directory and environment point at.
        out = self.info("--store", "elsewhere.tamborel.shop", "--api", "https://elsewhere.test",
                        "--profile", "nobody")
        self.assertEqual(out, self.expected(f"{self.emu.store_domain} (environment)", f"{self.emu.url} (environment)",
                                            "TAMBOREL_TOKEN", "           5 templates\n"))

        out = self.info("--json")
        self.assertEqual(out, json.dumps({
            "api": self.emu.url, "api_from": "environment", "api_key_source": "TAMBOREL_TOKEN",
            "config_files": {"global": self.global_path, "project": ".tamborel.json"},
            "store": self.emu.store_domain, "store_from": "environment",
            "theme": {"has_version_record": True, "path": "theme", "pulled": True, "templates": 5},
            "version": "0.3.0"}, separators=(",", ":")) + "\n")

    def test_settings_files_and_the_default_api(self):
        self.w.write(".tamborel.json", json.dumps({"store": "project.tamborel.shop", "api": ""}))
        os.makedirs(os.path.dirname(self.global_path))
        with open(self.global_path, "w") as f:
            json.dump({"store": "global.tamborel.shop", "api": "https://global.test"}, f)
        out = self.info("-p", "nowhere")
        self.assertEqual(out, self.expected("project.tamborel.shop (project file)", "https://global.test (global config)",
                                            "none found", "           not pulled yet; run `tamborel theme pull`\n",
                                            path="nowhere"))

        os.remove(self.global_path)
        os.remove(self.w.path(".tamborel.json"))
        out = self.info()
        self.assertIn("  store    (not set) (unset)\n  api      https://api.tamborel.com (default)\n"
                      "  api key  none found\n", out)

    def test_local_theme_states(self):
        self.w.point_at(self.emu, key=KEY)
        no_record = "           NO version record; push will refuse until you pull again\n"
        cases = [
            ("a pulled theme", None, "           5 templates\n"),
            ("no state file", ".tamborel-state.json", "           5 templates\n" + no_record),
            # Not a readable theme any more, but its templates directory has entries.
            ("no builder document", "online-store.json", "           5 templates\n" + no_record),
        ]
        for what, remove, lines in cases:
            with self.subTest(what):
                self.pull()
                if remove:
                    os.remove(self.w.path("theme", remove))
                out = self.info()
                self.assertTrue(out.endswith("\n  theme    theme\n" + lines +
                                             f"\n  config   .tamborel.json, {self.global_path}\n"), out)

    def test_a_project_file_that_is_not_json_stops_it(self):
        self.w.write(".tamborel.json", "{store:")
        r = self.w.run("theme", "info")
        self.assertRun(r, 1, out="", err="tamborel: .tamborel.json is not valid JSON\n")

    @unittest.skipUnless(KEYRING, "no Secret Service: run under `dbus-run-session -- scripts/with-keyring.sh`")
    def test_a_key_in_the_keychain_is_named_not_shown(self):
        store = f"info-{os.getpid()}.e2e.invalid"
        self.addCleanup(subprocess.run, ["secret-tool", "clear", "service", "tamborel-cli", "account", store],
                        capture_output=True, timeout=30)
        r = self.w.run("login", "--store", store, stdin=SECRET + "\n")
        self.assertEqual(r.code, 0, r)
        env = {"TAMBOREL_STORE": store}
        self.assertIn("  api key  keychain\n", self.info(env=env))
        self.assertEqual(json.loads(self.info("--json", env=env))["api_key_source"], "keychain")


if __name__ == "__main__":
    unittest.main()
