"""Writes in flight side by side, behind a real HTTP/2 front (nghttpx with a throwaway
certificate, trusted through SSL_CERT_FILE): one connection carries many requests at
once; what the user sees and what the store receives match a run with one request at a
time; a failure part-way reports exactly what was saved; a 429 pauses every request;
Ctrl-C ends them all."""
import collections
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

from emulator import Emulator
from harness import interrupt
from seeded import EmulatorTest

NGHTTPX = shutil.which("nghttpx") or ("/usr/sbin/nghttpx" if os.path.exists("/usr/sbin/nghttpx") else None)
KEY = "inflight-key"


def seed(count):
    return {"store": {"domain": "inflight.tamborel.shop"}, "keys": [{"token": KEY, "name": "t"}],
            "templates": [{"name": f"t{i:04}", "draft_markup": f"<p>{i}</p>\n",
                           "updated_at": f"2024-05-01T10:{i // 60 % 60:02}:{i % 60:02}.{i:04}Z"}
                          for i in range(count)],
            "online_store": {"schema_version": 1, "updated_at": "2024-05-03T16:40:12.318Z",
                             "draft": {"sections": []}}}


class Front:
    """nghttpx terminating TLS (HTTP/2 offered by ALPN) before the emulator."""

    def __init__(self, backend_url):
        self.dir = tempfile.mkdtemp(prefix="tb-h2-")
        self.cert = os.path.join(self.dir, "cert.pem")
        key = os.path.join(self.dir, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-keyout", key, "-out", self.cert, "-days", "1", "-subj", "/CN=localhost",
                        "-addext", "subjectAltName=DNS:localhost"], check=True, capture_output=True)
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        self.log = os.path.join(self.dir, "access.log")
        backend = backend_url.split("//")[1]
        host, bport = backend.rsplit(":", 1)
        self.proc = subprocess.Popen(
            [NGHTTPX, f"--frontend=127.0.0.1,{port}", f"--backend={host},{bport}", "--workers=1",
             # A connection to the store for every request the tool may have in flight:
             # with nghttpx's default of 8, a quick answer could wait behind held ones.
             "--backend-connections-per-host=64",
             "--accesslog-file=" + self.log, "--accesslog-format=$remote_port $alpn $method $path $status",
             "--errorlog-file=" + os.path.join(self.dir, "error.log"), "--no-ocsp", key, self.cert],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.url = f"https://localhost:{port}"
        deadline = time.monotonic() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                if time.monotonic() > deadline or self.proc.poll() is not None:
                    self.stop()
                    raise RuntimeError("nghttpx did not start")
                time.sleep(0.05)

    def entries(self):
        """The access log: (client port, protocol, method, path, status) per request."""
        with open(self.log) as f:
            return [tuple(line.split()) for line in f if line.strip()]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=10)
        shutil.rmtree(self.dir, ignore_errors=True)


@unittest.skipIf(NGHTTPX is None, "nghttpx is not installed (Debian package nghttp2-proxy)")
class InFlightTest(EmulatorTest):
    SEED = seed(1000)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.front = Front(cls.emu.url)
        except Exception:
            cls.emu.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.front.stop()
        super().tearDownClass()

    def setUp(self):
        super().setUp()
        self.w.env.update({"TAMBOREL_API": self.front.url, "TAMBOREL_STORE": "inflight.tamborel.shop",
                           "TAMBOREL_TOKEN": KEY, "SSL_CERT_FILE": self.front.cert})
        self.assertRun(self.w.run("theme", "pull"), out="Pulled 1000 templates into theme\n")
        self.pulled_state = self.w.read("theme/.tamborel-state.json")
        for i in range(0, 1000, 7):
            self.w.write(f"theme/templates/t{i:04}.liquid", f"<p>edited {i}</p>\n")
        self.emu.clear_requests()

    def push(self, *args, concurrency=None):
        env = {"TAMBOREL_CONCURRENCY": concurrency} if concurrency else None
        return self.w.run("theme", "push", *args, env=env)

    @staticmethod
    def sent(log):
        """What the store received, request by request, idempotency keys as their shape."""
        out = []
        for r in log:
            h = r["headers"]
            key = h.get("Idempotency-Key", "")
            out.append((r["method"], r["path"], r["query"], r["body"], h.get("Content-Type", ""),
                        h.get("Authorization", ""),
                        "32 hex" if len(key) == 32 and all(c in "0123456789abcdef" for c in key) else key))
        return out

    def test_many_requests_share_one_connection_and_the_result_matches_one_at_a_time(self):
        one = self.push(concurrency="1")
        self.assertRun(one)
        sequential = self.sent(self.emu.requests())

        self.emu.reset()
        self.w.write("theme/.tamborel-state.json", self.pulled_state)
        logged = len(self.front.entries())
        # Each template's save is held a little at the store, so requests overlap for sure.
        for i in range(0, 1000, 10):
            self.emu.faults("PUT", f"/api/v1/storefront-templates/t{i:04}", [{"delay_ms": 100}])
        before = self.emu.connections()
        many = self.push()
        self.assertRun(many, out=one.out, err=one.err)
        parallel = self.sent(self.emu.requests())

        # The same requests, bodies, preconditions and keys; the list first and the
        # builder document after every template.
        self.assertEqual(collections.Counter(parallel), collections.Counter(sequential))
        self.assertEqual(parallel[0], sequential[0])
        self.assertEqual(parallel[-1], sequential[-1])
        self.assertEqual(parallel[-1][1], "/api/v1/online-store/draft")
        self.assertEqual({k for method, *_, k in parallel if method != "GET"}, {"32 hex"})
        self.assertNotEqual(self.w.read("theme/.tamborel-state.json"), self.pulled_state)

        # One client connection over HTTP/2 carried them all, while the front needed
        # several connections to the store to serve them at the same time.
        entries = [e for e in self.front.entries()[logged:] if e[3].startswith("/api/")]
        self.assertEqual(len(entries), len(parallel))
        self.assertEqual({(port, alpn) for port, alpn, *_ in entries}, {(entries[0][0], "h2")})
        self.assertGreater(self.emu.connections() - before - 1, 4)

    def test_a_failure_part_way_reports_every_template_saved_and_nothing_after_those_in_flight(self):
        self.emu.faults("PUT", "/api/v1/storefront-templates/t0499",
                        [{"status": 422, "body": '{"error":{"code":"invalid","message":"bad markup"}}'}])
        # The saves started beside it are slow to answer, so no slot frees up before the
        # failure is known: whatever starts after those is a fault of the tool.
        for i in range(500, 530):
            self.emu.faults("PUT", f"/api/v1/storefront-templates/t{i:04}", [{"delay_ms": 1000}])
        r = self.push()
        self.assertRun(r, code=1, err="tamborel: could not save template t0499: PUT "
                                      "/api/v1/storefront-templates/t0499: bad markup [invalid]\n")
        puts = [q["path"].rsplit("/", 1)[1] for q in self.emu.requests() if q["method"] == "PUT"]
        self.assertNotIn("draft", puts)
        saved = sorted(n for n in puts if n != "t0499")
        self.assertEqual(r.out, "".join(f"saved template {n}\n" for n in saved))
        self.assertEqual(saved[:499], [f"t{i:04}" for i in range(499)])
        self.assertLess(max(int(n[1:]) for n in puts), 499 + 16)
        # The version record is still the pull's.
        self.assertEqual(self.w.read("theme/.tamborel-state.json"), self.pulled_state)

    def test_a_429_with_retry_after_pauses_every_request(self):
        self.emu.faults("PUT", "/api/v1/storefront-templates/t0300",
                        [{"status": 429, "headers": {"Retry-After": "2"}}])
        self.assertRun(self.push("--json"))
        paths = [q["path"] for q in self.emu.requests()]
        first = paths.index("/api/v1/storefront-templates/t0300")
        again = paths.index("/api/v1/storefront-templates/t0300", first + 1)
        # While it waits, only the requests already on the wire (or started before the
        # answer reached the tool) arrive; without the pause the ~700 templates left
        # would all be saved in those two seconds.
        self.assertLessEqual(again - first - 1, 100)
        self.assertLess(again, 1000)

    def test_ctrl_c_ends_every_request_in_flight(self):
        for i in range(1000):
            self.emu.faults("PUT", f"/api/v1/storefront-templates/t{i:04}", [{"delay_ms": 3000}])
        proc = self.w.start("theme", "push")
        self.addCleanup(proc.kill)
        puts = lambda: sum(q["method"] == "PUT" for q in self.emu.requests())
        deadline = time.monotonic() + 20
        while puts() < 16 and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertIsNone(proc.poll())
        r, _ = interrupt(proc, timeout=2)
        self.assertEqual(r.code, 1, r)
        self.assertTrue(r.err.startswith("tamborel: could not save template t0000: ") and
                        r.err.endswith("context canceled\n"), r)
        self.assertEqual(r.out, "")
        time.sleep(0.3)
        self.assertEqual(puts(), 16)


CATALOGUE = {
    "store": {"domain": "inflight.tamborel.shop"}, "keys": [{"token": KEY, "name": "t"}],
    "catalogue": {
        "products": [{"id": f"prod_{p}", "handle": f"p-{p}", "title": f"Product {p}", "status": "active",
                      "description": "", "variants": [{"id": f"var_{p}_{v}", "title": f"V{v}", "price_minor": 100 + v,
                                                       "currency_code": "EUR"} for v in range(8)]}
                     for p in range(6)],
        "redirects": [{"id": f"red_{i}", "from_path": f"/old/{i}", "to_path": "/", "status_code": 301}
                      for i in range(0, 40, 2)],
    },
}
PRODUCTS_CSV = "product_id,variant_id,title,price_minor\n" + "".join(
    f"prod_{p},var_{p}_{v},{'Renamed ' + str(p) if p % 2 else 'Product ' + str(p)},{200 + v}\n"
    for p in range(6) for v in range(8))
REDIRECTS_CSV = "from_path,to_path,status_code\n" + "".join(f"/old/{i},/new/{i},301\n" for i in range(40))
PAGES = {f"content/pages/p{i:02}.md": f"---\nslug: p{i:02}\ntitle: Page {i}\n---\nText {i}.\n" for i in range(30)}


class SameAsOneAtATimeTest(EmulatorTest):
    """The other commands that write many items: the same output, and the same writes
    received, with several in flight as with one at a time."""
    SEED = CATALOGUE

    def setUp(self):
        super().setUp()
        self.w.env.update({"TAMBOREL_API": self.emu.url, "TAMBOREL_STORE": "inflight.tamborel.shop",
                           "TAMBOREL_TOKEN": KEY})

    def run_with(self, files, args, concurrency):
        self.emu.reset()
        for rel, text in files.items():
            self.w.write(rel, text)
        r = self.w.run(*args, env={"TAMBOREL_CONCURRENCY": concurrency})
        writes = [(q["method"], q["path"], q["body"]) for q in self.emu.requests() if q["method"] != "GET"]
        return r, writes

    def test_imports_and_content_push(self):
        cases = [
            ("products import", {"p.csv": PRODUCTS_CSV}, ["products", "import", "p.csv"]),
            ("redirects import", {"r.csv": REDIRECTS_CSV}, ["redirects", "import", "r.csv"]),
            ("content push", PAGES, ["content", "push"]),
        ]
        for name, files, args in cases:
            with self.subTest(name):
                one, sequential = self.run_with(files, args, "1")
                self.assertRun(one)
                many, parallel = self.run_with(files, args, "16")
                self.assertRun(many, out=one.out, err=one.err)
                self.assertEqual(collections.Counter(parallel), collections.Counter(sequential))
                self.assertGreater(len(parallel), 20)
                if name == "products import":
                    # Every product before any variant.
                    kinds = ["variant" if "/variants/" in p else "product" for _, p, _ in parallel]
                    self.assertEqual(kinds, sorted(kinds, key=lambda k: k == "variant"))


if __name__ == "__main__":
    unittest.main()
