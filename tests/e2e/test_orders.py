"""orders list and orders watch against the emulator: money with two decimals for
every currency, the table and the JSON document, and the watch loop flagging new
orders and status changes between polls."""
import json
import re
import time

from seeded import EmulatorTest
from stream import AT_ONCE, Stream, wait_until

KEY = "orders-key"
ORDERS = "/api/v1/orders"

SEED = {
    "store": {"domain": "orders-tests.tamborel.shop"},
    "keys": [{"token": KEY, "name": "orders tests"}],
    "orders": [
        {"id": "ord_a", "display_id": 1001, "status": "paid", "email": "ana@example.com", "currency_code": "EUR",
         "total_minor": 12345, "amount_due_minor": 0, "created_at": "2025-03-07T14:05:59+01:00",
         "line_items": [{"id": "li_1", "product_title": "Linen shirt", "quantity": 2, "unit_price_minor": 6000},
                        {"id": "li_2", "product_title": "Shipping", "quantity": 1, "unit_price_minor": 345}]},
        {"id": "ord_b", "display_id": 1002, "status": "pending", "email": "kenji@example.jp", "currency_code": "JPY",
         "total_minor": 1000000, "amount_due_minor": 1000000, "created_at": "2025-03-07T15:00:00Z"},
        {"id": "ord_c", "display_id": 1003, "status": "refunded", "email": "bo@example.com", "currency_code": "USD",
         "total_minor": -250, "amount_due_minor": 0, "created_at": "2025-03-08T09:30:00Z"},
    ],
}


class OrdersTest(EmulatorTest):
    SEED = SEED

    def setUp(self):
        super().setUp()
        self.w.point_at(self.emu, key=KEY)

    def order_requests(self):
        return [r for r in self.emu.requests() if r["path"] == ORDERS]

    def test_list_table(self):
        r = self.w.run("orders", "list", env={"TZ": "Pacific/Auckland"})
        self.assertRun(r, 0, err="")
        self.assertEqual(r.out,
                         "2025-03-08 09:30  #1003   refunded    -2.50 USD      bo@example.com\n"
                         "2025-03-07 15:00  #1002   pending     10000.00 JPY   kenji@example.jp\n"
                         "2025-03-07 13:05  #1001   paid        123.45 EUR     ana@example.com\n")

    def test_list_json_counts_line_items(self):
        r = self.w.run("orders", "list", "--json", "--status", "paid")
        self.assertRun(r, 0, err="")
        self.assertEqual(r.out, json.dumps({"orders": [
            {"amount_due_minor": 0, "created_at": "2025-03-07T13:05:59Z", "currency_code": "EUR", "display_id": 1001,
             "email": "ana@example.com", "id": "ord_a", "line_items": 2, "status": "paid", "total_minor": 12345},
        ]}, separators=(",", ":")) + "\n")
        self.assertEqual([q["query"] for q in self.order_requests()], ["limit=20&status=paid"])

    def test_filters_and_nothing_matching(self):
        r = self.w.run("orders", "list", "--customer", "cus_9", "--limit", "0")
        self.assertRun(r, 0, out="No orders match.\n", err="")
        self.assertEqual([q["query"] for q in self.order_requests()], ["customer_id=cus_9"])
        self.assertRun(self.w.run("orders", "list", "--status", "void", "-j"), 0, out='{"orders":[]}\n')

    def test_watch_refuses_json_before_any_request(self):
        r = self.w.run("orders", "watch", "--json")
        self.assertRun(r, 2, out="", err="tamborel: `orders watch` is a live stream, so --json is refused; use "
                                          "`tamborel orders list --json`: usage\n")
        self.assertEqual(self.emu.requests(), [])

    def test_watch_flags_new_orders_and_status_changes(self):
        s = Stream(self.w, "orders", "watch", "--interval", "100ms")
        self.addCleanup(s.close)
        self.assertEqual(s.take(3), [
            "13:05:59     #1001   paid        123.45 EUR     ana@example.com",
            "15:00:00     #1002   pending     10000.00 JPY   kenji@example.jp",
            "09:30:00     #1003   refunded    -2.50 USD      bo@example.com",
        ])
        self.emu.request("POST", "/_emulator/orders", {"id": "ord_d", "email": "new@example.com",
                                                      "total_minor": 5, "created_at": "2025-03-09T08:00:00Z"})
        self.assertEqual(s.next_line(), "08:00:00 new #1004   pending     0.05 EUR       new@example.com")
        self.emu.request("POST", "/_emulator/orders/ord_d", {"status": "paid"})
        line = s.next_line()
        self.assertRegex(line, r"^\d\d:\d\d:\d\d  →  #1004   pending → paid$")
        s.quiet(0.4)  # the change is reported once, and the order never again as new
        r, took = s.stop()
        self.assertEqual((r.code, r.out, r.err), (0, "", ""))
        self.assertLess(took, AT_ONCE)

    def test_a_failed_first_poll_keeps_the_blank_marker(self):
        self.emu.faults("GET", ORDERS, [{"status": 404, "body": {"error": {"code": "x", "message": "not yet"}}}])
        s = Stream(self.w, "orders", "watch", "--interval", "100ms", "--status", "pending")
        self.addCleanup(s.close)
        self.assertEqual(s.take(2), [
            "poll failed, retrying: GET /api/v1/orders?limit=20&status=pending: not yet (not found)",
            "15:00:00     #1002   pending     10000.00 JPY   kenji@example.jp",
        ])
        s.stop()

    def test_interval_zero_takes_the_defaults(self):
        # Both streams start together: the audit log is polled again after 5 s, the
        # orders after 10 s.
        self.emu.load_state({**SEED, "events": [{"id": "e", "actor_type": "staff", "action": "a.b"}]})
        t0 = time.monotonic()
        logs = Stream(self.w, "logs", "tail", "--interval", "0")
        orders = Stream(self.w, "orders", "watch", "--interval", "0s")
        self.addCleanup(logs.close)
        self.addCleanup(orders.close)

        def times(path):
            return [e for e in self.emu.requests() if e["path"] == path]

        wait_until(lambda: len(times("/api/v1/events")) == 2, timeout=8)
        self.assertGreater(time.monotonic() - t0, 4.5)
        self.assertEqual(len(times(ORDERS)), 1)
        wait_until(lambda: len(times(ORDERS)) == 2, timeout=8)
        self.assertGreater(time.monotonic() - t0, 9.5)
        self.assertLess(len(times("/api/v1/events")), 4)
        for s in (logs, orders):
            r, _ = s.stop()
            self.assertEqual(r.code, 0)
