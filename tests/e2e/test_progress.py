"""The progress line, as a person sees it: the real binary under a pseudo-terminal
(Python's pty) against the emulator, its writes slowed by scripted delays. What reaches
the terminal is played back on a small screen model to read what is left on screen."""
import fcntl
import os
import re
import struct
import subprocess
import termios
import unittest

from emulator import Emulator
from harness import BIN, World

KEY = "progress-key"
COUNT = 500
SEED = {
    "store": {"domain": "progress.tamborel.shop"},
    "keys": [{"token": KEY, "name": "progress tests"}],
    "templates": [{"name": f"t{i:03d}", "draft_markup": f"<p>{i}</p>\n", "updated_at": "2024-05-01T10:00:00Z"}
                  for i in range(COUNT)],
}
FRAME = re.compile(rb"\rPushing templates  (\d+) of 501[^\r\n\x1b]*\x1b\[K")
ERASE = b"\r\x1b[K"


def screen(data):
    """The lines left on a terminal after `data`: carriage return, line feed and erase
    to the end of the line are played; other escapes are kept as text."""
    lines, row, col = [[]], 0, 0
    i = 0
    while i < len(data):
        if data.startswith(b"\x1b[K", i):
            del lines[row][col:]
            i += 3
            continue
        c = data[i:i + 1]
        i += 1
        if c == b"\r":
            col = 0
        elif c == b"\n":
            row += 1
            col = 0
            if row == len(lines):
                lines.append([])
        else:
            line = lines[row]
            if col < len(line):
                line[col] = c
            else:
                line.extend([b" "] * (col - len(line)) + [c])
            col += 1
    return [b"".join(l) for l in lines]


def run_on_terminal(cmd, env, cwd, stdout_to_terminal):
    """Runs `cmd` with standard error (and standard output when asked) on a new
    pseudo-terminal; returns (exit code, bytes the terminal received, piped stdout)."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 100, 0, 0))
    p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stderr=slave,
                         stdout=slave if stdout_to_terminal else subprocess.PIPE, env=env, cwd=cwd)
    os.close(slave)
    seen = b""
    piped = b""
    if not stdout_to_terminal:
        import threading
        box = []
        t = threading.Thread(target=lambda: box.append(p.stdout.read()))
        t.start()
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:  # EIO: every copy of the terminal's other end was closed
            break
        if not chunk:
            break
        seen += chunk
    os.close(master)
    code = p.wait(timeout=120)
    if not stdout_to_terminal:
        t.join()
        piped = box[0]
    return code, seen, piped


class PushProgress(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.emu = Emulator(seed=SEED)

    @classmethod
    def tearDownClass(cls):
        cls.emu.stop()

    def setUp(self):
        self.w = World()
        self.addCleanup(self.w.close)
        self.w.point_at(self.emu, key=KEY)
        self.w.env["TERM"] = "xterm-256color"
        self.runs = 0

    # Long enough that a push with its writes in flight side by side still lasts well
    # over a second: several redraws at ten a second.
    SLOW_MS = 64

    def checkout(self, delay_ms=0):
        """A fresh pull of the seeded store with every template edited; the emulator
        holds each template write `delay_ms` first."""
        self.emu.reset()
        self.runs += 1
        d = f"theme{self.runs}"
        r = self.w.run("theme", "pull", "--path", d)
        self.assertEqual(r.code, 0, r)
        for i in range(COUNT):
            with open(self.w.path(d, "templates", f"t{i:03d}.liquid"), "a") as f:
                f.write("<!-- edited -->\n")
        if delay_ms:
            for i in range(COUNT):
                self.emu.faults("PUT", f"/api/v1/storefront-templates/t{i:03d}", [{"delay_ms": delay_ms}])
        return d

    def push(self, d, *extra, env=None, stdout_to_terminal=False):
        e = dict(self.w.env, **(env or {}))
        return run_on_terminal([BIN, "theme", "push", "--path", d, *extra], e, self.w.cwd, stdout_to_terminal)

    def reference(self):
        """What the push prints when nothing is a terminal."""
        r = self.w.run("theme", "push", "--path", self.checkout())
        self.assertEqual((r.code, r.err), (0, ""), r)
        return r.out.encode()

    def test_a_moving_line_on_the_terminal_erased_at_the_end_stdout_unchanged(self):
        want = self.reference()
        code, seen, out = self.push(self.checkout(delay_ms=self.SLOW_MS))
        self.assertEqual(code, 0, seen)
        self.assertEqual(out, want)
        counts = [int(n) for n in FRAME.findall(seen)]
        self.assertGreaterEqual(len(set(counts)), 3, seen[:400])
        self.assertEqual(counts, sorted(counts))
        self.assertTrue(seen.endswith(ERASE), seen[-200:])
        self.assertEqual(FRAME.sub(b"", seen).replace(ERASE, b""), b"", "nothing but frames and erasures")
        self.assertEqual(screen(seen), [b""])

    def test_with_stdout_on_the_same_terminal_no_line_is_mixed_with_the_progress(self):
        want = self.reference()
        code, seen, _ = self.push(self.checkout(delay_ms=self.SLOW_MS), stdout_to_terminal=True)
        self.assertEqual(code, 0, seen[-400:])
        self.assertGreaterEqual(len(set(FRAME.findall(seen))), 3, seen[:400])
        # Played back, the screen holds exactly the command's lines: the progress line
        # was never drawn inside one and is gone at the end.
        self.assertEqual(screen(seen.replace(b"\r\n", b"\n")), want.split(b"\n"))

    def test_no_progress_for_scripts(self):
        want = self.reference()
        cases = [
            ("stderr to a pipe", [], {}),
            ("NO_COLOR", [], {"NO_COLOR": "1"}),
            ("TERM=dumb", [], {"TERM": "dumb"}),
        ]
        for name, extra, env in cases:
            with self.subTest(name):
                d = self.checkout(delay_ms=2)
                if name == "stderr to a pipe":
                    e = dict(self.w.env)
                    p = subprocess.run([BIN, "theme", "push", "--path", d], capture_output=True, env=e,
                                       cwd=self.w.cwd, timeout=120)
                    self.assertEqual((p.returncode, p.stdout, p.stderr), (0, want, b""))
                    continue
                code, seen, out = self.push(d, *extra, env=env)
                self.assertEqual((code, seen, out), (0, b"", want))
        with self.subTest("--json"):
            code, seen, out = self.push(self.checkout(delay_ms=2), "--json")
            self.assertEqual((code, seen), (0, b""))
            self.assertTrue(out.startswith(b'{"live":false'), out[:100])


if __name__ == "__main__":
    unittest.main()
