"""Runs the built tamborel binary the way a user would, in an isolated world.

Every run gets its own HOME, XDG_CONFIG_HOME and working directory (a fresh
temporary directory per World), an environment with nothing of the caller's
TAMBOREL_* variables, and standard input from the given bytes.
"""
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

BIN = os.environ.get("TAMBOREL_BIN") or os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", "..", "build", "tamborel"))
EMULATOR_BIN = os.environ.get("TAMBOREL_EMULATOR_BIN") or os.path.join(os.path.dirname(BIN), "tamborel-emulator")
SOURCE_DIR = os.environ.get("TAMBOREL_SOURCE_DIR") or os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", ".."))


class Result:
    def __init__(self, code, out, err):
        self.code = code
        self.out = out
        self.err = err

    def __repr__(self):
        return f"Result(code={self.code}, out={self.out!r}, err={self.err!r})"


class World:
    """An isolated home, config directory and working directory."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="tb-e2e-")
        self.home = os.path.join(self.root, "home")
        self.config = os.path.join(self.home, ".config")
        self.cwd = os.path.join(self.root, "work")
        for d in (self.home, self.config, self.cwd):
            os.makedirs(d)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_CONFIG_HOME": self.config,
            "LANG": "C.UTF-8",
        }
        # The keychain tests run inside a private D-Bus session; pass it through.
        for k in ("DBUS_SESSION_BUS_ADDRESS",):
            if k in os.environ:
                self.env[k] = os.environ[k]

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def point_at(self, emulator, key="demo-key", store=None):
        """Aims every later run at a running emulator (tests/e2e/emulator.py) through
        TAMBOREL_API, TAMBOREL_STORE and TAMBOREL_TOKEN."""
        self.env["TAMBOREL_API"] = emulator.url
        self.env["TAMBOREL_STORE"] = store or emulator.store_domain
        self.env["TAMBOREL_TOKEN"] = key

    def path(self, *parts):
        return os.path.join(self.cwd, *parts)

    def write(self, rel, text, mode=None):
        p = self.path(rel)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(text.encode() if isinstance(text, str) else text)
        if mode is not None:
            os.chmod(p, mode)
        return p

    def read(self, rel):
        with open(self.path(rel), "rb") as f:
            return f.read().decode()

    def run(self, *args, stdin=b"", env=None, cwd=None, timeout=60, preexec_fn=None):
        e = dict(self.env)
        if env:
            for k, v in env.items():
                if v is None:
                    e.pop(k, None)
                else:
                    e[k] = v
        if isinstance(stdin, str):
            stdin = stdin.encode()
        p = subprocess.run([BIN, *args], input=stdin, capture_output=True, env=e,
                           cwd=cwd or self.cwd, timeout=timeout, preexec_fn=preexec_fn)
        return Result(p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace"))

    def start(self, *args, env=None, cwd=None):
        """Starts a long-running command; stop it with interrupt()."""
        e = dict(self.env)
        if env:
            e.update({k: v for k, v in env.items() if v is not None})
        return subprocess.Popen([BIN, *args], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=e, cwd=cwd or self.cwd)


def interrupt(proc, sig=signal.SIGINT, timeout=10):
    """Sends `sig` to a started command; returns (Result, seconds it took to end)."""
    t0 = time.monotonic()
    proc.send_signal(sig)
    out, err = proc.communicate(timeout=timeout)
    return Result(proc.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")), time.monotonic() - t0


class WorldTest(unittest.TestCase):
    """A test case with a fresh World per test (self.w)."""

    def setUp(self):
        self.w = World()
        self.addCleanup(self.w.close)

    def assertRun(self, r, code=0, out=None, err=None):
        self.assertEqual(r.code, code, r)
        if out is not None:
            self.assertEqual(r.out, out, r)
        if err is not None:
            self.assertEqual(r.err, err, r)
