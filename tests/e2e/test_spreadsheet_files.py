"""Catalogue CSV files as spreadsheets leave them: a cell holding CR LF survives an
export and import untouched, and Excel's "CSV UTF-8" byte-order mark is skipped."""
from exchange import ExchangeTest, writes

KEY = "sheet-key"
SEED = {
    "store": {"domain": "sheet-tests.tamborel.shop", "currency_code": "EUR"},
    "keys": [{"token": KEY}],
    "catalogue": {
        "products": [
            {"id": "prod_1", "handle": "shirt", "title": "Linen\r\nshirt", "status": "active",
             "description": "one\r\ntwo\rthree",
             "variants": [{"id": "var_1", "title": "S\r\nM", "price_minor": 4900, "currency_code": "EUR"}]},
        ],
        "redirects": [{"id": "rdr_1", "from_path": "/old", "to_path": "/new", "status_code": 301}],
        "locales": [{"code": "en", "name": "English", "is_default": True}, {"code": "fr", "name": "Français"}],
        "translations": [
            {"resource_type": "product", "resource_id": "prod_1", "field": "title", "locale": "fr",
             "value": "Chemise\r\nen lin"},
        ],
    },
}
BOM = "\ufeff"


class SpreadsheetFilesTest(ExchangeTest):
    SEED = SEED
    KEY = KEY

    def export(self, kind):
        r = self.w.run(kind, "export", "-o", f"{kind}.csv")
        self.assertEqual(r.code, 0, r.err)
        return self.w.read(f"{kind}.csv")

    def test_an_untouched_export_with_cr_lf_cells_imports_as_nothing(self):
        for kind in ("products", "translations"):
            with self.subTest(kind):
                text = self.export(kind)
                self.assertIn("\r\n", text)
                self.emu.clear_requests()
                r = self.w.run(kind, "import", f"{kind}.csv")
                self.assertRun(r, 0, out="Nothing differs from the store.\n", err="")
                self.assertEqual(writes(self.emu), [])

    def test_a_byte_order_mark_before_the_header_is_skipped(self):
        for kind in ("products", "redirects", "translations"):
            with self.subTest(kind):
                self.w.write(f"{kind}-bom.csv", BOM + self.export(kind))
                self.emu.clear_requests()
                r = self.w.run(kind, "import", f"{kind}-bom.csv")
                self.assertRun(r, 0, out="Nothing differs from the store.\n", err="")
                self.assertEqual(writes(self.emu), [])

        # An edit in a file saved with the mark is read like any other.
        self.w.write("edit.csv", BOM + "from_path,to_path,status_code\n/old,/newer,301\n")
        r = self.w.run("redirects", "import", "edit.csv")
        self.assertEqual(r.code, 0, r.err)
        self.assertEqual([(m, p) for m, p, _ in writes(self.emu)], [("PATCH", "/api/v1/redirects/rdr_1")])
        self.assertIn('"to_path":"/newer"', writes(self.emu)[0][2])
