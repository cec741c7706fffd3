"""`tamborel fixtures` end to end against the emulator: chained references keeping
their JSON types, the environment with defaults, names replaced by later fixtures,
dry runs, and a failing fixture stopping the run with nothing printed."""
import json
import unittest

from emulator import DEMO_SEED
from seeded import EmulatorTest

THINGS = "/api/v1/things"


class Fixtures(EmulatorTest):
    SEED = DEMO_SEED

    def setUp(self):
        super().setUp()
        self.w.point_at(self.emu)

    def run_file(self, doc, *args, env=None):
        self.w.write("seed.json", doc if isinstance(doc, str) else json.dumps(doc))
        return self.w.run("fixtures", "seed.json", *args, env=env)

    def test_chained_references_keep_their_types(self):
        doc = {"fixtures": [
            {"name": "t", "method": "put", "path": "storefront-templates/hello",
             "params": {"draft_markup": "hi", "expected_updated_at": None}},
            {"path": "/storefront-templates/${t:name}/publish", "params": {"expected_updated_at": "${t:updated_at}"}},
            {"Name": "os", "METHOD": "GET", "Path": "/online-store"},
            {"name": "draft", "method": "PUT", "path": "/api/v1/online-store/draft", "params": {
                "draft": {"n": "${os:schema_version}", "s": "v${os:schema_version} of ${#2:name}",
                          "pub": "${#2:published}", "list": ["${t:name}", 2.50, None], "whole": "${t:}"},
                "schema_version": "${os:schema_version}", "expected_updated_at": "${os:updated_at}"}},
        ]}
        r = self.run_file(doc)
        self.assertRun(r, 0, err="")
        self.assertEqual(r.out, "ran t                        PUT /api/v1/storefront-templates/hello\n"
                                "ran #2                       POST /api/v1/storefront-templates/hello/publish\n"
                                "ran os                       GET /api/v1/online-store\n"
                                "ran draft                    PUT /api/v1/online-store/draft\n")
        reqs = self.emu.requests()
        self.assertEqual([(q["method"], q["path"]) for q in reqs], [
            ("PUT", "/api/v1/storefront-templates/hello"), ("POST", "/api/v1/storefront-templates/hello/publish"),
            ("GET", "/api/v1/online-store"), ("PUT", "/api/v1/online-store/draft")])
        self.assertEqual(reqs[0]["body"], '{"draft_markup":"hi","expected_updated_at":null}')
        self.assertEqual(reqs[2]["body"], "")  # no params: no body
        body = json.loads(reqs[3]["body"])
        draft = body["draft"]
        sv = self.emu.state()["online_store"]["schema_version"]
        self.assertEqual(draft["n"], sv)
        self.assertEqual(draft["s"], f"v{sv} of hello")
        self.assertIs(draft["pub"], True)
        self.assertEqual(draft["list"], ["hello", 2.5, None])
        self.assertEqual(draft["whole"]["name"], "hello")
        self.assertEqual(body["schema_version"], sv)
        self.assertTrue(reqs[3]["body"].startswith('{"draft":{"list":'), reqs[3]["body"])
        keys = {q["headers"]["Idempotency-Key"] for q in reqs if q["method"] != "GET"}
        self.assertEqual(len(keys), 3, reqs)

    def test_environment_references(self):
        doc = {"fixtures": [{"method": "POST", "path": "/things/${.env:SEED_PATH|a|b}",
                             "params": {"price": "${.env:SEED_PRICE|100}", "e": "${.env:SEED_E|}", "x": "${.env:HOME}x"}}]}
        for env, path, price in [({}, "/api/v1/things/a|b", "100"), ({"SEED_PRICE": ""}, "/api/v1/things/a|b", "100"),
                                 ({"SEED_PRICE": "250", "SEED_PATH": "p"}, "/api/v1/things/p", "250")]:
            with self.subTest(env):
                self.emu.reset()
                self.emu.faults("POST", path.replace("|", "%7C"), [{"status": 201, "body": {"data": {}}}])
                r = self.run_file(doc, "--dry-run", env=env)
                self.assertRun(r, 0)
                self.assertEqual(r.out, f'would POST {path} {{"e":"","price":"{price}","x":"{self.w.home}x"}}\n')
                self.assertEqual(self.emu.requests(), [])
        r = self.run_file({"fixtures": [{"path": "/x", "params": {"p": "${.env:SEED_PRICE}"}}]})
        self.assertRun(r, 1, out="", err='tamborel: fixture "#1": environment variable SEED_PRICE is not set and has '
                                         "no default\n")

    def test_later_names_replace_earlier_ones(self):
        self.emu.faults("POST", THINGS, [{"status": 201, "body": {"data": {"id": 1}}},
                                         {"status": 201, "body": {"data": {"id": 2}}},
                                         {"status": 200, "body": {"data": None}},
                                         {"status": 201, "body": "not json"},
                                         {"status": 201, "body": {"data": {}}}])
        doc = {"fixtures": [{"name": "x", "path": "things"}, {"name": "x", "path": "things"},
                            {"name": "x", "path": "things"}, {"name": "x", "path": "things"},
                            {"path": "things", "params": {"id": "${x:id}"}}]}
        self.assertRun(self.run_file(doc), 0)
        self.assertEqual(self.emu.requests()[-1]["body"], '{"id":2}')

    def test_json_report(self):
        self.emu.faults("POST", THINGS, [{"status": 201, "body": {"data": {"id": 7}}}])
        doc = {"fixtures": [{"name": "a", "path": "things"}, {"method": "GET", "path": "shop"}]}
        r = self.run_file(doc, "--json")
        self.assertRun(r, 0, out='{"dry_run":false,"fixtures":[{"method":"POST","name":"a","path":"/api/v1/things",'
                                 '"status":201},{"method":"GET","name":"#2","path":"/api/v1/shop","status":200}]}\n')
        r = self.run_file(doc, "--json", "--dry-run")
        self.assertRun(r, 0, out='{"dry_run":true,"fixtures":[{"method":"POST","name":"a","path":"/api/v1/things"},'
                                 '{"method":"GET","name":"#2","path":"/api/v1/shop"}]}\n')

    def test_dry_run_sends_nothing_and_cannot_read_responses(self):
        doc = {"fixtures": [{"name": "p", "path": "/things", "params": {"b": [1, {"z": 1e6, "a": "<"}]}},
                            {"path": "/things/${p:id}"}]}
        r = self.run_file(doc, "--dry-run")
        self.assertRun(r, 1, out="", err='tamborel: fixture "#2" path: no fixture named "p" has run yet; it must '
                                         "appear earlier in the file\n")
        doc["fixtures"].pop()
        r = self.run_file(doc, "--dry-run")
        self.assertRun(r, 0, out='would POST /api/v1/things {"b":[1,{"a":"\\u003c","z":1000000}]}\n')
        self.assertEqual(self.emu.requests(), [])

    def test_a_failing_fixture_stops_the_run_and_prints_only_the_error(self):
        self.emu.faults("POST", THINGS, [{"status": 201, "body": {"data": {"id": 1}}}] * 2 +
                        [{"status": 422, "body": '{"error":{"code":"invalid"}}'}])
        doc = {"fixtures": [{"path": "things"}, {"path": "things"}, {"name": "third", "path": "things"},
                            {"path": "things"}]}
        r = self.run_file(doc)
        self.assertRun(r, 1, out="", err='tamborel: fixture "third" failed with 422:\n{"error":{"code":"invalid"}}\n')
        self.assertEqual(len(self.emu.requests()), 3)

    def test_request_errors_keep_their_sentinels(self):
        self.emu.faults("POST", THINGS, [{"status": 503}] * 3)
        r = self.run_file({"fixtures": [{"name": "a", "path": "things"}]})
        self.assertRun(r, 1, out="", err='tamborel: fixture "a": POST /api/v1/things: the api returned 503\n')
        r = self.w.run("fixtures", "seed.json", env={"TAMBOREL_TOKEN": "demo-revoked-key"})
        self.assertRun(r, 1, out="")
        self.assertIn("failed with 401", r.err)

    def test_reference_errors(self):
        first = {"name": "p", "path": "things"}
        cases = [
            ("${p:variants.1.sku}", None),
            ("${p:variants.9.sku}", 'p: "9" is not a valid index into a list of 2'),
            ("${p:variants.-1.sku}", 'p: "-1" is not a valid index into a list of 2'),
            ("${p:variants.x}", 'p: "x" is not a valid index into a list of 2'),
            ("${p:title.x}", 'p: cannot read "x" from a string'),
            ("${p:n.x}", 'p: cannot read "x" from a float64'),
            ("${p:nope}", 'p has no field "nope"'),
            ("${nocolon}", 'reference "nocolon" is not name:path or .env:VAR'),
            ("${a:x} and ${b:y}", 'no fixture named "b" has run yet; it must appear earlier in the file'),
        ]
        for ref, err in cases:
            with self.subTest(ref):
                self.emu.reset()
                self.emu.faults("POST", THINGS, [{"status": 201, "body": {"data": {
                    "title": "Shirt", "variants": [{"sku": "A"}, {"sku": "B"}], "n": 1}}},
                                                 {"status": 201, "body": {"data": {}}}])
                r = self.run_file({"fixtures": [first, {"method": "post", "path": "things", "params": {"v": ref}}]})
                if err is None:
                    self.assertRun(r, 0)
                    self.assertEqual(self.emu.requests()[-1]["body"], '{"v":"B"}')
                else:
                    self.assertRun(r, 1, out="", err=f'tamborel: fixture "#2": {err}\n')

    def test_unclosed_reference_is_sent_unchanged(self):
        self.emu.faults("POST", THINGS, [{"status": 201, "body": {"data": {}}}])
        self.assertRun(self.run_file({"fixtures": [{"path": "things", "params": {"a": "${x", "b": "${}"}}]}), 0)
        self.assertEqual(self.emu.requests()[0]["body"], '{"a":"${x","b":"${}"}')

    def test_file_errors(self):
        cases = [
            ('{"fixtures": []}', 2, "tamborel: seed.json defines no fixtures: usage\n"),
            ("{}", 2, "tamborel: seed.json defines no fixtures: usage\n"),
            ("null", 2, "tamborel: seed.json defines no fixtures: usage\n"),
            ('{"fixtures": [{"name": "b", "params": {"a": "${.env:NOPE}"}}]}', 2, "tamborel: fixture 1 has no path: usage\n"),
            ('{"fixtures": [', 1, "tamborel: seed.json is not valid json: unexpected end of JSON input\n"),
            ('{"fixtures": {}}', 1,
             'tamborel: seed.json is not valid json: "fixtures" must be a list of fixture objects, not an object\n'),
            ('{"fixtures": [{"path": "a", "params": [1]}]}', 1,
             'tamborel: seed.json is not valid json: fixture 1: "params" must be an object, not a list\n'),
        ]
        for text, code, err in cases:
            with self.subTest(text):
                self.assertRun(self.run_file(text), code, out="", err=err)
        self.assertRun(self.w.run("fixtures", "none.json"), 1,
                       err="tamborel: cannot read none.json: open none.json: no such file or directory\n")
        self.assertRun(self.w.run("fixtures"), 1, err="tamborel: accepts 1 arg(s), received 0\n")
        self.assertEqual(self.emu.requests(), [])


class RealisticFixtures(EmulatorTest):
    """A product, a variant of it, and a redirect to it, each fixture naming the ones
    before it."""
    SEED = DEMO_SEED

    def setUp(self):
        super().setUp()
        self.w.point_at(self.emu)

    def test_product_variant_redirect(self):
        doc = {"fixtures": [
            {"name": "shirt", "path": "/products",
             "params": {"title": "Seed shirt ${.env:SEED_RUN|1}", "handle": "seed-shirt", "description": "cotton"}},
            {"name": "variant", "path": "/products/${shirt:id}/variants",
             "params": {"title": "Large", "sku": "SEED-L", "price_minor": 1999}},
            {"name": "redirect", "path": "/redirects",
             "params": {"from_path": "/old-shirt", "to_path": "/products/${shirt:handle}", "status_code": 301}},
        ]}
        self.w.write("seed.json", json.dumps(doc))
        r = self.w.run("fixtures", "seed.json", "--json")
        self.assertRun(r, 0, err="")
        report = json.loads(r.out)
        self.assertEqual([f["name"] for f in report["fixtures"]], ["shirt", "variant", "redirect"])
        reqs = [q for q in self.emu.requests() if q["method"] == "POST"]
        product_id = json.loads(self.emu.api("GET", "/api/v1/products").body)["data"][-1]["id"]
        self.assertEqual(reqs[1]["path"], f"/api/v1/products/{product_id}/variants")
        self.assertEqual(json.loads(reqs[2]["body"])["to_path"], "/products/seed-shirt")


if __name__ == "__main__":
    unittest.main()
