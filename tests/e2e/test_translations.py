"""translations export, import and locales against the emulator."""
import csv
import io
import json

from exchange import ExchangeTest, writes

KEY = "i18n-key"
SEED = {
    "store": {"domain": "i18n-tests.tamborel.shop"},
    "keys": [{"token": KEY}],
    "catalogue": {
        "locales": [{"code": "fr", "name": "Français"}, {"code": "en", "name": "English", "is_default": True},
                    {"code": "de", "name": "Deutsch"}],
        "products": [{"id": "prod_1", "handle": "a", "title": "A"}, {"id": "prod_2", "handle": "b", "title": "B"}],
        "collections": [{"id": "col_1", "title": "Summer"}],
        "pages": [{"id": "page_1", "title": "About"}],
        "translations": [
            {"resource_type": "product", "resource_id": "prod_1", "field": "title", "locale": "fr", "value": "Chemise"},
            {"resource_type": "product", "resource_id": "prod_1", "field": "title", "locale": "de", "value": "Hemd "},
            {"resource_type": "collection", "resource_id": "col_1", "field": "title", "locale": "fr",
             "value": "Été, \"chaud\"\nsoleil"},
            {"resource_type": "page", "resource_id": "page_1", "field": "body", "locale": "fr", "value": "À propos"},
        ],
    },
}
EXPORT = ("locale,resource_type,resource_id,field,value\n"
          "de,product,prod_1,title,Hemd \n"
          "fr,collection,col_1,title,\"Été, \"\"chaud\"\"\nsoleil\"\n"
          "fr,page,page_1,body,À propos\n"
          "fr,product,prod_1,title,Chemise\n")



class TranslationsTest(ExchangeTest):
    SEED = SEED
    KEY = KEY

    def test_export_walks_every_type_and_round_trips(self):
        self.assertRun(self.w.run("translations", "export"), 0, out=EXPORT, err="")
        r = self.w.run("i18n", "export", "-o", "t.csv")
        # products list (1) + 2 products + collections (1) + 1 + categories (1) + pages (1) + 1
        self.assertRun(r, 0, out="Wrote t.csv (4 translations, 8 reads)\n", err="")
        self.emu.clear_requests()
        self.assertRun(self.w.run("translations", "import", "t.csv"), 0, out="Nothing differs from the store.\n")
        self.assertEqual(writes(self.emu), [])
        r = self.w.run("translations", "export", "--locale", "de", "--resource-type", "product", "--json")
        self.assertRun(r, 0, out="locale,resource_type,resource_id,field,value\nde,product,prod_1,title,Hemd \n")
        q = [e["query"] for e in self.emu.requests() if e["path"] == "/api/v1/translations"]
        self.assertEqual(q[-1], "limit=100&locale=de&resource_id=prod_2&resource_type=product")

    def test_unknown_type_fails_after_the_earlier_reads(self):
        r = self.w.run("translations", "export", "--resource-type", "product,blog", "-o", "t.csv")
        self.assertRun(r, 1, out="", err='tamborel: listing blog: "blog" is not a translatable resource type; '
                                         'use one of [product collection category page]\n')

    def test_import_sends_what_differs_in_file_order(self):
        long = "x" * 40
        self.w.write("t.csv", "field,value,locale,resource_type,resource_id\n"
                              "title,Hemd,de,product,prod_1\n"            # trailing space dropped: a change
                              f"title,{long},fr,product,prod_2\n"        # no entry: create
                              "title,,en,product,prod_2\n"               # empty, missing: "" → "" and sent
                              "title,Chemise,fr,product,prod_1\n")       # unchanged
        self.emu.clear_requests()
        r = self.w.run("translations", "import", "t.csv", "--dry-run")
        self.assertRun(r, 0, err="", out=(
            '  row 2    prod_1                 de title         "Hemd " → "Hemd"\n'
            f'  row 3    prod_2                 fr title         "" → "{"x" * 28}..."\n'
            '  row 4    prod_2                 en title         "" → ""\n'
            "\n3 translation(s) would change. Nothing was sent.\n"))
        self.assertEqual(writes(self.emu), [])
        r = self.w.run("translations", "import", "t.csv", "--json")
        self.assertRun(r, 0, err="")
        doc = json.loads(r.out)
        self.assertEqual(doc["changes"][1]["to"], long)
        self.assertEqual(doc["changes"][1]["field"], "fr title")
        self.assertEqual(doc["changes"][1]["product_id"], "prod_2")
        self.assertEqual(writes(self.emu), [
            ("PUT", "/api/v1/translations",
             '{"field":"title","locale":"de","resource_id":"prod_1","resource_type":"product","value":"Hemd"}'),
            ("PUT", "/api/v1/translations",
             '{"field":"title","locale":"fr","resource_id":"prod_2","resource_type":"product","value":"' + long + '"}'),
            ("PUT", "/api/v1/translations",
             '{"field":"title","locale":"en","resource_id":"prod_2","resource_type":"product","value":""}'),
        ])
        self.emu.clear_requests()
        self.assertRun(self.w.run("translations", "import", "t.csv"), 0, out="Nothing differs from the store.\n")

    def test_bad_rows_and_failed_reads(self):
        self.w.write("a.csv", "locale,resource_type,resource_id,field\nfr,product,,title\n")
        self.assertRun(self.w.run("translations", "import", "a.csv"), 2, out="",
                       err="tamborel: row 2 has no resource_id, so it names no translation: usage\n")
        self.w.write("b.csv", "locale,resource_type,field\n")
        self.assertRun(self.w.run("translations", "import", "b.csv"), 2, out="",
                       err="tamborel: b.csv has no resource_id column: usage\n")
        # Without a value column every value is empty.
        self.w.write("c.csv", "locale,resource_type,resource_id,field\nfr,product,prod_1,title\n")
        r = self.w.run("translations", "import", "c.csv", "--dry-run")
        self.assertRun(r, 0, out='  row 2    prod_1                 fr title         "Chemise" → ""\n'
                                 "\n1 translation(s) would change. Nothing was sent.\n")
        self.emu.faults("GET", "/api/v1/translations", [{"status": 404}])
        r = self.w.run("translations", "import", "c.csv")
        self.assertRun(r, 5, out="", err="tamborel: row 2: reading product prod_1: GET /api/v1/translations?"
                                         "limit=100&resource_id=prod_1&resource_type=product: http 404 (not found)\n")

    def test_locales(self):
        self.assertRun(self.w.run("translations", "locales"), 0, err="", out=(
            "  de       Deutsch\n"
            "  en       English  (default)\n"
            "  fr       Français\n"))
        r = self.w.run("translations", "locales", "--json")
        self.assertEqual(json.loads(r.out)["locales"][1], {"code": "en", "name": "English", "is_default": True})

    def test_a_failure_part_way_lists_what_was_applied(self):
        self.w.write("t.csv", "locale,resource_type,resource_id,field,value\nfr,product,prod_1,title,C1\n"
                              "de,product,prod_1,title,H1\nfr,product,prod_2,title,B1\nfr,collection,col_1,title,E1\n"
                              "fr,page,page_1,body,P1\n")
        sent = self.assertStopsAtTheThirdOfFive(
            ["translations", "import", "t.csv"], "PUT", "/api/v1/translations", 2, [0, 1],
            "tamborel: row 4: PUT /api/v1/translations: http 500\n")
        self.assertEqual(len(sent), 5)
