"""A theme checkout under a hostile repository, a careless disk and impatient users:
saves during a push, links out of the theme, full disks and killed pulls, markup that
is not UTF-8, pipes and huge sparse files where files belong, and servers that send
what they should not. The real binary against the emulator, driven as a user would."""
import json
import os
import resource
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from harness import BIN, Result


def sanitized():
    """Whether the tool is built with AddressSanitizer, whose shadow memory and
    quarantine make peak memory no measure of the tool's own."""
    r = subprocess.run(["ldd", BIN], capture_output=True, text=True)
    return "libasan" in r.stdout
from seeded import EmulatorTest
from test_theme_dev import Dev, WATCHING

KEY = "safety-key"
LIST = "/api/v1/storefront-templates"
STORE = "/api/v1/online-store"
DRAFT = "/api/v1/online-store/draft"

SEED = {
    "store": {"domain": "safety-tests.tamborel.shop"},
    "keys": [{"token": KEY, "name": "safety tests"}],
    "templates": [
        {"name": "header", "draft_markup": "<header>Linen</header>\n", "updated_at": "2024-04-29T14:31:17.062Z"},
        {"name": "index", "draft_markup": "<main>Welcome</main>\n", "updated_at": "2024-05-02T11:47:55Z"},
    ],
    "online_store": {"schema_version": 3, "updated_at": "2024-05-03T16:40:12.318Z",
                     "draft": {"settings": {"accent": "#1f6f5c"}}},
}


class SafetyTest(EmulatorTest):
    SEED = SEED

    def setUp(self):
        super().setUp()
        self.w.point_at(self.emu, key=KEY)

    def pull(self, path="theme"):
        r = self.w.run("theme", "pull", "--path", path)
        self.assertEqual(r.code, 0, r)
        self.emu.clear_requests()

    def writes(self):
        return [e for e in self.emu.requests() if e["method"] != "GET"]

    def server_markup(self, name):
        return self.emu.api("GET", f"{LIST}/{name}", key=KEY).json()["data"]["draft_markup"]

    def outside(self, name, text=b"precious\n"):
        """A file beside the working directory, outside every theme directory."""
        p = os.path.join(self.w.root, name)
        with open(p, "wb") as f:
            f.write(text)
        return p

    def read_bytes(self, path):
        with open(path, "rb") as f:
            return f.read()


class SaveDuringPushTest(SafetyTest):
    def test_a_save_made_while_theme_dev_pushes_is_kept_and_pushed(self):
        self.pull()
        dev = Dev(self.w, "--debounce", "100ms")
        self.addCleanup(dev.stop)
        dev.wait_for(WATCHING.pattern.replace("Watching theme", "Watching theme"))
        # The save of index is held by the server long enough to save again meanwhile.
        self.emu.faults("PUT", f"{LIST}/index", [{"delay_ms": 1500}])
        self.w.write("theme/templates/index.liquid", "<main>first</main>\n")
        dev.wait_for(r"^saved template header$")
        time.sleep(0.3)
        self.w.write("theme/templates/index.liquid", "<main>second</main>\n")
        dev.wait_for(r"^Refresh the preview to see it\.$")
        dev.wait_for(r"^Refresh the preview to see it\.$")
        time.sleep(0.5)  # any further push would have started by now
        r = dev.stop()
        self.assertEqual(r.code, 0, r)
        self.assertEqual(self.w.read("theme/templates/index.liquid"), "<main>second</main>\n")
        self.assertEqual(self.server_markup("index"), "<main>second</main>\n")

    def test_push_rewrites_no_file_but_the_state(self):
        self.pull()
        # Indented differently from what a pull writes: a push leaves it as the user wrote it.
        doc = '{"schema_version": 3, "config": {"settings": {"accent": "#000"}}}\n'
        self.w.write("theme/online-store.json", doc)
        before = os.stat(self.w.path("theme/templates/header.liquid")).st_mtime_ns
        r = self.w.run("theme", "push")
        self.assertEqual(r.code, 0, r)
        self.assertEqual(self.w.read("theme/online-store.json"), doc)
        self.assertEqual(os.stat(self.w.path("theme/templates/header.liquid")).st_mtime_ns, before)
        r = self.w.run("theme", "push")  # the recorded versions are the server's
        self.assertEqual(r.code, 0, r)


class LinkTest(SafetyTest):
    def test_pull_never_writes_through_a_link(self):
        self.pull()
        victim = self.outside("bashrc")
        state_victim = self.outside("state-victim")
        header = self.w.path("theme/templates/header.liquid")
        state = self.w.path("theme/.tamborel-state.json")
        for link, target in ((header, victim), (state, state_victim)):
            os.remove(link)
            os.symlink(target, link)
        self.pull()
        self.assertEqual(self.read_bytes(victim), b"precious\n")
        self.assertEqual(self.read_bytes(state_victim), b"precious\n")
        self.assertFalse(os.path.islink(header))
        self.assertEqual(self.w.read("theme/templates/header.liquid"), "<header>Linen</header>\n")
        self.assertFalse(os.path.islink(state))

    def test_a_templates_dir_linked_outside_is_refused_by_pull_push_and_package(self):
        elsewhere = os.path.join(self.w.root, "elsewhere")
        os.makedirs(elsewhere)
        self.outside("elsewhere/index.liquid", b"<secret/>\n")
        self.pull()
        shutil.rmtree(self.w.path("theme/templates"))
        os.symlink(elsewhere, self.w.path("theme/templates"))
        for args in (("theme", "pull"), ("theme", "push"), ("theme", "package", "--dir", "theme", "-o", "t.zip")):
            r = self.w.run(*args)
            self.assertEqual(r.code, 1, r)
            self.assertIn("theme/templates is a link that leads outside theme", r.err)
        self.assertEqual(sorted(os.listdir(elsewhere)), ["index.liquid"])
        self.assertEqual(self.read_bytes(os.path.join(elsewhere, "index.liquid")), b"<secret/>\n")
        self.assertEqual(self.writes(), [])

    def test_push_and_package_refuse_a_template_or_document_linked_outside(self):
        self.pull()
        key = self.outside("id_ed25519", b"-----BEGIN OPENSSH PRIVATE KEY-----\n")
        os.symlink(key, self.w.path("theme/templates/keys.liquid"))
        for args in (("theme", "push"), ("theme", "push", "--dry-run"), ("theme", "package", "--dir", "theme", "-o", "t.zip")):
            r = self.w.run(*args)
            self.assertEqual(r.code, 1, r)
            self.assertIn("theme/templates/keys.liquid is a link that leads outside theme", r.err)
        os.remove(self.w.path("theme/templates/keys.liquid"))
        doc = self.outside("doc.json", b'{"schema_version": 3, "config": {"token": "secret"}}')
        os.remove(self.w.path("theme/online-store.json"))
        os.symlink(doc, self.w.path("theme/online-store.json"))
        r = self.w.run("theme", "push")
        self.assertEqual(r.code, 1, r)
        self.assertIn("theme/online-store.json is a link that leads outside theme", r.err)
        self.assertEqual(self.writes(), [])
        self.assertFalse(os.path.exists(self.w.path("t.zip")))

    def test_links_inside_the_theme_keep_working(self):
        self.pull()
        os.symlink("header.liquid", self.w.path("theme/templates/alias.liquid"))
        r = self.w.run("theme", "push", "--dry-run")
        self.assertEqual(r.code, 0, r)
        self.assertIn("would save template alias (23 bytes, new here, will be created)", r.out)


class WholeFilesTest(SafetyTest):
    def assert_whole_and_push_honest(self, allowed):
        """Every template is one of its allowed texts, and a push refuses or sends what is on disk."""
        for name, texts in allowed.items():
            self.assertIn(self.w.read(f"theme/templates/{name}.liquid"), texts, name)
        self.emu.clear_requests()
        r = self.w.run("theme", "push")
        if r.code == 0:
            for name in allowed:
                self.assertEqual(self.server_markup(name), self.w.read(f"theme/templates/{name}.liquid"))
        else:
            self.assertEqual(self.writes(), [], r)

    def test_a_pull_on_a_full_disk_leaves_every_file_whole(self):
        if os.geteuid() != 0 or shutil.which("mount") is None:
            self.skipTest("mounting a small tmpfs needs root")
        mnt = tempfile.mkdtemp(prefix="tb-full-")
        self.addCleanup(os.rmdir, mnt)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", mnt]).returncode != 0:
            self.skipTest("could not mount a tmpfs")
        self.addCleanup(subprocess.run, ["umount", "-l", mnt])
        big = "<main>" + "x" * (600 * 1024) + "</main>\n"
        self.emu.api("PUT", f"{LIST}/index", {"draft_markup": big,
                                              "expected_updated_at": "2024-05-02T11:47:55Z"}, key=KEY)
        theme = os.path.join(mnt, "theme")
        self.pull(theme)
        # An edit the user gives up on: the next pull is to bring the server's text back.
        with open(os.path.join(theme, "templates", "index.liquid"), "w") as f:
            f.write("<main>mine</main>\n")
        with open(os.path.join(mnt, "filler"), "wb") as f:
            try:
                while True:
                    f.write(b"\0" * 65536)
                    f.flush()
            except OSError:
                pass
        r = self.w.run("theme", "pull", "--path", theme)
        self.assertEqual(r.code, 1, r)
        self.assertIn("no space left on device", r.err)
        self.assertEqual([n for n in os.listdir(os.path.join(theme, "templates")) if n.startswith(".")], [])
        os.remove(os.path.join(mnt, "filler"))
        self.w.cwd = mnt
        self.assert_whole_and_push_honest({"index": ["<main>mine</main>\n", big],
                                           "header": ["<header>Linen</header>\n"]})

    def test_kill_9_during_a_pull_leaves_every_file_whole(self):
        self.pull()
        self.w.write("theme/templates/index.liquid", "<main>mine</main>\n")
        # Held by the server: nothing of the pull has reached the disk yet.
        self.emu.faults("GET", STORE, [{"delay_ms": 5000}])
        p = self.w.start("theme", "pull")
        time.sleep(1)
        p.kill()
        p.wait()
        p.stdout.close()
        p.stderr.close()
        self.assertEqual(self.w.read("theme/templates/index.liquid"), "<main>mine</main>\n")
        self.emu.clear_faults()
        # Killed while writing a template far larger than the rest: it is never cut.
        big = "<main>" + ("y" * 1023 + "\n") * (7 * 1024) + "</main>\n"
        self.emu.api("PUT", f"{LIST}/index", {"draft_markup": big,
                                              "expected_updated_at": "2024-05-02T11:47:55Z"}, key=KEY)
        tpl = self.w.path("theme/templates")
        caught = False
        for _ in range(20):
            self.w.write("theme/templates/index.liquid", "<main>mine</main>\n")
            p = self.w.start("theme", "pull")
            while p.poll() is None:
                sizes = []
                for n in os.listdir(tpl):
                    if n != "index.liquid" and not n.startswith("."):
                        continue
                    try:
                        sizes.append(os.stat(os.path.join(tpl, n)).st_size)
                    except OSError:
                        pass
                if any(0 < s < len(big) and s != len("<main>mine</main>\n") for s in sizes):
                    p.kill()
                    caught = True
                    break
            p.wait()
            p.stdout.close()
            p.stderr.close()
            if caught:
                break
        if not caught:
            self.skipTest("the write was never caught part-way")
        self.assert_whole_and_push_honest({"index": ["<main>mine</main>\n", big],
                                           "header": ["<header>Linen</header>\n"]})


class UTF8Test(SafetyTest):
    def test_latin1_markup_is_refused_before_any_request_and_checked_as_an_error(self):
        self.pull()
        self.w.write("theme/templates/index.liquid", "<main>Caf\u00e9</main>\n".encode("latin-1"))
        want = "theme/templates/index.liquid is not valid UTF-8 (byte offset 9)"
        for args in (("theme", "push"), ("theme", "publish")):
            r = self.w.run(*args)
            self.assertEqual(r.code, 1, r)
            self.assertIn(want, r.err)
        self.assertEqual(self.emu.requests(), [])
        r = self.w.run("theme", "check", "--offline", "--dir", "theme", "--json")
        self.assertEqual(r.code, 1, r)
        finding = [f for f in json.loads(r.out)["findings"] if f["rule"] == "invalid-utf8"]
        self.assertEqual(len(finding), 1, r)
        self.assertEqual((finding[0]["template"], finding[0]["line"], finding[0]["severity"]), ("index", 1, "error"))

    def test_theme_dev_refuses_a_latin1_save(self):
        self.pull()
        dev = Dev(self.w, "--debounce", "100ms")
        self.addCleanup(dev.stop)
        dev.wait_for(WATCHING.pattern)
        self.emu.clear_requests()
        self.w.write("theme/templates/index.liquid", "<main>Caf\u00e9</main>\n".encode("latin-1"))
        dev.wait_for(r"is not valid UTF-8 \(byte offset 9\)")
        self.assertEqual(self.writes(), [])


class NoWaitTest(SafetyTest):
    def run_interrupted(self, *args, stdin=subprocess.DEVNULL):
        """Runs a command; if it has not ended after 2 s, Ctrl-C; it must end within 3 s more."""
        p = subprocess.Popen([BIN, *args], stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             env=self.w.env, cwd=self.w.cwd)
        # Waited on rather than communicated with, which would close a piped stdin.
        try:
            p.wait(timeout=2)
        except subprocess.TimeoutExpired:
            p.send_signal(signal.SIGINT)
            try:
                p.wait(timeout=3)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
                self.fail(f"{args} ignored SIGINT")
        finally:
            if p.stdin:
                p.stdin.close()
        out, err = p.stdout.read(), p.stderr.read()
        p.stdout.close()
        p.stderr.close()
        return Result(p.returncode, out.decode(), err.decode())

    def test_fifos_where_files_belong_are_refused_without_waiting(self):
        self.pull()
        for rel, args, want in (
                ("theme/online-store.json", ("theme", "push", "--dry-run"), "theme/online-store.json is not a regular file"),
                ("theme/.tamborel-state.json", ("theme", "push"), "no version record in theme"),
                (".tamborel.json", ("theme", "push", "--dry-run"), "is not a regular file")):
            with self.subTest(rel):
                saved = self.read_bytes(self.w.path(rel)) if os.path.exists(self.w.path(rel)) else None
                if saved is not None:
                    os.remove(self.w.path(rel))
                os.mkfifo(self.w.path(rel))
                r = self.run_interrupted(*args)
                self.assertNotEqual(r.code, 0, r)
                self.assertIn(want, r.err)
                os.remove(self.w.path(rel))
                if saved is not None:
                    self.w.write(rel, saved)
        self.assertEqual(self.writes(), [])

    def test_login_ends_on_ctrl_c_when_stdin_never_sends(self):
        r = self.run_interrupted("login", "--store", "s.tamborel.shop", stdin=subprocess.PIPE)
        self.assertEqual(r.code, 1, r)
        self.assertIn("could not read the api key from stdin", r.err)

    def test_login_refuses_a_key_with_control_characters(self):
        r = self.w.run("login", "--store", "s.tamborel.shop", stdin=b"abc\x1b[2Jdef\n")
        self.assertEqual(r.code, 2, r)
        self.assertIn("the api key has a control character (byte 4 of 10)", r.err)


class HugeTest(SafetyTest):
    def test_a_sparse_100_gb_template_is_refused_by_name(self):
        self.pull()
        big = self.w.path("theme/templates/big.liquid")
        with open(big, "wb") as f:
            f.truncate(100 << 30)
        for args in (("theme", "check", "--offline", "--dir", "theme"), ("theme", "push", "--dry-run"),
                     ("theme", "info")):
            r = self.w.run(*args)
            self.assertNotIn(r.code, (134, -6), r)
            if args[1] != "info":
                self.assertEqual(r.code, 1, r)
                self.assertIn("big.liquid is 100 GiB, over the 16 MiB limit for a template", r.err)

    @unittest.skipIf(sanitized(), "AddressSanitizer's shadow memory and quarantine inflate peak memory")
    def test_memory_follows_the_bytes_read(self):
        self.pull()
        tpl = self.w.path("theme/templates")
        for i in range(100000):
            with open(os.path.join(tpl, f"t{i:06}.liquid"), "wb") as f:
                f.write(b"<p data-tb=\"shop.name\">hello there!!</p>\n")
        before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        r = self.w.run("theme", "push", "--dry-run", "--json")
        self.assertEqual(r.code, 0, r.err)
        peak_kib = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        if peak_kib <= before:
            self.skipTest("an earlier child used more memory; the peak is not this run's")
        self.assertLess(peak_kib, 150 * 1024)


class ServerTest(SafetyTest):
    def test_a_list_naming_a_template_twice_writes_nothing(self):
        body = {"data": [{"name": "index", "draft_markup": "a\n", "updated_at": "2024-05-02T11:47:55Z"},
                         {"name": "index", "draft_markup": "b\n", "updated_at": "2024-05-02T11:47:55Z"}]}
        self.emu.faults("GET", LIST, [{"status": 200, "body": body}])
        r = self.w.run("theme", "pull")
        self.assertEqual(r.code, 1, r)
        self.assertIn('the server listed template "index" twice, so nothing was written', r.err)
        self.assertFalse(os.path.exists(self.w.path("theme")))

    def test_a_list_that_never_ends_stops_at_the_page_limit(self):
        pages = [{"status": 200, "body": {"data": [], "page": {"has_more": True, "next_cursor": f"c{i}"}}}
                 for i in range(10001)]
        self.emu.faults("GET", LIST, pages)
        r = self.w.run("theme", "pull", timeout=300)
        self.assertEqual(r.code, 1, r)
        self.assertIn("the list did not end after 10000 pages", r.err)
        self.assertFalse(os.path.exists(self.w.path("theme")))

    def test_a_response_over_the_cap_is_named_and_not_fetched_again(self):
        self.emu.faults("GET", LIST, [{"status": 200, "body": {"data": []}, "body_padding": (256 << 20) + 1}] * 3)
        r = self.w.run("theme", "pull", timeout=300)
        self.assertEqual(r.code, 1, r)
        self.assertIn("the response body is larger than 256 MiB", r.err)
        self.assertEqual(len([e for e in self.emu.requests() if e["path"] == LIST]), 1)
        self.emu.clear_faults()

    def test_a_builder_document_deeper_than_a_pull_reads_is_not_pushed(self):
        self.pull()
        depth = 9999
        self.w.write("theme/online-store.json",
                     '{"schema_version": 3, "config": ' + "[" * depth + "]" * depth + "}\n")
        r = self.w.run("theme", "push")
        self.assertEqual(r.code, 1, r)
        self.assertIn("nests 9999 levels deep", r.err)
        self.assertEqual(self.writes(), [])
        self.pull()


if __name__ == "__main__":
    unittest.main()
