"""Symbolic links where the tool writes, driven as a user would make them. A file in a
directory the tool manages (.env.local, content, .tamborel.json, a scaffold, an agent
config) is never written through a link: the command refuses, naming the path, and
writes nothing. An output file named with -o follows a link to its final target, as
cp does, and replaces that target whole; a dangling link is refused; a FIFO is written
as a stream, and one without a reader still ends on SIGTERM. After each, nothing
outside the directory has changed and no temporary file is left behind."""
import os
import signal
import stat
import threading
import time

from harness import interrupt
from seeded import EmulatorTest
from test_types import EMULATOR_SPEC

DOMAIN = "links.tamborel.shop"
KEY = "links-key"
SEED = {
    "store": {"id": "st_links", "name": "Links", "domain": DOMAIN},
    "keys": [{"token": KEY}],
    "pages": [{"id": "page_1", "slug": "about-us", "title": "About us", "body": "# About\n", "status": "draft"}],
    "blog_posts": [{"id": "post_1", "slug": "news", "title": "News", "status": "draft",
                    "body": {"blocks": []}, "tags": [], "excerpt": ""}],
    "catalogue": {"products": [{"id": "prod_1", "handle": "shirt", "title": "Shirt", "status": "active"}]},
}
HEADER = "product_id,handle,title,status,description,variant_id,variant_title,sku,price_minor,currency_code"


class LinkTest(EmulatorTest):
    SEED = SEED

    def setUp(self):
        super().setUp()
        self.w.point_at(self.emu, key=KEY)
        self.outside_dir = os.path.join(self.w.root, "outside")
        os.makedirs(self.outside_dir)

    def outside(self, name, data=b"precious\n", mode=0o644):
        path = os.path.join(self.outside_dir, name)
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, mode)
        return path

    def state_outside(self):
        """Every entry outside the project, with its bytes, mode and inode."""
        seen = {}
        for name in sorted(os.listdir(self.outside_dir)):
            path = os.path.join(self.outside_dir, name)
            st = os.lstat(path)
            data = None
            if stat.S_ISREG(st.st_mode):
                with open(path, "rb") as f:
                    data = f.read()
            seen[name] = (data, stat.S_IMODE(st.st_mode), st.st_ino)
        return seen

    def temporaries(self):
        return [os.path.join(d, n) for d, _, names in os.walk(self.w.root) for n in names
                if ".tmp-" in n or n.startswith(".tamborel-")]

    def link(self, rel, target, cwd=None):
        path = os.path.join(cwd or self.w.cwd, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        os.symlink(target, path)

    def test_a_managed_file_behind_a_link_is_refused_and_nothing_outside_changes(self):
        link_args = ("link", "--to", DOMAIN, "--api", self.emu.url)
        cases = [
            # (what is linked, to what, the command, the refusal)
            (".env.local", "victim", ("env", "pull"), "refusing to write .env.local: it is a symbolic link"),
            (".env.local", "missing.env", ("env", "pull"), "refusing to write .env.local: it is a symbolic link"),
            ("app/.env.local", "victim", ("env", "pull", "-o", "app/.env.local"),
             "refusing to write app/.env.local: it is a symbolic link"),
            ("content/pages/about-us.md", "victim", ("content", "pull"),
             "refusing to write content/pages/about-us.md: it is a symbolic link"),
            ("content/pages", "", ("content", "pull"),
             "refusing to write content/pages/about-us.md: content/pages is a symbolic link"),
            ("site/blog", "", ("content", "pull", "--dir", "site"),
             "refusing to write site/blog/news.json: site/blog is a symbolic link"),
            (".tamborel.json", "mcp.json", link_args, "refusing to write .tamborel.json: it is a symbolic link"),
            ("rx/server.js", "victim", ("webhook", "scaffold", "--out", "rx", "--force"),
             "refusing to write rx/server.js: it is a symbolic link"),
            (".mcp.json", "mcp.json", ("agent", "setup", "--client", "claude-code"),
             "refusing to write .mcp.json: it is a symbolic link"),
            (".cursor", "", ("agent", "setup", "--client", "cursor"),
             "refusing to write .cursor/mcp.json: .cursor is a symbolic link"),
        ]
        self.outside("victim")
        self.outside("mcp.json", b"{}\n")
        before = self.state_outside()
        for n, (rel, target, args, refusal) in enumerate(cases):
            with self.subTest(rel=rel, target=target):
                cwd = os.path.join(self.w.root, "project%d" % n)  # a fresh project for each
                self.link(rel, os.path.join(self.outside_dir, target) if target else self.outside_dir, cwd)
                r = self.w.run(*args, cwd=cwd)
                self.assertRun(r, 1, out="", err=f"tamborel: {refusal}\n")
                self.assertEqual(self.state_outside(), before)
                self.assertTrue(os.path.islink(os.path.join(cwd, rel)))
                self.assertEqual(self.temporaries(), [])

    def test_a_push_that_would_write_an_id_back_through_a_link_creates_nothing(self):
        page = self.outside("draft.md", b"---\nslug: new-page\ntitle: New\n---\n\nText\n")
        post = self.outside("draft.json", b'{"slug": "new-post", "title": "New"}')
        for rel, target in (("content/pages/new.md", page), ("content/blog/new.json", post)):
            with self.subTest(rel=rel):
                before = self.state_outside()
                self.link(rel, target)
                r = self.w.run("content", "push")
                self.assertRun(r, 1, out="", err=f"tamborel: refusing to write {rel}: it is a symbolic link\n")
                self.assertEqual([e for e in self.emu.requests() if e["method"] != "GET"], [])
                self.assertEqual(self.state_outside(), before)
                self.assertEqual(self.temporaries(), [])
                os.remove(self.w.path(rel))

    def test_a_managed_directory_named_through_a_link_is_still_written(self):
        os.symlink(self.outside_dir, self.w.path("content"))
        self.assertRun(self.w.run("content", "pull"), 0, err="")
        self.assertEqual(sorted(os.listdir(self.outside_dir)), ["blog", "pages"])
        self.assertEqual(os.listdir(os.path.join(self.outside_dir, "pages")), ["about-us.md"])
        self.assertEqual(self.temporaries(), [])

    def test_an_output_file_follows_a_link_and_replaces_its_target_whole(self):
        for args, shown in ((("products", "export"), "out.csv"), (("types", "--spec", EMULATOR_SPEC), "out.ts")):
            with self.subTest(command=args[0]):
                target = self.outside("real", mode=0o640)
                inode = os.stat(target).st_ino
                self.link("hop", target)
                self.link(shown, "hop")  # a chain of two links
                r = self.w.run(*args, "-o", shown)
                self.assertRun(r, 0, err="")
                self.assertTrue(os.path.islink(self.w.path(shown)))
                with open(target) as f:
                    text = f.read()
                self.assertTrue(text.startswith(HEADER if shown.endswith(".csv") else "// Code generated"), text[:80])
                st = os.stat(target)
                self.assertEqual(stat.S_IMODE(st.st_mode), 0o640)  # the target keeps its mode
                self.assertNotEqual(st.st_ino, inode)  # renamed over, never rewritten in place
                self.assertEqual(sorted(os.listdir(self.outside_dir)), ["real"])
                self.assertEqual(self.temporaries(), [])
                for rel in (shown, "hop"):
                    os.remove(self.w.path(rel))

    def test_an_output_file_that_is_a_dangling_link_is_refused(self):
        for args, shown in ((("products", "export"), "out.csv"), (("metafields", "export"), "out.jsonl"),
                            (("types", "--spec", EMULATOR_SPEC), "out.ts")):
            with self.subTest(command=args[0]):
                self.link(shown, os.path.join(self.outside_dir, "nowhere"))
                r = self.w.run(*args, "-o", shown)
                self.assertRun(r, 1, out="", err=f"tamborel: refusing to write {shown}: it is a dangling symbolic link\n")
                self.assertTrue(os.path.islink(self.w.path(shown)))
                self.assertEqual(os.listdir(self.outside_dir), [])
                self.assertEqual(self.temporaries(), [])

    def test_an_output_fifo_is_written_as_a_stream(self):
        fifo = self.w.path("pipe")
        os.mkfifo(fifo)
        got = []

        def read():
            with open(fifo) as f:
                got.append(f.read())
        reader = threading.Thread(target=read)
        reader.start()
        r = self.w.run("products", "export", "-o", "pipe")
        reader.join()
        self.assertRun(r, 0, out="Wrote pipe (1 products, 1 rows)\n", err="")
        self.assertTrue(got[0].startswith(HEADER), got)
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))

    def test_an_output_fifo_without_a_reader_ends_on_sigterm(self):
        os.mkfifo(self.w.path("pipe"))
        os.symlink("pipe", self.w.path("out.csv"))  # reached through a link, too
        proc = self.w.start("products", "export", "-o", "out.csv")
        # Once the products are read, the export is opening its output.
        while not any(e["path"].startswith("/api/v1/products") for e in self.emu.requests()) and proc.poll() is None:
            time.sleep(0.05)
        r, _ = interrupt(proc, signal.SIGTERM)
        self.assertRun(r, 1, out="", err="tamborel: could not create out.csv: open out.csv: context canceled\n")
        self.assertTrue(stat.S_ISFIFO(os.lstat(self.w.path("pipe")).st_mode))
        self.assertEqual(self.temporaries(), [])
