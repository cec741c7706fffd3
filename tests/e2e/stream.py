"""A started live stream (`logs tail`, `orders watch`) whose standard output is read
line by line as it comes, so that a test can wait for a line and then act."""
import queue
import signal
import threading
import time

from harness import Result

# How soon Ctrl-C must end a stream, in seconds: far below a poll that hangs for
# seconds, and loose enough for a loaded machine or a sanitizer build.
AT_ONCE = 1.5


class Stream:
    def __init__(self, world, *args, env=None):
        self.proc = world.start(*args, env=env)
        self.lines = []
        self._q = queue.Queue()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for raw in self.proc.stdout:
            self._q.put(raw.decode("utf-8", "replace").rstrip("\n"))
        self._q.put(None)

    def next_line(self, timeout=10):
        """The next line printed; fails when none comes within `timeout` seconds."""
        try:
            line = self._q.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError(f"no new line within {timeout}s; so far {self.lines}")
        if line is None:
            raise AssertionError(f"the output ended; so far {self.lines}")
        self.lines.append(line)
        return line

    def take(self, n, timeout=10):
        return [self.next_line(timeout) for _ in range(n)]

    def quiet(self, seconds):
        """Asserts that nothing is printed for `seconds`."""
        try:
            line = self._q.get(timeout=seconds)
        except queue.Empty:
            return
        raise AssertionError(f"unexpected line {line!r}; so far {self.lines}")

    def stop(self):
        """Ctrl-C: the Result (with what was still unread in out) and the seconds it took."""
        t0 = time.monotonic()
        self.proc.send_signal(signal.SIGINT)
        self.proc.wait(timeout=10)
        took = time.monotonic() - t0
        self._reader.join(timeout=5)
        r = Result(self.proc.returncode, "", self.proc.stderr.read().decode("utf-8", "replace"))
        rest = []
        while True:
            try:
                line = self._q.get_nowait()
            except queue.Empty:
                break
            if line is not None:
                rest.append(line)
        r.out = "\n".join(rest)
        return r, took

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for f in (self.proc.stdout, self.proc.stderr):
            if f and not f.closed:
                f.close()


def wait_until(predicate, timeout=10, step=0.02):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        v = predicate()
        if v:
            return v
        time.sleep(step)
    raise AssertionError("condition not met in time")
