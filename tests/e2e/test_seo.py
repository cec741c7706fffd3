"""seo audit and seo list against the emulator's overrides: the rules, the groups,
the cuts, the exit codes, and every page of a long list."""
import json

from seeded import EmulatorTest

KEY = "seo-key"


def rec(rid, title=None, description=None, rtype="product", **extra):
    r = {"resource_type": rtype, "resource_id": rid}
    if title is not None:
        r["title"] = title
    if description is not None:
        r["description"] = description
    r.update(extra)
    return r


OK_DESCRIPTION = "A description long enough to say something useful to a shopper."


class SEOTest(EmulatorTest):
    SEED = {"store": {"domain": "seo-tests.tamborel.shop"}, "keys": [{"token": KEY}]}

    def setUp(self):
        super().setUp()
        self.w.point_at(self.emu, key=KEY)

    def load(self, records):
        self.emu.load_state({**self.SEED, "seo": records})

    def test_duplicate_titles_are_errors_reported_on_stdout_with_exit_1(self):
        self.load([
            rec("p_2", "  summer sale "),
            rec("p_1", "Summer Sale", "too short"),
            rec("p_3", "Winter", OK_DESCRIPTION),
        ])
        r = self.w.run("seo", "audit")
        self.assertRun(r, 1, err="")
        self.assertEqual(r.out,
                         '  error    product      p_1                          title "summer sale" is used by 2 resources (p_2)\n'
                         '  error    product      p_2                          title "summer sale" is used by 2 resources (p_2)\n'
                         "  warning  product      p_1                          description is 9 characters, which is too short to say anything useful\n"
                         "\n3 finding(s) across 3 override(s).\n")
        r = self.w.run("seo", "audit", "--json")
        self.assertEqual(r.code, 1)
        self.assertEqual(r.err, "")
        doc = json.loads(r.out)
        self.assertEqual((doc["errors"], doc["records"], len(doc["findings"])), (2, 3, 3))
        self.assertEqual(list(doc["findings"][0]), ["resource_type", "resource_id", "severity", "rule", "message"])
        self.assertEqual(doc["findings"][0]["rule"], "duplicate-title")

    def test_length_rules_count_code_points_after_trimming(self):
        self.load([
            rec("t60", "x" * 60),
            rec("t61", " " + "y" * 61 + " "),
            rec("accents", "é" * 40, "ü" * 50),
            rec("d49", None, "d" * 49),
            rec("d50", None, "d" * 50),
            rec("d155", None, "e" * 155),
            rec("d156", None, "f" * 156),
            rec("blank", "   ", " \t\n "),
            rec("empty", "", ""),
        ])
        r = self.w.run("seo", "audit")
        self.assertRun(r, 0, err="")
        self.assertEqual(r.out,
                         "  warning  product      d156                         description is 156 characters; search results truncate around 155\n"
                         "  warning  product      d49                          description is 49 characters, which is too short to say anything useful\n"
                         "  warning  product      t61                          title is 61 characters; search results truncate around 60\n"
                         "\n3 finding(s) across 9 override(s).\n")

    def test_group_of_three_and_the_cuts(self):
        long_title = "The Complete Guide To Linen Care And Storage"  # 44 bytes
        self.load([
            rec("c", long_title, rtype="page"),
            rec("a_very_long_resource_id_of_30x", long_title.upper(), rtype="collection"),
            rec("b_another_quite_long_identifier", long_title),
            rec("solo", "Ok"),
        ])
        r = self.w.run("seo", "audit", "--json")
        self.assertEqual(r.code, 1, r)
        doc = json.loads(r.out)
        rid = "a_very_long_resource_id_of_30x"
        msg = ('title "%s..." is used by 3 resources (b_another_quite_long_identifier, c)'
               % long_title.lower()[:34])
        self.assertEqual([(f["resource_id"], f["message"]) for f in doc["findings"]],
                         [(rid, msg), ("b_another_quite_long_identifier", msg), ("c", msg)])
        self.assertEqual(self.w.run("seo", "audit").out.splitlines()[0],
                         "  error    collection   " + rid[:26] + "... " + msg)
        self.load([rec("a", "Dup"), rec("bbbbbbbbbbbbbbbbbbbb", "dup"), rec("cccccccccccccccccccc", "DUP"),
                   rec("dddd", "Dup")])
        doc = json.loads(self.w.run("seo", "audit", "--json").out)
        self.assertEqual(doc["findings"][0]["message"],
                         'title "dup" is used by 4 resources (%s...)'
                         % "bbbbbbbbbbbbbbbbbbbb, cccccccccccccccccccc, dddd"[:40])

    def test_nothing_to_report(self):
        self.assertRun(self.w.run("seo", "audit"), 0, out="Checked 0 override(s). Nothing to report.\n", err="")
        self.assertRun(self.w.run("seo", "audit", "-j"), 0, out='{"findings":[],"records":0}\n', err="")
        self.load([rec("p", "Fine", OK_DESCRIPTION)])
        self.assertRun(self.w.run("seo", "audit"), 0, out="Checked 1 override(s). Nothing to report.\n")

    def test_every_page_is_read(self):
        records = [rec(f"p_{i:03d}", f"Title {i}") for i in range(150)]
        records[140]["title"] = "title 3"
        self.load(records)
        self.emu.clear_requests()
        r = self.w.run("seo", "audit", "--json")
        self.assertEqual(r.code, 1, r)
        doc = json.loads(r.out)
        self.assertEqual(doc["records"], 150)
        self.assertEqual([f["resource_id"] for f in doc["findings"]], ["p_003", "p_140"])
        self.assertEqual([q["query"] for q in self.emu.requests()], ["limit=100", "limit=100&after=c100"])
        r = self.w.run("seo", "list", "--json")
        self.assertEqual(len(json.loads(r.out)["records"]), 150)

    def test_a_repeated_cursor_is_an_error(self):
        page = {"status": 200, "body": {"data": [rec("p", "T")], "page": {"next_cursor": "c1", "has_more": True}}}
        self.emu.faults("GET", "/api/v1/seo", [page, page])
        r = self.w.run("seo", "list")
        self.assertRun(r, 1, out="", err='tamborel: GET /api/v1/seo?limit=100: the api repeated the page cursor "c1"\n')

    def test_list_orders_by_type_and_id_and_cuts_titles_at_40(self):
        self.load([
            rec("p_2", "A title that is longer than forty bytes in all", no_index=True),
            rec("home", None, OK_DESCRIPTION, rtype="page", canonical_url="https://x.test/"),
            rec("p_1", "Short"),
            rec("c_1", "", rtype="collection"),
        ])
        r = self.w.run("seo", "list")
        self.assertRun(r, 0, err="")
        self.assertEqual(r.out,
                         "  collection   c_1                            \n"
                         "  page         home                           \n"
                         "  product      p_1                            Short\n"
                         "  product      p_2                            A title that is longer than forty bytes ...\n")
        r = self.w.run("seo", "list", "--json")
        self.assertEqual(json.loads(r.out)["records"], [
            {"resource_type": "collection", "resource_id": "c_1", "title": ""},
            {"resource_type": "page", "resource_id": "home", "description": OK_DESCRIPTION,
             "canonical_url": "https://x.test/"},
            {"resource_type": "product", "resource_id": "p_1", "title": "Short"},
            {"resource_type": "product", "resource_id": "p_2",
             "title": "A title that is longer than forty bytes in all", "no_index": True},
        ])

    def test_empty_list(self):
        self.assertRun(self.w.run("seo", "list"), 0, out="No SEO overrides set.\n", err="")
        self.assertRun(self.w.run("seo", "list", "-j"), 0, out='{"records":[]}\n', err="")
