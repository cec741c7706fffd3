"""Runs tamborel-emulator for a test and drives its control API.

    with Emulator(DEMO_SEED) as emu:        # a seed file, a dict, or None for an empty store
        emu.faults("GET", "/api/v1/storefront-templates", [{"status": 503}])
        ... run the tool against emu.url ...
        emu.requests()                      # what the tool sent, in order

Python's standard library only.
"""
import json
import os
import select
import signal
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

from harness import EMULATOR_BIN, SOURCE_DIR

DEMO_SEED = os.path.join(SOURCE_DIR, "emulator", "seed", "demo.json")
DEMO_KEY = "demo-key"


class EmulatorError(Exception):
    pass


class Response:
    """One answer of the emulator: status, headers (case-insensitive lookup) and body."""

    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers
        self.body = body

    def json(self):
        return json.loads(self.body)

    def __repr__(self):
        return f"Response({self.status}, {self.body[:300]!r})"


class Emulator:
    def __init__(self, seed=None, args=(), start_timeout=10):
        self._seed_file = None
        cmd = [EMULATOR_BIN, "--port", "0", *args]
        if isinstance(seed, dict):
            fd, self._seed_file = tempfile.mkstemp(prefix="tb-seed-", suffix=".json")
            with os.fdopen(fd, "w") as f:
                json.dump(seed, f)
            cmd += ["--seed", self._seed_file]
        elif seed is not None:
            cmd += ["--seed", seed]
        self._stderr = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=self._stderr)
        try:
            self.url = self._read_url(start_timeout)
        except Exception:
            self.stop()
            raise

    def _read_url(self, timeout):
        deadline = time.monotonic() + timeout
        line = b""
        while not line.endswith(b"\n"):
            left = deadline - time.monotonic()
            ready, _, _ = select.select([self.proc.stdout], [], [], max(left, 0))
            if not ready:
                raise EmulatorError(f"no URL from the emulator within {timeout}s: {self.stderr()}")
            chunk = os.read(self.proc.stdout.fileno(), 1)
            if not chunk:
                self.proc.wait(timeout=5)
                raise EmulatorError(f"the emulator exited with {self.proc.returncode}: {self.stderr()}")
            line += chunk
        return line.decode().strip()

    def stderr(self):
        """What the emulator printed on standard error."""
        if self._stderr.closed:
            return self._stderr_text
        self._stderr.seek(0)
        return self._stderr.read().decode("utf-8", "replace")

    def stop(self, timeout=10):
        """Stops the emulator with SIGTERM; returns its exit code."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
                raise EmulatorError(f"the emulator did not stop within {timeout}s")
        if self.proc.stdout:
            self.proc.stdout.close()
        if not self._stderr.closed:
            self._stderr_text = self.stderr()
            self._stderr.close()
        if self._seed_file:
            os.unlink(self._seed_file)
            self._seed_file = None
        return self.proc.returncode

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    # ---- plain requests ----------------------------------------------------------

    def request(self, method, path, body=None, headers=None, timeout=10):
        """Sends one request; a dict or list body is sent as JSON, str or bytes as they are."""
        data = None
        hdrs = dict(headers or {})
        if isinstance(body, (dict, list)):
            data = json.dumps(body).encode()
            hdrs.setdefault("Content-Type", "application/json")
        elif isinstance(body, str):
            data = body.encode()
        elif body is not None:
            data = body
        if data is not None:
            hdrs.setdefault("Content-Type", "application/json")
        req = urllib.request.Request(self.url + path, data=data, method=method, headers=hdrs)
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return Response(r.status, r.headers, r.read().decode())
        except urllib.error.HTTPError as e:
            with e:
                return Response(e.code, e.headers, e.read().decode())

    def api(self, method, path, body=None, key=DEMO_KEY, idempotency_key=None, headers=None):
        """A request as the tool sends it: bearer key, and an Idempotency-Key on writes."""
        hdrs = {"Accept": "application/json"}
        if key is not None:
            hdrs["Authorization"] = "Bearer " + key
        if idempotency_key is None and method not in ("GET", "HEAD"):
            idempotency_key = os.urandom(16).hex()
        if idempotency_key:
            hdrs["Idempotency-Key"] = idempotency_key
        hdrs.update(headers or {})
        return self.request(method, path, body, hdrs)

    # ---- the control API ---------------------------------------------------------

    def _control(self, method, path, body=None):
        r = self.request(method, "/_emulator/" + path, body)
        if r.status >= 400:
            raise EmulatorError(f"{method} /_emulator/{path}: {r.status} {r.body}")
        return r.json()

    def reset(self):
        """Back to the seed; clears faults, the request log and the idempotency cache."""
        self._control("POST", "reset")

    def state(self):
        """The current state, as a seed document."""
        return self._control("GET", "state")

    def load_state(self, state):
        self._control("POST", "state", state)

    def faults(self, method, path, responses):
        """Queues scripted responses for method + path; each is used by one request."""
        return self._control("POST", "faults", {"method": method, "path": path, "responses": responses})["data"]

    def clear_faults(self):
        self._control("DELETE", "faults")

    def requests(self):
        return self._control("GET", "requests")["data"]

    def clear_requests(self):
        self._control("DELETE", "requests")

    def connections(self):
        """How many TCP connections the emulator has accepted (this call's own included)."""
        return self._control("GET", "connections")["data"]["opened"]

    def platform(self, **settings):
        """Scripts /health, its Date and the downloads site (see /_emulator/platform)."""
        return self._control("POST", "platform", settings)["data"]

    @property
    def store_domain(self):
        return self.state()["store"]["domain"]
