"""webhook scaffold: the files it writes and its errors, then the written receivers run
for real with node and python3, fed by `webhook listen`; and forwards checked by the
standardwebhooks npm package, a verifier written elsewhere."""
import json
import os
import queue
import shutil
import socket
import stat
import subprocess
import threading
import time
import unittest

from harness import SOURCE_DIR, WorldTest
from test_webhook import SECRET, Stream, WebhookTest, expected_signature  # noqa: F401

OTHER_SECRET = "whsec_c2VjcmV0LXRoYXQtaXMtbm90LXRoZS1lbmRwb2ludHM="
NEXT = ("\nNext:\n  1. Create an endpoint in Settings, Webhooks and copy its signing secret\n"
        "  2. TAMBOREL_WEBHOOK_SECRET=whsec_... run the server\n  3. tamborel webhook test <endpoint-id>\n")
STANDARDWEBHOOKS = os.path.join(SOURCE_DIR, "tests", "tools", "node_modules", "standardwebhooks")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    """A program started in the background, its standard output read line by line."""

    def __init__(self, test, args, cwd, env):
        self.proc = subprocess.Popen(args, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.q = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        test.addCleanup(self.stop)

    def _read(self):
        for raw in self.proc.stdout:
            self.q.put(raw.decode("utf-8", "replace").rstrip("\n"))

    def next(self, timeout=10):
        return self.q.get(timeout=timeout)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        for f in (self.proc.stdout, self.proc.stderr):
            f.close()


def wait_for_port(port, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return
        except OSError:
            time.sleep(0.05)
    raise AssertionError(f"nothing listens on port {port}")


class ScaffoldCommandTest(WorldTest):
    def test_writes_the_node_receiver_by_default(self):
        r = self.w.run("webhook", "scaffold")
        self.assertRun(r, 0, err="", out="Wrote a node receiver:\n  tamborel-webhook-receiver/server.js\n"
                                         "  tamborel-webhook-receiver/verify.js\n" + NEXT)
        d = self.w.path("tamborel-webhook-receiver")
        self.assertEqual(sorted(os.listdir(d)), ["server.js", "verify.js"])
        self.assertEqual(stat.S_IMODE(os.stat(d).st_mode), 0o750)
        for name in ("server.js", "verify.js"):
            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(d, name)).st_mode), 0o600)
            with open(os.path.join(SOURCE_DIR, "src", "scaffold", "templates", name), "rb") as f:
                self.assertEqual(self.w.read(f"tamborel-webhook-receiver/{name}").encode(), f.read())

    def test_python_as_typed_and_json(self):
        r = self.w.run("webhook", "scaffold", "--lang", "Python", "--out", "rx/py")
        self.assertRun(r, 0, err="")
        self.assertEqual(r.out.split("\n")[:3], ["Wrote a Python receiver:", "  rx/py/server.py", "  rx/py/verify.py"])
        r = self.w.run("webhook", "scaffold", "--lang", "NODE", "--out", "rx/node", "--json")
        self.assertRun(r, 0, err="", out='{"directory":"rx/node","files":["rx/node/server.js","rx/node/verify.js"],'
                                         '"language":"NODE"}\n')

    def test_errors(self):
        self.assertRun(self.w.run("webhook", "scaffold", "--lang", "ruby"), 2, out="",
                       err='tamborel: no receiver template for "ruby"; available: node, python: usage\n')
        self.assertEqual(os.listdir(self.w.cwd), [])
        self.assertEqual(self.w.run("webhook", "scaffold").code, 0)
        self.w.write("tamborel-webhook-receiver/server.js", "// mine\n")
        self.assertRun(self.w.run("webhook", "scaffold"), 1, out="", err=(
            "tamborel: server.js and verify.js already exists in tamborel-webhook-receiver; "
            "move it or pass --force to overwrite\n"))
        self.assertEqual(self.w.read("tamborel-webhook-receiver/server.js"), "// mine\n")
        self.assertEqual(self.w.run("webhook", "scaffold", "--force").code, 0)
        self.assertNotEqual(self.w.read("tamborel-webhook-receiver/server.js"), "// mine\n")

        self.w.write("py/verify.py", "# mine\n")
        self.assertRun(self.w.run("webhook", "scaffold", "--lang", "python", "--out", "py"), 1, out="", err=(
            "tamborel: verify.py already exists in py; move it or pass --force to overwrite\n"))
        self.assertEqual(os.listdir(self.w.path("py")), ["verify.py"])
        self.w.write("blocked", "a file where the directory should be")
        r = self.w.run("webhook", "scaffold", "--out", "blocked/rx")
        self.assertEqual(r.code, 1, r)
        self.assertTrue(r.err.startswith("tamborel: could not create blocked/rx: mkdir "), r)


class ReceiversTest(WebhookTest):
    """The scaffolded receivers, started with node and python3, fed by `webhook listen`."""

    LANGS = {"node": ("node", "server.js", "verify.js"), "python": ("python3", "server.py", "verify.py")}

    def start_receiver(self, lang, secret=SECRET):
        program, server, _ = self.LANGS[lang]
        if not shutil.which(program):
            self.skipTest(f"{program} is not installed")
        out = f"rx-{lang}"
        self.assertEqual(self.w.run("webhook", "scaffold", "--lang", lang, "--out", out).code, 0)
        port = free_port()
        env = dict(self.w.env, PORT=str(port), TAMBOREL_WEBHOOK_SECRET=secret)
        srv = Server(self, [program, server], self.w.path(out), env)
        if lang == "node":
            self.assertEqual(srv.next(), f"listening on {port}")
        wait_for_port(port)
        return srv, f"http://127.0.0.1:{port}/webhooks", self.w.path(out)

    def check_receiver(self, lang):
        srv, url, where = self.start_receiver(lang)
        s = self.started("webhook", "listen", "--forward-to", url, "--secret", SECRET, "--interval", "100ms")
        s.next()
        made = self.event(send=False, payload={"order": {"id": "ord_9", "note": "caf\u00e9 <b>", "total": 1.50}}) \
            + self.event("orders/created", send=False)
        self.assertRegex(s.next(), r"  orders/paid            → 200$")
        self.assertRegex(s.next(), r"  orders/created         → 200$")
        line = srv.next()
        self.assertTrue(line.startswith("received orders/paid "), line)
        self.assertIn('"ord_9"', line)
        self.assertTrue(srv.next().startswith("received orders/created "))
        self.assertEqual(s.stop()[0].code, 0)

        # The same forwards with another secret are refused.
        s = self.started("webhook", "listen", "--forward-to", url, "--secret", OTHER_SECRET, "--interval", "100ms")
        s.next()
        self.event(send=False)
        self.assertRegex(s.next(), r"  orders/paid            → 401$")
        self.assertEqual(s.stop()[0].code, 0)

        # The verifier run by hand: fresh, 301 seconds old, and a rotation header.
        program, _, verify = self.LANGS[lang]
        body = b'{"a": 1,  "b":"x"}'
        ts = str(int(time.time()))
        sig = expected_signature(SECRET, "msg_1", ts, body)
        old = str(int(time.time()) - 301)
        other = expected_signature(OTHER_SECRET, "msg_1", ts, body)
        cases = [
            ((SECRET, "msg_1", ts, sig), "ok"),
            ((SECRET, "msg_1", old, expected_signature(SECRET, "msg_1", old, body)), "invalid"),
            ((SECRET, "msg_1", ts, other + " " + sig), "ok"),
            ((SECRET, "msg_1", ts, other), "invalid"),
            ((SECRET, "msg_1", ts, "v2," + sig[3:]), "invalid"),
            ((SECRET, "msg_1", "soon", sig), "invalid"),
            ((SECRET, "msg_2", ts, sig), "invalid"),
        ]
        for args, want in cases:
            with self.subTest(lang=lang, args=args[2:]):
                p = subprocess.run([program, verify, *args], input=body, capture_output=True, cwd=where, timeout=30)
                self.assertEqual(p.stdout.decode(), want, p)

    def test_node_receiver(self):
        self.check_receiver("node")

    def test_python_receiver(self):
        self.check_receiver("python")

    def test_servers_refuse_to_start_without_a_secret(self):
        for lang, (program, server, _) in self.LANGS.items():
            if not shutil.which(program):
                continue
            with self.subTest(lang=lang):
                out = f"nosecret-{lang}"
                self.assertEqual(self.w.run("webhook", "scaffold", "--lang", lang, "--out", out).code, 0)
                env = {k: v for k, v in self.w.env.items() if k != "TAMBOREL_WEBHOOK_SECRET"}
                p = subprocess.run([program, server], cwd=self.w.path(out), env=env, capture_output=True, timeout=30)
                self.assertEqual(p.returncode, 1)
                self.assertEqual(p.stderr.decode(), "TAMBOREL_WEBHOOK_SECRET is not set\n")


@unittest.skipUnless(shutil.which("node") and os.path.isdir(STANDARDWEBHOOKS),
                     "node or the standardwebhooks package (scripts/install-test-tools.sh) is missing")
class StandardWebhooksInteropTest(WebhookTest):
    def receiver(self, secret):
        env = dict(self.w.env, SECRET=secret, NODE_PATH=os.path.dirname(STANDARDWEBHOOKS))
        srv = Server(self, ["node", os.path.join(SOURCE_DIR, "tests", "e2e", "standardwebhooks_receiver.js")],
                     self.w.cwd, env)
        port = srv.next().split()[1]
        return srv, f"http://127.0.0.1:{port}/hook"

    def test_every_forward_verifies_and_another_secret_is_rejected(self):
        srv, url = self.receiver(SECRET)
        s = Stream(self, "webhook", "listen", "--forward-to", url, "--secret", SECRET,
                   "--skip-backlog=false", "--interval", "100ms")
        s.next()
        backlog = ["whd_broken", "whd_sample", "whd_paid"]
        made = [d["id"] for d in self.event(payload={"emoji": "\u2603", "n": 1e2, "s": "<&>"}, send=False)
                + self.event("orders/created", count=3, send=False)]
        ids = backlog + made
        self.assertEqual([srv.next() for _ in ids], [f"verified {i}" for i in ids])
        self.assertEqual(s.stop()[0].code, 0)

        # The bare Base64 form of the same secret signs the same way.
        s = self.started("webhook", "listen", "--forward-to", url, "--secret", SECRET[len("whsec_"):],
                         "--interval", "100ms")
        s.next()
        d = self.event(send=False)[0]["id"]
        self.assertEqual(srv.next(), f"verified {d}")
        self.assertEqual(s.stop()[0].code, 0)

        s = self.started("webhook", "listen", "--forward-to", url, "--secret", OTHER_SECRET, "--interval", "100ms")
        s.next()
        d = self.event(send=False)[0]["id"]
        self.assertTrue(srv.next().startswith(f"rejected {d}: "))
        self.assertRegex(s.next(), r"  orders/paid            → 401$")
        self.assertEqual(s.stop()[0].code, 0)

    def test_the_emulators_own_sends_verify_too(self):
        srv, url = self.receiver(SECRET)
        state = self.emu.state()
        state["webhook_endpoints"][0]["url"] = url
        self.emu.load_state(state)
        self.assertRun(self.w.run("webhook", "test", "whe_live"), 0, out="Delivered: HTTP 204\n", err="")
        self.assertTrue(srv.next().startswith("verified whd_"))
