"""logs list and logs tail against the emulator's audit log: the lines and the JSON
document, the filter query, and the tail loop printing each new entry once."""
import json
import time

from seeded import EmulatorTest
from stream import AT_ONCE, Stream, wait_until

KEY = "logs-key"
EVENTS = "/api/v1/events"

SEED = {
    "store": {"domain": "logs-tests.tamborel.shop"},
    "keys": [{"token": KEY, "name": "logs tests"}],
    "events": [
        {"id": "evt_1", "actor_type": "staff", "action": "product.updated", "resource_type": "product",
         "resource_id": "p_1", "created_at": "2025-03-07T14:05:09+02:00"},
        {"id": "evt_2", "actor_type": "api_key", "action": "promotion.created", "resource_type": "promotion",
         "created_at": "2025-03-07T15:00:00Z"},
        {"id": "evt_3", "actor_type": "staff", "action": "promotion.created", "resource_id": "x_9",
         "created_at": "2025-03-07T16:30:45.5Z"},
    ],
}


class LogsTest(EmulatorTest):
    SEED = SEED

    def setUp(self):
        super().setUp()
        self.w.point_at(self.emu, key=KEY)

    def event_requests(self):
        return [r for r in self.emu.requests() if r["path"] == EVENTS]

    def test_list_prints_the_api_order_in_utc_whatever_the_zone(self):
        r = self.w.run("logs", "list", env={"TZ": "Asia/Tokyo"})
        self.assertRun(r, 0, err="")
        self.assertEqual(r.out,
                         "2025-03-07 16:30:45  promotion.created            staff      \n"
                         "2025-03-07 15:00:00  promotion.created            api_key    promotion\n"
                         "2025-03-07 12:05:09  product.updated              staff      product p_1\n")

    def test_list_json(self):
        r = self.w.run("logs", "list", "--json")
        self.assertRun(r, 0, err="")
        self.assertEqual(r.out, json.dumps({"events": [
            {"action": "promotion.created", "actor_type": "staff", "created_at": "2025-03-07T16:30:45Z",
             "id": "evt_3", "resource_id": "x_9", "resource_type": None},
            {"action": "promotion.created", "actor_type": "api_key", "created_at": "2025-03-07T15:00:00Z",
             "id": "evt_2", "resource_id": None, "resource_type": "promotion"},
            {"action": "product.updated", "actor_type": "staff", "created_at": "2025-03-07T12:05:09Z",
             "id": "evt_1", "resource_id": "p_1", "resource_type": "product"},
        ]}, separators=(",", ":")) + "\n")

    def test_filters_become_the_query(self):
        cases = [
            (["--action", "promotion.created", "--actor", "staff"], "action=promotion.created&actor_type=staff&limit=20"),
            (["--limit", "0"], ""),
            (["--resource", "p 1/&", "--limit", "5"], "limit=5&resource_id=p+1%2F%26"),
        ]
        for flags, query in cases:
            with self.subTest(flags=flags):
                self.emu.clear_requests()
                r = self.w.run("logs", "list", *flags)
                self.assertEqual(r.code, 0, r)
                self.assertEqual([q["query"] for q in self.event_requests()], [query])

    def test_nothing_matches(self):
        self.assertRun(self.w.run("logs", "list", "--action", "order.deleted"), 0, out="No events match.\n", err="")
        self.assertRun(self.w.run("logs", "list", "--action", "order.deleted", "-j"), 0, out='{"events":[]}\n')

    def test_list_returns_an_api_error(self):
        self.emu.faults("GET", EVENTS, [{"status": 404, "body": {"error": {"code": "not_found", "message": "gone"}}}])
        r = self.w.run("logs", "list")
        self.assertRun(r, 5, out="", err="tamborel: GET /api/v1/events?limit=20: gone (not found)\n")

    def test_tail_refuses_json_before_any_request(self):
        r = self.w.run("logs", "tail", "--json")
        self.assertRun(r, 2, out="", err="tamborel: `logs tail` is a live stream, so --json is refused; use "
                                          "`tamborel logs list --json`: usage\n")
        self.assertEqual(self.emu.requests(), [])

    def test_tail_prints_the_window_oldest_first_then_each_new_entry_once(self):
        s = Stream(self.w, "logs", "tail", "--interval", "100ms", env={"TZ": "America/New_York"})
        self.addCleanup(s.close)
        self.assertEqual(s.take(3), [
            "12:05:09  product.updated              staff      product p_1",
            "15:00:00  promotion.created            api_key    promotion",
            "16:30:45  promotion.created            staff      ",
        ])
        wait_until(lambda: len(self.event_requests()) >= 3)
        s.quiet(0.3)  # polls go on, and print nothing already seen
        self.emu.request("POST", "/_emulator/events", {"id": "evt_4", "actor_type": "staff",
                                                      "action": "theme.published", "resource_type": "theme",
                                                      "resource_id": "t_1", "created_at": "2025-03-08T01:02:03Z"})
        self.assertEqual(s.next_line(), "01:02:03  theme.published              staff      theme t_1")
        # A failed poll is one line, and the loop goes on.
        self.emu.faults("GET", EVENTS, [{"status": 404, "body": {"error": {"code": "not_found", "message": "down"}}}])
        self.assertEqual(s.next_line(), "poll failed, retrying: GET /api/v1/events?limit=20: down (not found)")
        self.emu.request("POST", "/_emulator/events", {"id": "evt_5", "actor_type": "api_key",
                                                      "action": "order.updated", "created_at": "2025-03-08T01:02:04Z"})
        self.assertEqual(s.next_line(), "01:02:04  order.updated                api_key    ")
        r, took = s.stop()
        self.assertEqual((r.code, r.out, r.err), (0, "", ""))
        self.assertLess(took, AT_ONCE)

    def test_tail_ends_at_once_on_sigint_while_a_poll_hangs(self):
        s = Stream(self.w, "logs", "tail", "--interval", "50ms")
        self.addCleanup(s.close)
        s.take(3)
        self.emu.faults("GET", EVENTS, [{"delay_ms": 5000}])
        wait_until(lambda: len(self.event_requests()) >= 2)
        time.sleep(0.1)
        r, took = s.stop()
        self.assertEqual((r.code, r.out, r.err), (0, "", ""))
        self.assertLess(took, AT_ONCE)
