"""theme package: the archive read back by Python's zipfile and Info-ZIP's unzip, its
fixed bytes, and what a bad directory or output does. Offline: no emulator, no key."""
import json
import os
import resource
import shutil
import signal
import struct
import subprocess
import unittest
import zipfile

from harness import BIN, WorldTest

# A theme as `theme pull` leaves it, with what a package must leave out: a text file
# and a subdirectory inside templates/, a file beside them, and the state file.
TEMPLATES = {
    "Zeta": "<aside>upper case sorts first</aside>\n",
    "header": "<header data-tb=\"shop.name\"></header>\n",
    "index": "<main>" + "Welcome to the shop. " * 200 + "</main>\n",
}
CONFIG = ('{\n  "schema_version": 3,\n  "config": {\n    "settings": {\n      "ratio": 100.0,\n'
          '      "note": "a\\u0026b"\n    }\n  }\n}\n')
STATE = {
    "_note": "Versions from the last pull.",
    "online_store_updated_at": "2024-05-03T16:40:12.318+01:00",
    "templates": {"header": "2024-04-29T14:31:17.062Z"},
}
NAMES = ["templates/Zeta.liquid", "templates/header.liquid", "templates/index.liquid", "online-store.json"]
RECORD = ('{\n  "draft": {\n    "settings": {\n      "ratio": 100.0,\n      "note": "a\\u0026b"\n    }\n  },\n'
          '  "schema_version": 3,\n  "updated_at": "%s"\n}\n')


def umask():
    m = os.umask(0)
    os.umask(m)
    return m


class PackageTest(WorldTest):
    def setUp(self):
        super().setUp()
        for name, markup in TEMPLATES.items():
            self.w.write(f"theme/templates/{name}.liquid", markup)
        self.w.write("theme/templates/notes.txt", "not a template\n")
        self.w.write("theme/templates/drafts/old.liquid", "<p>in a subdirectory</p>\n")
        self.w.write("theme/README.md", "hand-off notes\n")
        self.w.write("theme/online-store.json", CONFIG)
        self.w.write("theme/.tamborel-state.json", json.dumps(STATE))

    def archive(self, rel):
        with open(self.w.path(rel), "rb") as f:
            return f.read()

    def test_packs_the_templates_then_the_builder_record_inside_the_theme_directory(self):
        r = self.w.run("theme", "package", cwd=self.w.path("theme"))
        size = os.path.getsize(self.w.path("theme/theme.zip"))
        self.assertRun(r, 0, err="", out=f"Wrote theme.zip (4 file(s), {size} bytes)\n")
        self.assertEqual(os.stat(self.w.path("theme/theme.zip")).st_mode & 0o777, 0o666 & ~umask())

        with zipfile.ZipFile(self.w.path("theme/theme.zip")) as z:
            self.assertIsNone(z.testzip())
            self.assertEqual(z.namelist(), NAMES)
            for name, markup in TEMPLATES.items():
                self.assertEqual(z.read(f"templates/{name}.liquid").decode(), markup)
            # The API's record form, with the version as the state file has it.
            self.assertEqual(z.read("online-store.json").decode(), RECORD % "2024-05-03T16:40:12.318+01:00")
            for info in z.infolist():
                self.assertEqual(info.compress_type, zipfile.ZIP_DEFLATED, info.filename)
                self.assertEqual(info.date_time, (1980, 1, 1, 0, 0, 0), info.filename)
                # Extended timestamp, modification time only: the Unix epoch.
                self.assertEqual(info.extra, struct.pack("<HHBI", 0x5455, 5, 1, 0), info.filename)
            big = z.getinfo("templates/index.liquid")
            self.assertLess(big.compress_size, big.file_size / 10)

    @unittest.skipUnless(shutil.which("unzip"), "Info-ZIP unzip is not installed")
    def test_unzip_tests_and_extracts_it(self):
        self.assertRun(self.w.run("theme", "package", "--dir", "theme"), 0, err="")
        t = subprocess.run(["unzip", "-t", "theme.zip"], cwd=self.w.cwd, capture_output=True, text=True)
        self.assertEqual(t.returncode, 0, t)
        self.assertIn("No errors detected in compressed data of theme.zip.", t.stdout)
        x = subprocess.run(["unzip", "-q", "theme.zip", "-d", "out"], cwd=self.w.cwd, capture_output=True, text=True)
        self.assertEqual(x.returncode, 0, x)
        self.assertEqual(self.w.read("out/templates/header.liquid"), TEMPLATES["header"])
        self.assertEqual(os.stat(self.w.path("out/online-store.json")).st_mtime, 0)
        self.assertEqual(sorted(os.listdir(self.w.path("out"))), ["online-store.json", "templates"])

    def test_the_same_theme_gives_the_same_bytes(self):
        self.assertRun(self.w.run("theme", "package", "--dir", "theme", "-o", "first.zip"), 0, err="")
        for root, _, files in os.walk(self.w.path("theme")):
            for f in files:
                os.utime(os.path.join(root, f), (1_000_000_000, 1_000_000_000))
        r = self.w.run("--json", "theme", "package", "--dir", "theme", "--output", "second.zip",
                       env={"TZ": "Pacific/Kiritimati"})
        size = os.path.getsize(self.w.path("second.zip"))
        self.assertRun(r, 0, err="", out=json.dumps({"bytes": size, "files": NAMES, "output": "second.zip"},
                                                    separators=(",", ":")) + "\n")
        self.assertEqual(self.archive("first.zip"), self.archive("second.zip"))

    def test_without_a_state_file_the_version_is_the_zero_time(self):
        os.remove(self.w.path("theme/.tamborel-state.json"))
        self.assertRun(self.w.run("theme", "package", "--dir", "theme"), 0, err="")
        with zipfile.ZipFile(self.w.path("theme.zip")) as z:
            self.assertEqual(z.read("online-store.json").decode(), RECORD % "0001-01-01T00:00:00Z")

    def test_a_directory_that_is_not_a_theme_leaves_the_old_archive_alone(self):
        self.w.write("handoff.zip", b"the archive from last week")
        for remove, err in (
            ("theme/online-store.json", "no online-store.json in theme; run `tamborel theme pull` first"),
            ("theme/templates", "no templates/ directory in theme; run `tamborel theme pull` first"),
        ):
            with self.subTest(remove):
                self.w.write("theme/online-store.json", CONFIG)
                p = self.w.path(remove)
                shutil.rmtree(p) if os.path.isdir(p) else os.remove(p)
                r = self.w.run("theme", "package", "--dir", "theme", "-o", "handoff.zip")
                self.assertRun(r, 1, out="", err=f"tamborel: {err}\n")
                self.assertEqual(self.archive("handoff.zip"), b"the archive from last week")
                self.assertFalse(os.path.exists(self.w.path("theme.zip")))

    def test_an_output_that_cannot_be_written(self):
        cases = [
            ("missing/theme.zip",
             "could not create missing/theme.zip: open missing/theme.zip: no such file or directory"),
            ("/dev/full", "could not finish /dev/full: write /dev/full: no space left on device"),
        ]
        for output, err in cases:
            with self.subTest(output):
                if output.startswith("/dev/") and not os.path.exists(output):
                    self.skipTest(f"{output} does not exist here")
                r = self.w.run("theme", "package", "--dir", "theme", "-o", output)
                self.assertRun(r, 1, out="", err=f"tamborel: {err}\n")

    def test_a_write_cut_short_leaves_no_partial_archive(self):
        # The file size limit makes the write fail part-way (EFBIG), as a full disk would.
        def limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (200, 200))

        p = subprocess.run([BIN, "theme", "package", "--dir", "theme"], cwd=self.w.cwd, env=self.w.env,
                           capture_output=True, text=True, preexec_fn=limit, timeout=60)
        self.assertEqual(p.returncode, 1, p)
        self.assertEqual(p.stderr, "tamborel: could not finish theme.zip: write theme.zip: file too large\n")
        self.assertFalse(os.path.exists(self.w.path("theme.zip")))


if __name__ == "__main__":
    unittest.main()
