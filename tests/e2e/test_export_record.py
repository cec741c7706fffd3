"""The record an export keeps beside its file, and the three-way import it allows, for
each of the four kinds of catalogue file: a colleague's edit made in the store after the
export (a direct API call, as the dashboard makes) is kept, the merchant's own edit is
sent, an edit on both sides is a conflict that sends nothing, --force takes the file's
value, a second import sends nothing, and a file without its record imports as before."""
import json
import os
import pty
import subprocess

from exchange import ExchangeTest, record, writes

KEY = "record-key"
SEED = {
    "store": {"domain": "record-tests.tamborel.shop"},
    "keys": [{"token": KEY}],
    "catalogue": {
        "products": [
            {"id": "prod_1", "handle": "shirt", "title": "Shirt", "status": "active", "description": "Linen.",
             "variants": [
                 {"id": "var_1a", "title": "S", "sku": "SH-S", "price_minor": 4900, "currency_code": "EUR",
                  "manage_inventory": True},
                 {"id": "var_1b", "title": "M", "sku": "SH-M", "price_minor": 4900, "currency_code": "EUR"},
             ]},
        ],
        "redirects": [
            {"id": "rdr_1", "from_path": "/old-a", "to_path": "/new-a", "status_code": 301},
            {"id": "rdr_2", "from_path": "/old-b", "to_path": "/new-b", "status_code": 302},
        ],
        "locales": [{"code": "fr", "name": "Français"}, {"code": "de", "name": "Deutsch"}],
        "translations": [
            {"resource_type": "product", "resource_id": "prod_1", "field": "title", "locale": "fr", "value": "Chemise"},
            {"resource_type": "product", "resource_id": "prod_1", "field": "title", "locale": "de", "value": "Hemd"},
        ],
        "metafield_definitions": [
            {"id": "def_w", "resource_type": "product", "namespace": "specs", "key": "weight", "type": "json"},
            {"id": "def_n", "resource_type": "product", "namespace": "custom", "key": "count",
             "type": "number_integer"},
        ],
        "metafields": [
            {"id": "mf_1", "resource_type": "product", "resource_id": "prod_1", "namespace": "specs", "key": "weight",
             "definition_id": "def_w", "value": {"value": 1.5}},
            {"id": "mf_2", "resource_type": "product", "resource_id": "prod_1", "namespace": "custom", "key": "count",
             "definition_id": "def_n", "value": 42},
        ],
    },
}

META_COUNT = '"definition_id":"def_n","value":%s}'
META_WEIGHT = '"definition_id":"def_w","value":{"value":%s}}'

# For each kind: the file; the colleague's request (to cell A); the merchant's edit to
# cell B, and the write that sends only it; the merchant's edit to cell A, the conflict's
# listing line and the write that --force sends.
KINDS = [
    dict(kind="products", file="p.csv",
         colleague=("PATCH", "/api/v1/products/prod_1", {"title": "Shirt (dashboard)"}),
         mine=(",SH-S,4900,", ",SH-S,5200,"),
         mine_sent=("PATCH", "/api/v1/products/prod_1/variants/var_1a", '{"price_minor":5200}'),
         both=(",Shirt,", ",Shirt (file),"),
         listed='  row 2    prod_1             title            exported "Shirt", file "Shirt (file)", '
                'store "Shirt (dashboard)"\n',
         forced=("PATCH", "/api/v1/products/prod_1", '{"title":"Shirt (file)"}')),
    dict(kind="redirects", file="r.csv",
         colleague=("PATCH", "/api/v1/redirects/rdr_1", {"from_path": "/old-a", "to_path": "/dash-a"}),
         mine=("/old-b,/new-b,", "/old-b,/file-b,"),
         mine_sent=("PATCH", "/api/v1/redirects/rdr_2", '{"from_path":"/old-b","status_code":302,"to_path":"/file-b"}'),
         both=("/old-a,/new-a,", "/old-a,/file-a,"),
         listed='  row 2    /old-a                       to_path          exported "/new-a", file "/file-a", '
                'store "/dash-a"\n',
         forced=("PATCH", "/api/v1/redirects/rdr_1", '{"from_path":"/old-a","status_code":301,"to_path":"/file-a"}')),
    dict(kind="translations", file="t.csv",
         colleague=("PUT", "/api/v1/translations", {"resource_type": "product", "resource_id": "prod_1",
                                                    "field": "title", "locale": "fr", "value": "Chemise (tableau)"}),
         mine=("title,Hemd\n", "title,Hemd neu\n"),
         mine_sent=("PUT", "/api/v1/translations",
                    '{"field":"title","locale":"de","resource_id":"prod_1","resource_type":"product","value":"Hemd neu"}'),
         both=("title,Chemise\n", "title,Chemise (fichier)\n"),
         listed='  row 3    prod_1                 fr title         exported "Chemise", file "Chemise (fichier)", '
                'store "Chemise (tableau)"\n',
         forced=("PUT", "/api/v1/translations",
                 '{"field":"title","locale":"fr","resource_id":"prod_1","resource_type":"product",'
                 '"value":"Chemise (fichier)"}')),
    dict(kind="metafields", file="m.jsonl",
         colleague=("PUT", "/api/v1/metafields", {"resource_type": "product", "resource_id": "prod_1",
                                                  "definition_id": "def_w", "value": {"value": 2.5}}),
         mine=(META_COUNT % "42", META_COUNT % "43"),
         mine_sent=("PUT", "/api/v1/metafields",
                    '{"resource_type":"product","resource_id":"prod_1","definition_id":"def_n","value":43}'),
         both=(META_WEIGHT % "1.5", META_WEIGHT % "3"),
         listed='  line 2    prod_1                   specs.weight     exported "{\\"value\\":1.5}", '
                'file "{\\"value\\":3}", store "{\\"value\\":2.5}"\n',
         forced=("PUT", "/api/v1/metafields",
                 '{"resource_type":"product","resource_id":"prod_1","definition_id":"def_w","value":{"value":3}}')),
]


class ExportRecordTest(ExchangeTest):
    SEED = SEED
    KEY = KEY

    def start(self, k, edit):
        """From the seed: exports the kind, lets a colleague change cell A in the store,
        and applies the merchant's `edit` (old, new) to the file."""
        self.emu.reset()
        r = self.w.run(k["kind"], "export", "-o", k["file"])
        self.assertEqual(r.code, 0, r)
        self.assertLess(len(record(self.w, k["file"])), 2 * len(self.w.read(k["file"])) + 200)
        method, path, body = k["colleague"]
        self.assertLess(self.emu.api(method, path, body, key=KEY).status, 300)
        text = self.w.read(k["file"])
        self.assertIn(edit[0], text)
        self.w.write(k["file"], text.replace(edit[0], edit[1]))
        self.emu.clear_requests()

    def test_the_colleagues_edit_is_kept_and_the_merchants_sent(self):
        for k in KINDS:
            with self.subTest(k["kind"]):
                self.start(k, k["mine"])
                r = self.w.run(k["kind"], "import", k["file"], "--dry-run", "--json")
                self.assertEqual(r.code, 0, r)
                doc = json.loads(r.out)
                self.assertEqual(doc["conflicts"], [])
                self.assertEqual([c["item"] for c in doc["kept"]], ["/old-a" if k["kind"] == "redirects" else "prod_1"])
                self.assertEqual(writes(self.emu), [])

                r = self.w.run(k["kind"], "import", k["file"])
                self.assertEqual(r.code, 0, r)
                self.assertIn("\nKept, changed in the store since the export and not in the file:\n", r.out)
                self.assertEqual(writes(self.emu), [k["mine_sent"]])
                # The record now holds the file: the same import again sends nothing.
                self.emu.clear_requests()
                r = self.w.run(k["kind"], "import", k["file"])
                self.assertEqual(r.code, 0, r)
                self.assertEqual(writes(self.emu), [])

    def test_an_edit_on_both_sides_sends_nothing_unless_forced(self):
        for k in KINDS:
            with self.subTest(k["kind"]):
                self.start(k, k["both"])
                # Together with an edit of the merchant's own, which is not sent either.
                self.w.write(k["file"], self.w.read(k["file"]).replace(*k["mine"]))
                for extra in ([], ["--dry-run"]):
                    r = self.w.run(k["kind"], "import", k["file"], *extra)
                    self.assertRun(r, 4, out="Conflicts, changed both in the store since the export and in the file:\n"
                                   + k["listed"],
                                   err="tamborel: 1 value(s) in %s changed in the store since the export as well, so "
                                       "nothing was sent: export again and re-apply your edits to keep the store's "
                                       "values, or run again with --force to write the file's values over them (the "
                                       "resource changed since you read it)\n" % k["file"])
                r = self.w.run(k["kind"], "import", k["file"], "--json")
                self.assertEqual(r.code, 4, r)
                [c] = json.loads(r.out)["conflicts"]
                place = "line" if k["kind"] == "metafields" else "row"
                self.assertEqual(list(c), ["exported", "field", "file", "item", place, "store"])
                self.assertIn('exported "%s",' % c["exported"].replace('"', '\\"'), k["listed"])
                self.assertEqual(writes(self.emu), [])

                r = self.w.run(k["kind"], "import", k["file"], "--force")
                self.assertEqual(r.code, 0, r)
                self.assertEqual(sorted(writes(self.emu)), sorted([k["forced"], k["mine_sent"]]))

    def test_without_its_record_a_file_imports_as_compared_with_the_store(self):
        # No record, and one of another kind: set aside (a line on standard error says
        # so only on a terminal).
        for k, other in zip(KINDS, KINDS[1:] + KINDS[:1]):
            for how in ("removed", "another kind"):
                with self.subTest(k["kind"], how=how):
                    self.start(k, k["mine"])
                    os.remove(self.w.path("." + k["file"] + ".tamborel-base"))
                    if how == "another kind":
                        self.assertEqual(self.w.run(other["kind"], "export", "-o", "x").code, 0)
                        os.rename(self.w.path(".x.tamborel-base"), self.w.path("." + k["file"] + ".tamborel-base"))
                        self.emu.clear_requests()
                    r = self.w.run(k["kind"], "import", k["file"])
                    self.assertEqual((r.code, r.err), (0, ""), r)
                    self.assertNotIn("Kept", r.out)
                    # The colleague's cell is written back, with the merchant's.
                    self.assertEqual(len(writes(self.emu)), 2, writes(self.emu))

    def test_a_terminal_is_told_when_the_record_is_missing(self):
        k = KINDS[0]
        self.start(k, k["mine"])
        os.remove(self.w.path(".p.csv.tamborel-base"))
        main, sub = pty.openpty()
        try:
            # A dumb terminal: the note, without the progress line drawn around it.
            p = subprocess.run([os.environ["TAMBOREL_BIN"], "products", "import", "--dry-run", "p.csv"],
                               cwd=self.w.cwd, env=dict(self.w.env, TERM="dumb"), stdout=subprocess.PIPE, stderr=sub,
                               timeout=60)
            os.close(sub)
            err = os.read(main, 4096).decode()
        finally:
            os.close(main)
        self.assertEqual(p.returncode, 0)
        self.assertEqual(err, "note: p.csv has no export record beside it, so edits made in the store since the "
                              "export cannot be told apart from the file's\r\n")

    def test_a_damaged_record_stops_the_import(self):
        k = KINDS[0]
        self.start(k, k["mine"])
        with open(self.w.path(".p.csv.tamborel-base"), "r+b") as f:
            f.seek(60)
            b = f.read(1)
            f.seek(60)
            f.write(bytes([b[0] ^ 1]))
        r = self.w.run("products", "import", "p.csv")
        self.assertRun(r, 1, out="", err="tamborel: cannot use .p.csv.tamborel-base: it is damaged; export again to "
                                         "make a new one, or delete it to import without telling your edits from the "
                                         "store's\n")
        self.assertEqual(writes(self.emu), [])
