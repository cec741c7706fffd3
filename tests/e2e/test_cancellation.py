"""Every command ends at the first SIGINT or SIGTERM, wherever it is stuck: in a jq
filter that never ends, or opening a FIFO that nobody opens from the other side. It
exits 1 as a cancelled command does and leaves no temporary file behind."""
import os
import signal
import time

from emulator import DEMO_KEY, DEMO_SEED
from harness import interrupt
from seeded import EmulatorTest
import test_content


class CancellationTest(EmulatorTest):
    SEED = DEMO_SEED

    def setUp(self):
        super().setUp()
        self.w.point_at(self.emu, key=DEMO_KEY)

    def assertEndsOnEachSignal(self, args, fifo=None, env=None):
        """Starts the command, lets it get stuck, and signals it, once per signal."""
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(sig=sig.name):
                if fifo:
                    os.makedirs(os.path.dirname(self.w.path(fifo)), exist_ok=True)
                    os.mkfifo(self.w.path(fifo))
                before = sorted(os.listdir(self.w.cwd))
                proc = self.w.start(*args, env=env)
                self.addCleanup(proc.kill)  # a no-op once it has ended
                time.sleep(0.4)
                self.assertIsNone(proc.poll(), "the command ended before the signal")
                r, _ = interrupt(proc, sig, timeout=3)
                self.assertEqual(r.code, 1, r)
                # The error of whatever was stuck, ending in the cancellation's text.
                self.assertTrue(r.err.startswith("tamborel: ") and r.err.endswith("context canceled\n"), r)
                self.assertEqual(r.err.count("\n"), 1, r)
                self.assertEqual(sorted(os.listdir(self.w.cwd)), before, "a temporary file was left behind")
                if fifo:
                    os.unlink(self.w.path(fifo))

    def test_a_jq_filter_that_never_ends(self):
        self.assertEndsOnEachSignal(["api", "/shop", "--jq", "last(range(1e18))"])

    def test_fifos_without_a_peer(self):
        cases = [
            ("export -o", ["products", "export", "-o", "out.csv"], "out.csv"),
            ("api --input", ["api", "/redirects", "--input", "body.json"], "body.json"),
            ("env pull", ["env", "pull"], ".env.local"),
            ("products import", ["products", "import", "in.csv"], "in.csv"),
        ]
        for name, args, fifo in cases:
            with self.subTest(name):
                self.assertEndsOnEachSignal(args, fifo)


class ContentCancellationTest(EmulatorTest):
    SEED = test_content.SEED

    def test_a_page_file_that_is_a_fifo_is_replaced_whole(self):
        # A page is written beside its file and renamed over it, so a FIFO in its place
        # is never opened: it is replaced, and nothing outside the directory changes.
        self.w.point_at(self.emu, key="k")
        os.makedirs(self.w.path("content/pages"))
        os.mkfifo(self.w.path("content/pages/about-us.md"))
        r = self.w.run("content", "pull", timeout=10)
        self.assertEqual(r.code, 0, r)
        self.assertTrue(os.path.isfile(self.w.path("content/pages/about-us.md")))
