"""media upload against the emulator: sizes checked before anything is sent, the
directory scan, the multipart body and its escaped file name, the bytes stored intact,
one idempotency key across a retry, and a 402 stopping the batch with its counts."""
import hashlib
import json
import os
import re
import urllib.request

from seeded import EmulatorTest

KEY = "media-key"
CEILING = 1044480
UPLOAD = "/api/v1/media-files"


class MediaTest(EmulatorTest):
    SEED = {"store": {"domain": "media-tests.tamborel.shop"}, "keys": [{"token": KEY}]}

    def setUp(self):
        super().setUp()
        self.w.point_at(self.emu, key=KEY)
        # One write at a time, so that the request log is in sending order; the same
        # commands with several in flight are checked in test_inflight.py.
        self.w.env["TAMBOREL_CONCURRENCY"] = "1"

    def file(self, rel, size_or_bytes):
        data = size_or_bytes if isinstance(size_or_bytes, bytes) else os.urandom(size_or_bytes)
        self.w.write(rel, data)
        return data

    def stored(self):
        return self.emu._control("GET", "media")["data"]["files"]

    def uploads(self):
        return [r for r in self.emu.requests() if r["path"] == UPLOAD]

    def test_the_ceiling_is_inclusive(self):
        exact = self.file("exact.png", CEILING)
        r = self.w.run("media", "upload", "exact.png")
        self.assertRun(r, 0, err="")
        self.assertEqual(r.out, "uploaded exact.png  https://cdn.tamborel.test/media-tests.tamborel.shop/med_1/exact.png\n"
                                "\nUploaded 1 file(s).\n")
        self.assertEqual([(f["filename"], f["size_bytes"], f["sha256"]) for f in self.stored()],
                         [("exact.png", CEILING, hashlib.sha256(exact).hexdigest())])

        self.file("over.png", CEILING + 1)
        self.emu.clear_requests()
        r = self.w.run("media", "upload", "over.png")
        self.assertRun(r, 1, out="", err="tamborel: 1 file(s) are over the 1020 KB limit, so nothing was uploaded:\n"
                                          "  over.png                                 1020 KB\n"
                                          "\nResize them, or pass --skip-oversized to upload the rest\n")
        self.assertEqual(self.uploads(), [])

    def test_the_emulator_enforces_the_ceiling_itself(self):
        for size, status in ((CEILING, 201), (CEILING + 1, 413)):
            body = (b"--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"x.png\"\r\n"
                    b"Content-Type: image/png\r\n\r\n" + b"x" * size + b"\r\n--b--\r\n")
            r = self.emu.api("POST", UPLOAD, body, key=KEY, headers={"Content-Type": "multipart/form-data; boundary=b"})
            self.assertEqual(r.status, status, r)

    def test_a_directory_scan_keeps_images_only_and_names_each_file_once(self):
        self.file("imgs/a.png", 10)
        self.file("imgs/B.JPG", 20)
        self.file("imgs/notes.txt", 30)
        self.file("imgs/.hidden.png", 40)
        self.file("imgs/sub/c.png", 50)
        os.symlink("a.png", self.w.path("imgs/link.gif"))
        r = self.w.run("media", "upload", "imgs", "imgs/a.png", "--dry-run")
        self.assertRun(r, 0, err="", out="would upload 3 file(s):\n"
                                         "  imgs/B.JPG                               20 bytes\n"
                                         "  imgs/a.png                               10 bytes\n"
                                         "  imgs/link.gif                            10 bytes\n")
        self.assertEqual(self.uploads(), [])
        r = self.w.run("media", "upload", "imgs/notes.txt", "imgs/../imgs/notes.txt", "--json")
        self.assertRun(r, 0, err="")
        doc = json.loads(r.out)
        self.assertEqual([(u["path"], u["size_bytes"]) for u in doc["uploaded"]], [("imgs/notes.txt", 30)])
        self.assertEqual(doc["skipped_oversized"], [])
        self.assertEqual([(f["filename"], f["content_type"], f["kind"]) for f in self.stored()],
                         [("notes.txt", "application/octet-stream", "file")])

    def test_oversized_files_stop_the_batch_unless_skipped(self):
        for name in ("a.png", "c.png", "e.png"):
            self.file("set/" + name, 100)
        for name in ("b.png", "d.png"):
            self.file("set/" + name, 2 * 1024 * 1024)
        r = self.w.run("media", "upload", "set")
        self.assertRun(r, 1, out="", err="tamborel: 2 file(s) are over the 1020 KB limit, so nothing was uploaded:\n"
                                          "  set/b.png                                2.0 MB\n"
                                          "  set/d.png                                2.0 MB\n"
                                          "\nResize them, or pass --skip-oversized to upload the rest\n")
        self.assertEqual(self.uploads(), [])

        r = self.w.run("media", "upload", "set", "--dry-run")
        self.assertRun(r, 0, err="", out="would upload 3 file(s):\n"
                                         "  set/a.png                                100 bytes\n"
                                         "  set/c.png                                100 bytes\n"
                                         "  set/e.png                                100 bytes\n"
                                         + "".join(f"  SKIP {p:<35} 2.0 MB, over the limit\n"
                                                   for p in ("set/b.png", "set/d.png")))
        r = self.w.run("media", "upload", "set", "--dry-run", "--json")
        self.assertEqual(json.loads(r.out), {"dry_run": True, "would_upload": [
            {"path": "set/a.png", "size_bytes": 100}, {"path": "set/c.png", "size_bytes": 100},
            {"path": "set/e.png", "size_bytes": 100}]})
        self.assertEqual(self.uploads(), [])

        r = self.w.run("media", "upload", "set", "--skip-oversized")
        self.assertRun(r, 0, err="")
        self.assertEqual(r.out.split("\n\n", 1)[1], "Uploaded 3 file(s).\n"
                                                    "\nSkipped 2 over the 1020 KB limit:\n"
                                                    "  set/b.png                                2.0 MB\n"
                                                    "  set/d.png                                2.0 MB\n")
        self.assertEqual(len(self.stored()), 3)

    def test_402_stops_with_the_counts(self):
        for i in range(5):
            self.file(f"five/{i}.png", 1000)
        self.emu.request("PUT", "/_emulator/media/allowance", {"bytes": 2500})
        r = self.w.run("media", "upload", "five")
        self.assertEqual(r.code, 1, r)
        self.assertEqual(r.out, "uploaded 0.png  https://cdn.tamborel.test/media-tests.tamborel.shop/med_1/0.png\n"
                                "uploaded 1.png  https://cdn.tamborel.test/media-tests.tamborel.shop/med_2/1.png\n")
        self.assertEqual(r.err, "tamborel: POST /api/v1/media-files: the store is out of storage allowance: 2000 of "
                                "2500 bytes used (the store is out of storage allowance); 2 of 5 uploaded before "
                                "stopping\n")
        self.assertEqual(len(self.uploads()), 3)

    def test_bytes_and_awkward_names_arrive_intact(self):
        name = 'quo"te back\\slash ñandú-日本.png'
        data = bytes(range(256)) * 40 + b"\r\n--not-the-boundary\r\n"
        self.file(name, data)
        r = self.w.run("media", "upload", name)
        self.assertRun(r, 0, err="")
        [stored] = self.stored()
        self.assertEqual((stored["filename"], stored["content_type"], stored["size_bytes"], stored["sha256"]),
                         (name, "image/png", len(data), hashlib.sha256(data).hexdigest()))
        with urllib.request.urlopen(self.emu.url + "/_emulator/media/med_1", timeout=10) as got:
            self.assertEqual(got.read(), data)
        [req] = self.uploads()
        m = re.match(r"multipart/form-data; boundary=([0-9a-f]{60})$", req["headers"]["Content-Type"])
        self.assertTrue(m, req["headers"])
        self.assertIn('Content-Disposition: form-data; name="file"; filename="quo\\"te back\\\\slash ñandú-日本.png"\r\n'
                      'Content-Type: image/png\r\n\r\n', req["body"])

    def test_a_retry_sends_the_same_body_under_the_same_key_and_stores_once(self):
        data = self.file("retry.webp", 5000)
        self.emu.faults("POST", UPLOAD, [{"status": 503}])
        r = self.w.run("media", "upload", "retry.webp", "--json")
        self.assertRun(r, 0, err="")
        first, second = self.uploads()
        self.assertEqual(first["headers"]["Idempotency-Key"], second["headers"]["Idempotency-Key"])
        self.assertEqual(first["body"], second["body"])
        self.assertEqual(first["headers"]["Content-Type"], second["headers"]["Content-Type"])
        [stored] = self.stored()
        self.assertEqual(stored["sha256"], hashlib.sha256(data).hexdigest())
        self.assertEqual(json.loads(r.out)["uploaded"], [
            {"id": "med_1", "path": "retry.webp", "size_bytes": 5000,
             "url": "https://cdn.tamborel.test/media-tests.tamborel.shop/med_1/retry.webp"}])

    def test_the_form_on_the_wire_is_exact_and_a_retry_resends_the_whole_file(self):
        # Text, so that the request log shows the body byte for byte; larger than one
        # read of the file, and with lines that look like delimiters.
        data = ("".join(f"line {i} --\r\n--{i:060x}\r\n" for i in range(12000))).encode()
        self.file("big.svg", data)
        self.emu.faults("POST", UPLOAD, [{"status": 503}])
        r = self.w.run("media", "upload", "big.svg")
        self.assertRun(r, 0, err="")
        first, second = self.uploads()
        boundary = re.match(r"multipart/form-data; boundary=([0-9a-f]{60})$", first["headers"]["Content-Type"]).group(1)
        form = (f'--{boundary}\r\nContent-Disposition: form-data; name="file"; filename="big.svg"\r\n'
                f'Content-Type: image/svg+xml\r\n\r\n{data.decode()}\r\n--{boundary}--\r\n')
        self.assertEqual(first["body"], form)
        self.assertEqual(second["body"], form)
        self.assertEqual(second["headers"]["Idempotency-Key"], first["headers"]["Idempotency-Key"])
        [stored] = self.stored()
        self.assertEqual(stored["sha256"], hashlib.sha256(data).hexdigest())

    def test_a_batch_reuses_its_connections(self):
        for i in range(6):
            self.file(f"many/{i}.gif", 3000)
        # One upload at a time: one connection. The control call itself opens one.
        before = self.emu.connections()
        r = self.w.run("media", "upload", "many", "--json", env={"TAMBOREL_CONCURRENCY": "1"})
        self.assertEqual(r.code, 0, r)
        self.assertEqual(self.emu.connections() - before, 2)
        self.assertEqual(len(self.stored()), 6)

        # Several at a time over HTTP/1.1: no more connections than uploads in flight.
        for i in range(40):
            self.file(f"more/{i}.gif", 3000)
        before = self.emu.connections()
        r = self.w.run("media", "upload", "more", "--json", env={"TAMBOREL_CONCURRENCY": "4"})
        self.assertEqual(r.code, 0, r)
        self.assertLessEqual(self.emu.connections() - before, 4 + 1)
        self.assertEqual(len(self.stored()), 46)

    def test_bad_arguments(self):
        os.makedirs(self.w.path("empty"))
        self.file("empty/readme.md", 5)
        cases = [
            (["missing.png"], 1, "tamborel: cannot read missing.png: stat missing.png: no such file or directory\n"),
            (["empty"], 2, "tamborel: no uploadable files found in empty: usage\n"),
            ([], 1, "tamborel: requires at least 1 arg(s), only received 0\n"),
        ]
        for args, code, err in cases:
            with self.subTest(args=args):
                self.assertRun(self.w.run("media", "upload", *args), code, out="", err=err)
        self.assertRun(self.w.run("files", "upload", "empty", "--dry-run"), 2)
        self.assertEqual(self.uploads(), [])
