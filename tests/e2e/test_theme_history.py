"""theme revisions (the list and --show) and theme restore: the real binary against the
emulator, checked through its output, the emulator's request log and its state."""
import json
import os
import shutil
import unittest

from seeded import EmulatorTest

KEY = "history-key"
REVISIONS = "/api/v1/online-store/revisions"
STORE = "/api/v1/online-store"

# The emulator answers newest first by the order of this list (last recorded first), so
# a list that is not in time order makes it answer out of order. rev_mid is written
# with an offset: the tool shows it in UTC.
SEED = {
    "store": {"domain": "history-tests.tamborel.shop"},
    "keys": [{"token": KEY, "name": "history tests"}],
    "templates": [{"name": "index", "draft_markup": "<main></main>\n", "updated_at": "2024-05-02T11:47:55Z"}],
    "online_store": {
        "schema_version": 3, "updated_at": "2024-05-03T16:40:12.318+01:00",
        "draft": {"settings": {"accent": "#1f6f5c"}},
        "revisions": [
            {"id": "rev_newest", "created_at": "2024-05-01T09:14:03.5Z", "schema_version": 3,
             "config": {"settings": {"accent": "#2d4f7c"}}},
            {"id": "rev_oldest", "created_at": "2024-01-02T08:00:00Z", "schema_version": 2,
             "config": {"settings": {"accent": "#000000", "ratio": 100.0, "menu": ["a&b", "<c>"]}}},
            {"id": "rev_mid", "created_at": "2024-03-15T01:30:00+02:00", "schema_version": 3,
             "config": {"settings": {"accent": "#ffffff"}}},
        ],
    },
}
NO_REVISIONS = dict(SEED, online_store=dict(SEED["online_store"], revisions=[]))


class HistoryTest(EmulatorTest):
    SEED = SEED

    def setUp(self):
        super().setUp()
        self.w.point_at(self.emu, key=KEY)

    def sent(self):
        return [(e["method"], e["path"]) for e in self.emu.requests()]


class RevisionsTest(HistoryTest):
    def test_lists_newest_first_whatever_the_server_order(self):
        r = self.w.run("theme", "revisions")
        self.assertRun(r, 0, err="", out=(
            "rev_newest                    Wed, 01 May 2024 09:14:03 UTC\n"
            "rev_mid                       Thu, 14 Mar 2024 23:30:00 UTC\n"
            "rev_oldest                    Tue, 02 Jan 2024 08:00:00 UTC\n"
            "\nRestore one with: tamborel theme restore --revision <id>\n"))
        self.assertEqual(self.sent(), [("GET", REVISIONS)])

        r = self.w.run("theme", "revisions", "--json")
        self.assertRun(r, 0, err="", out=json.dumps({"revisions": [
            {"created_at": "2024-05-01T09:14:03Z", "id": "rev_newest", "schema_version": 3},
            {"created_at": "2024-03-14T23:30:00Z", "id": "rev_mid", "schema_version": 3},
            {"created_at": "2024-01-02T08:00:00Z", "id": "rev_oldest", "schema_version": 2},
        ]}, separators=(",", ":")) + "\n")

    def test_a_store_without_revisions(self):
        self.emu.load_state(NO_REVISIONS)
        self.assertRun(self.w.run("theme", "revisions"), 0, err="",
                       out="No revisions yet. One is recorded each time the builder config is published.\n")
        self.assertRun(self.w.run("theme", "revisions", "-j"), 0, err="", out='{"revisions":[]}\n')

    def test_show_prints_the_document_reindented_and_as_sent(self):
        # Number texts and escapes stay as the server wrote them; only white space changes.
        r = self.w.run("theme", "revisions", "--show", "rev_oldest")
        self.assertRun(r, 0, err="", out=(
            "rev_oldest  Tue, 02 Jan 2024 08:00:00 UTC  schema_version 2\n\n"
            '{\n  "settings": {\n    "accent": "#000000",\n    "ratio": 100.0,\n'
            '    "menu": [\n      "a\\u0026b",\n      "\\u003cc\\u003e"\n    ]\n  }\n}\n'))
        self.assertEqual(self.sent(), [("GET", REVISIONS + "/rev_oldest")])

        r = self.w.run("--json", "theme", "revisions", "--show", "rev_oldest")
        self.assertRun(r, 0, err="", out=(
            '{"config":{"settings":{"accent":"#000000","ratio":100.0,"menu":["a\\u0026b","\\u003cc\\u003e"]}},'
            '"created_at":"2024-01-02T08:00:00Z","id":"rev_oldest","schema_version":2}\n'))

    def test_show_of_a_missing_revision_exits_5_and_ids_stay_one_path_segment(self):
        r = self.w.run("theme", "revisions", "--show", "rev_gone")
        self.assertRun(r, 5, out="", err=(
            "tamborel: could not read revision rev_gone: GET /api/v1/online-store/revisions/rev_gone: "
            'no revision "rev_gone" (not found)\n'))

        # An id from outside cannot reach another endpoint: it is escaped as one segment.
        self.emu.clear_requests()
        r = self.w.run("theme", "revisions", "--show", "../../storefront-templates/index")
        self.assertEqual(r.code, 5, r)
        self.assertTrue(r.err.startswith("tamborel: could not read revision ../../storefront-templates/index: "), r)
        self.assertEqual(self.sent(), [("GET", REVISIONS + "/..%2F..%2Fstorefront-templates%2Findex")])

    def test_api_errors_keep_their_exit_codes(self):
        self.emu.faults("GET", REVISIONS, [{"status": 401, "body": {
            "error": {"code": "unauthorized", "message": "bad key"}}}])
        r = self.w.run("theme", "revisions")
        self.assertRun(r, 3, out="", err=f"tamborel: GET {REVISIONS}: bad key (the api key was rejected)\n")


class RestoreTest(HistoryTest):
    def pull(self):
        self.assertRun(self.w.run("theme", "pull"), 0, err="")
        self.emu.clear_requests()

    def server_draft(self):
        return self.emu.api("GET", STORE, key=KEY).json()["data"]

    def test_restore_copies_the_revision_into_the_draft_and_leaves_local_files(self):
        self.pull()
        before = {f: self.w.read(os.path.join("theme", f)) for f in ("online-store.json", ".tamborel-state.json")}

        r = self.w.run("theme", "restore", "--revision", "rev_mid")
        self.assertRun(r, 0, err="", out=(
            "Restored rev_mid into the draft. It is NOT live yet; run `tamborel theme pull` then "
            "`tamborel theme publish`.\n"))
        [req] = self.emu.requests()
        self.assertEqual((req["method"], req["path"]), ("POST", REVISIONS + "/rev_mid/restore"))
        # The recorded version of the builder document, in UTC.
        self.assertEqual(json.loads(req["body"]), {"expected_updated_at": "2024-05-03T15:40:12.318Z"})
        self.assertTrue(req["headers"].get("Idempotency-Key"), req)

        draft = self.server_draft()
        self.assertEqual(draft["draft"], {"settings": {"accent": "#ffffff"}})
        self.assertEqual({f: self.w.read(os.path.join("theme", f)) for f in before}, before)

    def test_restore_json(self):
        self.pull()
        r = self.w.run("theme", "restore", "--revision", "rev_oldest", "--json")
        self.assertRun(r, 0, err="", out='{"live":false,"restored":"rev_oldest"}\n')

    def test_restore_after_a_dashboard_edit_is_refused_with_exit_4(self):
        self.pull()
        edited = self.emu.api("PUT", STORE + "/draft", {
            "draft": {"settings": {"accent": "#123456"}}, "schema_version": 3,
            "expected_updated_at": self.server_draft()["updated_at"]}, key=KEY)
        self.assertEqual(edited.status, 200, edited)

        r = self.w.run("theme", "restore", "--revision", "rev_oldest")
        self.assertEqual(r.code, 4, r)
        self.assertEqual(r.out, "")
        self.assertTrue(r.err.startswith(
            "tamborel: the builder config changed on the server since you pulled, so nothing was restored: "
            "run `tamborel theme pull` and check what changed first (POST " + REVISIONS + "/rev_oldest/restore: "), r)
        self.assertTrue(r.err.endswith("(the resource changed since you read it))\n"), r)
        self.assertEqual(self.server_draft()["draft"], {"settings": {"accent": "#123456"}})

    def test_refusals_before_anything_is_sent(self):
        no_state = "no version record in theme, so a safe restore is impossible; run `tamborel theme pull` first: usage"
        cases = [
            # (what is on disk, arguments, exit code, error)
            ("nothing", ["theme", "restore"], 2,
             "--revision is required; list them with `tamborel theme revisions`: usage"),
            ("nothing", ["theme", "restore", "--revision", "rev_mid"], 1,
             "no online-store.json in theme; run `tamborel theme pull` first"),
            ("no state file", ["theme", "restore", "--revision", "rev_mid"], 2, no_state),
            ("state without the builder version", ["theme", "restore", "--revision", "rev_mid"], 2, no_state),
        ]
        for disk, args, code, err in cases:
            with self.subTest(disk=disk, args=args):
                shutil.rmtree(self.w.path("theme"), ignore_errors=True)
                if disk != "nothing":
                    self.pull()
                    state = self.w.path("theme", ".tamborel-state.json")
                    if disk == "no state file":
                        os.remove(state)
                    else:
                        with open(state) as f:
                            doc = json.load(f)
                        doc.pop("online_store_updated_at")
                        with open(state, "w") as f:
                            json.dump(doc, f)
                self.emu.clear_requests()
                self.assertRun(self.w.run(*args), code, out="", err=f"tamborel: {err}\n")
                self.assertEqual(self.emu.requests(), [])

    def test_restore_of_a_missing_revision(self):
        self.pull()
        r = self.w.run("theme", "restore", "--revision", "rev_gone")
        self.assertRun(r, 5, out="", err=(
            f"tamborel: could not restore rev_gone: POST {REVISIONS}/rev_gone/restore: "
            'no revision "rev_gone" (not found)\n'))


if __name__ == "__main__":
    unittest.main()
