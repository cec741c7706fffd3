"""webhook deliveries, endpoints, replay, test, tail and listen: the real binary against
the emulator, whose deliveries are really sent to receivers on loopback."""
import base64
import hashlib
import hmac
import json
import re
import time

from emulator import Emulator
from harness import interrupt
from receiver import Receiver
from seeded import EmulatorTest
from stream import AT_ONCE

KEY = "wh-key"
NARROW_KEY = "wh-narrow-key"  # webhooks only: cannot read an order's payload
SECRET = "whsec_MfKQ9r8GKYqrTwjUPD8ILPZIo2LaLaSw"
DELIVERIES = "/api/v1/webhook-deliveries"
ENDPOINTS = "/api/v1/webhook-endpoints"


def seed(receiver_url):
    return {
        "store": {"domain": "webhook-tests.tamborel.shop"},
        "keys": [{"token": KEY, "name": "webhook tests"},
                 {"token": NARROW_KEY, "scopes": ["read_webhooks", "write_webhooks"]}],
        "webhook_endpoints": [
            {"id": "whe_live", "url": receiver_url, "subscribed_events": ["orders/paid", "orders/created"],
             "is_active": True, "created_at": "2024-04-01T08:00:00Z", "secret": SECRET},
            {"id": "whe_off", "url": "http://127.0.0.1:9/off", "subscribed_events": [], "is_active": False,
             "created_at": "2024-04-02T08:00:00Z"},
            {"id": "whe_auto", "url": "http://127.0.0.1:9/auto", "subscribed_events": ["orders/paid"],
             "is_active": True, "auto_disabled_at": "2024-04-20T10:00:00.25+02:00",
             "created_at": "2024-04-03T08:00:00Z"},
        ],
        "webhook_deliveries": [
            {"id": "whd_paid", "endpoint_id": "whe_live", "event_type": "orders/paid", "status": "succeeded",
             "attempts": 1, "last_status_code": 200, "created_at": "2024-05-01T10:00:00Z",
             "payload": {"order": {"id": "ord_1", "total": 1999}}},
            {"id": "whd_sample", "endpoint_id": "whe_live", "event_type": "webhook.test", "status": "failed",
             "attempts": 1, "last_error": "connection refused", "created_at": "2024-05-01T09:00:00Z"},
            {"id": "whd_broken", "endpoint_id": "whe_auto", "event_type": "orders/created", "status": "failed",
             "attempts": 12, "last_status_code": 500, "last_error": "took too long",
             "created_at": "2024-05-01T08:00:00Z"},
        ],
    }


def compact(doc):
    return json.dumps(doc, separators=(",", ":")) + "\n"


def expected_signature(secret, msg_id, timestamp, body):
    key = base64.b64decode(secret[len("whsec_"):])
    mac = hmac.new(key, f"{msg_id}.{timestamp}.".encode() + body, hashlib.sha256).digest()
    return "v1," + base64.b64encode(mac).decode()


class WebhookTest(EmulatorTest):
    def setUp(self):
        super().setUp()
        self.rx = Receiver()
        self.addCleanup(self.rx.close)
        self.emu.load_state(seed(self.rx.url))
        self.emu.clear_requests()
        self.w.point_at(self.emu, key=KEY)

    def sent(self):
        return [(e["method"], e["path"], e["query"]) for e in self.emu.requests()]

    def polls(self):
        return sum(1 for e in self.emu.requests() if e["method"] == "GET" and e["path"] == DELIVERIES)

    def after_next_poll(self, before, timeout=10):
        """Waits until the emulator has answered a poll beyond the `before` it had seen."""
        deadline = time.monotonic() + timeout
        while self.polls() <= before:
            if time.monotonic() > deadline:
                raise AssertionError("no poll reached the emulator")
            time.sleep(0.01)

    def started(self, *args):
        """A `listen` or `tail` whose first poll has been answered (so its backlog is marked)."""
        before = self.polls()
        s = Stream(self, *args)
        self.after_next_poll(before)
        return s

    def event(self, topic="orders/paid", **extra):
        r = self.emu.request("POST", "/_emulator/webhook-events", dict({"topic": topic}, **extra))
        self.assertEqual(r.status, 200, r)
        return r.json()["data"]


class DeliveriesTest(WebhookTest):
    def test_the_table_newest_first_with_the_test_marker_and_the_replay_hint(self):
        r = self.w.run("webhook", "deliveries")
        self.assertRun(r, 0, err="", out=(
            "whd_paid                     orders/paid            succeeded  1  attempt(s)  HTTP 200\n"
            "whd_sample                   webhook.test (test)    failed     1  attempt(s)  no response (connection refused)\n"
            "whd_broken                   orders/created         failed     12 attempt(s)  HTTP 500\n"
            "\nReplay one with: tamborel webhook replay <id>\n"))
        self.assertEqual(self.sent(), [("GET", DELIVERIES, "limit=20")])

        r = self.w.run("wh", "deliv", "--json")
        self.assertRun(r, 0, err="", out=compact({"deliveries": [
            {"attempts": 1, "endpoint_id": "whe_live", "event_type": "orders/paid", "id": "whd_paid",
             "last_error": None, "last_status_code": 200, "replayable": True, "status": "succeeded"},
            {"attempts": 1, "endpoint_id": "whe_live", "event_type": "webhook.test", "id": "whd_sample",
             "last_error": "connection refused", "last_status_code": None, "replayable": False, "status": "failed"},
            {"attempts": 12, "endpoint_id": "whe_auto", "event_type": "orders/created", "id": "whd_broken",
             "last_error": "took too long", "last_status_code": 500, "replayable": True, "status": "failed"},
        ]}))

    def test_filters_become_the_query_and_a_lone_sample_gets_no_hint(self):
        r = self.w.run("webhooks", "deliveries", "--status", "failed", "--endpoint", "whe_live")
        self.assertRun(r, 0, err="", out=(
            "whd_sample                   webhook.test (test)    failed     1  attempt(s)  no response (connection refused)\n"))
        r = self.w.run("webhook", "deliveries", "--limit", "0")
        self.assertEqual(r.code, 0, r)
        r = self.w.run("webhook", "deliveries", "--limit", "-4", "--status", "pending", "--json")
        self.assertRun(r, 0, err="", out='{"deliveries":[]}\n')
        r = self.w.run("webhook", "deliveries", "--endpoint", "nobody")
        self.assertRun(r, 0, err="", out="No deliveries match.\n")
        self.assertEqual(self.sent(), [("GET", DELIVERIES, "endpoint_id=whe_live&limit=20&status=failed"),
                                       ("GET", DELIVERIES, ""), ("GET", DELIVERIES, "status=pending"),
                                       ("GET", DELIVERIES, "endpoint_id=nobody&limit=20")])

    def test_an_api_error_is_returned_as_it_came(self):
        self.emu.faults("GET", DELIVERIES, [{"status": 422, "body": {"error": {"code": "bad_filter", "message": "no"}}}])
        self.assertRun(self.w.run("webhook", "deliveries"), 1, out="",
                       err="tamborel: GET /api/v1/webhook-deliveries?limit=20: no [bad_filter]\n")
        self.assertRun(self.w.run("webhook", "deliveries", "extra"), 1, out="")


class EndpointsTest(WebhookTest):
    def test_the_table_and_its_json(self):
        r = self.w.run("webhook", "ep")
        self.assertRun(r, 0, err="", out=(
            f"whe_live                     active    {self.rx.url}\n    [orders/paid orders/created]\n"
            "whe_off                      inactive  http://127.0.0.1:9/off\n    []\n"
            "whe_auto                     auto-disabled after repeated failures http://127.0.0.1:9/auto\n"
            "    [orders/paid]\n"))
        r = self.w.run("webhook", "endpoints", "-j")
        self.assertRun(r, 0, err="", out=compact({"endpoints": [
            {"auto_disabled_at": None, "id": "whe_live", "is_active": True,
             "subscribed_events": ["orders/paid", "orders/created"], "url": self.rx.url},
            {"auto_disabled_at": None, "id": "whe_off", "is_active": False, "subscribed_events": [],
             "url": "http://127.0.0.1:9/off"},
            {"auto_disabled_at": "2024-04-20T10:00:00.25+02:00", "id": "whe_auto", "is_active": True,
             "subscribed_events": ["orders/paid"], "url": "http://127.0.0.1:9/auto"},
        ]}))

    def test_no_endpoints(self):
        self.emu.load_state({"keys": [{"token": KEY}]})
        self.assertRun(self.w.run("webhook", "endpoints"), 0, err="",
                       out="No webhook endpoints yet. Create one in Settings, Webhooks.\n")
        self.assertRun(self.w.run("webhook", "endpoints", "--json"), 0, err="", out='{"endpoints":[]}\n')


class ReplayTest(WebhookTest):
    def test_replay_sends_the_delivery_again_for_real(self):
        r = self.w.run("webhook", "replay", "whd_paid")
        self.assertRun(r, 0, err="", out=(
            "Queued whd_paid (orders/paid) for redelivery to whe_live.\nWatch it with: tamborel webhook tail\n"))
        got = self.rx.wait_for(1)[0]
        self.assertEqual(got["body"], b'{"order":{"id":"ord_1","total":1999}}')
        self.assertEqual(got["headers"]["webhook-id"], "whd_paid")
        self.assertEqual(got["headers"]["webhook-signature"],
                         expected_signature(SECRET, "whd_paid", got["headers"]["webhook-timestamp"], got["body"]))
        r = self.w.run("webhook", "replay", "whd_paid", "--json")
        self.assertRun(r, 0, err="", out=compact({"delivery": {"id": "whd_paid", "status": "succeeded"},
                                                  "replayed": "whd_paid"}))
        writes = [e for e in self.emu.requests() if e["method"] == "POST"]
        self.assertEqual([e["path"] for e in writes], [DELIVERIES + "/whd_paid/redeliver"] * 2)
        self.assertEqual(writes[0]["body"], "{}")
        self.assertRegex(writes[0]["headers"]["Idempotency-Key"], "^[0-9a-f]{32}$")

    def test_usage_errors_and_api_sentinels(self):
        usage = "tamborel: a delivery id is required; list them with `tamborel webhook deliveries`: usage\n"
        cases = [
            (("webhook", "replay"), {}, 2, usage),
            (("webhook", "replay", ""), {}, 2, usage),
            (("webhook", "replay", "whd_nope"), {}, 5,
             'tamborel: could not replay whd_nope: POST /api/v1/webhook-deliveries/whd_nope/redeliver: '
             'no webhook delivery "whd_nope" (not found)\n'),
            (("webhook", "replay", "whd_paid"), {"TAMBOREL_TOKEN": "wrong"}, 3,
             "tamborel: could not replay whd_paid: POST /api/v1/webhook-deliveries/whd_paid/redeliver: "
             "the api key is not valid (the api key was rejected)\n"),
            (("webhook", "replay", "a", "b"), {}, 1, "tamborel: accepts at most 1 arg(s), received 2\n"),
            (("webhook", "replay", ".."), {}, 2,
             'tamborel: could not replay ..: delivery id ".." cannot be used in a request path: usage\n'),
        ]
        for args, env, code, err in cases:
            with self.subTest(args=args):
                self.assertRun(self.w.run(*args, env=env), code, out="", err=err)
        # Without a key the credential failure comes first, before the missing id.
        r = self.w.run("webhook", "replay", env={"TAMBOREL_TOKEN": None})
        self.assertNotEqual(r.code, 2, r)
        self.assertNotIn("delivery id is required", r.err)


class TestCommandTest(WebhookTest):
    def test_an_accepting_receiver(self):
        self.assertRun(self.w.run("webhook", "test", "whe_live"), 0, err="", out="Delivered: HTTP 200\n")
        got = self.rx.wait_for(1)[0]
        self.assertEqual(got["headers"]["webhook-event-type"], "webhook.test")
        self.assertEqual(got["headers"]["webhook-signature"],
                         expected_signature(SECRET, got["headers"]["webhook-id"],
                                            got["headers"]["webhook-timestamp"], got["body"]))
        self.assertRun(self.w.run("webhook", "test", "whe_live", "--json"), 0, err="",
                       out='{"delivered":true,"error":null,"status_code":200}\n')

    def test_a_refusing_receiver_fails_after_its_report_also_under_json(self):
        self.rx.status = 500
        self.assertRun(self.w.run("webhook", "test", "whe_live"), 1,
                       out="Your endpoint did not accept the test: HTTP 500\n",
                       err="tamborel: endpoint whe_live did not accept the test delivery (HTTP 500)\n")
        self.assertRun(self.w.run("webhook", "test", "whe_live", "--json"), 1,
                       out='{"delivered":false,"error":null,"status_code":500}\n',
                       err="tamborel: endpoint whe_live did not accept the test delivery (HTTP 500)\n")

    def test_a_receiver_that_is_not_there(self):
        r = self.w.run("webhook", "test", "whe_off")
        self.assertEqual(r.code, 1, r)
        self.assertRegex(r.out, r"^Your endpoint did not accept the test: no response \(.+\)\n$")
        self.assertRegex(r.err, r"^tamborel: endpoint whe_off did not accept the test delivery \(no response \(.+\)\)\n$")

    def test_usage_errors_and_api_sentinels(self):
        usage = "tamborel: an endpoint id is required; list them with `tamborel webhook endpoints`: usage\n"
        cases = [
            (("webhook", "test"), {}, 2, usage),
            (("webhook", "test", ""), {}, 2, usage),
            (("webhook", "test", "whe_nope"), {}, 5,
             'tamborel: could not send a test to whe_nope: POST /api/v1/webhook-endpoints/whe_nope/test: '
             'no webhook endpoint "whe_nope" (not found)\n'),
            (("webhook", "test", "whe_live"), {"TAMBOREL_TOKEN": "wrong"}, 3,
             "tamborel: could not send a test to whe_live: POST /api/v1/webhook-endpoints/whe_live/test: "
             "the api key is not valid (the api key was rejected)\n"),
            (("webhook", "test", "a", "b"), {}, 1, "tamborel: accepts at most 1 arg(s), received 2\n"),
        ]
        for args, env, code, err in cases:
            with self.subTest(args=args):
                self.assertRun(self.w.run(*args, env=env), code, out="", err=err)


class Stream:
    """A started `tail` or `listen` whose output lines are read as they come."""

    def __init__(self, test, *args):
        import queue
        import threading
        self.proc = test.w.start(*args)
        self.q = queue.Queue()
        self.lines = []
        self.t = threading.Thread(target=self._read, daemon=True)
        self.t.start()
        test.addCleanup(self.kill)

    def _read(self):
        for raw in self.proc.stdout:
            self.q.put(raw.decode("utf-8", "replace").rstrip("\n"))

    def next(self, timeout=10):
        line = self.q.get(timeout=timeout)
        self.lines.append(line)
        return line

    def quiet(self, seconds):
        """The lines printed within `seconds`."""
        import queue
        got = []
        deadline = time.monotonic() + seconds
        while True:
            try:
                got.append(self.q.get(timeout=max(deadline - time.monotonic(), 0)))
            except queue.Empty:
                return got

    def stop(self):
        r, took = interrupt(self.proc)
        return r, took

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


class TailTest(WebhookTest):
    def test_prints_each_delivery_once_oldest_first_and_stops_at_once_on_interrupt(self):
        s = Stream(self, "webhook", "tail", "--interval", "100ms")
        self.assertEqual([s.next() for _ in range(3)], [
            "whd_broken                   orders/created   failed     HTTP 500",
            "whd_sample                   webhook.test     failed     no response (connection refused)",
            "whd_paid                     orders/paid      succeeded  HTTP 200",
        ])
        created = self.event(send=False)
        self.assertEqual(s.next(), f"{created[0]['id']:<28} orders/paid      pending    no response yet")
        # The same delivery succeeding later is not printed again.
        self.assertEqual(self.w.run("webhook", "replay", created[0]["id"]).code, 0)
        self.assertEqual(s.quiet(0.5), [])
        time.sleep(0.05)
        r, took = s.stop()
        self.assertEqual(r.code, 0, r)
        self.assertEqual(r.err, "")
        self.assertLess(took, AT_ONCE)
        polls = [e for e in self.emu.requests() if e["path"] == DELIVERIES]
        self.assertGreater(len(polls), 3)
        self.assertTrue(all(e["query"] == "limit=20" for e in polls))

    def test_a_failed_poll_is_reported_and_the_loop_goes_on(self):
        self.emu.faults("GET", DELIVERIES, [{"status": 400, "body": {"error": {"code": "x", "message": "hiccup"}}}])
        s = Stream(self, "webhook", "tail", "--interval", "50ms", "--status", "failed")
        self.assertEqual(s.next(), "poll failed, retrying: GET /api/v1/webhook-deliveries?limit=20&status=failed: "
                                   "hiccup [x]")
        self.assertEqual(s.next(), "whd_broken                   orders/created   failed     HTTP 500")
        self.assertEqual(s.stop()[0].code, 0)

    def test_json_is_refused_before_any_request(self):
        self.assertRun(self.w.run("webhook", "tail", "--json"), 2, out="", err=(
            "tamborel: `webhook tail` is a live stream, so --json is refused; use "
            "`tamborel webhook deliveries --json`: usage\n"))
        self.assertEqual(self.emu.requests(), [])


class ListenTest(WebhookTest):
    def listen(self, *args):
        return self.started("webhook", "listen", "--forward-to", self.target.url, "--interval", "100ms", *args)

    def setUp(self):
        super().setUp()
        # A second receiver that `listen` forwards to; the endpoint's own URL gets the platform's sends.
        self.target = Receiver()
        self.addCleanup(self.target.close)

    def test_forwards_new_deliveries_once_signed_skipping_the_backlog(self):
        s = self.listen("--secret", SECRET)
        self.assertEqual(s.next(), f"Forwarding to {self.target.url}. Ctrl-C to stop.")
        made = self.event(send=False) + self.event("orders/created", send=False)
        line = s.next()
        self.assertRegex(line, r"^\d\d:\d\d:\d\d  orders/paid            → 200$")
        self.assertRegex(s.next(), r"^\d\d:\d\d:\d\d  orders/created         → 200$")
        self.assertEqual(s.quiet(0.4), [])  # still in the window, never forwarded twice
        got = self.target.wait_for(2)
        self.assertEqual(len(got), 2)
        for req, d in zip(got, made):
            h = req["headers"]
            self.assertEqual(h["webhook-id"], d["id"])
            self.assertEqual(h["webhook-event-type"], d["event_type"])
            self.assertEqual(h["content-type"], "application/json")
            self.assertLess(abs(int(h["webhook-timestamp"]) - time.time()), 10)
            self.assertEqual(h["webhook-signature"],
                             expected_signature(SECRET, d["id"], h["webhook-timestamp"], req["body"]))
            self.assertNotIn("authorization", h)
        self.assertEqual(got[0]["body"], b'{"type":"orders/paid","sequence":1}')
        self.assertEqual(self.target.connections, 1)  # one connection, kept between forwards
        r, took = s.stop()
        self.assertRun(r, 0, err="")
        self.assertLess(took, AT_ONCE)
        payload_reads = [e["path"] for e in self.emu.requests() if e["path"].endswith("/payload")]
        self.assertEqual(payload_reads, [f"{DELIVERIES}/{d['id']}/payload" for d in made])

    def test_without_skipping_the_backlog_and_with_a_refusing_receiver(self):
        self.target.status = 500
        s = self.listen("--skip-backlog=false")
        self.assertEqual(s.next(), "No --secret given, so forwards carry no signature. "
                                   "A receiver that verifies will reject them.")
        s.next()
        self.assertEqual([l[10:] for l in (s.next(), s.next(), s.next())], [
            "orders/created         → 500", "webhook.test           → 500", "orders/paid            → 500"])
        self.assertEqual(s.quiet(0.4), [])
        self.assertTrue(all("webhook-signature" not in r["headers"] for r in self.target.requests))
        self.assertEqual(s.stop()[0].code, 0)

    def test_a_missing_scope_and_a_dead_receiver_show_on_their_line(self):
        self.w.env["TAMBOREL_TOKEN"] = NARROW_KEY
        self.target.close()
        s = self.listen("--skip-backlog=false", "--endpoint", "whe_live")
        s.next()
        s.next()
        self.assertRegex(s.next()[10:], "^webhook.test           → Post " + re.escape('"' + self.target.url + '"')
                         + ": Failed to connect to 127.0.0.1 port \\d+ after \\d+ ms: Couldn't connect to server$")
        self.assertEqual(s.next()[10:], 'orders/paid            could not read payload: GET '
                         '/api/v1/webhook-deliveries/whd_paid/payload: reading the payload of a orders/paid delivery '
                         'needs the "read_orders" scope as well as "read_webhooks" (the api key was rejected)')
        self.assertEqual(s.stop()[0].code, 0)
        self.assertTrue(all(e["query"] == "endpoint_id=whe_live&limit=50"
                            for e in self.emu.requests() if e["path"] == DELIVERIES))

    def test_a_failed_first_poll_is_reported_and_the_backlog_skipped_at_the_first_that_succeeds(self):
        self.emu.faults("GET", DELIVERIES, [{"status": 503}] * 3)
        s = self.listen("--secret", SECRET)
        s.next()
        self.assertEqual(s.next(), "poll failed, retrying: GET /api/v1/webhook-deliveries?limit=50: http 503")
        self.after_next_poll(self.polls())  # a poll that succeeded: the backlog is now seen
        made = self.event(send=False)
        self.assertRegex(s.next(), r"^\d\d:\d\d:\d\d  orders/paid            → 200$")
        self.assertEqual([r["headers"]["webhook-id"] for r in self.target.wait_for(1)], [made[0]["id"]])
        self.assertEqual(s.quiet(0.3), [])
        self.assertEqual(s.stop()[0].code, 0)

    def test_usage_errors_come_before_any_request(self):
        cases = [
            (("--json", "--forward-to", "http://127.0.0.1:1/"),
             "tamborel: `webhook listen` is a live stream, so --json is refused: usage\n"),
            (("--forward-to", "   "), "tamborel: --forward-to is required; give it the url your receiver serves: usage\n"),
            ((), "tamborel: --forward-to is required; give it the url your receiver serves: usage\n"),
            (("--forward-to", "http://127.0.0.1:1/", "--secret", "whsec_c2VjcmV0Cg"),
             "tamborel: --secret is not a valid signing secret; it looks like whsec_BASE64: usage\n"),
        ]
        for args, err in cases:
            with self.subTest(args=args):
                self.assertRun(self.w.run("webhook", "listen", *args), 2, out="", err=err)
        self.assertEqual([e for e in self.emu.requests() if e["path"] != DELIVERIES], [])


class EmulatorWebhooksTest(WebhookTest):
    def test_seed_and_control_errors_name_the_member(self):
        cases = [
            ({"webhook_endpoints": [{"id": "e", "url": "http://127.0.0.1:1/", "secret": "whsec_%%"}]},
             "webhook_endpoints[0].secret: expected whsec_ followed by Base64"),
            ({"webhook_endpoints": [{"id": "e", "colour": "red"}]}, 'webhook_endpoints[0]: unknown key "colour"'),
            ({"webhook_deliveries": [{"id": "d", "event_type": "orders/paid", "attempts": -1}]},
             "webhook_deliveries[0].attempts: expected a whole number"),
            ({"webhook_deliveries": [{"id": "d"}]}, "webhook_deliveries[0].event_type: a delivery needs an event type"),
        ]
        for doc, message in cases:
            with self.subTest(message=message):
                r = self.emu.request("POST", "/_emulator/state", doc)
                self.assertEqual((r.status, r.json()["error"]["message"]), (400, message))
        r = self.emu.request("POST", "/_emulator/webhook-events", {"topic": "orders/paid", "count": 0})
        self.assertEqual(r.status, 400, r)
        # Only subscribed, active endpoints that were not switched off get an event.
        self.assertEqual([d["endpoint_id"] for d in self.event(send=False)], ["whe_live"])
        self.assertEqual(self.event("products/update"), [])

    def test_api_answers_the_tool_does_not_reach_on_its_own(self):
        r = self.emu.api("GET", DELIVERIES + "?status=lost", key=KEY)
        self.assertEqual(r.status, 400, r)
        r = self.emu.api("POST", DELIVERIES + "/whd_sample/redeliver", {}, key=KEY)
        self.assertEqual((r.status, r.json()["error"]["code"]), (422, "not_replayable"))
        r = self.w.run("webhook", "replay", "whd_sample")
        self.assertEqual(r.code, 1, r)
        # An endpoint elsewhere than this machine is never sent to.
        state = self.emu.state()
        state["webhook_endpoints"][0]["url"] = "http://example.com/hook"
        self.emu.load_state(state)
        self.assertRun(self.w.run("webhook", "test", "whe_live"), 1, out=(
            "Your endpoint did not accept the test: no response (the emulator delivers only to http URLs on this "
            "machine (localhost, 127.0.0.1, [::1]))\n"), err=None)
        self.assertEqual(self.rx.requests, [])
