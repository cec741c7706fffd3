"""theme dev: the real binary watching a pulled theme directory, driven by the save
patterns of real editors, its pushes counted in the emulator's request log."""
import os
import queue
import re
import shutil
import signal
import subprocess
import threading
import time
import unittest

from harness import Result
from seeded import EmulatorTest

KEY = "dev-key"
DRAFT = "/api/v1/online-store/draft"
PREVIEW = "/api/v1/storefront-preview-sessions"
TEMPLATES = "/api/v1/storefront-templates"

SEED = {
    "store": {"domain": "dev-tests.tamborel.shop"},
    "keys": [{"token": KEY, "name": "dev tests"}],
    "templates": [
        {"name": "header", "draft_markup": "<header></header>\n", "updated_at": "2024-04-29T14:31:17.062Z"},
        {"name": "index", "draft_markup": "<main>Welcome</main>\n", "updated_at": "2024-05-02T11:47:55Z"},
    ],
    "online_store": {"schema_version": 3, "updated_at": "2024-05-03T16:40:12.318Z",
                     "draft": {"settings": {"accent": "#1f6f5c"}}},
}

WATCHING = re.compile(r"^Link expires (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d \w{3} \d{4} \d\d:\d\d:\d\d UTC\. "
                      r"Watching theme, press ctrl-c to stop\.$")


class Dev:
    """A running `theme dev`, its standard output read line by line as it comes."""

    def __init__(self, world, *args):
        self.proc = world.start("theme", "dev", *args)
        self.lines = []
        self._q = queue.Queue()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for raw in self.proc.stdout:
            self._q.put(raw.decode("utf-8", "replace").rstrip("\n"))
        self._q.put(None)

    def wait_for(self, pattern, timeout=10):
        """Returns the first new line matching `pattern`, reading past others."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                line = self._q.get(timeout=max(deadline - time.monotonic(), 0))
            except queue.Empty:
                raise AssertionError(f"no line matching {pattern!r} within {timeout}s; so far {self.lines}")
            if line is None:
                raise AssertionError(f"output ended without {pattern!r}; so far {self.lines}")
            self.lines.append(line)
            if re.search(pattern, line):
                return line

    def stop(self):
        """Ctrl-C; the result with every line printed."""
        if self.proc.stderr.closed:
            return self._result
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
        try:
            self.proc.wait(timeout=10)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()
        self._reader.join(timeout=5)
        self.proc.stdout.close()
        while True:
            try:
                line = self._q.get_nowait()
            except queue.Empty:
                break
            if line is not None:
                self.lines.append(line)
        err = self.proc.stderr.read().decode("utf-8", "replace")
        self.proc.stderr.close()
        self._result = Result(self.proc.returncode, "\n".join(self.lines), err)
        return self._result


class ThemeDevTest(EmulatorTest):
    SEED = SEED

    def setUp(self):
        super().setUp()
        self.w.point_at(self.emu, key=KEY)
        r = self.w.run("theme", "pull")
        self.assertEqual(r.code, 0, r)
        self.emu.clear_requests()

    def start(self, *args, shown="theme"):
        dev = Dev(self.w, *args)
        self.addCleanup(dev.stop)
        dev.wait_for(r"^Preview: https://dev-tests\.tamborel\.shop/\?preview=[0-9a-f]+$")
        dev.wait_for(WATCHING.pattern.replace("Watching theme", "Watching " + re.escape(shown)))
        return dev

    def pushes(self):
        """How many pushes reached the store: each saves the builder document once."""
        return sum(1 for e in self.emu.requests() if e["method"] == "PUT" and e["path"] == DRAFT)

    def wait_for_pushes(self, n, timeout=10):
        deadline = time.monotonic() + timeout
        while self.pushes() < n:
            if time.monotonic() > deadline:
                self.fail(f"{self.pushes()} pushes after {timeout}s, expected {n}")
            time.sleep(0.02)
        return time.monotonic()

    def saved_markup(self, name):
        """The markup of the last PUT of template `name`."""
        import json
        bodies = [e["body"] for e in self.emu.requests() if e["method"] == "PUT" and e["path"] == f"{TEMPLATES}/{name}"]
        return json.loads(bodies[-1])["draft_markup"] if bodies else None

    def test_a_burst_of_saves_is_pushed_once_a_debounce_after_the_last(self):
        dev = self.start()
        for name, text in (("index", "<main>1</main>\n"), ("header", "<header>2</header>\n"),
                           ("index", "<main>3</main>\n")):
            self.w.write(f"theme/templates/{name}.liquid", text)
            time.sleep(0.04)
        last_save = time.monotonic()
        pushed_at = self.wait_for_pushes(1)
        # The default quiet period is 400 ms; the upper bound only guards against a lost timer.
        self.assertGreaterEqual(pushed_at - last_save, 0.35)
        self.assertLess(pushed_at - last_save, 5)
        dev.wait_for(r"^Refresh the preview to see it\.$")
        time.sleep(1.2)
        self.assertEqual(self.pushes(), 1)
        self.assertEqual(self.saved_markup("index"), "<main>3</main>\n")

        r = dev.stop()
        self.assertEqual(r.code, 0, r)
        self.assertEqual(r.err, "")
        self.assertEqual(r.out.split("\n")[2:], [
            "saved template header", "saved template index", "saved the builder config",
            "Pushed. Nothing is live until `tamborel theme publish`.", "Refresh the preview to see it."])
        self.assertEqual([(e["method"], e["path"]) for e in self.emu.requests()][:1], [("POST", PREVIEW)])

    def test_swap_backup_and_state_files_are_ignored_and_the_builder_document_is_not(self):
        dev = self.start("--debounce", "150ms")
        state = self.w.read("theme/.tamborel-state.json")
        for rel, text in ((".tamborel-state.json", state), (".online-store.json.swp", "x"),
                          ("online-store.json~", "x"), ("templates/.index.liquid.swp", "x"),
                          ("templates/index.liquid~", "x"), ("templates/4913", ""), ("templates/notes.txt", "x"),
                          ("templates/sub/deep.liquid", "x")):
            self.w.write(f"theme/{rel}", text)
        time.sleep(1.0)
        self.assertEqual(self.pushes(), 0)

        self.w.write("theme/online-store.json", self.w.read("theme/online-store.json"))
        self.wait_for_pushes(1)
        self.assertEqual(dev.stop().code, 0)

    def test_rename_and_delete_recreate_saves_each_push(self):
        dev = self.start("--debounce", "150ms")

        def rename_over(path, text):  # vim's default and most IDEs
            self.w.write(path + ".tmp~", text)
            os.replace(self.w.path(path + ".tmp~"), self.w.path(path))

        def delete_recreate(path, text):
            os.remove(self.w.path(path))
            self.w.write(path, text)

        for n, (save, text) in enumerate(((rename_over, "<main>renamed</main>\n"),
                                          (delete_recreate, "<main>recreated</main>\n")), start=1):
            with self.subTest(save.__name__):
                save("theme/templates/index.liquid", text)
                self.wait_for_pushes(n)
                dev.wait_for(r"^Refresh the preview to see it\.$")
                self.assertEqual(self.saved_markup("index"), text)
        self.assertEqual(dev.stop().code, 0)

    def test_a_theme_named_by_an_absolute_path_is_watched(self):
        where = self.w.path("theme")
        dev = self.start("--debounce", "150ms", "-p", where, shown=where)
        self.w.write("theme/templates/index.liquid", "<main>absolute</main>\n")
        self.wait_for_pushes(1)
        self.assertEqual(self.saved_markup("index"), "<main>absolute</main>\n")
        self.assertEqual(dev.stop().code, 0)

    @unittest.skipUnless(shutil.which("vim"), "vim is not installed")
    def test_a_save_from_vim_is_pushed(self):
        dev = self.start("--debounce", "150ms")
        # Vim's own defaults: a backup renamed aside, the file written anew, the backup removed.
        p = subprocess.run(["vim", "-Es", "-u", "DEFAULTS", "-i", "NONE", "-c", "%s/Welcome/From vim/", "-c", "wq",
                            self.w.path("theme/templates/index.liquid")],
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        self.assertEqual(p.returncode, 0, p)
        self.wait_for_pushes(1)
        self.assertEqual(self.saved_markup("index"), "<main>From vim</main>\n")
        self.assertEqual(dev.stop().code, 0)

    def test_a_conflicting_push_prints_its_message_and_the_loop_goes_on(self):
        dev = self.start("--debounce", "150ms")
        cur = self.emu.api("GET", f"{TEMPLATES}/index", key=KEY).json()["data"]
        r = self.emu.api("PUT", f"{TEMPLATES}/index",
                         {"draft_markup": "<main>dashboard</main>\n", "expected_updated_at": cur["updated_at"]}, key=KEY)
        self.assertLess(r.status, 300, r)
        moved = (r"^changed on the server since you pulled, so nothing was written \(index\): run `tamborel theme "
                 r"pull` into a clean directory and re-apply your edits, rather than pushing again \(the resource "
                 r"changed since you read it\)$")
        for text in ("<main>mine</main>\n", "<main>mine again</main>\n"):
            self.w.write("theme/templates/index.liquid", text)
            dev.wait_for(moved)
        r = dev.stop()
        self.assertEqual(r.code, 0, r)
        self.assertEqual(self.pushes(), 0)
        self.assertNotIn("Refresh the preview", r.out)

    def test_ctrl_c_while_idle_ends_with_exit_0(self):
        dev = self.start()
        t0 = time.monotonic()
        r = dev.stop()
        self.assertEqual(r.code, 0, r)
        self.assertEqual(r.err, "")
        self.assertLess(time.monotonic() - t0, 5)
        self.assertEqual(self.pushes(), 0)

    def test_refusals_before_the_loop(self):
        self.emu.faults("POST", PREVIEW, [{"status": 401, "body": {"error": {
            "code": "unauthorized", "message": "the api key has been revoked"}}}])
        cases = [
            # (args, env, exit code, start of the error)
            (["--json", "theme", "dev"], {"TAMBOREL_STORE": None, "TAMBOREL_TOKEN": None}, 2,
             "tamborel: --json is not supported by `theme dev`, which streams progress for a person; "
             "for scripted output run `tamborel theme push --json`: usage"),
            (["theme", "dev", "-p", "elsewhere"], None, 1,
             "tamborel: no online-store.json in elsewhere; run `tamborel theme pull` first"),
            (["theme", "dev"], None, 3, "tamborel: could not mint a preview link: POST " + PREVIEW),
        ]
        for args, env, code, err in cases:
            with self.subTest(args=args):
                r = self.w.run(*args, env=env, timeout=20)
                self.assertEqual(r.code, code, r)
                self.assertTrue(r.err.startswith(err), r)
                self.assertEqual(r.out, "")
        self.assertEqual([e["path"] for e in self.emu.requests()], [PREVIEW])


if __name__ == "__main__":
    unittest.main()
