"""products export and import against the emulator: the CSV round trip, only differing
cells sent, refusals before any request, paging through large stores, and Python's csv
module reading and writing the files."""
import csv
import io
import json
import os
import stat

from emulator import Emulator
from harness import WorldTest
from exchange import ExchangeTest, record, writes

KEY = "catalogue-key"
HEADER = ("product_id,handle,title,status,description,variant_id,variant_title,sku,price_minor,currency_code,"
          "manage_inventory,allow_backorder,requires_shipping\n")

SEED = {
    "store": {"domain": "catalogue-tests.tamborel.shop", "currency_code": "EUR"},
    "keys": [{"token": KEY, "name": "catalogue tests"}],
    "catalogue": {
        "products": [
            {"id": "prod_1", "handle": "linen-shirt", "title": "Linen shirt", "status": "active",
             "description": "Soft, \"breathable\"\nlinen.",
             "variants": [
                 {"id": "var_1a", "title": "S / Sand", "sku": "LS-S", "price_minor": 4900, "currency_code": "EUR",
                  "manage_inventory": True, "allow_backorder": False, "requires_shipping": True},
                 {"id": "var_1b", "title": "M / Sand", "price_minor": 0, "currency_code": "EUR"},
             ]},
            {"id": "prod_2", "handle": "gift-card", "title": "  Gift card ", "status": "draft"},
            {"id": "prod/3 x", "handle": "odd-id", "title": "Odd id", "status": "active",
             "variants": [{"id": "var/3?", "title": "One", "sku": "ODD", "price_minor": 100}]},
        ],
    },
}

EXPORT = (HEADER +
          'prod_1,linen-shirt,Linen shirt,active,"Soft, ""breathable""\nlinen.",var_1a,S / Sand,LS-S,4900,EUR,'
          'true,false,true\n'
          'prod_1,linen-shirt,Linen shirt,active,"Soft, ""breathable""\nlinen.",var_1b,M / Sand,,0,EUR,,,\n'
          'prod_2,gift-card,"  Gift card ",draft,,,,,,,,,\n'
          'prod/3 x,odd-id,Odd id,active,,var/3?,One,ODD,100,EUR,,,\n')



class ProductsTest(ExchangeTest):
    SEED = SEED
    KEY = KEY

    def export(self):
        r = self.w.run("products", "export", "-o", "cat.csv")
        self.assertRun(r, 0, out="Wrote cat.csv (3 products, 4 rows)\n", err="")
        return self.w.read("cat.csv")

    def test_export_writes_one_row_per_variant(self):
        r = self.w.run("products", "export")
        self.assertRun(r, 0, out=EXPORT, err="")
        # --json changes nothing when the CSV goes to standard output.
        self.assertRun(self.w.run("products", "export", "--json"), 0, out=EXPORT, err="")
        r = self.w.run("products", "export", "--output", "cat.csv", "--json")
        self.assertRun(r, 0, out='{"output":"cat.csv","products":3,"rows":4}\n', err="")
        self.assertEqual(self.w.read("cat.csv"), EXPORT)
        self.assertEqual(stat.S_IMODE(os.stat(self.w.path("cat.csv")).st_mode), 0o644)  # umask 022
        self.assertEqual([(e["path"], e["query"]) for e in self.emu.requests()],
                         [("/api/v1/products", "limit=100")] * 3)

    def test_unchanged_export_imports_as_nothing_and_one_edit_sends_one_field(self):
        text = self.export()
        # The stored title has spaces around it; the trimmed cell is a change, as documented.
        self.emu.clear_requests()
        r = self.w.run("products", "import", "cat.csv", "--dry-run")
        self.assertRun(r, 0, err="", out=(
            '  row 4    prod_2             title            "  Gift card " → "Gift card"\n'
            "\n1 field(s) would change. Nothing was sent.\n"))
        self.assertEqual(writes(self.emu), [])
        self.w.run("products", "import", "cat.csv")
        self.emu.clear_requests()
        r = self.w.run("products", "import", "cat.csv")
        self.assertRun(r, 0, out="Nothing differs from the store.\n", err="")
        self.assertEqual(writes(self.emu), [])
        r = self.w.run("products", "import", "cat.csv", "--json")
        self.assertRun(r, 0, out='{"conflicts":[],"dry_run":false,"edits":[],"kept":[]}\n', err="")

        self.w.write("cat.csv", text.replace("var_1b,M / Sand,,0,", "var_1b,M / Sand,,1250,"))
        self.emu.clear_requests()
        r = self.w.run("products", "import", "cat.csv")
        self.assertRun(r, 0, err="", out=(
            '  row 3    var_1b             price_minor      "0" → "1250"\n'
            "\nApplied 1 field(s) across 0 product(s) and 1 variant(s).\n"))
        self.assertEqual(writes(self.emu), [("PATCH", "/api/v1/products/prod_1/variants/var_1b", '{"price_minor":1250}')])
        reqs = [e for e in self.emu.requests() if e["method"] == "PATCH"]
        self.assertTrue(reqs[0]["headers"].get("Idempotency-Key"))
        r = self.w.run("products", "export")
        self.assertIn("var_1b,M / Sand,,1250,EUR,,,\n", r.out)

    def test_edits_are_typed_sorted_and_escape_ids(self):
        self.export()
        os.remove(self.w.path(".cat.csv.tamborel-base"))  # compared with the store alone
        rows = list(csv.reader(io.StringIO(self.w.read("cat.csv"))))
        rows[1][2] = "Linen shirt II"      # product title
        rows[1][6] = "Small / Sand"        # variant title
        rows[1][10] = "FALSE"              # manage_inventory true → false
        rows[1][11] = "false"              # unchanged text: nothing
        rows[2][2] = "Another title"       # later row of the same product: not consulted
        rows[2][7] = "LS-M"                # sku from absent
        rows[4][6] = "Uno"                 # odd ids
        rows[4][1] = "odd-id-2"
        buf = io.StringIO()
        csv.writer(buf, lineterminator="\n").writerows(rows)
        self.w.write("cat.csv", buf.getvalue())
        self.emu.clear_requests()
        r = self.w.run("products", "import", "cat.csv", "--dry-run", "--json")
        self.assertRun(r, 0, err="")
        doc = json.loads(r.out)
        self.assertTrue(doc["dry_run"])
        self.assertEqual([(e["row"], e.get("variant_id", ""), e["field"], e["from"], e["to"]) for e in doc["edits"]], [
            (2, "var_1a", "manage_inventory", "true", "FALSE"),
            (2, "", "title", "Linen shirt", "Linen shirt II"),
            (2, "var_1a", "title", "S / Sand", "Small / Sand"),
            (3, "var_1b", "sku", "", "LS-M"),
            (4, "", "title", "  Gift card ", "Gift card"),
            (5, "", "handle", "odd-id", "odd-id-2"),
            (5, "var/3?", "title", "One", "Uno"),
        ])
        self.assertEqual(list(doc["edits"][0]), ["row", "product_id", "variant_id", "field", "from", "to"])
        self.assertEqual(list(doc["edits"][1]), ["row", "product_id", "field", "from", "to"])
        self.assertEqual(writes(self.emu), [])

        r = self.w.run("products", "import", "cat.csv")
        self.assertRun(r, 0, err="")
        self.assertTrue(r.out.endswith("\nApplied 7 field(s) across 3 product(s) and 3 variant(s).\n"), r.out)
        self.assertEqual(writes(self.emu), [
            ("PATCH", "/api/v1/products/prod%2F3%20x", '{"handle":"odd-id-2"}'),
            ("PATCH", "/api/v1/products/prod_1", '{"title":"Linen shirt II"}'),
            ("PATCH", "/api/v1/products/prod_2", '{"title":"Gift card"}'),
            ("PATCH", "/api/v1/products/prod%2F3%20x/variants/var%2F3%3F", '{"title":"Uno"}'),
            ("PATCH", "/api/v1/products/prod_1/variants/var_1a", '{"manage_inventory":false,"title":"Small / Sand"}'),
            ("PATCH", "/api/v1/products/prod_1/variants/var_1b", '{"sku":"LS-M"}'),
        ])
        self.emu.clear_requests()
        self.assertRun(self.w.run("products", "import", "cat.csv"), 0, err="")
        # "Another title" now differs from the applied title, and "FALSE" is compared as text with "false".
        self.assertEqual(writes(self.emu), [
            ("PATCH", "/api/v1/products/prod_1", '{"title":"Another title"}'),
            ("PATCH", "/api/v1/products/prod_1/variants/var_1a", '{"manage_inventory":false}'),
        ])

    def test_bad_files_are_refused_before_any_request(self):
        ok = "prod_1,linen-shirt,Linen shirt,active,x,var_1a,S / Sand,LS-S,4900,EUR,true,false,true\n"
        cases = [
            ("empty.csv", "", "empty.csv has a header and no rows: usage"),
            ("head.csv", HEADER, "head.csv has a header and no rows: usage"),
            ("nopid.csv", "handle,variant_id\nx,y\n",
             "nopid.csv has no product_id column, so no row can be matched to anything: usage"),
            ("novid.csv", "product_id,title\nprod_1,x\n",
             "novid.csv has no variant_id column, so no row can be matched to anything: usage"),
            ("short.csv", "title,variant_id,product_id\nx,var_1a\n",
             "row 2 has no product_id; import only updates, it does not create: usage"),
            ("unknown.csv", HEADER + ok + "prod_9,,,,,,,,,,,,\n",
             "row 3 names product prod_9, which this store does not have: usage"),
            ("unknownv.csv", HEADER + "prod_1,,,,,var_9,,,,,,,\n",
             "row 2 names variant var_9, which this store does not have: usage"),
        ]
        for price in ("-1", "19.99", "abc", "1e3"):
            cases.append(("price.csv", HEADER + f"prod_1,,,,,var_1a,,,{price},,,,\n",
                          f'row 2: price_minor "{price}" is not a whole number of minor units (1999 for 19.99): usage'))
        cases.append(("bool.csv", HEADER + ok + "prod_1,,,,,var_1b,,,,,,yes,\n",
                      'row 3: allow_backorder "yes" is not true or false: usage'))
        for name, text, want in cases:
            self.w.write(name, text)
            self.emu.clear_requests()
            r = self.w.run("products", "import", name)
            self.assertRun(r, 2, out="", err=f"tamborel: {want}\n")
            self.assertEqual(writes(self.emu), [], name)
        # The reader's own errors are not usage errors.
        self.w.write("quote.csv", HEADER + 'prod_1,a"b\n')
        r = self.w.run("products", "import", "quote.csv")
        self.assertRun(r, 1, out="", err='tamborel: quote.csv is not valid csv: parse error on line 2, column 9: '
                                         'bare " in non-quoted-field\n')
        r = self.w.run("products", "import", "missing.csv")
        self.assertRun(r, 1, out="", err="tamborel: cannot read missing.csv: open missing.csv: no such file or directory\n")
        r = self.w.run("products", "import")
        self.assertRun(r, 1, out="", err="tamborel: accepts 1 arg(s), received 0\n")

    def test_short_rows_and_empty_cells(self):
        self.w.write("a.csv", "product_id,variant_id,title,sku,price_minor,manage_inventory\n"
                              "prod_1,var_1a\n"                  # short: nothing present, nothing changes
                              "prod_1,var_1a,Linen shirt,,,\n")  # empty sku clears it; empty price/bool do not
        r = self.w.run("products", "import", "a.csv", "--dry-run")
        self.assertRun(r, 0, err="", out=(
            '  row 3    var_1a             sku              "LS-S" → ""\n'
            "\n1 field(s) would change. Nothing was sent.\n"))

    def test_a_failed_update_stops_the_run_with_its_sentinel(self):
        self.w.write("a.csv", HEADER + "prod_1,,Renamed,,,,,,,,,,\nprod_2,,Gift,,,,,,,,,,\n")
        self.emu.faults("PATCH", "/api/v1/products/prod_2", [{"status": 409, "body": {
            "error": {"code": "conflict", "message": "the product changed"}}}])
        r = self.w.run("products", "import", "a.csv")
        self.assertRun(r, 4, err=(
            "tamborel: updating product prod_2: PATCH /api/v1/products/prod_2: the product changed "
            "(the resource changed since you read it)\n"))
        self.assertEqual([p for m, p, _ in writes(self.emu)], ["/api/v1/products/prod_1", "/api/v1/products/prod_2"])
        # What reached the store is listed before the error: prod_1's three fields.
        self.assertEqual(r.out, '  row 2    prod_1             description      "Soft, \\"breathable\\"\\nlinen." → ""\n'
                                '  row 2    prod_1             handle           "linen-shirt" → ""\n'
                                '  row 2    prod_1             title            "Linen shirt" → "Renamed"\n'
                                "Applied 3 of 5 field(s) before the failure.\n")
        self.assertIn("Renamed", self.w.run("products", "export").out)  # the first stays applied

    def test_a_failed_export_leaves_the_previous_file(self):
        self.export()
        before = self.w.read("cat.csv")
        self.emu.faults("GET", "/api/v1/products", [{"status": 404}])
        r = self.w.run("products", "export", "-o", "cat.csv")
        self.assertEqual(r.code, 5, r)
        self.assertEqual(self.w.read("cat.csv"), before)
        kept = record(self.w, "cat.csv")
        r = self.w.run("products", "export", "-o", "cat.csv")
        self.assertEqual(record(self.w, "cat.csv"), kept)  # the same export, the same record
        self.emu.faults("GET", "/api/v1/products", [{"status": 404}])
        self.assertEqual(self.w.run("products", "export", "-o", "cat.csv").code, 5)
        self.assertEqual(sorted(os.listdir(self.w.cwd)), [".cat.csv.tamborel-base", "cat.csv"])
        self.assertEqual(record(self.w, "cat.csv"), kept)
        r = self.w.run("products", "export", "-o", "no/such/dir/cat.csv")
        self.assertRun(r, 1, out="", err="tamborel: could not create no/such/dir/cat.csv: "
                                          "open no/such/dir/cat.csv: no such file or directory\n")
        # A target that is not a regular file is written directly.
        r = self.w.run("products", "export", "-o", "/dev/stdout")
        self.assertRun(r, 0, out=EXPORT + "Wrote /dev/stdout (3 products, 4 rows)\n", err="")

    def test_interoperates_with_pythons_csv_module(self):
        text = self.export()
        rows = list(csv.reader(io.StringIO(text, newline="")))
        ours = [[c for c in line] for line in rows]
        self.assertEqual(ours[1][4], 'Soft, "breathable"\nlinen.')
        self.assertEqual(ours[3][2], "  Gift card ")
        self.assertEqual(len(ours), 5)
        self.assertTrue(all(len(r) == 13 for r in ours))
        # Python writes CRLF, quotes line breaks; a UTF-8 text goes through unchanged.
        ours[1][4] = "Lin\u00e9n \u2013 \u65e5\u672c,\r\nsecond line \U0001F600"
        ours[2][4] = ours[1][4]
        buf = io.StringIO(newline="")
        csv.writer(buf).writerows(ours)
        self.assertIn("\r\n", buf.getvalue())
        with open(self.w.path("py.csv"), "w", encoding="utf-8", newline="") as f:
            f.write(buf.getvalue())
        self.emu.clear_requests()
        r = self.w.run("products", "import", "py.csv")
        self.assertRun(r, 0, err="")
        patches = writes(self.emu)
        self.assertEqual(patches[0][1], "/api/v1/products/prod_1")
        # Inside quotes every byte is kept, the carriage return too.
        self.assertEqual(json.loads(patches[0][2]),
                         {"description": "Lin\u00e9n \u2013 \u65e5\u672c,\r\nsecond line \U0001F600"})
        again = self.w.run("products", "export").out
        self.assertEqual(list(csv.reader(io.StringIO(again, newline="")))[1][4],
                         "Lin\u00e9n \u2013 \u65e5\u672c,\r\nsecond line \U0001F600")

    def test_a_failure_part_way_lists_what_was_applied(self):
        # Five updates in sending order: products by id (prod/3 x, prod_1, prod_2), then variants.
        self.w.write("a.csv", "product_id,variant_id,title,sku\nprod_1,var_1a,T1,S1\nprod_1,var_1b,T1,S2\n"
                              "prod_2,,Gift,\nprod/3 x,var/3?,Odd,ODD\n")
        sent = self.assertStopsAtTheThirdOfFive(
            ["products", "import", "a.csv"], "PATCH", "/api/v1/products/prod_2", 0, [1, 4],
            "tamborel: updating product prod_2: PATCH /api/v1/products/prod_2: http 500\n")
        self.assertEqual([p for m, p, _ in sent], ["/api/v1/products/prod%2F3%20x", "/api/v1/products/prod_1"]
                         + ["/api/v1/products/prod_2"] * 3)


class CreateTest(ExchangeTest):
    """The emulator's creating routes, which fixtures use to seed a store."""
    SEED = SEED
    KEY = KEY

    def test_product_variant_and_redirect_are_created_once(self):
        r = self.emu.api("POST", "/api/v1/products", {"title": "Wool Scarf", "description": "Warm"}, key=KEY,
                         idempotency_key="k1")
        self.assertEqual(r.status, 201, r)
        product = r.json()["data"]
        self.assertEqual((product["handle"], product["status"], product["variants"]), ("wool-scarf", "draft", []))
        again = self.emu.api("POST", "/api/v1/products", {"title": "Wool Scarf", "description": "Warm"}, key=KEY,
                             idempotency_key="k1")
        self.assertEqual(again.json()["data"]["id"], product["id"])
        self.assertEqual(again.headers.get("Idempotent-Replayed"), "true")
        r = self.emu.api("POST", f"/api/v1/products/{product['id']}/variants",
                         {"title": "One size", "sku": "WS-1", "price_minor": 2900}, key=KEY)
        self.assertEqual(r.status, 201, r)
        self.assertEqual(r.json()["data"]["currency_code"], "EUR")
        r = self.emu.api("POST", "/api/v1/redirects", {"from_path": "/scarf", "to_path": "/products/wool-scarf"},
                         key=KEY)
        self.assertEqual((r.status, r.json()["data"]["status_code"]), (201, 301))
        r = self.emu.api("POST", "/api/v1/redirects", {"from_path": "/scarf", "to_path": "/x"}, key=KEY)
        self.assertEqual(r.status, 422, r)
        self.assertEqual(self.emu.api("POST", "/api/v1/products", {"handle": "x"}, key=KEY).status, 422)
        out = self.w.run("products", "export").out
        self.assertIn(f"{product['id']},wool-scarf,Wool Scarf,draft,Warm,", out)
        self.assertIn("One size,WS-1,2900,EUR,,,\n", out)
        self.assertEqual(self.w.run("redirects", "export").out.count("/scarf,/products/wool-scarf,301"), 1)


class LargeStoreTest(WorldTest):
    """2,500 products read page by page: nothing past the first hundred is lost."""

    @classmethod
    def setUpClass(cls):
        products = [{"id": f"p{i:05d}", "handle": f"h{i}", "title": f"Product {i}", "status": "active",
                     "variants": [{"id": f"v{i:05d}", "title": "Default", "price_minor": i}]}
                    for i in range(2500)]
        cls.emu = Emulator({"store": {"domain": "large.tamborel.shop"}, "keys": [{"token": KEY}],
                            "catalogue": {"products": products}})

    @classmethod
    def tearDownClass(cls):
        cls.emu.stop()

    def test_every_page_is_read(self):
        self.emu.reset()
        self.w.point_at(self.emu, key=KEY)
        r = self.w.run("products", "export", "-o", "all.csv")
        self.assertRun(r, 0, out="Wrote all.csv (2500 products, 2500 rows)\n", err="")
        gets = [e["query"] for e in self.emu.requests()]
        self.assertEqual(len(gets), 25)
        self.assertEqual(gets[:2], ["limit=100", "limit=100&after=c100"])
        with open(self.w.path("all.csv"), newline="") as f:
            rows = list(csv.reader(f))
        self.assertEqual(len(rows), 2501)
        self.assertEqual(rows[-1][0], "p02499")

        rows[-1][2] = "Last one, renamed"
        rows[-1][8] = "7"
        with open(self.w.path("last.csv"), "w", newline="") as f:
            csv.writer(f, lineterminator="\n").writerows([rows[0], rows[-1]])
        self.emu.clear_requests()
        r = self.w.run("products", "import", "last.csv")
        self.assertRun(r, 0, err="")
        self.assertEqual(writes(self.emu), [
            ("PATCH", "/api/v1/products/p02499", '{"title":"Last one, renamed"}'),
            ("PATCH", "/api/v1/products/p02499/variants/v02499", '{"price_minor":7}'),
        ])

    def test_a_repeated_cursor_is_an_error(self):
        self.emu.reset()
        self.w.point_at(self.emu, key=KEY)
        page = {"data": [], "page": {"has_more": True, "next_cursor": "c100"}}
        self.emu.faults("GET", "/api/v1/products", [{"status": 200, "body": page}] * 2)
        r = self.w.run("products", "export")
        self.assertRun(r, 1, out="")
        self.assertIn("repeated the page cursor", r.err)


if __name__ == "__main__":
    import unittest
    unittest.main()
