"""A key goes only where its owner sends it: an API base that only the project file
names gets no key from the keychain, and no key crosses plain http:// to another
machine, whatever the source. Run against the emulator; "127.1" is a spelling of the
loopback address that the rule does not take for one, so the emulator can count the
connections that a refused base would have had."""
import http.server
import json
import os
import subprocess
import threading
import unittest
import urllib.parse

from emulator import DEMO_KEY, DEMO_SEED
from harness import WorldTest
from seeded import EmulatorTest

KEYRING = bool(os.environ.get("TB_KEYRING_AVAILABLE"))


class KeyDestinationTest(EmulatorTest):
    """The emulator, a World and the two refused spellings of its address."""
    SEED = DEMO_SEED

    def setUp(self):
        super().setUp()
        self.store = self.emu.store_domain
        port = urllib.parse.urlsplit(self.emu.url).port
        self.elsewhere_https = f"https://127.1:{port}"
        self.elsewhere_http = f"http://127.1:{port}"

    def project(self, api):
        self.w.write(".tamborel.json", json.dumps({"store": self.store, "api": api}))

    def assertNothingSent(self, before):
        self.assertEqual(self.emu.connections(), before + 1, "the tool connected to the refused base")
        self.assertEqual(self.emu.requests(), [])


class TokenKeyDestinationTest(KeyDestinationTest):
    def test_plain_http_elsewhere_is_refused_with_a_token(self):
        cases = [
            ("--api", ["--api", self.elsewhere_http], {}, "--api"),
            ("TAMBOREL_API", [], {"TAMBOREL_API": self.elsewhere_http}, "TAMBOREL_API"),
            ("project file", [], {}, ".tamborel.json"),
        ]
        self.project(self.elsewhere_http)
        for name, args, env, origin in cases:
            with self.subTest(name):
                before = self.emu.connections()
                r = self.w.run("theme", "list", *args, env={"TAMBOREL_TOKEN": DEMO_KEY, **env})
                self.assertRun(r, 1, out="", err=(
                    f"tamborel: not sending the api key for {self.store} to {self.elsewhere_http} (from {origin}): "
                    "it is not an https:// address, so the key would cross the network in clear text; use the "
                    "server's https:// address, or a loopback address (127.0.0.1, ::1, localhost) for a server "
                    "on this machine\n"))
                self.assertNothingSent(before)

    def test_doctor_fails_the_plain_http_base_and_sends_no_key(self):
        r = self.w.run("doctor", "--json", env={"TAMBOREL_TOKEN": DEMO_KEY, "TAMBOREL_STORE": self.store,
                                                "TAMBOREL_API": self.elsewhere_http})
        self.assertRun(r, 1, err="")
        checks = json.loads(r.out)["checks"]
        self.assertEqual([(c["name"], c["state"]) for c in checks][2:6],
                         [("credential", "pass"), ("api base", "fail"), ("connectivity", "pass"), ("api key", "skip")])
        self.assertIn("it is not an https:// address", checks[3]["detail"])
        self.assertIn("loopback address", checks[3]["fix"])
        # /health is asked without a key; the probe that would carry it is never sent.
        self.assertEqual({q["path"] for q in self.emu.requests()}, {"/health"})
        self.assertFalse(any("Authorization" in q["headers"] for q in self.emu.requests()))

    def test_the_readme_workflow_on_loopback_is_unchanged(self):
        self.project(self.emu.url)
        r = self.w.run("theme", "list", env={"TAMBOREL_TOKEN": DEMO_KEY})
        self.assertRun(r, 0, err="")
        self.assertEqual(self.emu.requests()[0]["headers"]["Authorization"], "Bearer " + DEMO_KEY)


class LinkKeyDestinationTest(WorldTest):
    """`link` checks the store with a key like every other command, so the same rule
    holds: a fake shop server on loopback, reached through spellings of this machine
    that the rule does not take for loopback, must never see the key."""

    def setUp(self):
        super().setUp()
        seen = self.seen = []

        class Shop(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                seen.append(dict(self.headers))
                body = json.dumps({"data": {"id": "s1", "name": "Fake", "domain": "s.tamborel.shop",
                                            "currency_code": "EUR"}}).encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Shop)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        self.port = server.server_address[1]

    def test_link_sends_no_key_over_plain_http_to_another_host(self):
        before = json.dumps({"store": "old.tamborel.shop", "api": "https://api.example"})
        self.w.write(".tamborel.json", before)
        for host in ("0.0.0.0", "127.1"):
            with self.subTest(host):
                api = f"http://{host}:{self.port}"
                r = self.w.run("link", "--to", "s.tamborel.shop", "--api", api, env={"TAMBOREL_TOKEN": DEMO_KEY})
                self.assertRun(r, 1, out="", err=(
                    f"tamborel: not sending the api key for s.tamborel.shop to {api} (from --api): it is not an "
                    "https:// address, so the key would cross the network in clear text; use the server's https:// "
                    "address, or a loopback address (127.0.0.1, ::1, localhost) for a server on this machine\n"))
                self.assertEqual(self.seen, [])
                self.assertEqual(self.w.read(".tamborel.json"), before)

        # The same fake server as 127.0.0.1 is this machine: the key goes and the link is written.
        r = self.w.run("link", "--to", "s.tamborel.shop", "--api", f"http://127.0.0.1:{self.port}",
                       env={"TAMBOREL_TOKEN": DEMO_KEY})
        self.assertRun(r, 0, err="")
        self.assertEqual([h.get("Authorization") for h in self.seen], ["Bearer " + DEMO_KEY])
        self.assertEqual(json.loads(self.w.read(".tamborel.json"))["store"], "s.tamborel.shop")


@unittest.skipUnless(KEYRING, "no Secret Service: run under `dbus-run-session -- scripts/with-keyring.sh`")
class KeychainKeyDestinationTest(KeyDestinationTest):
    def setUp(self):
        super().setUp()
        self.assertRun(self.w.run("login", "--store", self.store, stdin=DEMO_KEY + "\n"), 0)
        self.addCleanup(subprocess.run, ["secret-tool", "clear", "service", "tamborel-cli", "account", self.store],
                        capture_output=True, timeout=30)

    def test_a_base_only_the_project_file_names_gets_no_key(self):
        self.project(self.elsewhere_https)
        before = self.emu.connections()
        r = self.w.run("theme", "pull")
        self.assertRun(r, 1, out="", err=(
            f"tamborel: not sending the stored key for {self.store} to {self.elsewhere_https}: that api base "
            "comes only from .tamborel.json, which travels with this directory rather than with your own "
            f"settings; if you trust it, run `tamborel config --global --set api={self.elsewhere_https}`, or set "
            "TAMBOREL_API\n"))
        self.assertNothingSent(before)
        self.assertFalse(os.path.exists(self.w.path("theme")))

        # Named by the user's own layers, the same base gets the key: the tool connects
        # (and fails there only because the emulator speaks plain http).
        for env, setup in [({"TAMBOREL_API": self.elsewhere_https}, None),
                           ({}, ["config", "--global", "--set", "api=" + self.elsewhere_https])]:
            with self.subTest(env=env, setup=setup):
                if setup:
                    self.assertRun(self.w.run(*setup), 0)
                before = self.emu.connections()
                r = self.w.run("theme", "pull", env=env)
                self.assertRun(r, 1, out="")
                self.assertIn("could not reach the api", r.err)
                self.assertGreater(self.emu.connections(), before + 1)

    def test_doctor_fails_a_base_only_the_project_file_names(self):
        self.project(self.elsewhere_https)
        r = self.w.run("doctor")
        self.assertRun(r, 1, err="")
        self.assertIn("  FAIL api base       not sending the stored key for %s to %s: that api base comes only "
                      "from .tamborel.json" % (self.store, self.elsewhere_https), r.out)
        self.assertIn("       %-14s → if you trust it, run `tamborel config --global --set api=%s`, or set "
                      "TAMBOREL_API\n" % ("", self.elsewhere_https), r.out)
        self.assertEqual(self.emu.requests(), [])

    def test_the_keychain_key_reaches_loopback_and_the_default_rule_holds(self):
        # A project file aimed at the emulator on loopback: the stored key goes there.
        self.project(self.emu.url)
        r = self.w.run("theme", "list", "--json")
        self.assertRun(r, 0, err="")
        self.assertEqual(self.emu.requests()[0]["headers"]["Authorization"], "Bearer " + DEMO_KEY)

    def test_plain_http_elsewhere_is_refused_with_a_keychain_key(self):
        self.project(self.elsewhere_http)
        before = self.emu.connections()
        r = self.w.run("theme", "list", env={"TAMBOREL_API": self.elsewhere_http})
        self.assertRun(r, 1, out="")
        self.assertIn(f"not sending the api key for {self.store} to {self.elsewhere_http} (from TAMBOREL_API): "
                      "it is not an https:// address", r.err)
        self.assertNothingSent(before)

