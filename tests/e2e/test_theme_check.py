"""theme check against the emulator: the report with and without the store's binding
contract, the exit rule (errors always fail, warnings only under --strict), the JSON
document, the reasons paths went unchecked, and a directory that is not a theme."""
import json
import os
import resource
import time

from harness import interrupt
from seeded import EmulatorTest

CONTRACT = {
    "objects": {
        "product": {"properties": {
            "title": {"type": "string"},
            "available": {"type": "boolean"},
            "price": {"type": "integer", "money": True},
            "variants": {"type": "list", "object": "variant", "list": True},
        }},
        "variant": {"properties": {"title": {"type": "string"}, "price": {"type": "integer", "money": True}}},
        "shop": {"properties": {"name": {"type": "string"}}},
        "cart": {"properties": {
            "item_count": {"type": "integer"},
            "total_price": {"type": "integer", "money": True},
            "items": {"type": "list", "object": "line", "list": True},
        }},
        "line": {"properties": {"title": {"type": "string"}}},
    },
    "kinds": {"product": ["shop", "product"], "cart": ["cart", "shop"]},
    "loop_vars": {"cart.items": "line", "product.variants": "variant"},
    "filters": ["money"],
}
SEED = {"store": {"domain": "check-tests.tamborel.shop"}, "keys": [
    {"token": "check-key", "name": "check tests"},
    {"token": "revoked-key", "name": "revoked", "revoked": True},
], "commerce_schema": CONTRACT}

# Findings on the same line from both rule sets (product:6), an object the kind does
# not carry (product:4), amounts that the contract marks as money and that only look
# like one to the name heuristic, and two templates whose line numbers interleave.
TEMPLATES = {
    "cart": (
        '<ul data-tb-each="cart.items | money">\n'
        '  <li data-tb="line.title"></li>\n'
        '  <span data-tb="cart.total_price"></span>\n'
        '  <span data-tb=""></span>\n'
        '</ul>\n'),
    "product": (
        '<h1 data-tb="product.title"></h1>\n'
        '<span data-tb="product.price"></span>\n'
        '<p data-tb="product.titel"></p>\n'
        '<p data-tb="cart.item_count"></p>\n'
        "<div data-tb-attr:hidden=\"product.available\" data-tb='shop.name'></div>\n"
        '<b data-tb="product.sale_price | Money"></b>\n'),
}
CLEAN = {"product": '<h1 data-tb="product.title"></h1>\n<s data-tb="product.price | money"></s>\n'}

OFFLINE_NOTE = "\nPaths were NOT checked: checking paths against the published contract is disabled.\n"
FIX = "           → "


def line(sev, where, message):
    return f"  {sev:<8} {where}  {message}\n"


MONEY_FIX = FIX + 'write data-tb="%s | money"\n'
EACH = line("error", "cart:1", "data-tb-each takes a list, so a filter has nothing to apply to") + \
    FIX + "move the filter to the binding inside the block\n"
EMPTY = line("error", "cart:4", "a binding with no path renders as nothing, always") + \
    FIX + "give it a path, or remove the attribute\n"
HIDDEN_AND_QUOTES = (
    line("error", "product:5",
         'binding to "hidden" makes false behave exactly like true, because any value counts') +
    FIX + "bind to a class or an aria-* attribute and style the false case in CSS\n" +
    line("warning", "product:5", 'the binding "shop.name" uses single quotes; the contract documents double') +
    FIX + "use double quotes\n")
FILTER = line("error", "product:6", '"Money" is not a filter; the only filter is money') + \
    FIX + 'use "| money" or drop the filter\n'

WITH_CONTRACT = (
    EACH +
    line("error", "cart:3", '"cart.total_price" is an amount in minor units, so this renders 1999 where 19.99 is meant') +
    MONEY_FIX % "cart.total_price" +
    EMPTY +
    line("error", "product:2", '"product.price" is an amount in minor units, so this renders 1999 where 19.99 is meant') +
    MONEY_FIX % "product.price" +
    line("error", "product:3", '"product.titel" is not in the contract, so it renders empty with no error') +
    FIX + "did you mean product.title?\n" +
    line("error", "product:4", '"cart" is not bound on a product template, so this renders empty') +
    FIX + "bind product, shop, or move this to a template that carries it\n" +
    HIDDEN_AND_QUOTES +
    FILTER +
    line("error", "product:6", '"product.sale_price" is not in the contract, so it renders empty with no error') +
    FIX + "product has: available, price, title, variants\n" +
    "\n9 error(s), 1 warning(s) across 2 template(s).\n")

HEURISTIC = ('"%s" looks like an amount and every amount is in minor units, '
             'so this renders 1999 where 19.99 is meant')
WITHOUT_CONTRACT = (
    EACH +
    line("warning", "cart:3", HEURISTIC % "cart.total_price") + MONEY_FIX % "cart.total_price" +
    EMPTY +
    line("warning", "product:2", HEURISTIC % "product.price") + MONEY_FIX % "product.price" +
    HIDDEN_AND_QUOTES +
    FILTER +
    "\n4 error(s), 3 warning(s) across 2 template(s).\n")


def without_paths(reason):
    return WITHOUT_CONTRACT + f"\nPaths were NOT checked: {reason}.\n"


class CheckTest(EmulatorTest):
    SEED = SEED

    def setUp(self):
        super().setUp()
        self.w.point_at(self.emu, key="check-key")
        self.theme("theme", TEMPLATES)

    def theme(self, rel, templates):
        self.w.write(f"{rel}/online-store.json", '{"schema_version": 1, "config": {}}\n')
        os.makedirs(self.w.path(rel, "templates"), exist_ok=True)
        for name, markup in templates.items():
            self.w.write(f"{rel}/templates/{name}.liquid", markup)

    def sent(self):
        return [(e["method"], e["path"]) for e in self.emu.requests()]

    def test_with_the_contract_paths_are_checked_and_money_comes_from_the_contract(self):
        r = self.w.run("theme", "check", "--dir", "theme")
        self.assertRun(r, 1, err="", out=WITH_CONTRACT)
        self.assertEqual(self.sent(), [("GET", "/api/v1/commerce-schema")])

    def test_offline_runs_the_text_rules_and_the_amount_heuristic_without_a_request(self):
        r = self.w.run("theme", "check", "--offline", cwd=self.w.path("theme"))
        self.assertRun(r, 1, err="", out=without_paths("checking paths against the published contract is disabled"))
        self.assertEqual(self.sent(), [])

    def test_a_contract_that_cannot_be_had_only_turns_the_path_rules_off(self):
        cases = [
            # (what goes wrong, key, scripted answers, reason, requests made)
            ("not published", "check-key",
             [{"status": 404, "body": {"error": {"code": "not_found", "message": "no contract published"}}}],
             "could not fetch the contract: GET /api/v1/commerce-schema: no contract published (not found)", 1),
            ("down, through every retry", "check-key",
             [{"status": 503, "retry_after": "0", "body": {"error": {"code": "unavailable", "message": "down"}}}] * 3,
             "could not fetch the contract: GET /api/v1/commerce-schema: down [unavailable]", 3),
            ("not the data envelope", "check-key", [{"status": 200, "body": "<html>"}],
             "could not fetch the contract: GET /api/v1/commerce-schema: could not read the response", 1),
            ("revoked key", "revoked-key", [], "could not fetch the contract: GET /api/v1/commerce-schema: "
             "the api key has been revoked (the api key was rejected)", 1),
        ]
        for what, key, answers, reason, requests in cases:
            with self.subTest(what):
                self.emu.reset()
                if answers:
                    self.emu.faults("GET", "/api/v1/commerce-schema", answers)
                # The exit code is the findings' (1), never that of the fetch's error.
                r = self.w.run("theme", "check", "--dir", "theme", env={"TAMBOREL_TOKEN": key})
                self.assertRun(r, 1, err="", out=without_paths(reason))
                self.assertEqual(self.sent(), [("GET", "/api/v1/commerce-schema")] * requests)

    def test_no_store_or_no_key_means_no_request_and_says_so(self):
        for unset in ("TAMBOREL_STORE", "TAMBOREL_TOKEN"):
            with self.subTest(unset=unset):
                r = self.w.run("theme", "check", "--dir", "theme", env={unset: None})
                self.assertRun(r, 1, err="", out=without_paths("no store or key configured"))
                self.assertEqual(self.sent(), [])
        # Broken settings are not a failure of the check either.
        self.w.write(".tamborel.json", "{not json")
        r = self.w.run("theme", "check", "--dir", "theme", env={"TAMBOREL_STORE": None})
        self.assertRun(r, 1, err="", out=without_paths("no store or key configured"))

    def test_a_fetch_that_hangs_gives_up_after_twenty_seconds(self):
        self.emu.faults("GET", "/api/v1/commerce-schema", [{"delay_ms": 60000}])
        r = self.w.run("theme", "check", "--dir", "theme", timeout=50)
        self.assertRun(r, 1, err="")
        self.assertTrue(r.out.startswith(WITHOUT_CONTRACT + "\nPaths were NOT checked: could not fetch the contract: "),
                        r.out)
        self.assertIn("deadline exceeded", r.out)

    def test_ctrl_c_during_the_fetch_ends_the_command_without_a_report(self):
        self.emu.faults("GET", "/api/v1/commerce-schema", [{"delay_ms": 10000}])
        proc = self.w.start("theme", "check", "--dir", "theme")
        for _ in range(500):
            if self.emu.requests():
                break
            time.sleep(0.01)
        self.assertEqual(self.sent(), [("GET", "/api/v1/commerce-schema")])
        r, _ = interrupt(proc)
        self.assertRun(r, 1, out="", err="tamborel: GET /api/v1/commerce-schema: context canceled\n")

    def test_json_report(self):
        for args, paths_checked, errors, warnings in [
            ((), True, 9, 1),
            (("--offline",), False, 4, 3),
        ]:
            with self.subTest(args=args):
                r = self.w.run("theme", "check", "--dir", "theme", "--json", *args)
                self.assertRun(r, 1, err="")
                doc = json.loads(r.out)
                self.assertEqual(r.out, json.dumps(doc, separators=(",", ":"), ensure_ascii=False) + "\n")
                self.assertEqual(list(doc), ["errors", "findings", "paths_checked", "templates", "warnings"])
                self.assertEqual((doc["errors"], doc["warnings"], doc["paths_checked"], doc["templates"]),
                                 (errors, warnings, paths_checked, 2))
                self.assertEqual(len(doc["findings"]), errors + warnings)
        # The findings in the report's order, with the linter's keys; no fix key when a rule has none.
        r = self.w.run("theme", "check", "--dir", "theme", "--json")
        findings = json.loads(r.out)["findings"]
        self.assertEqual([(f["template"], f["line"], f["rule"]) for f in findings], [
            ("cart", 1, "filter-on-each"), ("cart", 3, "money-without-filter"), ("cart", 4, "empty-binding"),
            ("product", 2, "money-without-filter"), ("product", 3, "unknown-path"), ("product", 4, "unbound-object"),
            ("product", 5, "boolean-attribute"), ("product", 5, "single-quoted-binding"),
            ("product", 6, "unknown-filter"), ("product", 6, "unknown-path"),
        ])
        self.assertEqual(findings[1], {
            "template": "cart", "line": 3, "severity": "error", "rule": "money-without-filter",
            "message": '"cart.total_price" is an amount in minor units, so this renders 1999 where 19.99 is meant',
            "fix": 'write data-tb="cart.total_price | money"'})

    def test_nothing_to_report(self):
        self.theme("clean", CLEAN)
        self.theme("bare", {})
        cases = [
            (("--dir", "clean"), "Checked 1 template(s). Nothing to report.\n",
             {"findings": [], "paths_checked": True, "templates": 1}),
            (("--dir", "clean", "--offline"), "Checked 1 template(s). Nothing to report.\n" + OFFLINE_NOTE,
             {"findings": [], "paths_checked": False, "templates": 1}),
            (("--dir", "bare", "--strict"), "Checked 0 template(s). Nothing to report.\n",
             {"findings": [], "paths_checked": True, "templates": 0}),
        ]
        for args, out, doc in cases:
            with self.subTest(args=args):
                self.assertRun(self.w.run("theme", "check", *args), 0, err="", out=out)
                r = self.w.run("theme", "check", "--json", *args)
                self.assertRun(r, 0, err="", out=json.dumps(doc, separators=(",", ":")) + "\n")

    def test_warnings_fail_only_under_strict_and_one_error_fails_either_way(self):
        self.theme("warned", {"product": "<s data-tb='product.title'></s>\n"})
        self.theme("failed", {"product": '<s data-tb=" | money"></s>\n'})
        warned = (line("warning", "product:1",
                       'the binding "product.title" uses single quotes; the contract documents double') +
                  FIX + "use double quotes\n\n0 error(s), 1 warning(s) across 1 template(s).\n")
        for args, code in [
            (("--dir", "warned"), 0),
            (("--dir", "warned", "--strict"), 1),
            (("--dir", "warned", "--strict", "--json"), 1),
            (("--dir", "failed"), 1),
            (("--dir", "failed", "--strict=false"), 1),
        ]:
            with self.subTest(args=args):
                r = self.w.run("theme", "check", *args)
                self.assertRun(r, code, err="")
                if "--json" not in args and args[1] == "warned":
                    self.assertEqual(r.out, warned)

    def test_a_report_far_longer_than_one_write_comes_out_whole_and_in_order(self):
        self.theme("many", {"a": '<s data-tb=""></s>\n' * 1500, "b": "\n<s data-tb='x'></s>\n"})
        r = self.w.run("theme", "check", "--dir", "many", "--offline")
        empty = "a binding with no path renders as nothing, always\n" + FIX + "give it a path, or remove the attribute\n"
        self.assertRun(r, 1, err="", out=(
            "".join(f"  error    a:{n}  " + empty for n in range(1, 1501)) +
            line("warning", "b:2", 'the binding "x" uses single quotes; the contract documents double') +
            FIX + "use double quotes\n\n1500 error(s), 1 warning(s) across 2 template(s).\n" + OFFLINE_NOTE))

    def test_a_directory_that_is_not_a_theme_fails_before_any_report(self):
        os.makedirs(self.w.path("half"))
        self.w.write("half/online-store.json", '{"schema_version": 1, "config": {}}\n')
        for args in [("--dir", "missing"), ("--dir", "half"), ("--dir", "missing", "--json", "--offline")]:
            with self.subTest(args=args):
                r = self.w.run("theme", "check", *args)
                self.assertEqual((r.code, r.out), (1, ""), r)
                self.assertTrue(r.err.startswith("tamborel: "), r)
                self.assertIn(args[1], r.err)
                self.assertIn("tamborel theme pull", r.err)

    def test_a_template_that_cannot_be_read_fails_before_any_report(self):
        # Findings enough for many writes come first; the last template cannot be opened.
        self.theme("broken", {"a": '<s data-tb=""></s>\n' * 3000})
        for bad in ["gone", "pipe"]:
            path = self.w.path("broken", "templates", "z.liquid")
            if os.path.lexists(path):
                os.remove(path)
            if bad == "gone":
                os.symlink("nowhere.liquid", path)
            else:
                os.mkfifo(path)
            for args in [(), ("--json",)]:
                with self.subTest(bad=bad, args=args):
                    r = self.w.run("theme", "check", "--dir", "broken", "--offline", *args)
                    self.assertEqual((r.code, r.out), (1, ""), r.err)
                    self.assertTrue(r.err.startswith("tamborel: read template z: "), r.err)

    def test_more_templates_than_the_process_may_open_at_once(self):
        # The templates are opened before any is linted; a process that may hold only a
        # few files at once still checks every one of them, in order.
        self.theme("wide", {f"t{n:03}": '<s data-tb=""></s>\n' for n in range(120)})

        def few_files():
            resource.setrlimit(resource.RLIMIT_NOFILE, (40, 40))

        r = self.w.run("theme", "check", "--dir", "wide", "--offline", preexec_fn=few_files)
        self.assertEqual(r.code, 1, r.err)
        self.assertEqual(r.err, "")
        self.assertEqual([l.split()[1] for l in r.out.splitlines() if l.startswith("  error")],
                         [f"t{n:03}:1" for n in range(120)])
        self.assertIn("\n120 error(s), 0 warning(s) across 120 template(s).\n", r.out)

        # With room under the hard limit the process takes it, so that a template that
        # cannot be opened still stops the run before any of the report.
        hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
        if hard != resource.RLIM_INFINITY and hard < 200:
            self.skipTest(f"the hard limit on open files is {hard}")
        self.theme("wide", {"t000": '<s data-tb=""></s>\n' * 3000})
        os.symlink("nowhere.liquid", self.w.path("wide", "templates", "t999.liquid"))

        def few_files_soft():
            resource.setrlimit(resource.RLIMIT_NOFILE, (40, hard))

        r = self.w.run("theme", "check", "--dir", "wide", "--offline", preexec_fn=few_files_soft)
        self.assertEqual((r.code, r.out), (1, ""), r.err)
        self.assertTrue(r.err.startswith("tamborel: read template t999: "), r.err)

    def test_arguments_are_refused_before_anything_is_read_or_sent(self):
        r = self.w.run("theme", "check", "theme")
        self.assertRun(r, 1, out="", err='tamborel: unknown command "theme" for "tamborel theme check"\n')
        self.assertEqual(self.sent(), [])
