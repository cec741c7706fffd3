"""metafields export, import and definitions against the emulator."""
import json

from exchange import ExchangeTest, writes

KEY = "meta-key"
SEED = {
    "store": {"domain": "meta-tests.tamborel.shop"},
    "keys": [{"token": KEY}],
    "catalogue": {
        "metafield_definitions": [
            {"id": "def_w", "resource_type": "product", "namespace": "specs", "key": "weight",
             "type": "json", "label": "Weight"},
            {"id": "def_n", "resource_type": "product", "namespace": "custom", "key": "count",
             "type": "number_integer", "label": "Count"},
        ],
        "metafields": [
            {"id": "mf_2", "resource_type": "product", "resource_id": "prod_2", "namespace": "custom", "key": "count",
             "definition_id": "def_n", "value": 42},
            {"id": "mf_1", "resource_type": "product", "resource_id": "prod_1", "namespace": "specs", "key": "weight",
             "definition_id": "def_w", "value": {"value": 1.5, "unit": "<kg>"}},
            {"id": "mf_3", "resource_type": "variant", "resource_id": "var_1", "namespace": "custom", "key": "note",
             "value": None},
        ],
    },
}
EXPORT = ('{"resource_type":"product","resource_id":"prod_1","namespace":"specs","key":"weight",'
          '"definition_id":"def_w","value":{"value":1.5,"unit":"\\u003ckg\\u003e"}}\n'
          '{"resource_type":"product","resource_id":"prod_2","namespace":"custom","key":"count",'
          '"definition_id":"def_n","value":42}\n'
          '{"resource_type":"variant","resource_id":"var_1","namespace":"custom","key":"note","value":null}\n')



class MetafieldsTest(ExchangeTest):
    SEED = SEED
    KEY = KEY

    def test_export_and_reformatted_reimport_send_nothing(self):
        self.assertRun(self.w.run("metafields", "export"), 0, out=EXPORT, err="")
        r = self.w.run("metafields", "export", "-o", "m.jsonl", "--resource-type", "product", "--json")
        self.assertRun(r, 0, out='{"output":"m.jsonl","rows":2}\n', err="")
        self.assertEqual(self.emu.requests()[-1]["query"], "limit=100&resource_type=product")
        # Members reordered, white space, 1.5 written as 15e-1, blank lines: still the same.
        self.w.write("m.jsonl", '\n  {"VALUE": {"unit": "<kg>", "value": 15e-1}, "key": "weight", "namespace": "specs",'
                                ' "resource_id": "prod_1", "Resource_Type": "product", "definition_id": "def_w"}\n\n'
                                '{"resource_type":"product","resource_id":"prod_2","namespace":"custom","key":"count",'
                                '"definition_id":"def_n","value":42.0,"extra":1}\n')
        self.emu.clear_requests()
        self.assertRun(self.w.run("metafields", "import", "m.jsonl"), 0, out="Nothing differs from the store.\n")
        self.assertRun(self.w.run("metafields", "import", "m.jsonl", "--json"), 0,
                       out='{"changes":[],"conflicts":[],"dry_run":false,"kept":[]}\n')
        self.assertEqual(writes(self.emu), [])

    def test_typed_changes_and_creates(self):
        self.w.write("m.jsonl", '{"resource_type":"product","resource_id":"prod_2","namespace":"custom","key":"count",'
                                '"definition_id":"def_n","value":"42"}\n'
                                '\n'
                                '{"resource_type":"product","resource_id":"prod_3_with_a_long_identifier",'
                                '"definition_id":"def_w","value":{"a":"a long value here"}}\n'
                                '{"resource_type":"product","resource_id":"prod_1","namespace":"specs","key":"weight",'
                                '"definition_id":"def_w"}\n')
        self.emu.clear_requests()
        r = self.w.run("metafields", "import", "m.jsonl", "--dry-run")
        self.assertRun(r, 0, err="", out=(
            '  line 1    update   product      prod_2                   42 → "42"\n'
            '  line 2    create   product      prod_3_with_a_long_ide...  → {"a":"a long value h...\n'
            '  line 3    update   product      prod_1                   {"value":1.5,"unit":... → \n'
            "\n3 metafield(s) would change. Nothing was sent.\n"))
        r = self.w.run("metafields", "import", "m.jsonl", "--dry-run", "--json")
        doc = json.loads(r.out)
        self.assertEqual(list(doc["changes"][0]), ["action", "from", "key", "line", "namespace", "resource_id",
                                                   "resource_type", "to"])
        self.assertEqual(doc["changes"][1]["to"], '{"a":"a long value here"}')
        self.assertEqual(writes(self.emu), [])
        # The emulator refuses "42" as an integer, and a missing value: the first failure stops the run.
        r = self.w.run("metafields", "import", "m.jsonl")
        self.assertRun(r, 1, out="", err="tamborel: line 1: PUT /api/v1/metafields: value does not fit the "
                                         "definition's type \"number_integer\" [validation_failed]\n")
        self.assertEqual(writes(self.emu), [
            ("PUT", "/api/v1/metafields", '{"resource_type":"product","resource_id":"prod_2","definition_id":"def_n",'
                                          '"value":"42"}')])

    def test_applies_and_exports_the_result(self):
        self.w.write("m.jsonl", '{"resource_type":"product","resource_id":"prod_2","definition_id":"def_n",'
                                '"namespace":"custom","key":"count","value":  7 }\n')
        r = self.w.run("metafields", "import", "m.jsonl")
        self.assertRun(r, 0, err="", out='  line 1    update   product      prod_2                   42 → 7\n'
                                         "\nApplied 1 metafield(s).\n")
        self.assertEqual(writes(self.emu)[0][2],
                         '{"resource_type":"product","resource_id":"prod_2","definition_id":"def_n","value":7}')
        self.assertIn('"key":"count","definition_id":"def_n","value":7}', self.w.run("metafields", "export").out)

    def test_bad_lines(self):
        cases = [
            ('{"resource_type":"product"}\n', 2, "line 1 names no resource: usage"),
            ('\n\n{"resource_type":"product","resource_id":"p"}\n', 2,
             "line 1 has no definition_id, and the definition is what decides the value's type; run "
             "`tamborel metafields definitions`: usage"),
        ]
        for text, code, want in cases:
            self.w.write("m.jsonl", text)
            self.emu.clear_requests()
            self.assertRun(self.w.run("metafields", "import", "m.jsonl"), code, out="", err=f"tamborel: {want}\n")
            self.assertEqual(writes(self.emu), [])
        # A line that is not JSON stops the read, before the store is even listed.
        self.w.write("m.jsonl", '{}\n\n{"resource_type": \n')
        self.emu.clear_requests()
        self.assertRun(self.w.run("metafields", "import", "m.jsonl"), 2, out="",
                       err="tamborel: m.jsonl line 3 is not valid json: unexpected end of JSON input: usage\n")
        self.assertEqual(self.emu.requests(), [])
        self.w.write("big.jsonl", '{"resource_type":"' + "x" * (8 << 20) + '"}\n')
        r = self.w.run("metafields", "import", "big.jsonl")
        self.assertRun(r, 1, out="", err="tamborel: could not read big.jsonl: bufio.Scanner: token too long\n")

    def test_definitions(self):
        r = self.w.run("metafields", "definitions")
        self.assertRun(r, 0, err="", out=(
            "  product      custom           count                  number_integer     Count\n"
            "  product      specs            weight                 json               Weight\n"))
        doc = json.loads(self.w.run("metafields", "definitions", "--json").out)
        self.assertEqual([d["id"] for d in doc["definitions"]], ["def_n", "def_w"])

    def test_a_failure_part_way_lists_what_was_applied(self):
        self.w.write("m.jsonl", "".join(
            '{"resource_type":"product","resource_id":"prod_%d","namespace":"custom","key":"count",'
            '"definition_id":"def_n","value":%d}\n' % (i, i) for i in range(1, 6)))
        sent = self.assertStopsAtTheThirdOfFive(
            ["metafields", "import", "m.jsonl"], "PUT", "/api/v1/metafields", 2, [0, 1],
            "tamborel: line 3: PUT /api/v1/metafields: http 500\n")
        self.assertEqual(len(sent), 5)
