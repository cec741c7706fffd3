"""redirects export and import against the emulator."""
import json

from exchange import ExchangeTest, writes

KEY = "redirects-key"
SEED = {
    "store": {"domain": "redirects-tests.tamborel.shop"},
    "keys": [{"token": KEY}],
    "catalogue": {"redirects": [
        {"id": "rdr_2", "from_path": "/old-b", "to_path": "/new-b", "status_code": 302},
        {"id": "rdr_1", "from_path": "/old-a", "to_path": "/new-a", "status_code": 301},
        {"id": "rdr/3", "from_path": "/Old-C", "to_path": "/a,b", "status_code": 308},
    ]},
}
EXPORT = "from_path,to_path,status_code\n/Old-C,\"/a,b\",308\n/old-a,/new-a,301\n/old-b,/new-b,302\n"



class RedirectsTest(ExchangeTest):
    SEED = SEED
    KEY = KEY

    def test_round_trip_sends_nothing(self):
        self.assertRun(self.w.run("redirects", "export"), 0, out=EXPORT, err="")
        r = self.w.run("redirects", "export", "-o", "r.csv", "--json")
        self.assertRun(r, 0, out='{"output":"r.csv","rows":3}\n', err="")
        self.assertEqual(self.w.read("r.csv"), EXPORT)
        self.emu.clear_requests()
        self.assertRun(self.w.run("redirects", "import", "r.csv"), 0, out="Nothing differs from the store.\n", err="")
        self.assertRun(self.w.run("redirects", "import", "r.csv", "--dry-run", "--json"), 0,
                       out='{"changes":[],"conflicts":[],"dry_run":true,"kept":[]}\n', err="")
        self.assertEqual(writes(self.emu), [])
        self.w.write("h.csv", "from_path,to_path\n")
        self.assertRun(self.w.run("redirects", "import", "h.csv"), 0, out="Nothing differs from the store.\n")

    def test_creates_and_updates_in_file_order(self):
        self.w.write("r.csv", "to_path,from_path,status_code\n"
                              "/new-b,/old-b,\n"          # same target, no status: nothing
                              "/newer-a,/old-a,\n"        # new target: update without status_code
                              "/x, /old-a/ , 301 \n"      # trailing slash: a new redirect
                              "/new-b,/old-b,307\n")      # only the status changes... but /old-b is a duplicate
        r = self.w.run("redirects", "import", "r.csv")
        self.assertRun(r, 2, out="", err="tamborel: row 5 redirects /old-b, which row 2 already does: usage\n")
        self.w.write("r.csv", "to_path,from_path,status_code\n"
                              "/new-b,/old-b,307\n"
                              "/newer-a,/old-a,\n"
                              "/x, /old-a/ , 301 \n")
        self.emu.clear_requests()
        r = self.w.run("redirects", "import", "r.csv", "--dry-run")
        self.assertRun(r, 0, err="", out=(
            "  row 2    update  /old-b                       /new-b → /new-b\n"
            "  row 3    update  /old-a                       /new-a → /newer-a\n"
            "  row 4    create  /old-a/                      → /x\n"
            "\n3 redirect(s) would change. Nothing was sent.\n"))
        self.assertEqual(writes(self.emu), [])
        r = self.w.run("redirects", "import", "r.csv", "--json")
        self.assertRun(r, 0, err="")
        doc = json.loads(r.out)
        self.assertEqual(list(doc), ["changes", "created", "updated"])
        self.assertEqual((doc["created"], doc["updated"]), (1, 2))
        self.assertEqual(list(doc["changes"][0]), ["action", "from_path", "row", "to_path"])
        self.assertEqual(writes(self.emu), [
            ("PATCH", "/api/v1/redirects/rdr_2", '{"from_path":"/old-b","status_code":307,"to_path":"/new-b"}'),
            ("PATCH", "/api/v1/redirects/rdr_1", '{"from_path":"/old-a","to_path":"/newer-a"}'),
            ("POST", "/api/v1/redirects", '{"from_path":"/old-a/","status_code":301,"to_path":"/x"}'),
        ])
        self.emu.clear_requests()
        self.assertRun(self.w.run("redirects", "import", "r.csv"), 0, out="Nothing differs from the store.\n")

    def test_updates_only_report_zero_created_and_escape_the_id(self):
        self.w.write("r.csv", "from_path,to_path\n/Old-C,/c\n")
        r = self.w.run("redirects", "import", "r.csv")
        self.assertRun(r, 0, err="", out=(
            "  row 2    update  /Old-C                       /a,b → /c\n"
            "\nCreated 0, updated 1. Nothing was deleted.\n"))
        self.assertEqual(writes(self.emu), [("PATCH", "/api/v1/redirects/rdr%2F3", '{"from_path":"/Old-C","to_path":"/c"}')])

    def test_bad_rows_are_refused_before_any_request(self):
        cases = [
            ("e.csv", "", "e.csv is empty, so it names no columns: usage"),
            ("c.csv", "from_path,status_code\n/a,301\n", "c.csv has no to_path column: usage"),
            ("m.csv", "from_path,to_path\n/a,\n", "row 2 needs both from_path and to_path: usage"),
        ]
        for bad in ("300", "303", "abc", "301.0"):
            cases.append(("s.csv", f"from_path,to_path,status_code\n/a,/b,301\n/c,/d,{bad}\n",
                          f'row 3: status_code "{bad}" is not a redirect status (301, 302, 307 or 308): usage'))
        for name, text, want in cases:
            self.w.write(name, text)
            self.emu.clear_requests()
            self.assertRun(self.w.run("redirects", "import", name), 2, out="", err=f"tamborel: {want}\n")
            self.assertEqual(writes(self.emu), [])

    def test_a_failed_write_names_its_row(self):
        self.w.write("r.csv", "from_path,to_path\n/one,/1\n/two,/2\n")
        self.emu.faults("POST", "/api/v1/redirects", [{"status": 200}, {"status": 422, "body": {
            "error": {"code": "validation_failed", "message": "no"}}}])
        r = self.w.run("redirects", "import", "r.csv")
        self.assertRun(r, 1, out="  row 2    create  /one                         → /1\nApplied 1 of 2 field(s) before the failure.\n",
                       err="tamborel: row 3: POST /api/v1/redirects: no [validation_failed]\n")

    def test_a_failure_part_way_lists_what_was_applied(self):
        self.w.write("r.csv", "from_path,to_path\n" + "".join(f"/p{i},/{i}\n" for i in range(1, 6)))
        sent = self.assertStopsAtTheThirdOfFive(["redirects", "import", "r.csv"], "POST", "/api/v1/redirects", 2,
                                                [0, 1], "tamborel: row 4: POST /api/v1/redirects: http 500\n")
        self.assertEqual(len(sent), 5)  # two created, then three attempts at the third
