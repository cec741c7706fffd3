"""The set-up and diagnostics commands against the emulator: doctor, status, link,
env pull, sandbox create (with the real keychain when there is one), agent setup,
open and docs."""
import json
import os
import re
import stat
import subprocess
import time
import unittest

from emulator import DEMO_SEED
from seeded import EmulatorTest
from test_login import KEYRING, NO_KEYRING_REASON, lookup

DOMAIN = "linen-and-loom.tamborel.shop"


def rows(out):
    """The (label, name) of each check line of doctor's report."""
    return [(m.group(1), m.group(2).strip()) for m in re.finditer(r"^  (\S+)\s+(\S+(?: \S+)?)\s{2,}", out, re.M)
            if not out[m.start():].startswith("       ")]


class Doctor(EmulatorTest):
    SEED = DEMO_SEED

    def doctor(self, *args, key="demo-key", store="s.example", **env):
        e = {"TAMBOREL_API": self.emu.url, "TAMBOREL_STORE": store, "TAMBOREL_TOKEN": key}
        e.update(env)
        return self.w.run("doctor", *args, env=e)

    def checks(self, r):
        return [(c["name"], c["state"]) for c in json.loads(r.out)["checks"]]

    def test_everything_checks_out(self):
        r = self.doctor()
        self.assertRun(r, 0, err="")
        self.assertIn("  ok   api key        accepted, and holds read_events\n", r.out)
        self.assertTrue(r.out.endswith("\nEverything checks out.\n"), r.out)
        probe = [q for q in self.emu.requests() if q["path"] == "/api/v1/events"]
        self.assertEqual(len(probe), 1)
        self.assertEqual(probe[0]["query"], "limit=1")
        self.assertEqual(probe[0]["headers"]["Authorization"], "Bearer demo-key")
        health = [q for q in self.emu.requests() if q["path"] == "/health"]
        self.assertEqual(len(health), 2)
        self.assertNotIn("Authorization", health[0]["headers"])

    def test_each_failure_with_its_fix(self):
        # No store and no key anywhere: the default API base is still probed (and fails
        # here, offline), the key checks skip themselves.
        r = self.w.run("doctor", "--json", env={"TAMBOREL_API": self.emu.url})
        self.assertRun(r, 1, err="")
        self.assertEqual(self.checks(r), [("config file", "pass"), ("store", "fail"), ("credential", "skip"),
                                          ("connectivity", "pass"), ("api key", "skip"), ("clock", "pass")])
        self.assertFalse(json.loads(r.out)["ok"])

        # A publishable key: a failing key kind row between credential and connectivity.
        r = self.doctor(key="pk_live_123")
        self.assertRun(r, 1, err="")
        self.assertIn("  FAIL key kind       this is a publishable key\n"
                      "                      → publishable keys cannot reach the admin API; create a secret key in the dashboard\n"
                      "  ok   connectivity", r.out)

        # A revoked key is refused; a key without read_events still passes.
        r = self.doctor(key="demo-revoked-key")
        self.assertRun(r, 1)
        self.assertIn("  FAIL api key        the api rejected the key (401)\n"
                      "                      → the key may be revoked or belong to another store; run `tamborel login --store s.example` again\n",
                      r.out)
        r = self.doctor("--json", key="demo-read-key")
        self.assertRun(r, 0)
        self.assertEqual(json.loads(r.out)["checks"][4]["detail"],
                         "accepted (403 on the probe, which only means it lacks read_events)")

        # A probe answered 503 (after its retries) never completed.
        self.emu.faults("GET", "/api/v1/events", [{"status": 503}] * 3)
        r = self.doctor()
        self.assertRun(r, 1)
        self.assertRegex(r.out, r"  FAIL api key        GET /api/v1/events\?limit=1: the api returned 503\n"
                                r"                      → the request never completed\n")

        # An unexpected 404 only warns: no "Everything checks out.", ok true, exit 0.
        self.emu.faults("GET", "/api/v1/events", [{"status": 404, "body": "gone\nsecond line"}])
        r = self.doctor("--json")
        self.assertRun(r, 0)
        self.assertEqual(json.loads(r.out)["checks"][4], {"name": "api key", "state": "warn", "detail": "unexpected 404: gone"})
        self.assertTrue(json.loads(r.out)["ok"])
        self.emu.faults("GET", "/api/v1/events", [{"status": 404, "body": "gone"}])
        self.assertNotIn("Everything checks out", self.doctor().out)

    def test_no_key_and_broken_project_file(self):
        self.w.write(".tamborel.json", "{not json")
        r = self.w.run("doctor", "--store", "s.example", "--api", self.emu.url)
        self.assertRun(r, 1, err="")
        self.assertIn("  FAIL config file    .tamborel.json is not valid JSON\n"
                      "                      → fix the json in .tamborel.json, or delete it\n", r.out)
        self.assertIn("  ok   store          s.example\n", r.out)
        # No keychain in this world (no session bus): the lookup fails like a missing key.
        env = {"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent"}
        r = self.w.run("doctor", "--store", "s.example", "--api", self.emu.url, env=env)
        self.assertIn("  FAIL credential     no key found for s.example\n"
                      "                      → run `tamborel login --store s.example`, or set TAMBOREL_TOKEN\n", r.out)

    def test_unreachable_and_unhealthy_api(self):
        r = self.doctor(TAMBOREL_API="http://127.0.0.1:9")
        self.assertRun(r, 1)
        self.assertIn("  FAIL connectivity   could not reach http://127.0.0.1:9\n"
                      "                      → check the network, a proxy, or --api if you are pointing somewhere custom\n"
                      "  --   api key        needs a store, a key and a reachable api\n", r.out)
        self.assertNotIn("clock", r.out)
        self.emu.platform(health_code=503)
        r = self.doctor("--json")
        self.assertEqual(self.checks(r)[-2:], [("connectivity", "fail"), ("api key", "skip")])
        self.assertEqual(json.loads(r.out)["checks"][-2]["detail"], f"{self.emu.url} returned 503")
        # A 404 from /health still counts as an answer.
        self.emu.platform(health_code=404)
        self.assertRun(self.doctor(), 0)

    def test_clock_skew_in_every_date_form(self):
        for form in ("imf", "rfc850", "asctime"):
            self.emu.platform(clock_offset_seconds=-600, date_form=form)
            r = self.doctor()
            self.assertRun(r, 1)
            self.assertRegex(r.out, r"  FAIL clock          this machine is 10m[01]s from the server\n"
                                    r"                      → webhook signature verification fails outside a few minutes; sync your clock\n")
        self.emu.platform(clock_offset_seconds=3600 + 5, date_form="imf")
        self.assertRegex(self.doctor().out, r"this machine is -1h0m[45]s from the server")
        self.emu.platform(clock_offset_seconds=60)
        self.assertRegex(self.doctor().out, r"  ok   clock          within -(59|60|1m0)s? of the server\n")
        # No Date header: no clock row and no failure.
        self.emu.platform(clock_offset_seconds=0, date_form="none")
        r = self.doctor("--json")
        self.assertRun(r, 0)
        self.assertNotIn("clock", [c for c, _ in self.checks(r)])


class Status(EmulatorTest):
    SEED = DEMO_SEED

    def status(self, *args, api=None):
        return self.w.run("status", "--api", api or self.emu.url, *args,
                          env={"TAMBOREL_DOWNLOADS_URL": self.emu.url + "/downloads"})

    def test_healthy_and_current(self):
        self.emu.platform(revision="4f2a9c1e7b3d")
        r = self.status(api=self.emu.url + "/")
        self.assertRun(r, 0, err="")
        self.assertRegex(r.out, r"^  api        ok           %s/ \(200, \d+(ms|\.\d+s)\)\n"
                                r"  deployed   4f2a9c1e7\n  cli        0\.3\.0 \(current\)\n$" % re.escape(self.emu.url))
        self.assertEqual([q["path"] for q in self.emu.requests()], ["/health", "/downloads/latest/VERSION"])
        doc = json.loads(self.status("--json").out)
        self.assertEqual(sorted(doc), list(doc))
        self.assertEqual({k: v for k, v in doc.items() if k != "latency_ms"},
                         {"api": self.emu.url, "cli_version": "0.3.0", "healthy": True, "latest_version": "0.3.0",
                          "reachable": True, "revision": "4f2a9c1e7b3d", "status_code": 200, "update_available": False})

    def test_outdated_degraded_and_unreachable(self):
        self.emu.platform(latest_version="0.2.9")  # older than this build: still "available"
        r = self.status()
        self.assertIn("  cli        0.3.0 (0.2.9 available)\n", r.out)
        self.assertTrue(json.loads(self.status("--json").out)["update_available"])

        self.emu.platform(health_status="degraded", latest_version="0.3.0")
        r = self.status()
        self.assertRun(r, 1, err="")
        self.assertRegex(r.out, r"  api        degraded     ")

        self.emu.platform(health_status="ok", downloads_code=404)
        r = self.status("--json")
        self.assertRun(r, 0)
        doc = json.loads(r.out)
        self.assertNotIn("latest_version", doc)
        self.assertNotIn("update_available", doc)
        self.assertIn("  cli        0.3.0 (could not check for updates)\n", self.status().out)

        r = self.status("--json", api="http://127.0.0.1:9")
        self.assertRun(r, 1, err="")
        self.assertEqual(json.loads(r.out)["reachable"], False)
        self.assertNotIn("healthy", json.loads(r.out))
        self.assertTrue(self.status(api="http://127.0.0.1:9").out.startswith("  api        unreachable  http://127.0.0.1:9\n"))

    def test_a_body_that_is_not_json_is_healthy(self):
        self.emu.faults("GET", "/health", [{"status": 200, "body": "fine"}])
        r = self.status()
        self.assertRun(r, 0)
        self.assertNotIn("deployed", r.out)


class LinkAndEnvPull(EmulatorTest):
    SEED = DEMO_SEED

    def test_link_checks_before_writing(self):
        self.w.write(".tamborel.json", json.dumps({"store": "old", "api": "https://keep.example",
                                                   "profiles": {"p": {"store": "ps"}}}))
        before = self.w.read(".tamborel.json")
        r = self.w.run("link", "--to", "https://" + DOMAIN, "--api", self.emu.url, env={"TAMBOREL_TOKEN": "demo-revoked-key"})
        self.assertEqual(r.code, 3, r)
        self.assertTrue(r.err.startswith(f"tamborel: could not reach {DOMAIN}: GET /api/v1/shop: "), r.err)
        self.assertEqual(self.w.read(".tamborel.json"), before)

        r = self.w.run("link", "--to", "https://" + DOMAIN, "--api", self.emu.url, env={"TAMBOREL_TOKEN": "demo-key"})
        self.assertRun(r, 0, err="", out=f"Linked .tamborel.json to Linen & Loom ({DOMAIN})\n"
                                          "  store id  store_8k2m4f\n  currency  EUR\n  locale    en\n"
                                          "\nNext: tamborel env pull\n")
        self.assertEqual(json.loads(self.w.read(".tamborel.json")),
                         {"store": DOMAIN, "api": "https://keep.example", "profiles": {"p": {"store": "ps"}}})

        r = self.w.run("link", "--json", env={"TAMBOREL_STORE": DOMAIN})
        self.assertRun(r, 2, err="tamborel: name the store to link to: --store my-store.tamborel.shop: usage\n")
        r = self.w.run("link", "--store", "s.example", "--to", "other", "--api", self.emu.url,
                       env={"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent"})
        self.assertRun(r, 3, err="tamborel: no api key stored for s.example; run `tamborel login --store s.example` "
                                 "first: the api key was rejected\n")

    def env_pull(self, *args):
        self.w.point_at(self.emu)
        return self.w.run("env", "pull", *args)

    def test_into_a_missing_file(self):
        r = self.env_pull("-o", "app/web/.env.local")
        self.assertRun(r, 0, err="")
        self.assertEqual(self.w.read("app/web/.env.local"),
                         f"TAMBOREL_BACKEND_URL={self.emu.url}\nNEXT_PUBLIC_TAMBOREL_BACKEND_URL={self.emu.url}\n"
                         f"NEXT_PUBLIC_STORE_ID=store_8k2m4f\nNEXT_PUBLIC_BASE_URL=https://{DOMAIN}\n"
                         "NEXT_PUBLIC_DEFAULT_LOCALE=en\n"
                         "# mint one in the dashboard under API keys; it is not on the public API\n"
                         "NEXT_PUBLIC_TAMBOREL_PUBLISHABLE_KEY=\n")
        self.assertEqual(stat.S_IMODE(os.stat(self.w.path("app/web/.env.local")).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(self.w.path("app/web")).st_mode) & 0o7, 0)
        self.assertEqual(r.out, "Wrote app/web/.env.local\n"
                                "  set   NEXT_PUBLIC_BASE_URL\n  set   NEXT_PUBLIC_DEFAULT_LOCALE\n"
                                "  set   NEXT_PUBLIC_STORE_ID\n  set   NEXT_PUBLIC_TAMBOREL_BACKEND_URL\n"
                                "  set   TAMBOREL_BACKEND_URL\n"
                                "\nNEXT_PUBLIC_TAMBOREL_PUBLISHABLE_KEY is empty. Mint one in the dashboard:\n"
                                "  tamborel open apikeys\n")

    def test_keeps_the_users_lines(self):
        original = ("# my app\r\n\r\nFOO=bar\r\nNEXT_PUBLIC_STORE_ID=mine\r\njust words\r\n"
                    "NEXT_PUBLIC_DEFAULT_LOCALE=\r\nNEXT_PUBLIC_STORE_ID=later  \r\n# trailing note\r\n")
        self.w.write(".env.local", original, mode=0o644)
        r = self.env_pull("--json")
        self.assertRun(r, 0, err="")
        self.assertEqual(json.loads(r.out), {
            "kept": ["NEXT_PUBLIC_STORE_ID"], "path": ".env.local", "store_id": "store_8k2m4f",
            "written": ["NEXT_PUBLIC_BASE_URL", "NEXT_PUBLIC_DEFAULT_LOCALE", "NEXT_PUBLIC_TAMBOREL_BACKEND_URL",
                        "TAMBOREL_BACKEND_URL"]})
        first = self.w.read(".env.local")
        self.assertEqual(first,
                         "# my app\n\nFOO=bar\nNEXT_PUBLIC_STORE_ID=mine\njust words\nNEXT_PUBLIC_DEFAULT_LOCALE=en\n"
                         "NEXT_PUBLIC_STORE_ID=later  \n# trailing note\n"
                         f"TAMBOREL_BACKEND_URL={self.emu.url}\nNEXT_PUBLIC_TAMBOREL_BACKEND_URL={self.emu.url}\n"
                         f"NEXT_PUBLIC_BASE_URL=https://{DOMAIN}\n"
                         "# mint one in the dashboard under API keys; it is not on the public API\n"
                         "NEXT_PUBLIC_TAMBOREL_PUBLISHABLE_KEY=\n")
        self.assertEqual(stat.S_IMODE(os.stat(self.w.path(".env.local")).st_mode), 0o600)
        self.assertEqual([f for f in os.listdir(self.w.cwd) if f.startswith(".tamborel-env-")], [])

        # Nothing new: the file stays byte for byte.
        mtime = os.stat(self.w.path(".env.local")).st_mtime_ns
        r = self.env_pull()
        self.assertRun(r, 0)
        self.assertIn("  kept  NEXT_PUBLIC_STORE_ID (already set; --force to replace)\n", r.out)
        self.assertEqual(self.w.read(".env.local"), first)
        self.assertEqual(os.stat(self.w.path(".env.local")).st_mtime_ns, mtime)

        # --force replaces the last line of a repeated key, and a filled-in publishable
        # key stays even then, without the hint.
        self.w.write(".env.local", first.replace("PUBLISHABLE_KEY=\n", "PUBLISHABLE_KEY=pk_live_1\n"))
        r = self.env_pull("--force")
        self.assertRun(r, 0)
        self.assertIn("  set   NEXT_PUBLIC_STORE_ID\n", r.out)
        self.assertIn("  kept  NEXT_PUBLIC_TAMBOREL_PUBLISHABLE_KEY (already set; --force to replace)\n", r.out)
        self.assertNotIn("Mint one", r.out)
        text = self.w.read(".env.local")
        self.assertIn("NEXT_PUBLIC_STORE_ID=mine\njust words\n", text)
        self.assertIn("NEXT_PUBLIC_STORE_ID=store_8k2m4f\n# trailing note\n", text)
        self.assertIn("NEXT_PUBLIC_TAMBOREL_PUBLISHABLE_KEY=pk_live_1\n", text)

    def test_refusals_write_nothing(self):
        self.w.write(".env.local", "KEEP=1\n")
        self.emu.faults("GET", "/api/v1/shop", [{"status": 404}])
        r = self.env_pull()
        self.assertEqual(r.code, 5, r)
        self.assertEqual(self.w.read(".env.local"), "KEEP=1\n")
        r = self.w.run("env", "pull", env={"TAMBOREL_STORE": None})
        self.assertEqual(r.code, 2, r)

    def test_a_store_value_cannot_add_a_line(self):
        self.w.write(".env.local", "KEEP=1\n")
        hostile = [("default_locale", "en\nNODE_OPTIONS=--require=./evil.js", "NEXT_PUBLIC_DEFAULT_LOCALE"),
                   ("id", "store_1\r", "NEXT_PUBLIC_STORE_ID")]
        for field, value, key in hostile:
            shop = {"id": "store_8k2m4f", "domain": DOMAIN, "name": "Linen & Loom", "currency_code": "EUR",
                    "default_locale": "en", field: value}
            self.emu.faults("GET", "/api/v1/shop", [{"status": 200, "body": json.dumps({"data": shop})}])
            r = self.env_pull()
            self.assertEqual(r.code, 1, r)
            self.assertTrue(r.err.startswith(f"tamborel: .env.local was left as it was: the value for {key} holds a "
                                             "line break or another control character ("), r.err)
            self.assertEqual(r.out, "")
            self.assertEqual(self.w.read(".env.local"), "KEEP=1\n")
            self.assertEqual(sorted(os.listdir(self.w.path("."))), [".env.local"])


class Sandbox(EmulatorTest):
    SEED = DEMO_SEED

    def create(self, *args, env=None):
        return self.w.run("sandbox", "create", "--api", self.emu.url, *args, env=env)

    def signup_paths(self):
        return [q["path"] for q in self.emu.requests()]

    def test_usage_errors_and_git(self):
        r = self.create()
        self.assertRun(r, 2, out="", err="tamborel: an email is required; pass --email or --from-git: usage\n")
        # git without user.email (an empty global config).
        env = {"GIT_CONFIG_GLOBAL": self.w.path("gitconfig"), "GIT_CONFIG_NOSYSTEM": "1"}
        r = self.create("--from-git", env=env)
        self.assertRun(r, 2, err="tamborel: git config user.email is not set, so --from-git has nothing to read: usage\n")
        self.assertEqual(self.signup_paths(), [])
        # With user.email set, that address is used; --email wins over --from-git.
        subprocess.run(["git", "config", "--global", "user.email", "dev@example.com"], env={**self.w.env, **env}, check=True)
        r = self.create("--from-git", "--json", env={**env, "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent"})
        self.assertRun(r, 0, err="")
        self.assertEqual(json.loads(r.out)["email"], "dev@example.com")
        r = self.create("--from-git", "--email", " other@example.com ", "--json",
                        env={**env, "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent"})
        self.assertEqual(json.loads(r.out)["email"], "other@example.com")

    def test_without_a_keychain_and_a_registered_email(self):
        env = {"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent"}
        r = self.create("--email", "new@example.com", "--name", "Shop", env=env)
        self.assertRun(r, 0, err="")
        m = re.fullmatch(r"Creating a store for new@example.com\n\nStore    store_8k2m4f\nEmail    new@example.com\n"
                         r"Password (Tb-[A-Za-z0-9_-]{32})\nAPI key  (sk_[0-9a-f]{32})\n\n"
                         r"No keychain on this machine, so set TAMBOREL_TOKEN yourself. Write the password down: it is not shown again.\n"
                         r"\n  export TAMBOREL_STORE=store_8k2m4f\n  tamborel theme pull\n", r.out)
        self.assertIsNotNone(m, r.out)
        self.assertEqual(self.signup_paths(), ["/auth/register", "/auth/login", "/auth/onboarding/store",
                                               "/auth/login", "/admin/api-keys"])
        bodies = [json.loads(q["body"]) for q in self.emu.requests()]
        self.assertEqual(list(bodies[0]), ["email", "first_name", "last_name", "password"])
        self.assertEqual(bodies[2], {"country_code": "US", "currency_code": "USD", "store_name": "Shop"})
        self.assertEqual(bodies[4]["scopes"], ["read_storefront", "write_storefront", "read_products", "read_orders",
                                               "read_files", "write_files", "read_webhooks", "write_webhooks"])
        self.assertNotIn("Authorization", self.emu.requests()[0]["headers"])

        # The same e-mail again: registration is refused, the new password's login fails.
        r = self.create("--email", "new@example.com", "--json", env=env)
        self.assertRun(r, 1, out="")
        self.assertTrue(r.err.startswith("tamborel: login failed with 401: "), r.err)

    @unittest.skipUnless(KEYRING, NO_KEYRING_REASON)
    def test_then_theme_pull_with_the_key_from_the_keychain(self):
        store = "store_8k2m4f"
        self.addCleanup(subprocess.run, ["secret-tool", "clear", "service", "tamborel-cli", "account", store],
                        capture_output=True, timeout=30)
        r = self.create("--email", "keyed@example.com", "--json")
        self.assertRun(r, 0, err="")
        doc = json.loads(r.out)
        self.assertEqual(sorted(doc), ["api_key", "email", "password", "store_id", "stored_in_keychain"])
        self.assertTrue(doc["stored_in_keychain"])
        self.assertEqual(lookup(store), doc["api_key"])
        self.assertEqual(len(doc["password"]), 35)
        r = self.w.run("theme", "pull", "--path", "shop", env={"TAMBOREL_API": self.emu.url, "TAMBOREL_STORE": store})
        self.assertRun(r, 0)
        self.assertEqual(self.emu.requests()[-1]["headers"]["Authorization"], "Bearer " + doc["api_key"])
        self.assertTrue(os.path.isdir(self.w.path("shop", "templates")))


class AgentSetup(EmulatorTest):
    ENDPOINT = "https://mcp.tamborel.com/mcp"

    def test_detects_installs_once_and_reports(self):
        r = self.w.run("agent", "setup")
        self.assertRun(r, 2, err="tamborel: no supported agent detected; pass --client with one of claude-code, cursor: usage\n")
        self.assertRun(self.w.run("agent", "setup", "--status"), 2)
        os.makedirs(os.path.join(self.w.home, ".claude"))
        r = self.w.run("agent", "setup")
        self.assertRun(r, 0, err="", out="  Claude Code   configured         .mcp.json\n"
                                          "\nRestart your agent, then approve the store and scopes in the browser it opens.\n")
        self.assertEqual(self.w.read(".mcp.json"),
                         '{\n  "mcpServers": {\n    "tamborel": {\n      "type": "http",\n      "url": "%s"\n    }\n  }\n}\n'
                         % self.ENDPOINT)
        self.assertEqual(stat.S_IMODE(os.stat(self.w.path(".mcp.json")).st_mode), 0o600)
        mtime = os.stat(self.w.path(".mcp.json")).st_mtime_ns
        r = self.w.run("agent", "setup", "--json")
        self.assertRun(r, 0)
        self.assertEqual(json.loads(r.out), {"endpoint": self.ENDPOINT,
                                             "installed": [{"changed": False, "client": "claude-code", "path": ".mcp.json"}]})
        self.assertIn("already configured", self.w.run("agent", "setup").out)
        self.assertEqual(os.stat(self.w.path(".mcp.json")).st_mtime_ns, mtime)

        # --client cursor without its marker still configures it, in the home directory with --global.
        r = self.w.run("agent", "setup", "--client", "cursor", "--global")
        self.assertRun(r, 0)
        self.assertTrue(os.path.exists(os.path.join(self.w.home, ".cursor", "mcp.json")))
        r = self.w.run("agent", "setup", "--status", "--client", "cursor", "--json")
        self.assertEqual(json.loads(r.out), {"clients": [
            {"client": "claude-code", "configured": True, "detected": True, "path": ".mcp.json"},
            {"client": "cursor", "configured": False, "detected": True, "path": ".cursor/mcp.json"}],
            "endpoint": self.ENDPOINT})
        r = self.w.run("agent", "setup", "--client", "vim")
        self.assertRun(r, 2, err='tamborel: no client called "vim"; available: claude-code, cursor: usage\n')

    def test_keeps_other_servers_and_exact_numbers(self):
        original = ('{"zeta": 12345678901234567890123, "mcpServers": {"other": {"command": "x", "timeout": 1.50},'
                    ' "tamborel": {"type": "http", "url": "https://old.example/mcp", "extra": 1}}, "ratio": 0.1000000000000000055511151231257827}')
        self.w.write(".mcp.json", original)
        r = self.w.run("agent", "setup", "--client", "claude-code")
        self.assertRun(r, 0)
        text = self.w.read(".mcp.json")
        self.assertIn('"zeta": 12345678901234567890123\n', text)
        self.assertIn('"ratio": 0.1000000000000000055511151231257827,\n', text)
        self.assertIn('"timeout": 1.50\n', text)
        doc = json.loads(text)
        self.assertEqual(list(doc), ["mcpServers", "ratio", "zeta"])
        self.assertEqual(doc["mcpServers"]["tamborel"], {"type": "http", "url": self.ENDPOINT})
        self.assertEqual(doc["mcpServers"]["other"]["command"], "x")

    def test_refuses_invalid_json_and_replaces_a_wrong_servers_member(self):
        self.w.write(".mcp.json", '{"mcpServers": ')
        r = self.w.run("agent", "setup", "--client", "claude-code")
        self.assertRun(r, 1, err="tamborel: .mcp.json is not valid json, so it was left alone; fix it and run this again\n")
        self.assertEqual(self.w.read(".mcp.json"), '{"mcpServers": ')
        self.w.write(".mcp.json", '{"mcpServers": [1, 2]}')
        self.assertRun(self.w.run("agent", "setup", "--client", "claude-code"), 0)
        self.assertEqual(json.loads(self.w.read(".mcp.json")),
                         {"mcpServers": {"tamborel": {"type": "http", "url": self.ENDPOINT}}})

    def test_refuses_what_a_rewrite_would_change_or_blow_up(self):
        deep = b'{"a":' * 5000 + b'1' + b'}' * 5000
        cases = [
            (b'{"mcpServers": {"x": {"url": "\xff\xfe"}}}', "is not UTF-8 text (byte 30)"),
            (b'{"mcpServers": {"x": {"url": "a\\ud800"}}}', "holds a lone surrogate escape (byte 31)"),
            (b'{"k": "\\udc00\\ud800"}', "holds a lone surrogate escape (byte 7)"),
            (deep, "nests deeper than 64 levels (byte 320)"),
        ]
        for content, what in cases:
            with open(self.w.path(".mcp.json"), "wb") as f:
                f.write(content)
            r = self.w.run("agent", "setup", "--client", "claude-code")
            self.assertRun(r, 1, out="", err=f"tamborel: .mcp.json {what}, so it was left alone; fix it and run this again\n")
            with open(self.w.path(".mcp.json"), "rb") as f:
                self.assertEqual(f.read(), content)
            self.assertEqual(sorted(os.listdir(self.w.path("."))), [".mcp.json"])
        # A surrogate pair written as two escapes is one character, and stays.
        self.w.write(".mcp.json", '{"note": "\\ud83d\\ude00"}')
        self.assertRun(self.w.run("agent", "setup", "--client", "claude-code"), 0)
        self.assertEqual(json.loads(self.w.read(".mcp.json"))["note"], "\U0001F600")


class OpenAndDocs(EmulatorTest):
    def fake_browser(self):
        """A BROWSER that records its arguments in a file, one per line."""
        record = self.w.path("opened.txt")
        script = self.w.write("bin/fake-browser", f'#!/bin/sh\nprintf "%s\\n" "$@" > "{record}.tmp"\nmv "{record}.tmp" "{record}"\n')
        os.chmod(script, 0o755)
        return {"BROWSER": script}, record

    def wait_for(self, path):
        deadline = time.monotonic() + 10
        while not os.path.exists(path):
            self.assertLess(time.monotonic(), deadline, "the browser was never started")
            time.sleep(0.02)
        with open(path) as f:
            return f.read()

    def test_open_lists_prints_and_opens(self):
        r = self.w.run("open")
        self.assertRun(r, 2, err="tamborel: name a shortcut: usage\n")
        self.assertEqual(len(r.out.splitlines()), 16)
        self.assertIn("  storefront     (your storefront)\n", r.out)
        r = self.w.run("open", "--list", "storefront", "--json")
        self.assertRun(r, 0)
        shortcuts = json.loads(r.out)["shortcuts"]
        self.assertEqual(shortcuts["storefront"], "")
        self.assertEqual(shortcuts["apikeys"], "https://dashboard.tamborel.com/api-keys")
        self.assertRun(self.w.run("open", "status", "--url", "--api", "http://127.0.0.1:9"), 0,
                       out="https://api.tamborel.com/health\n")
        self.assertRun(self.w.run("open", "nope"), 2,
                       err='tamborel: no shortcut called "nope"; run `tamborel open --list`: usage\n')
        r = self.w.run("open", "storefront")
        self.assertEqual(r.code, 2, r)
        self.assertIn("no store set", r.err)

        env, record = self.fake_browser()
        r = self.w.run("open", "storefront", "--store", "https://shop.example", env=env)
        self.assertRun(r, 0, out="Opened https://shop.example\n", err="")
        self.assertEqual(self.wait_for(record), "https://shop.example\n")
        os.unlink(record)
        r = self.w.run("docs", "/cli/theme", "--json", env={**env, "TAMBOREL_DOCS_URL": "http://docs.test/"})
        self.assertRun(r, 0, out='{"opened":true,"url":"http://docs.test/cli/theme"}\n')
        self.assertEqual(self.wait_for(record), "http://docs.test/cli/theme\n")

    def test_no_browser_prints_the_address(self):
        env = {"PATH": self.w.path("empty-bin"), "BROWSER": None}
        r = self.w.run("docs", "cli/theme", env=env)
        self.assertRun(r, 0, out="https://docs.tamborel.com/cli/theme\n", err="")
        r = self.w.run("open", "apikeys", "--json", env=env)
        self.assertRun(r, 0, out='{"url":"https://dashboard.tamborel.com/api-keys"}\n')

    def test_docs_search(self):
        r = self.w.run("docs", "search", "WEBHOOK")
        self.assertRun(r, 0, out="  cli/webhooks" + " " * 33 + "https://docs.tamborel.com/cli/webhooks\n")
        r = self.w.run("docs", "search", "rate", "limits", "--json")
        self.assertRun(r, 0, out='{"query":"rate limits","results":[]}\n')
        self.assertEqual(self.w.run("docs", "search", "rate", "limits").out,
                         'Nothing matched "rate limits". Browse https://docs.tamborel.com\n')
        r = self.w.run("docs", "search", "overview", "--json")
        self.assertEqual([p["path"] for p in json.loads(r.out)["results"]],
                         ["cli/overview", "essentials/overview", "mcp/overview"])
        self.assertEqual(json.loads(r.out)["results"][0],
                         {"title": "overview", "path": "cli/overview", "url": "https://docs.tamborel.com/cli/overview"})
        self.assertRun(self.w.run("docs", "search"), 1, err="tamborel: requires at least 1 arg(s), only received 0\n")


if __name__ == "__main__":
    unittest.main()
