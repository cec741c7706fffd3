"""`tamborel api` end to end against the emulator: the path rule, fields and their
bodies and queries, --input, status mapping with the request id, retries, --include,
every pagination guard and --jq."""
import json
import re
import unittest

from emulator import DEMO_SEED
from seeded import EmulatorTest

THINGS = "/api/v1/things"  # no such endpoint: scripted answers stand in for one


def page(items, cursor="", more=False):
    return {"status": 200, "body": {"data": items, "page": {"next_cursor": cursor, "has_more": more}}}


class PathAndOutput(EmulatorTest):
    SEED = DEMO_SEED

    def setUp(self):
        super().setUp()
        self.w.point_at(self.emu)

    def test_paths_reach_api_v1(self):
        for arg, want in [("shop", "/api/v1/shop"), ("/shop", "/api/v1/shop"), ("/api/v1/shop", "/api/v1/shop"),
                          ("/api", "/api/v1/api"), ("/api/v2/x", "/api/v2/x")]:
            with self.subTest(arg):
                self.emu.clear_requests()
                self.w.run("api", arg)
                reqs = self.emu.requests()
                self.assertEqual([(r["method"], r["path"]) for r in reqs], [("GET", want)])
                self.assertNotIn("Idempotency-Key", reqs[0]["headers"])

    def test_body_is_reindented_byte_for_byte(self):
        body = '{"a":[1,{"b":"<x>\\u00e9"}],"e":{},"l":[ ],"n":1.50e0}'
        self.emu.faults("GET", THINGS, [{"status": 200, "body": body}])
        r = self.w.run("api", "things")
        self.assertRun(r, 0, out='{\n  "a": [\n    1,\n    {\n      "b": "<x>\\u00e9"\n    }\n  ],\n'
                                 '  "e": {},\n  "l": [],\n  "n": 1.50e0\n}\n', err="")

    def test_body_that_is_not_json_is_printed_as_it_is(self):
        self.emu.faults("GET", THINGS, [{"status": 200, "body": "plain \x01text"}])
        self.assertRun(self.w.run("api", "things"), 0, out="plain \x01text\n")

    def test_empty_204_prints_nothing(self):
        self.emu.faults("DELETE", THINGS + "/1", [{"status": 204}])
        self.assertRun(self.w.run("api", "delete", "things/1"), 0, out="", err="")

    def test_real_endpoint(self):
        r = self.w.run("api", "/storefront-templates/index")
        self.assertRun(r, 0)
        self.assertEqual(json.loads(r.out)["data"]["name"], "index")
        self.assertTrue(r.out.startswith('{\n  "data": {\n    "'), r.out)


class Fields(EmulatorTest):
    SEED = DEMO_SEED

    def setUp(self):
        super().setUp()
        self.w.point_at(self.emu)

    def sent(self):
        reqs = self.emu.requests()
        self.assertEqual(len(reqs), 1, reqs)
        return reqs[0]

    def test_typed_and_raw_fields_make_a_compact_sorted_body(self):
        cases = [
            (["-f", "a=1"], '{"a":1}'),
            (["-f", "a=1", "-F", "a=1"], '{"a":"1"}'),
            (["-F", "a=1", "-f", "a=2"], '{"a":"1"}'),
            (["-f", "flag=true", "-f", "note=hello", "-f", "empty=", "-f", "n=null"],
             '{"empty":"","flag":true,"n":null,"note":"hello"}'),
            (["-f", "q=\"quoted\"", "-f", "big=1e2", "-f", "f=1.50", "-f", "huge=1e400", "-f", "x=1,2"],
             '{"big":100,"f":1.5,"huge":"1e400","q":"quoted","x":"1,2"}'),
            (["-f", 'o={"z":1,"a":[1.0,"<b>"],"z":2}', "-F", "eq=a=b", "-f", "a=1", "-f", "a=2"],
             '{"a":2,"eq":"a=b","o":{"a":[1,"\\u003cb\\u003e"],"z":2}}'),
            (["-f", "n=12345678901234567890"], '{"n":12345678901234567000}'),
        ]
        for args, want in cases:
            with self.subTest(args):
                self.emu.clear_requests()
                self.emu.faults("POST", THINGS, [{"status": 201, "body": {"data": {}}}])
                self.assertRun(self.w.run("api", "post", "/things", *args), 0)
                req = self.sent()
                self.assertEqual((req["method"], req["body"]), ("POST", want))
                self.assertEqual(req["headers"]["Content-Type"], "application/json")
                self.assertRegex(req["headers"]["Idempotency-Key"], r"^[0-9a-f]{32}$")

    def test_get_head_delete_fields_become_a_sorted_query(self):
        cases = [
            ("GET", "/storefront-templates", ["-f", "limit=5"], "limit=5"),
            ("GET", "/storefront-templates?x=1", ["-f", "limit=5"], "x=1&limit=5"),
            ("GET", "/things", ["-f", "n=1234567", "-f", "m=123456", "-f", "s=0.00001", "-f", "t=0.0001"],
             "m=123456&n=1.234567e%2B06&s=1e-05&t=0.0001"),
            ("GET", "/things", ["-f", 'l=[1,"a b",null,true]', "-f", 'm={"b":2,"a":"x&y"}', "-F", "r=1e6"],
             "l=%5B1+a+b+%3Cnil%3E+true%5D&m=map%5Ba%3Ax%26y+b%3A2%5D&r=1e6"),
            ("HEAD", "/things", ["-f", "a=1"], "a=1"),
            ("DELETE", "/things/1", ["-f", "force=true"], "force=true"),
        ]
        for method, path, args, query in cases:
            with self.subTest(path=path, args=args):
                self.emu.clear_requests()
                self.w.run("api", method, path, *args)
                req = self.sent()
                self.assertEqual((req["method"], req["query"], req["body"]), (method, query, ""))
                self.assertNotIn("Content-Type", req["headers"])

    def test_delete_input_object_becomes_the_query(self):
        self.w.write("body.json", '{"b": "two words", "a": 1.0}')
        self.emu.faults("DELETE", THINGS + "/1", [{"status": 204}])
        self.assertRun(self.w.run("api", "DELETE", "/things/1", "--input", "body.json"), 0, out="")
        req = self.sent()
        self.assertEqual((req["query"], req["body"]), ("a=1&b=two+words", ""))

    def test_input_is_sent_byte_for_byte(self):
        raw = b'{ "z" :1.50,\n\t"a":"\xc3\xa9" }\n\n'
        self.w.write("raw.json", raw)
        for args, stdin in [(["--input", "raw.json"], b""), (["--input", "-"], raw)]:
            with self.subTest(args):
                self.emu.clear_requests()
                self.emu.faults("PUT", THINGS, [{"status": 200, "body": {"data": 1}}])
                self.assertRun(self.w.run("api", "PUT", "things", *args, stdin=stdin), 0,
                               out='{\n  "data": 1\n}\n')
                self.assertEqual(self.sent()["body"].encode(), raw)

    def test_usage_errors_send_nothing(self):
        self.w.write("list.json", "[1, 2]")
        self.w.write("obj.json", '{"a": 1}')
        cases = [
            (["post", "x", "-f", "=5"], 'tamborel: --field "=5" is not key=value: usage\n'),
            (["post", "x", "-f", "novalue"], 'tamborel: --field "novalue" is not key=value: usage\n'),
            (["post", "x", "-F", "k\tv"], 'tamborel: --raw-field "k\\tv" is not key=value: usage\n'),
            (["post", "x", "--input", "-", "-f", "a=1"],
             "tamborel: --input cannot be combined with --field or --raw-field: usage\n"),
            (["x", "--input", "list.json"], "tamborel: could not read the fields for a GET: usage\n"),
            (["delete", "x", "--input", "-"], "tamborel: could not read the fields for a DELETE: usage\n"),
            (["x", "--jq", ".["], None),
        ]
        for args, err in cases:
            with self.subTest(args):
                r = self.w.run("api", *args)
                self.assertRun(r, 2, out="", err=err)
                if err is None:
                    self.assertTrue(r.err.startswith('tamborel: --jq ".[" is not a valid jq expression: '), r.err)
                    self.assertIn("syntax error", r.err)
                    self.assertTrue(r.err.endswith(": usage\n"), r.err)
        self.assertEqual(self.emu.requests(), [])

    def test_read_failures(self):
        self.assertRun(self.w.run("api", "post", "x", "--input", "missing.json"), 1, out="",
                       err="tamborel: could not read missing.json: open missing.json: no such file or directory\n")
        self.assertEqual(self.emu.requests(), [])

    def test_argument_count(self):
        self.assertRun(self.w.run("api"), 1, err="tamborel: accepts between 1 and 2 arg(s), received 0\n")
        self.assertRun(self.w.run("api", "a", "b", "c"), 1, err="tamborel: accepts between 1 and 2 arg(s), received 3\n")


class Statuses(EmulatorTest):
    SEED = DEMO_SEED

    def setUp(self):
        super().setUp()
        self.w.point_at(self.emu)

    def test_error_statuses_print_the_body_then_map_the_exit_code(self):
        for status, code, tail in [(401, 3, "401, the api key was rejected"), (403, 3, "403, the api key was rejected"),
                                   (404, 5, "404, not found"), (409, 4, "409, the resource changed since you read it"),
                                   (412, 4, "412, the resource changed since you read it"),
                                   (422, 1, "the api returned 422"), (400, 1, "the api returned 400")]:
            with self.subTest(status):
                body = {"error": {"code": "c", "message": "m"}}
                self.emu.faults("POST", THINGS, [{"status": status, "body": body, "headers": {"X-Request-Id": "rq-7"}}])
                r = self.w.run("api", "POST", "things?dry=1", "-f", "a=1")
                self.assertRun(r, code, out=json.dumps(body, indent=2) + "\n",
                               err=f"tamborel: POST /api/v1/things?dry=1: {tail} (request id rq-7)\n")

    def test_real_not_found_and_refused_key(self):
        r = self.w.run("api", "/storefront-templates/nope")
        self.assertEqual(r.code, 5, r)
        self.assertEqual(json.loads(r.out)["error"]["code"], "not_found")
        self.assertRegex(r.err, r"^tamborel: GET /api/v1/storefront-templates/nope: 404, not found "
                                r"\(request id req_\d+\)\n$")
        r = self.w.run("api", "/shop", env={"TAMBOREL_TOKEN": "demo-revoked-key"})
        self.assertEqual(r.code, 3, r)

    def test_persisting_5xx_is_retried_under_one_key_and_prints_nothing(self):
        self.emu.faults("POST", THINGS, [{"status": 503, "body": {"error": {"message": "busy"}}}] * 3)
        r = self.w.run("api", "POST", "things", "-f", "a=1")
        self.assertRun(r, 1, out="", err="tamborel: POST /api/v1/things: the api returned 503\n")
        reqs = self.emu.requests()
        self.assertEqual(len(reqs), 3)
        self.assertEqual(len({q["headers"]["Idempotency-Key"] for q in reqs}), 1)
        self.assertEqual({q["body"] for q in reqs}, {'{"a":1}'})

    def test_include_prints_the_sorted_canonical_head(self):
        self.emu.faults("GET", THINGS, [{"status": 202, "body": {"data": 1},
                                         "headers": {"x-b": "2", "X-a": "1", "x-multi-word": "m"}}])
        r = self.w.run("api", "things", "-i")
        self.assertRun(r, 0)
        head, _, body = r.out.partition("\n\n")
        lines = head.split("\n")
        self.assertEqual(lines[0], "HTTP 202")
        names = [l.split(": ", 1)[0] for l in lines[1:]]
        self.assertEqual(names, sorted(names))
        for want in ["X-A: 1", "X-B: 2", "X-Multi-Word: m", "Content-Type: application/json"]:
            self.assertIn(want, lines)
        for n in names:
            self.assertRegex(n, r"^([A-Z][a-z0-9]*)(-[A-Z0-9][a-z0-9]*)*$")
        self.assertEqual(body, '{\n  "data": 1\n}\n')

    def test_include_on_an_error_status_prints_head_then_body(self):
        self.emu.faults("GET", THINGS, [{"status": 409, "body": {"error": {}}}])
        r = self.w.run("api", "things", "--include")
        self.assertEqual(r.code, 4, r)
        self.assertTrue(r.out.startswith("HTTP 409\n"), r.out)
        self.assertTrue(r.out.endswith('\n\n{\n  "error": {}\n}\n'), r.out)


class Paginate(EmulatorTest):
    TEMPLATES = 2500
    SEED = {"store": {"domain": "paging.tamborel.shop"}, "keys": [{"token": "paging-key", "name": "paging"}],
            "templates": [{"name": f"t{i:05d}", "draft_markup": f"<p>{i}</p>"} for i in range(TEMPLATES)]}

    def setUp(self):
        super().setUp()
        self.w.point_at(self.emu, key="paging-key")

    def test_follows_every_page_and_merges_them(self):
        r = self.w.run("api", "/storefront-templates", "-f", "limit=100", "--paginate", "--include")
        self.assertRun(r, 0, err="")
        doc = json.loads(r.out)
        self.assertEqual(list(doc), ["data"])
        self.assertEqual([t["name"] for t in doc["data"]], [f"t{i:05d}" for i in range(self.TEMPLATES)])
        self.assertTrue(r.out.startswith('{\n  "data": [\n    {\n      "'), r.out[:80])
        reqs = self.emu.requests()
        self.assertEqual(len(reqs), 25)
        self.assertEqual(reqs[0]["query"], "limit=100")
        self.assertEqual(reqs[1]["query"], "limit=100&after=c100")

    def test_merged_items_are_written_as_documents_are(self):
        self.emu.faults("GET", THINGS, [{"status": 200, "body": '{"data": [{"b": "<&>", "a": 1.50}, "x"], '
                                                                '"page": {"next_cursor": "n1", "has_more": true}}'},
                                         {"status": 200, "body": '{"data": [[ ]], "page": null}'}])
        r = self.w.run("api", "things", "--paginate")
        self.assertRun(r, 0, out='{\n  "data": [\n    {\n      "b": "\\u003c\\u0026\\u003e",\n      "a": 1.50\n'
                                 '    },\n    "x",\n    []\n  ]\n}\n')

    def test_empty_and_null_data(self):
        self.emu.faults("GET", THINGS, [{"status": 200, "body": {"data": None}}])
        self.assertRun(self.w.run("api", "things", "--paginate"), 0, out='{\n  "data": []\n}\n')

    def test_guards(self):
        cases = [
            ([page([1], "x", True), page([2], "x", True)], 1,
             'tamborel: stopped after 2 pages: the api repeated cursor "x", so following it further would not '
             "terminate\n", 2),
            ([{"status": 200, "body": [1, 2]}], 1,
             "tamborel: /api/v1/things is not a paginated endpoint; run it without --paginate\n", 1),
            ([{"status": 200, "body": "not json"}], 1,
             "tamborel: /api/v1/things is not a paginated endpoint; run it without --paginate\n", 1),
            ([{"status": 200, "body": {"data": [], "page": {"next_cursor": 5}}}], 1,
             "tamborel: /api/v1/things is not a paginated endpoint; run it without --paginate\n", 1),
            ([{"status": 200, "body": {"data": {"id": 1}}}], 1,
             "tamborel: /api/v1/things returns a single object, so there is nothing to paginate\n", 1),
            ([{"status": 200, "body": {"items": []}}], 1,
             "tamborel: /api/v1/things returns a single object, so there is nothing to paginate\n", 1),
            ([page([1], f"c{i}", True) for i in range(201)], 1,
             "tamborel: stopped at the 200 page limit; narrow the request with --field filters\n", 200),
        ]
        for faults, code, err, sent in cases:
            with self.subTest(err=err, first=faults[0]):
                self.emu.reset()
                self.emu.faults("GET", THINGS, faults)
                r = self.w.run("api", "things", "--paginate")
                self.assertRun(r, code, out="", err=err)
                self.assertEqual(len(self.emu.requests()), sent)

    def test_a_200th_page_that_ends_the_list_succeeds(self):
        self.emu.faults("GET", THINGS, [page([i], f"c{i}", True) for i in range(199)] + [page([199])])
        r = self.w.run("api", "things", "--paginate")
        self.assertRun(r, 0, err="")
        self.assertEqual(json.loads(r.out)["data"], list(range(200)))

    def test_error_on_a_later_page_prints_only_that_page(self):
        self.emu.faults("GET", THINGS, [page([1], "n", True),
                                         {"status": 404, "body": {"error": {"message": "gone"}}}])
        r = self.w.run("api", "things", "--paginate")
        self.assertEqual(r.code, 5, r)
        self.assertEqual(r.out, '{\n  "error": {\n    "message": "gone"\n  }\n}\n')
        self.assertRegex(r.err, r"^tamborel: GET /api/v1/things\?after=n: 404, not found \(request id req_\d+\)\n$")

    def test_real_single_object_endpoint(self):
        r = self.w.run("api", "shop", "--paginate")
        self.assertRun(r, 1, out="",
                       err="tamborel: /api/v1/shop returns a single object, so there is nothing to paginate\n")


class JQ(EmulatorTest):
    SEED = DEMO_SEED

    def setUp(self):
        super().setUp()
        self.w.point_at(self.emu)

    def test_filters_the_body(self):
        r = self.w.run("api", "storefront-templates", "--jq", ".data[].name")
        self.assertRun(r, 0, out="cart\ncollection\nfooter\nheader\nindex\nlayout\nproduct\n", err="")
        r = self.w.run("api", "shop", "-q", '.data | {name, n: 1.5, l: [1, "<"]}')
        self.assertRun(r, 0, out='{"name":"Linen & Loom","n":1.5,"l":[1,"<"]}\n')

    def test_after_pagination(self):
        self.emu.faults("GET", THINGS, [page([{"id": 1}], "a", True), page([{"id": 2}])])
        r = self.w.run("api", "things", "--paginate", "--jq", ".data | map(.id) | add")
        self.assertRun(r, 0, out="3\n")

    def test_errors(self):
        r = self.w.run("api", "shop", "--jq", ".data.name | error")
        self.assertRun(r, 1, out="")
        self.assertEqual(r.err, 'tamborel: --jq ".data.name | error": Linen & Loom\n')
        self.emu.faults("GET", THINGS, [{"status": 200, "body": "not json"}])
        r = self.w.run("api", "things", "--jq", ".")
        self.assertEqual(r.code, 1, r)
        self.assertTrue(r.err.startswith('tamborel: --jq ".": the input is not JSON'), r.err)

    def test_error_status_prints_the_body_unfiltered(self):
        r = self.w.run("api", "storefront-templates/nope", "--jq", ".data")
        self.assertEqual(r.code, 5, r)
        self.assertEqual(json.loads(r.out)["error"]["code"], "not_found")


if __name__ == "__main__":
    unittest.main()
