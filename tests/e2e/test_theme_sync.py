"""theme pull, push, publish and diff: the real binary against the emulator, read back
through the files it writes and the emulator's request log and state."""
import copy
import json
import os
import re
import subprocess
import time
import unittest

from harness import BIN, EMULATOR_BIN, SOURCE_DIR, WorldTest, interrupt
from seeded import EmulatorTest

KEY = "theme-key"
LIST = "/api/v1/storefront-templates"
DRAFT = "/api/v1/online-store/draft"

# footer's version is written with an offset on purpose: the state file keeps it in UTC.
SEED = {
    "store": {"domain": "theme-tests.tamborel.shop"},
    "keys": [{"token": KEY, "name": "theme tests"},
             {"token": "read-only-key", "name": "reads only", "scopes": ["read_storefront"]}],
    "templates": [
        {"name": "footer", "draft_markup": "<footer>&copy; Linen</footer>\n",
         "updated_at": "2024-05-01T10:00:00.500+02:00"},
        {"name": "header", "draft_markup": "<header data-tb=\"shop.name\"></header>\n",
         "updated_at": "2024-04-29T14:31:17.062Z"},
        {"name": "index", "draft_markup": "<main>Welcome</main>\n", "updated_at": "2024-05-02T11:47:55Z"},
    ],
    "online_store": {"schema_version": 3, "updated_at": "2024-05-03T16:40:12.318+01:00",
                     "draft": {"settings": {"colors": {"accent": "#1f6f5c"}, "sizes": [12, 16]}}},
}
NAMES = ["footer", "header", "index"]

REPULL = ("run `tamborel theme pull` into a clean directory and re-apply your edits, "
          "rather than pushing again")


def seed_with(templates=None, online_store=None):
    s = copy.deepcopy(SEED)
    if templates is not None:
        s["templates"] = templates
    if online_store is not None:
        s["online_store"] = online_store
    return s


class ThemeTest(EmulatorTest):
    SEED = SEED

    def setUp(self):
        super().setUp()
        self.w.point_at(self.emu, key=KEY)
        # One write at a time, so that the request log is in sending order; the same
        # commands with several in flight are checked in test_inflight.py.
        self.w.env["TAMBOREL_CONCURRENCY"] = "1"

    # ---- helpers ------------------------------------------------------------------

    def tamborel(self, *args, code=0):
        r = self.w.run(*args)
        self.assertEqual(r.code, code, r)
        if code == 0:
            self.assertEqual(r.err, "", r)
        return r

    def pull(self, path="theme"):
        return self.tamborel("theme", "pull", "--path", path)

    def state_file(self, path="theme"):
        return json.loads(self.w.read(os.path.join(path, ".tamborel-state.json")))

    def server(self, name):
        r = self.emu.api("GET", LIST + "/" + name, key=KEY)
        self.assertEqual(r.status, 200, r)
        return r.json()["data"]

    def server_edit(self, name, markup):
        """An edit made in the dashboard: a new draft and a new version on the server."""
        r = self.emu.api("PUT", LIST + "/" + name, {
            "draft_markup": markup, "expected_updated_at": self.server(name)["updated_at"]}, key=KEY)
        self.assertLess(r.status, 300, r)

    def sent(self, method=None):
        """The API requests the tool made, as (method, path), in order."""
        return [(e["method"], e["path"]) for e in self.emu.requests()
                if method is None or e["method"] == method]

    def writes(self):
        return [e for e in self.emu.requests() if e["method"] not in ("GET", "HEAD")]


class PullTest(ThemeTest):
    def test_pull_writes_the_whole_theme_with_utc_versions(self):
        r = self.pull()
        self.assertEqual(r.out, "Pulled 3 templates into theme\n")

        for name in NAMES:
            self.assertEqual(self.w.read(f"theme/templates/{name}.liquid"),
                             next(t["draft_markup"] for t in SEED["templates"] if t["name"] == name))
        self.assertEqual(os.stat(self.w.path("theme/templates")).st_mode & 0o777, 0o755)
        for f in ("templates/header.liquid", "online-store.json", ".tamborel-state.json"):
            self.assertEqual(os.stat(self.w.path("theme", f)).st_mode & 0o777, 0o644, f)

        self.assertEqual(self.w.read("theme/online-store.json"),
                         '{\n  "schema_version": 3,\n  "config": {\n    "settings": {\n'
                         '      "colors": {\n        "accent": "#1f6f5c"\n      },\n'
                         '      "sizes": [\n        12,\n        16\n      ]\n    }\n  }\n}\n')
        state = self.state_file()
        self.assertEqual(list(state), ["_note", "online_store_updated_at", "templates"])
        self.assertEqual(state["online_store_updated_at"], "2024-05-03T16:40:12.318+01:00")
        self.assertEqual(state["templates"], {
            "footer": "2024-05-01T08:00:00.5Z",
            "header": "2024-04-29T14:31:17.062Z",
            "index": "2024-05-02T11:47:55Z",
        })
        self.assertEqual(self.sent(), [("GET", LIST), ("GET", "/api/v1/online-store")])

    def test_pull_json_and_a_relative_path_under_the_working_directory(self):
        r = self.tamborel("--json", "theme", "pull", "-p", "shop/theme")
        self.assertEqual(r.out, '{"path":"shop/theme","schema_version":3,"templates":3}\n')
        self.assertTrue(os.path.isfile(self.w.path("shop/theme/templates/index.liquid")))

    def test_a_second_pull_leaves_unchanged_files_alone(self):
        self.pull()
        past = 1_000_000_000
        files = [f"templates/{n}.liquid" for n in NAMES] + ["online-store.json", ".tamborel-state.json"]
        for f in files:
            os.utime(self.w.path("theme", f), (past, past))
        self.server_edit("index", "<main>Hello</main>\n")

        self.pull()
        mtimes = {f: os.stat(self.w.path("theme", f)).st_mtime for f in files}
        for f in ("templates/footer.liquid", "templates/header.liquid", "online-store.json"):
            self.assertEqual(mtimes[f], past, f)
        self.assertNotEqual(mtimes["templates/index.liquid"], past)
        self.assertNotEqual(mtimes[".tamborel-state.json"], past)  # rewritten every time
        self.assertEqual(self.w.read("theme/templates/index.liquid"), "<main>Hello</main>\n")

    def test_a_template_name_that_would_escape_the_directory_writes_nothing(self):
        self.emu.load_state(seed_with(templates=SEED["templates"] + [
            {"name": "..", "draft_markup": "x", "updated_at": "2024-05-01T00:00:00Z"}]))
        r = self.tamborel("theme", "pull", code=1)
        self.assertEqual(r.err, 'tamborel: template name ".." is not a usable filename\n')
        self.assertFalse(os.path.exists(self.w.path("theme")))


class PushTest(ThemeTest):
    def test_dry_run_lists_every_write_and_sends_nothing(self):
        self.pull()
        self.w.write("theme/templates/header.liquid", "<header>edited</header>\n")
        self.w.write("theme/templates/faq.liquid", "<p>new</p>\n")
        # The document as it stands in the file, between "config": and the closing brace.
        config_bytes = len(self.w.read("theme/online-store.json")) - len(
            '{\n  "schema_version": 3,\n  "config": ') - len("\n}\n")
        self.emu.clear_requests()

        r = self.tamborel("theme", "push", "--dry-run")
        self.assertEqual(r.out,
                         "would save template faq (11 bytes, new here, will be created)\n"
                         "would save template footer (30 bytes, expecting 2024-05-01T08:00:00Z)\n"
                         "would save template header (24 bytes, expecting 2024-04-29T14:31:17Z)\n"
                         "would save template index (21 bytes, expecting 2024-05-02T11:47:55Z)\n"
                         f"would save the builder config ({config_bytes} bytes, schema_version 3, "
                         "expecting 2024-05-03T15:40:12Z)\n")
        r = self.tamborel("theme", "push", "--dry-run", "--json")
        self.assertEqual(r.out, '{"dry_run":true,"templates":['
                                '{"bytes":11,"creates":true,"template":"faq"},'
                                '{"bytes":30,"creates":false,"template":"footer"},'
                                '{"bytes":24,"creates":false,"template":"header"},'
                                '{"bytes":21,"creates":false,"template":"index"}]}\n')
        self.assertEqual(self.emu.requests(), [])

    def test_push_saves_each_template_then_the_builder_config_and_records_the_versions(self):
        self.pull()
        self.w.write("theme/templates/header.liquid", "<header>edited</header>\n")
        self.w.write("theme/templates/faq.liquid", "<p>new</p>\n")
        self.emu.clear_requests()

        r = self.tamborel("theme", "push")
        self.assertEqual(r.out, "saved template faq\nsaved template footer\nsaved template header\n"
                                "saved template index\nsaved the builder config\n"
                                "Pushed. Nothing is live until `tamborel theme publish`.\n")
        self.assertEqual(self.sent(), [("GET", LIST)] + [("PUT", f"{LIST}/{n}") for n in ["faq"] + NAMES]
                         + [("PUT", DRAFT)])
        bodies = [w["body"] for w in self.writes()]
        self.assertEqual(bodies[0], '{"draft_markup":"\\u003cp\\u003enew\\u003c/p\\u003e\\n",'
                                    '"expected_updated_at":null}')
        self.assertEqual(json.loads(bodies[1])["expected_updated_at"], "2024-05-01T08:00:00.5Z")
        self.assertEqual(bodies[4], '{"draft":{"settings":{"colors":{"accent":"#1f6f5c"},"sizes":[12,16]}},'
                                    '"expected_updated_at":"2024-05-03T15:40:12.318Z","schema_version":3}')
        keys = [w["headers"].get("Idempotency-Key", "") for w in self.writes()]
        for k in keys:
            self.assertRegex(k, r"^[0-9a-f]{32}$")
        self.assertEqual(len(set(keys)), len(keys))

        self.assertEqual(self.server("header")["draft_markup"], "<header>edited</header>\n")
        self.assertEqual(self.server("faq")["draft_markup"], "<p>new</p>\n")
        state = self.emu.state()
        recorded = self.state_file()
        self.assertEqual(recorded["templates"], {
            t["name"]: self.server(t["name"])["updated_at"] for t in state["templates"]})
        self.assertEqual(recorded["online_store_updated_at"], state["online_store"]["updated_at"])
        # The recorded versions are the server's: the next push goes through.
        self.tamborel("theme", "push")

    def test_push_json_prints_only_the_final_object(self):
        self.pull()
        r = self.tamborel("theme", "push", "--json")
        self.assertEqual(r.out, '{"live":false,"pushed":["footer","header","index"]}\n')

    def test_templates_that_moved_on_the_server_stop_the_push_before_any_write(self):
        self.pull()
        self.w.write("theme/templates/faq.liquid", "<p>mine</p>\n")
        self.server_edit("header", "<header>dashboard</header>\n")
        self.emu.api("PUT", LIST + "/faq", {"draft_markup": "<p>theirs</p>\n", "expected_updated_at": None}, key=KEY)
        state = self.emu.state()
        state["templates"] = [t for t in state["templates"] if t["name"] != "footer"]
        self.emu.load_state(state)
        self.emu.clear_requests()

        r = self.tamborel("theme", "push", code=4)
        self.assertEqual(r.err, "tamborel: changed on the server since you pulled, so nothing was written "
                                f"(faq, footer, header): {REPULL} (the resource changed since you read it)\n")
        self.assertEqual(r.out, "")
        self.assertEqual(self.sent(), [("GET", LIST)])

    def test_a_builder_config_changed_mid_push_stops_it_with_exit_4(self):
        self.pull()
        before = self.w.read("theme/.tamborel-state.json")
        r = self.emu.api("PUT", DRAFT, {"draft": {"settings": {}}, "schema_version": 3,
                                        "expected_updated_at": "2024-05-03T16:40:12.318+01:00"}, key=KEY)
        self.assertEqual(r.status, 200, r)

        r = self.tamborel("theme", "push", code=4)
        self.assertEqual(r.out, "saved template footer\nsaved template header\nsaved template index\n")
        self.assertRegex(r.err, "^tamborel: the builder config changed on the server while this push was "
                                "running, so the push stopped part-way: " + re.escape(REPULL) +
                                r" \(PUT /api/v1/online-store/draft: .+ \(the resource changed since you "
                                r"read it\)\)\n$")
        self.assertEqual(self.w.read("theme/.tamborel-state.json"), before)

    def test_a_refused_write_names_what_it_was_saving_and_keeps_the_exit_code(self):
        self.pull()
        r = self.w.run("theme", "push", env={"TAMBOREL_TOKEN": "read-only-key"})
        self.assertEqual(r.code, 3, r)
        self.assertRegex(r.err, r"^tamborel: could not save template footer: PUT /api/v1/storefront-templates/footer: "
                                r".+ \(the api key was rejected\)\n$")
        self.assertEqual(r.out, "")

    def test_a_retried_write_carries_the_same_idempotency_key(self):
        self.pull()
        self.w.write("theme/templates/header.liquid", "<header>edited</header>\n")
        self.emu.faults("PUT", LIST + "/header", [{"status": 503}])
        self.emu.clear_requests()

        self.tamborel("theme", "push")
        header = [e["headers"]["Idempotency-Key"] for e in self.emu.requests()
                  if e["method"] == "PUT" and e["path"] == LIST + "/header"]
        self.assertEqual(len(header), 2)
        self.assertEqual(header[0], header[1])
        self.assertEqual(self.server("header")["draft_markup"], "<header>edited</header>\n")
        self.assertEqual(len({w["headers"]["Idempotency-Key"] for w in self.writes()}), 4)

    def test_push_refuses_a_directory_that_is_not_a_checkout(self):
        cases = [
            ("nothing pulled", None, 1,
             "tamborel: no online-store.json in theme; run `tamborel theme pull` first\n"),
            ("state file lost", ".tamborel-state.json", 2,
             "tamborel: no version record in theme, so a safe write is impossible; "
             "run `tamborel theme pull` first: usage\n"),
        ]
        for what, remove, code, err in cases:
            with self.subTest(what):
                if remove:
                    self.pull()
                    os.remove(self.w.path("theme", remove))
                self.emu.clear_requests()
                r = self.tamborel("theme", "push", code=code)
                self.assertEqual(r.err, err)
                self.assertEqual(self.emu.requests(), [])


class PublishTest(ThemeTest):
    def test_publish_after_push_publishes_each_template_then_the_builder_config(self):
        self.pull()
        self.w.write("theme/templates/header.liquid", "<header>edited</header>\n")
        self.tamborel("theme", "push")
        versions = self.state_file()
        self.emu.clear_requests()

        r = self.tamborel("theme", "publish")
        self.assertEqual(r.out, "published template footer\npublished template header\npublished template index\n"
                                "published the builder config\n"
                                "Live. Run `tamborel theme pull` to pick up the new versions.\n")
        posts = [e for e in self.emu.requests() if e["method"] == "POST"]
        self.assertEqual([p["path"] for p in posts],
                         [f"{LIST}/{n}/publish" for n in NAMES] + ["/api/v1/online-store/publish"])
        self.assertEqual([json.loads(p["body"])["expected_updated_at"] for p in posts],
                         [versions["templates"][n] for n in NAMES] + [versions["online_store_updated_at"]])
        self.assertEqual(self.server("header")["published_markup"], "<header>edited</header>\n")

    def test_publish_json_prints_only_the_final_object(self):
        self.pull()
        r = self.tamborel("theme", "publish", "-j")
        self.assertEqual(r.out, '{"live":true,"published":["footer","header","index"]}\n')

    def test_publish_refuses_before_anything_goes_live(self):
        def unpushed_edit(d):
            self.w.write(f"{d}/templates/header.liquid", "<header>not pushed</header>\n")

        def local_only(d):
            self.w.write(f"{d}/templates/faq.liquid", "<p>new</p>\n")

        def forget(key, name=None):
            def edit(d):
                state = self.state_file(d)
                if name:
                    del state[key][name]
                else:
                    del state[key]
                self.w.write(f"{d}/.tamborel-state.json", json.dumps(state))
            return edit

        def dashboard_edit_same_markup(d):
            self.server_edit("header", self.server("header")["draft_markup"])

        def dashboard_builder_edit(d):
            r = self.emu.api("PUT", DRAFT, {"draft": SEED["online_store"]["draft"], "schema_version": 3,
                                            "expected_updated_at": SEED["online_store"]["updated_at"]}, key=KEY)
            self.assertEqual(r.status, 200, r)

        def no_state(d):
            os.remove(self.w.path(d, ".tamborel-state.json"))

        moved = ("tamborel: {} moved on the server since you pulled, so nothing was published: run `tamborel theme "
                 "pull` and check what changed before publishing again (the resource changed since you read it)\n")
        cases = [
            ("a local edit that was not pushed", unpushed_edit, 1,
             "tamborel: template header differs from the draft on the server, so publishing would ship the older "
             "copy: run `tamborel theme push` first\n"),
            ("a template that exists only here", local_only, 5,
             "tamborel: could not read the stored draft for faq: GET /api/v1/storefront-templates/faq: "
             'no storefront template named "faq" (not found)\n'),
            ("a template without a recorded version", forget("templates", "index"), 1,
             "tamborel: template index has no recorded version, so it cannot be published safely; "
             "run `tamborel theme pull` first\n"),
            ("a builder config without a recorded version", forget("online_store_updated_at"), 1,
             "tamborel: the builder config has no recorded version; run `tamborel theme pull` first\n"),
            ("a template saved in the dashboard with the same markup", dashboard_edit_same_markup, 4,
             moved.format("template header")),
            ("a builder config saved in the dashboard", dashboard_builder_edit, 4,
             moved.format("the builder config")),
            ("no version record", no_state, 2,
             "tamborel: no version record in {}, so there is nothing safe to publish; "
             "run `tamborel theme pull` first: usage\n"),
        ]
        for i, (what, setup, code, err) in enumerate(cases):
            with self.subTest(what):
                d = f"case{i}"
                self.emu.reset()
                self.pull(d)
                setup(d)
                self.emu.clear_requests()
                r = self.tamborel("theme", "publish", "--path", d, code=code)
                self.assertEqual(r.err, err.format(d))
                self.assertEqual(r.out, "")
                self.assertEqual(self.sent("POST"), [])
                self.assertFalse(any(t.get("published") for t in self.emu.state()["templates"]))


class DiffTest(ThemeTest):
    def test_diff_sorts_changed_new_and_server_only_templates(self):
        self.pull()
        self.w.write("theme/templates/index.liquid", "<main>mine</main>\n")
        self.w.write("theme/templates/about.liquid", "<p>about</p>\n")
        self.w.write("theme/templates/faq.liquid", "<p>faq</p>\n")
        os.remove(self.w.path("theme/templates/footer.liquid"))
        self.server_edit("header", "<header>dashboard</header>\n")
        self.emu.api("PUT", LIST + "/zz-sale", {"draft_markup": "x", "expected_updated_at": None}, key=KEY)
        self.emu.clear_requests()

        r = self.tamborel("theme", "diff")
        self.assertEqual(r.out, "changed  header\nchanged  index\n"
                                "new      about (push will create it)\nnew      faq (push will create it)\n"
                                "only on the server  footer (pull to get it; push will not remove it)\n"
                                "only on the server  zz-sale (pull to get it; push will not remove it)\n")
        r = self.tamborel("theme", "diff", "--json")
        self.assertEqual(r.out, '{"added":["about","faq"],"changed":["header","index"],"in_sync":false,'
                                '"only_on_server":["footer","zz-sale"]}\n')
        self.assertEqual(self.sent(), [("GET", LIST)] * 2)

    def test_diff_in_sync_ignores_versions_and_needs_no_state(self):
        self.pull()
        os.remove(self.w.path("theme/.tamborel-state.json"))
        self.server_edit("index", self.server("index")["draft_markup"])  # a new version, the same markup
        r = self.tamborel("theme", "diff")
        self.assertEqual(r.out, "In sync with the server draft.\n")
        r = self.tamborel("theme", "diff", "--json")
        self.assertEqual(r.out, '{"added":null,"changed":null,"in_sync":true,"only_on_server":null}\n')


class OddNamesTest(ThemeTest):
    NAME = "sale banner? 100%"
    ESCAPED = "sale%20banner%3F%20100%25"

    def test_a_name_with_a_space_and_a_question_mark_reaches_its_own_url(self):
        self.emu.load_state(seed_with(templates=[
            {"name": self.NAME, "draft_markup": "<p>sale</p>\n", "updated_at": "2024-05-01T00:00:00Z"}]))
        self.pull()
        self.assertEqual(self.w.read(f"theme/templates/{self.NAME}.liquid"), "<p>sale</p>\n")
        self.w.write(f"theme/templates/{self.NAME}.liquid", "<p>bigger sale</p>\n")
        self.emu.clear_requests()

        self.tamborel("theme", "push")
        self.tamborel("theme", "publish")
        self.assertEqual([p for m, p in self.sent() if self.ESCAPED in p],
                         [f"{LIST}/{self.ESCAPED}", f"{LIST}/{self.ESCAPED}", f"{LIST}/{self.ESCAPED}/publish"])
        stored = self.emu.state()["templates"]
        self.assertEqual([(t["name"], t["published"]) for t in stored], [(self.NAME, True)])
        self.assertEqual(self.server(self.ESCAPED)["published_markup"], "<p>bigger sale</p>\n")


class ClientTest(ThemeTest):
    """The API client as these commands use it: cancellation and connection reuse."""

    def test_ctrl_c_ends_a_pull_whose_request_is_held_open(self):
        self.emu.faults("GET", LIST, [{"delay_ms": 10000}])
        self.emu.clear_requests()
        proc = self.w.start("theme", "pull")
        for _ in range(500):
            if self.emu.requests():
                break
            time.sleep(0.01)
        self.assertEqual(self.sent(), [("GET", LIST)])

        r, _ = interrupt(proc)
        # Had the request run its course the pull would have succeeded; it was cut short.
        self.assertEqual(r.code, 1, r)
        self.assertEqual(r.err, "tamborel: GET /api/v1/storefront-templates: context canceled\n")
        self.assertEqual(r.out, "")
        self.assertFalse(os.path.exists(self.w.path("theme")))

    def test_a_command_of_many_requests_uses_one_connection(self):
        self.emu.load_state(seed_with(templates=[]))
        self.pull()
        for i in range(120):
            self.w.write(f"theme/templates/t{i:03}.liquid", f"<p>{i}</p>\n")
        self.emu.clear_requests()
        before = self.emu.connections()

        self.tamborel("theme", "push")
        self.assertEqual(self.emu.connections() - before, 2)  # the push's, and this call's own
        self.assertEqual(len(self.emu.requests()), 122)
        self.assertEqual(len(self.emu.state()["templates"]), 120)


class PagedListTest(ThemeTest):
    # The server answers the template list in pages (of 50 on the emulator).
    def test_every_page_of_templates_is_pulled(self):
        many = [{"name": f"t{i:03}", "draft_markup": f"<p>{i}</p>\n", "updated_at": "2024-05-01T00:00:00Z"}
                for i in range(120)]
        self.emu.load_state(seed_with(templates=many))
        r = self.pull()
        self.assertEqual(r.out, "Pulled 120 templates into theme\n")
        self.assertEqual(len(os.listdir(self.w.path("theme/templates"))), 120)
        self.tamborel("theme", "push")


class WalkthroughTest(WorldTest):
    def test_the_readme_walkthrough_runs_to_the_end(self):
        env = dict(self.w.env, TAMBOREL_BIN=BIN, TAMBOREL_EMULATOR_BIN=EMULATOR_BIN, TMPDIR=self.w.root)
        p = subprocess.run(["bash", os.path.join(SOURCE_DIR, "scripts", "demo.sh")], env=env,
                           capture_output=True, text=True, timeout=120)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        for line in ("Pulled 7 templates into theme-b\n", "changed  header\n",
                     "Pushed. Nothing is live until `tamborel theme publish`.\n", "(exit code 4)\n",
                     "published template header\n", "$ tamborel theme list\n"):
            self.assertIn(line, p.stdout)
        self.assertEqual(sorted(os.listdir(self.w.root)), ["home", "work"])  # its temporary directory is gone


if __name__ == "__main__":
    unittest.main()
