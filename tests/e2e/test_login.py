"""login and logout against a real Secret Service (gnome-keyring in a private D-Bus
session, started by scripts/with-keyring.sh), and without one."""
import json
import os
import pty
import select
import shutil
import subprocess
import tempfile
import termios
import time
import unittest

from harness import BIN, WorldTest

KEYRING = bool(os.environ.get("TB_KEYRING_AVAILABLE"))
NO_KEYRING_REASON = "no Secret Service: run under `dbus-run-session -- scripts/with-keyring.sh`"


def lookup(store):
    """The secret filed for `store`, as another Secret Service client sees it, or None."""
    p = subprocess.run(["secret-tool", "lookup", "service", "tamborel-cli", "account", store],
                       capture_output=True, timeout=30)
    return p.stdout.decode() if p.returncode == 0 else None


def entries(store):
    """How many items the keychain holds for `store`."""
    p = subprocess.run(["secret-tool", "search", "--all", "service", "tamborel-cli", "account", store],
                       capture_output=True, timeout=30)
    return (p.stdout + p.stderr).decode().count("attribute.account = ")


class KeyringWorldTest(WorldTest):
    """A World plus a store name of this test alone, cleared from the keychain afterwards."""

    def setUp(self):
        if not KEYRING:
            self.skipTest(NO_KEYRING_REASON)
        super().setUp()
        self.store = f"{self._testMethodName}-{os.getpid()}.e2e.invalid"
        self.addCleanup(subprocess.run, ["secret-tool", "clear", "service", "tamborel-cli", "account", self.store],
                        capture_output=True, timeout=30)


class LoginWithKeyring(KeyringWorldTest):
    def test_files_replaces_and_removes_a_key(self):
        r = self.w.run("login", "--store", self.store, stdin="sk_test_first\n")
        self.assertRun(r, 0, out=f"Saved an API key for {self.store} in the system keychain.\n", err="")
        self.assertEqual(lookup(self.store), "sk_test_first")

        # A second login replaces the key; a key piped with blanks and no newline is trimmed.
        r = self.w.run("login", "-s", self.store, "--json", stdin="  sk_test_second \t")
        self.assertRun(r, 0, err="")
        self.assertEqual(json.loads(r.out), {"saved": True, "store": self.store})
        self.assertEqual(r.out, json.dumps({"saved": True, "store": self.store}, separators=(",", ":")) + "\n")
        self.assertEqual(lookup(self.store), "sk_test_second")
        self.assertEqual(entries(self.store), 1)

        r = self.w.run("logout", "--store", self.store)
        self.assertRun(r, 0, out=f"Removed the stored API key for {self.store}.\n", err="")
        self.assertIsNone(lookup(self.store))

        # Removing a key that is not there succeeds all the same.
        r = self.w.run("logout", "--store", self.store, "--json")
        self.assertRun(r, 0, out='{"removed":true,"store":"%s"}\n' % self.store, err="")

    def test_keys_of_other_stores_are_left_alone(self):
        other = "other-" + self.store
        self.addCleanup(subprocess.run, ["secret-tool", "clear", "service", "tamborel-cli", "account", other],
                        capture_output=True, timeout=30)
        self.assertRun(self.w.run("login", "--store", other, stdin="k-other\n"), 0)
        self.assertRun(self.w.run("login", "--store", self.store, stdin="k-mine\n"), 0)
        self.assertRun(self.w.run("logout", "--store", self.store), 0)
        self.assertEqual(lookup(other), "k-other")

    def test_refusals_file_nothing(self):
        cases = [
            (["login"], "k\n", 2, "tamborel: --store is required, for example --store my-store.tamborel.shop: usage\n"),
            (["login", "--store", self.store], "", 1, "tamborel: could not read the api key from stdin\n"),
            (["login", "--store", self.store], "\n", 2, "tamborel: no api key was provided: usage\n"),
            (["logout"], "", 2, "tamborel: --store is required, for example --store my-store.tamborel.shop: usage\n"),
        ]
        for args, stdin, code, err in cases:
            with self.subTest(args=args, stdin=stdin):
                r = self.w.run(*args, stdin=stdin, env={"TAMBOREL_STORE": self.store})
                self.assertRun(r, code, out="", err=err)
        self.assertIsNone(lookup(self.store))

    def test_prompts_on_a_terminal_without_echo(self):
        out, err, code = self.run_on_terminal(["login", "--store", self.store], typed=b"sk_typed_key\n")
        self.assertEqual(code, 0, (out, err))
        self.assertEqual(err, b"")
        # The prompt, the newline after the hidden input, then the confirmation; the key
        # itself never reaches the screen.
        self.assertEqual(out, b"API key (input hidden): \r\nSaved an API key for "
                         + self.store.encode() + b" in the system keychain.\r\n")
        self.assertEqual(lookup(self.store), "sk_typed_key")

    def test_end_of_input_at_the_prompt(self):
        out, err, code = self.run_on_terminal(["login", "--store", self.store], typed=b"\x04")
        self.assertEqual(code, 1, (out, err))
        self.assertEqual(out, b"API key (input hidden): \r\n")
        self.assertEqual(err, b"tamborel: could not read the api key\n")
        self.assertIsNone(lookup(self.store))

    def run_on_terminal(self, args, typed):
        """Runs the tool with standard input and output on a pseudo-terminal; types
        `typed` once the prompt is shown and echo is off. Returns (output, stderr, code)."""
        master, slave = pty.openpty()
        errfile = tempfile.TemporaryFile()
        self.addCleanup(errfile.close)
        p = subprocess.Popen([BIN, *args], stdin=slave, stdout=slave, stderr=errfile, env=self.w.env,
                             cwd=self.w.cwd, start_new_session=True)
        self.addCleanup(lambda: p.poll() is None and p.kill())
        out = b""
        deadline = time.monotonic() + 30
        typed_yet = False
        while True:
            if not typed_yet and b"API key (input hidden): " in out and \
                    not termios.tcgetattr(slave)[3] & termios.ECHO:
                os.write(master, typed)
                typed_yet = True
            ready, _, _ = select.select([master], [], [], 0.05)
            if ready:
                try:
                    out += os.read(master, 4096)
                except OSError:  # the other side is gone
                    ready = []
            if p.poll() is not None and not ready:
                break
            self.assertLess(time.monotonic(), deadline, f"no end in sight; output so far {out!r}")
        os.close(slave)
        os.close(master)
        errfile.seek(0)
        return out, errfile.read(), p.returncode


class LoginWithoutKeyring(WorldTest):
    """Where no Secret Service can be reached the tool says so plainly, exits 1 and
    does not hang."""

    def expect_no_keychain(self, env, why):
        for args, stdin, verb in ((["login", "--store", "s.tamborel.shop"], "k\n", "save"),
                                  (["logout", "--store", "s.tamborel.shop"], "", "remove")):
            with self.subTest(args=args):
                r = self.w.run(*args, stdin=stdin, env=env, timeout=40)
                self.assertRun(r, 1, out="")
                self.assertEqual(
                    r.err,
                    f"tamborel: could not {verb} the key for s.tamborel.shop: no keychain on this machine ({why}); "
                    "set TAMBOREL_TOKEN instead\n")

    def test_no_session_bus(self):
        self.expect_no_keychain({"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent"},
                                "could not reach the D-Bus session bus: Could not connect: No such file or directory")

    @unittest.skipUnless(shutil.which("dbus-daemon"), "dbus-daemon is not installed")
    def test_session_bus_without_a_secret_service(self):
        # A session bus that knows of no services at all, as on a desktop without a keyring.
        conf = os.path.join(self.w.root, "bus.conf")
        with open(conf, "w") as f:
            f.write(f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir={self.w.root}</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>""")
        bus = subprocess.Popen(["dbus-daemon", "--config-file", conf, "--nofork", "--print-address"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(bus.stdout.close)
        self.addCleanup(bus.wait)
        self.addCleanup(bus.kill)
        address = bus.stdout.readline().decode().strip()
        self.assertTrue(address, "dbus-daemon printed no address")
        self.expect_no_keychain({"DBUS_SESSION_BUS_ADDRESS": address}, "no Secret Service is running")

    def test_a_bus_that_never_answers(self):
        # Accepts the connection and then says nothing: the call gives up after its limit.
        import socket
        path = os.path.join(self.w.root, "silent.sock")
        sock = socket.socket(socket.AF_UNIX)
        self.addCleanup(sock.close)
        sock.bind(path)
        sock.listen(8)
        r = self.w.run("login", "--store", "s.tamborel.shop", stdin="k\n",
                       env={"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + path}, timeout=60)
        self.assertRun(r, 1, out="",
                       err="tamborel: could not save the key for s.tamborel.shop: "
                           "the keychain did not answer within 15s\n")


if __name__ == "__main__":
    unittest.main()
