"""The emulator's own contract: what the tool's tests rely on it to do."""
import copy
import http.client
import json
import socket
import subprocess
import time
import unittest
import urllib.error

from emulator import DEMO_SEED, Emulator, EmulatorError
from harness import EMULATOR_BIN

DEMO_NAMES = ["cart", "collection", "footer", "header", "index", "layout", "product"]
ZERO_TIME = "0001-01-01T00:00:00Z"


class EmulatorTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.emu = Emulator(DEMO_SEED)

    @classmethod
    def tearDownClass(cls):
        cls.emu.stop()

    def setUp(self):
        self.emu.reset()

    def assertError(self, r, status, code):
        self.assertEqual(r.status, status, r)
        self.assertEqual(r.json()["error"]["code"], code, r)
        self.assertTrue(r.json()["error"]["message"], r)

    def template(self, name):
        r = self.emu.api("GET", "/api/v1/storefront-templates/" + name)
        self.assertEqual(r.status, 200, r)
        return r.json()["data"]

    def test_health_needs_no_key_and_every_answer_has_a_request_id(self):
        r = self.emu.request("GET", "/health")
        self.assertEqual(r.status, 200)
        self.assertEqual(r.json()["status"], "ok")
        self.assertIsInstance(r.json()["revision"], str)
        self.assertRegex(r.headers["Date"], r"^\w{3}, \d{2} \w{3} \d{4} \d{2}:\d{2}:\d{2} GMT$")
        ids = {self.emu.request("GET", p).headers["x-request-id"]
               for p in ("/health", "/api/v1/shop", "/nowhere", "/_emulator/connections")}
        self.assertEqual(len(ids), 4, ids)
        self.assertNotIn(None, ids)

    def test_keys_are_checked_on_the_api(self):
        cases = [
            ("no key", None, "GET", 401, "unauthorized"),
            ("unknown key", "nobody", "GET", 401, "unauthorized"),
            ("revoked key", "demo-revoked-key", "GET", 401, "unauthorized"),
            ("read-only key writing", "demo-read-key", "PUT", 403, "forbidden"),
        ]
        for name, key, method, status, code in cases:
            with self.subTest(name):
                r = self.emu.api(method, "/api/v1/storefront-templates/header", key=key,
                                 body={"draft_markup": "x", "expected_updated_at": None} if method == "PUT" else None)
                self.assertError(r, status, code)
        self.assertEqual(self.emu.api("GET", "/api/v1/storefront-templates", key="demo-read-key").status, 200)
        self.assertEqual(self.template("header")["draft_markup"], self.emu.state()["templates"][3]["draft_markup"])

    def test_a_repeated_idempotency_key_replays_the_first_answer(self):
        body = {"draft_markup": "<p>new</p>\n", "expected_updated_at": None}
        r = self.emu.api("PUT", "/api/v1/storefront-templates/faq", body, idempotency_key="")
        self.assertError(r, 400, "idempotency_key_required")

        first = self.emu.api("PUT", "/api/v1/storefront-templates/faq", body, idempotency_key="k-1")
        self.assertEqual(first.status, 201, first)
        # Run again, this create would be refused because faq now exists; the replay is not run.
        again = self.emu.api("PUT", "/api/v1/storefront-templates/faq", body, idempotency_key="k-1")
        self.assertEqual((again.status, again.body), (first.status, first.body))
        fresh = self.emu.api("PUT", "/api/v1/storefront-templates/faq", body)
        self.assertError(fresh, 409, "conflict")

        other = dict(body, draft_markup="<p>other</p>\n")
        self.assertError(self.emu.api("PUT", "/api/v1/storefront-templates/faq", other, idempotency_key="k-1"),
                         422, "idempotency_key_reused")
        self.assertEqual(self.template("faq")["draft_markup"], "<p>new</p>\n")

    def test_template_writes_refuse_a_stale_version(self):
        old = self.template("header")
        saved = self.emu.api("PUT", "/api/v1/storefront-templates/header",
                             {"draft_markup": "<header>v2</header>\n", "expected_updated_at": old["updated_at"]})
        self.assertEqual(saved.status, 200, saved)
        new = saved.json()["data"]
        self.assertGreater(new["updated_at"], old["updated_at"])
        self.assertRegex(new["updated_at"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d+Z$")
        self.assertEqual(new["published_markup"], old["published_markup"])

        stale = {"draft_markup": "<header>v3</header>\n", "expected_updated_at": old["updated_at"]}
        self.assertError(self.emu.api("PUT", "/api/v1/storefront-templates/header", stale), 409, "conflict")
        fresh = dict(stale, expected_updated_at=new["updated_at"])
        self.assertError(self.emu.api("PUT", "/api/v1/storefront-templates/header", fresh,
                                      headers={"If-Match": '"%s"' % old["updated_at"]}), 412, "precondition_failed")
        self.assertError(self.emu.api("POST", "/api/v1/storefront-templates/header/publish",
                                      {"expected_updated_at": old["updated_at"]}), 409, "conflict")
        self.assertError(self.emu.api("POST", "/api/v1/storefront-templates/gone/publish",
                                      {"expected_updated_at": new["updated_at"]}), 404, "not_found")

        published = self.emu.api("POST", "/api/v1/storefront-templates/header/publish",
                                 {"expected_updated_at": new["updated_at"]})
        self.assertEqual(published.status, 200, published)
        self.assertEqual(published.json()["data"]["published_markup"], "<header>v2</header>\n")
        self.assertGreater(published.json()["data"]["updated_at"], new["updated_at"])

    def test_builder_document_draft_publish_and_restore(self):
        store = self.emu.api("GET", "/api/v1/online-store").json()["data"]
        self.assertEqual(list(store), ["draft", "schema_version", "updated_at"])
        draft = {"pages": {"index": {"sections": [{"type": "hero"}]}}}
        zero = self.emu.api("PUT", "/api/v1/online-store/draft",
                            {"draft": draft, "expected_updated_at": ZERO_TIME, "schema_version": 3})
        self.assertError(zero, 409, "conflict")
        saved = self.emu.api("PUT", "/api/v1/online-store/draft",
                             {"draft": draft, "expected_updated_at": store["updated_at"], "schema_version": 4})
        self.assertEqual(saved.status, 200, saved)
        self.assertEqual(saved.json()["data"]["draft"], draft)
        version = saved.json()["data"]["updated_at"]

        published = self.emu.api("POST", "/api/v1/online-store/publish", {"expected_updated_at": version})
        self.assertEqual(published.status, 200, published)
        revisions = self.emu.api("GET", "/api/v1/online-store/revisions").json()["data"]
        self.assertEqual([r["id"] for r in revisions], ["rev_0004", "rev_0003", "rev_0002", "rev_0001"])
        self.assertNotIn("config", revisions[0])
        shown = self.emu.api("GET", "/api/v1/online-store/revisions/rev_0004").json()["data"]
        self.assertEqual((shown["config"], shown["schema_version"]), (draft, 4))
        self.assertError(self.emu.api("GET", "/api/v1/online-store/revisions/rev_9"), 404, "not_found")

        self.assertError(self.emu.api("POST", "/api/v1/online-store/revisions/rev_0001/restore",
                                      {"expected_updated_at": version}), 409, "conflict")
        restored = self.emu.api("POST", "/api/v1/online-store/revisions/rev_0001/restore",
                                {"expected_updated_at": published.json()["data"]["updated_at"]})
        self.assertEqual(restored.status, 200, restored)
        old = self.emu.state()["online_store"]["revisions"][0]
        self.assertEqual(restored.json()["data"]["draft"], old["config"])
        self.assertEqual(restored.json()["data"]["schema_version"], 2)

    def test_lists_are_paged_with_cursors(self):
        names, after, pages = [], "", 0
        while True:
            r = self.emu.api("GET", "/api/v1/storefront-templates?limit=3" + (f"&after={after}" if after else ""))
            self.assertEqual(r.status, 200, r)
            names += [t["name"] for t in r.json()["data"]]
            page = r.json()["page"]
            pages += 1
            if not page["has_more"]:
                self.assertEqual(page["next_cursor"], "")
                break
            after = page["next_cursor"]
        self.assertEqual((names, pages), (DEMO_NAMES, 3))
        full = self.emu.api("GET", "/api/v1/storefront-templates").json()
        self.assertEqual(([t["name"] for t in full["data"]], full["page"]["has_more"]), (DEMO_NAMES, False))
        for query, code in [("limit=0", "invalid_parameter"), ("limit=ten", "invalid_parameter"),
                            ("after=bogus", "invalid_cursor"), ("after=c99", "invalid_cursor")]:
            with self.subTest(query):
                self.assertError(self.emu.api("GET", "/api/v1/storefront-templates?" + query), 400, code)

    def test_scripted_faults_are_used_once_each_then_normal_answers_resume(self):
        path = "/api/v1/storefront-templates"
        queued = self.emu.faults("GET", path, [
            {"status": 503, "retry_after": "2", "body": {"error": {"code": "busy", "message": "try later"}}},
            {"status": 429, "retry_after": 1, "body": "not json", "headers": {"Content-Type": "text/plain"}},
        ])
        self.assertEqual(queued, {"queued": 2})
        first = self.emu.api("GET", path + "?limit=1")  # the query does not take part
        self.assertEqual((first.status, first.headers["Retry-After"], first.json()["error"]["code"]),
                         (503, "2", "busy"))
        self.assertTrue(first.headers["x-request-id"])
        second = self.emu.api("GET", path)
        self.assertEqual((second.status, second.headers["Retry-After"], second.body), (429, "1", "not json"))
        self.assertEqual(second.headers["Content-Type"], "text/plain")
        self.assertEqual(self.emu.api("GET", path).status, 200)

        # A scripted failure of a write is not remembered under its idempotency key.
        self.emu.faults("PUT", path + "/faq", [{"status": 500}])
        body = {"draft_markup": "x", "expected_updated_at": None}
        self.assertEqual(self.emu.api("PUT", path + "/faq", body, idempotency_key="k-2").status, 500)
        self.assertEqual(self.emu.api("PUT", path + "/faq", body, idempotency_key="k-2").status, 201)

        self.emu.faults("GET", path, [{"status": 502}])
        self.emu.clear_faults()
        self.assertEqual(self.emu.api("GET", path).status, 200)
        for bad in [{"method": "GET", "path": path, "responses": []},
                    {"method": "GET", "path": path, "responses": [{"status": 999}]},
                    {"method": "GET", "path": "/_emulator/reset", "responses": [{"status": 500}]},
                    {"method": "GET", "path": path, "responses": [{"body": {}}]}]:
            with self.subTest(bad):
                self.assertError(self.emu.request("POST", "/_emulator/faults", bad), 400, "invalid_fault")

    def test_drop_and_delay(self):
        self.emu.faults("GET", "/health", [{"drop": True}, {"delay_ms": 50, "status": 204}, {"delay_ms": 30000}])
        with self.assertRaises((http.client.RemoteDisconnected, ConnectionError, urllib.error.URLError)):
            self.emu.request("GET", "/health")
        self.assertEqual(self.emu.request("GET", "/health").status, 204)
        # A client that gives up on a long delay leaves the emulator answering others.
        with self.assertRaises((TimeoutError, socket.timeout, urllib.error.URLError)):
            self.emu.request("GET", "/health", timeout=0.3)
        self.assertEqual(self.emu.request("GET", "/health").status, 200)

    def test_shutdown_ends_a_delayed_request(self):
        emu = Emulator(DEMO_SEED)
        try:
            emu.faults("GET", "/health", [{"delay_ms": 600000, "status": 200}])
            conn = http.client.HTTPConnection(emu.url.removeprefix("http://"), timeout=30)
            conn.request("GET", "/health")
            time.sleep(0.2)  # let the request reach its delay
            self.assertEqual(emu.stop(timeout=20), 0)
            with self.assertRaises((http.client.RemoteDisconnected, ConnectionError)):
                conn.getresponse()
            conn.close()
        finally:
            emu.stop()

    def test_request_log_records_api_requests_in_order(self):
        self.emu.clear_requests()
        self.emu.api("GET", "/api/v1/storefront-templates?limit=2&after=c2")
        self.emu.api("PUT", "/api/v1/storefront-templates/a%20b", {"draft_markup": "x", "expected_updated_at": None},
                     idempotency_key="key-1")
        multipart = b'--XX\r\nContent-Disposition: form-data; name="file"\r\n\r\n\x89PNG\r\n--XX--\r\n'
        self.emu.request("POST", "/health", multipart, {"Content-Type": "multipart/form-data; boundary=XX"})
        self.emu.state()  # the control API is never logged
        log = self.emu.requests()
        self.assertEqual([(e["method"], e["path"], e["query"]) for e in log], [
            ("GET", "/api/v1/storefront-templates", "limit=2&after=c2"),
            ("PUT", "/api/v1/storefront-templates/a%20b", ""),
            ("POST", "/health", ""),
        ])
        # Form and multipart bodies are kept as they were sent.
        self.assertEqual(log[2]["headers"]["Content-Type"], "multipart/form-data; boundary=XX")
        self.assertTrue(log[2]["body"].startswith('--XX\r\nContent-Disposition: form-data; name="file"'), log[2])
        put = log[1]
        self.assertEqual(put["headers"]["Idempotency-Key"], "key-1")
        self.assertEqual(put["headers"]["Authorization"], "Bearer demo-key")
        self.assertEqual(put["headers"]["Content-Type"], "application/json")
        self.assertEqual(json.loads(put["body"]), {"draft_markup": "x", "expected_updated_at": None})
        self.assertEqual(self.template("a%20b")["name"], "a b")
        self.emu.clear_requests()
        self.assertEqual(self.emu.requests(), [])

    def test_one_connection_carries_many_requests(self):
        before = self.emu.connections()
        conn = http.client.HTTPConnection(self.emu.url.removeprefix("http://"), timeout=10)
        for i in range(100):
            conn.request("GET", "/api/v1/storefront-templates/header", headers={"Authorization": "Bearer demo-key"})
            r = conn.getresponse()
            r.read()
            self.assertEqual(r.status, 200)
        conn.close()
        self.assertEqual(self.emu.connections() - before, 2)  # that one, and this call's own

    def test_state_loads_resets_and_refuses_a_broken_seed(self):
        state = self.emu.state()
        changed = copy.deepcopy(state)
        changed["templates"] = [{"name": "only", "draft_markup": ["<p>a</p>", "<p>b</p>"],
                                 "updated_at": "2024-05-01T10:00:00.500+02:00"}]
        self.emu.load_state(changed)
        only = self.template("only")
        self.assertEqual((only["draft_markup"], only["published"], only["updated_at"]),
                         ("<p>a</p>\n<p>b</p>\n", False, "2024-05-01T10:00:00.5+02:00"))
        self.assertEqual(self.emu.state()["templates"][0]["name"], "only")

        broken = copy.deepcopy(state)
        broken["templates"][0]["updated_at"] = "yesterday"
        r = self.emu.request("POST", "/_emulator/state", broken)
        self.assertError(r, 400, "invalid_seed")
        self.assertIn("templates[0].updated_at", r.json()["error"]["message"])
        self.assertError(self.emu.request("POST", "/_emulator/state", {"tempaltes": []}), 400, "invalid_seed")

        self.emu.reset()
        self.assertEqual(self.emu.state(), state)

    def test_catalogue_bodies_and_seeds_are_refused_naming_the_member(self):
        catalogue = {"products": [{"id": "prod_1", "title": "Mug", "subtitle": "Blue",
                                   "variants": [{"id": "var_1", "sku": "MUG-1", "manage_inventory": True}]}]}
        self.emu.load_state(dict(self.emu.state(), catalogue=catalogue))
        variants = "/api/v1/products/prod_1/variants"
        bodies = [
            ("POST", "/api/v1/products", {"title": 5}, "title must be a string"),
            ("POST", "/api/v1/products", {"title": "T", "colour": "red"}, "colour is not a known field"),
            ("POST", "/api/v1/products", {"title": "T", "status": "gone"}, "status must be active, draft or archived"),
            ("POST", "/api/v1/products", {"title": "T", "subtitle": 1}, "subtitle must be a string or null"),
            ("POST", "/api/v1/products", {"title": "T", "variants": [{"price_minor": 1.5}]},
             "variants[0].price_minor must be a whole number"),
            ("POST", variants, {"manage_inventory": "yes"}, "manage_inventory must be true, false or null"),
            ("POST", variants, {"price_minor": -1}, "price_minor must not be negative"),
            ("PATCH", variants + "/var_1", {"id": "var_2"}, "id is not a known field"),
            ("POST", "/api/v1/redirects", {"from_path": "/a", "to_path": "/b", "status_code": "301"},
             "status_code must be a whole number"),
            ("PUT", "/api/v1/translations", {"resource_type": 1}, "resource_type must be a string"),
            ("PUT", "/api/v1/metafields", {"definition_id": False}, "definition_id must be a string"),
        ]
        for method, path, body, message in bodies:
            with self.subTest(method=method, path=path, body=body):
                r = self.emu.api(method, path, body)
                self.assertError(r, 422, "validation_failed")
                self.assertEqual(r.json()["error"]["message"], message)

        # In a PATCH body null clears an optional member.
        r = self.emu.api("PATCH", "/api/v1/products/prod_1", {"subtitle": None})
        self.assertNotIn("subtitle", r.json()["data"], r)
        r = self.emu.api("PATCH", variants + "/var_1", {"sku": None, "manage_inventory": None})
        self.assertEqual(r.json()["data"], {"id": "var_1", "title": "", "price_minor": 0, "currency_code": "EUR"})

        seeds = [
            ({"catalogue": {"products": [{"title": 5}]}}, "catalogue.products[0].title must be a string"),
            ({"catalogue": {"products": [{"variants": [{"sku": 1}]}]}},
             "catalogue.products[0].variants[0].sku must be a string or null"),
            ({"catalogue": {"locales": [{"code": "en", "is_default": "yes"}]}},
             "catalogue.locales[0].is_default must be true or false"),
            ({"catalogue": {"redirects": [{"nope": 1}]}}, "catalogue.redirects[0].nope is not a known field"),
            ({"catalogue": {"bogus": []}}, "catalogue.bogus is not a known field"),
            ({"catalogue": {"products": {}}}, "catalogue.products: expected a list"),
            ({"catalogue": {"locales": [{}]}}, "catalogue.locales[0].code: a locale needs a code"),
            ({"store": {"name": 5}}, "store.name: expected a string"),
            ({"store": {"nickname": "x"}}, 'store: unknown key "nickname"'),
            ({"seo": [{"title": 1}]}, "seo[0].title: expected a string or null"),
        ]
        for seed, message in seeds:
            with self.subTest(seed=seed):
                r = self.emu.request("POST", "/_emulator/state", seed)
                self.assertError(r, 400, "invalid_seed")
                self.assertEqual(r.json()["error"]["message"], message)

    def test_reset_takes_a_post_without_a_body(self):
        self.emu.load_state({"templates": []})
        conn = http.client.HTTPConnection(self.emu.url.removeprefix("http://"), timeout=10)
        conn.putrequest("POST", "/_emulator/reset")  # no Content-Length, no body
        conn.endheaders()
        r = conn.getresponse()
        self.assertEqual((r.status, json.loads(r.read())), (200, {"data": {"reset": True}}))
        conn.close()
        self.assertNotEqual(self.emu.state()["templates"], [])

    def test_malformed_requests_get_errors_and_the_server_carries_on(self):
        path = "/api/v1/online-store/draft"
        self.assertError(self.emu.api("PUT", path, "{not json"), 400, "invalid_json")
        self.assertError(self.emu.api("PUT", path, "[1]"), 400, "invalid_json")
        self.assertError(self.emu.api("PUT", path, {"draft": {}, "schema_version": 3}), 422, "validation_failed")
        self.assertError(self.emu.api("PUT", path, {"draft": {}, "schema_version": 3, "expected_updated_at": "soon"}),
                         422, "validation_failed")
        self.assertError(self.emu.api("DELETE", path), 405, "method_not_allowed")
        self.assertError(self.emu.api("GET", "/api/v1/nothing-here"), 404, "not_found")
        host, port = self.emu.url.removeprefix("http://").split(":")
        for junk in [b"GARBAGE\r\n\r\n", b"GET /health HTTP/1.1\r\nContent-Length: 5\r\n\r\nab", b"\x00\xff" * 100]:
            with socket.create_connection((host, int(port)), timeout=10) as s:
                s.sendall(junk)
                s.shutdown(socket.SHUT_WR)
                while s.recv(4096):
                    pass
        self.assertEqual(self.emu.request("GET", "/health").status, 200)


class StartTest(unittest.TestCase):
    def test_without_a_seed_it_serves_an_empty_store_with_the_default_key(self):
        with Emulator() as emu:
            r = emu.api("GET", "/api/v1/storefront-templates", key="emulator-key")
            self.assertEqual((r.status, r.json()["data"]), (200, []))
            self.assertEqual(emu.api("GET", "/api/v1/online-store", key="emulator-key").json()["data"]["draft"], {})

    def test_a_bad_seed_or_argument_stops_it_with_a_message(self):
        cases = [(["--seed", "/nonexistent/seed.json"], 1, "cannot read the seed"),
                 (["--port", "http"], 2, "--port"),
                 (["--frobnicate"], 2, "unknown argument")]
        for args, code, text in cases:
            with self.subTest(args):
                p = subprocess.run([EMULATOR_BIN, *args], capture_output=True, timeout=10)
                self.assertEqual(p.returncode, code, p)
                self.assertIn(text, p.stderr.decode())
        with self.assertRaisesRegex(EmulatorError, r"keys\[0\]"):
            Emulator({"keys": [{"token": ""}]})


if __name__ == "__main__":
    unittest.main()
