"""content pull, push and status against the emulator: page files with front matter and
blog posts as JSON, the round trip of an edit, creation with the id written back, lists
read whole through cursor pages, and file names that cannot leave their directory."""
import json
import os
import stat
import unittest

from seeded import EmulatorTest

STORE = {"id": "st_1", "name": "Demo", "domain": "demo.tamborel.shop"}
SEED = {
    "store": STORE,
    "keys": [{"token": "k"}],
    "pages": [
        {"id": "page_1", "slug": "about-us", "title": "About us", "body": "# About\n\nWe weave.\n",
         "status": "published", "meta_title": "About", "created_at": "2024-01-01T00:00:00Z",
         "updated_at": "2024-01-01T00:00:00Z"},
        {"id": "page_2", "slug": "faq", "title": "yes", "body": "", "status": "draft"},
    ],
    "blog_posts": [
        {"id": "post_1", "slug": "first post!", "title": "A <b> & c", "status": "draft",
         "body": {"blocks": [{"type": "p", "text": "x < y"}]}, "tags": ["news"], "excerpt": ""},
    ],
}


class ContentTest(EmulatorTest):
    SEED = SEED

    def setUp(self):
        super().setUp()
        self.w.point_at(self.emu, key="k")
        # One write at a time, so that the request log is in sending order; the same
        # commands with several in flight are checked in test_inflight.py.
        self.w.env["TAMBOREL_CONCURRENCY"] = "1"

    def writes(self):
        return [(e["method"], e["path"], json.loads(e["body"]) if e["body"] else None)
                for e in self.emu.requests() if e["method"] not in ("GET", "HEAD")]

    def test_pull_writes_pages_and_posts_byte_for_byte(self):
        r = self.w.run("content", "pull")
        self.assertRun(r, 0, "  content/blog/first-post.json\n  content/pages/about-us.md\n  content/pages/faq.md\n"
                             "\n2 pages, 1 posts.\n")
        self.assertEqual(self.w.read("content/pages/about-us.md"),
                         "---\nid: page_1\nmeta_title: About\nslug: about-us\nstatus: published\ntitle: About us\n"
                         "---\n\n# About\n\nWe weave.\n")
        self.assertEqual(self.w.read("content/pages/faq.md"),
                         "---\nid: page_2\nslug: faq\nstatus: draft\ntitle: \"yes\"\n---\n\n\n")
        self.assertEqual(self.w.read("content/blog/first-post.json"),
                         '{\n  "id": "post_1",\n  "slug": "first post!",\n  "title": "A \\u003cb\\u003e \\u0026 c",\n'
                         '  "body": {\n    "blocks": [\n      {\n        "type": "p",\n        "text": "x \\u003c y"\n'
                         '      }\n    ]\n  },\n  "status": "draft",\n  "excerpt": "",\n'
                         '  "tags": [\n    "news"\n  ]\n}\n')
        for rel, mode in (("content", 0o750), ("content/pages", 0o750), ("content/pages/faq.md", 0o600),
                          ("content/blog/first-post.json", 0o600)):
            self.assertEqual(stat.S_IMODE(os.stat(self.w.path(rel)).st_mode), mode & ~0o022 | (mode & 0o700), rel)
        r = self.w.run("--json", "content", "pull", "--dir", "out")
        self.assertRun(r, 0)
        self.assertEqual(json.loads(r.out), {"files": ["out/blog/first-post.json", "out/pages/about-us.md",
                                                       "out/pages/faq.md"], "pages": 2, "posts": 1})
        self.assertEqual([m for m, _, _ in self.writes()], [])

    def test_an_edited_page_updates_that_page_and_a_new_file_is_created_with_its_id_written_back(self):
        self.assertRun(self.w.run("content", "pull"))
        page = self.w.read("content/pages/about-us.md").replace("We weave.", "We weave and dye.")
        self.w.write("content/pages/about-us.md", page.replace("meta_title: About\n", "meta_title:\n").replace("\n", "\r\n"))
        self.w.write("content/pages/new.md", "---\nslug: new-page\ntitle: New\nmeta_description: d\nstatus: published\n"
                                             "extra: [1, 2]\n---\n\nFresh.\n")
        self.w.write("content/blog/draft.json", '{"slug": "second", "title": "Two", "tags": [], "excerpt": "e"}')
        post = self.w.read("content/blog/first-post.json").replace('"x \\u003c y"', '"x \\u003c y", "n": 1.50')
        self.w.write("content/blog/first-post.json", post)
        self.w.write("content/pages/notes.txt", "ignored")
        os.makedirs(self.w.path("content/pages/sub.md"))
        self.emu.clear_requests()

        r = self.w.run("content", "status")
        self.assertRun(r, 0, "  would update  content/pages/about-us.md\n  would update  content/pages/faq.md\n"
                             "  would create  content/pages/new.md\n  would create  content/blog/draft.json\n"
                             "  would update  content/blog/first-post.json\n")
        self.assertEqual(self.emu.requests(), [])

        r = self.w.run("content", "push")
        self.assertRun(r, 0, "  update  content/pages/about-us.md\n  update  content/pages/faq.md\n"
                             "  create  content/pages/new.md\n  create  content/blog/draft.json\n"
                             "  update  content/blog/first-post.json\n\nNothing was published. Publishing stays a separate act.\n")
        writes = self.writes()
        self.assertEqual(writes[0], ("PATCH", "/api/v1/pages/page_1",
                                     {"slug": "about-us", "title": "About us", "body": "# About\n\nWe weave and dye.\n",
                                      "meta_title": ""}))
        self.assertEqual(writes[2], ("POST", "/api/v1/pages",
                                     {"slug": "new-page", "title": "New", "body": "Fresh.\n", "meta_description": "d"}))
        self.assertEqual(writes[3], ("POST", "/api/v1/blog-posts", {"slug": "second", "title": "Two", "excerpt": "e"}))
        self.assertEqual(writes[4][2], {"slug": "first post!", "title": "A <b> & c",
                                        "body": {"blocks": [{"type": "p", "text": "x < y", "n": 1.5}]},
                                        "excerpt": "", "tags": ["news"]})
        # The post's body travels as the raw JSON it is, its number text included.
        self.assertIn('"n":1.50', [e["body"] for e in self.emu.requests() if e["method"] == "PATCH"][-1])
        # The new files now carry their id and status; everything else stays as it was.
        self.assertEqual(self.w.read("content/pages/new.md"),
                         "---\nextra:\n  - 1\n  - 2\nid: page_0003\nmeta_description: d\nslug: new-page\n"
                         "status: draft\ntitle: New\n---\n\nFresh.\n")
        self.assertEqual(json.loads(self.w.read("content/blog/draft.json")),
                         {"id": "post_0002", "slug": "second", "title": "Two", "status": "draft", "excerpt": "e"})
        stored = self.emu.api("GET", "/api/v1/pages/page_1", key="k").json()["data"]
        self.assertEqual(stored["body"], "# About\n\nWe weave and dye.\n")
        self.assertEqual(stored["status"], "published")  # an update leaves the status alone
        # Pushed again, the created files are updates.
        self.emu.clear_requests()
        r = self.w.run("--json", "content", "push", "--dry-run")
        self.assertRun(r, 0)
        self.assertEqual([c["action"] for c in json.loads(r.out)["changes"]], ["update"] * 5)
        self.assertEqual(json.loads(r.out)["changes"][2],
                         {"file": "content/pages/new.md", "action": "update", "slug": "new-page", "kind": "pages"})
        self.assertEqual(self.writes(), [])

    def test_push_failures(self):
        r = self.w.run("content", "push", "--dir", "nothing")
        self.assertRun(r, 0, "Nothing to push.\n")
        self.w.write("c/pages/a.md", "---\ntitle: No slug\n---\n\nx\n")
        r = self.w.run("content", "push", "--dir", "c")
        self.assertRun(r, 2, "", "tamborel: c/pages/a.md: front matter has no slug, so there is nothing to create or "
                                 "match: usage\n")
        self.w.write("c/pages/a.md", "\ufeff---\nslug: a\n---\n")
        self.assertRun(self.w.run("content", "push", "--dir", "c"), 1, "",
                       "tamborel: c/pages/a.md: no front matter: the file must start with a --- line\n")
        self.w.write("c/pages/a.md", "---\nslug: [a\n---\n")
        self.assertRun(self.w.run("content", "push", "--dir", "c"), 1, "",
                       "tamborel: c/pages/a.md: front matter is not valid yaml: yaml: line 2, column 1: did not find "
                       "expected ',' or ']' while parsing a flow sequence\n")
        os.remove(self.w.path("c/pages/a.md"))
        self.w.write("c/blog/b.json", '{"slug": 5}')
        r = self.w.run("content", "push", "--dir", "c")
        self.assertEqual(r.code, 1, r)
        self.assertTrue(r.err.startswith("tamborel: c/blog/b.json: not valid json: "), r)
        self.w.write("c/blog/b.json", '{"id": "post_missing", "slug": "b", "title": "B"}')
        r = self.w.run("content", "push", "--dir", "c")
        self.assertRun(r, 5, "")
        self.assertTrue(r.err.startswith("tamborel: c/blog/b.json: PATCH /api/v1/blog-posts/post_missing: "), r)
        # Status still needs a store and a key.
        r = self.w.run("content", "status", env={"TAMBOREL_TOKEN": None, "TAMBOREL_STORE": None})
        self.assertEqual(r.code, 2, r)


class ContentPagingTest(EmulatorTest):
    """More than a page of pages: every one is pulled, and none is created again."""
    SEED = {"store": STORE, "keys": [{"token": "k"}],
            "pages": [{"id": "p%03d" % i, "slug": "page-%03d" % i, "title": "P%d" % i, "body": "b"} for i in range(230)]
            + [{"id": "../../escape", "slug": "../..", "title": "E", "body": "e"},
               {"id": "..", "slug": "***", "title": "F", "body": "f"}]}

    def test_lists_are_read_whole_and_file_names_stay_inside(self):
        self.w.point_at(self.emu, key="k")
        r = self.w.run("--json", "content", "pull")
        self.assertRun(r, 0)
        doc = json.loads(r.out)
        self.assertEqual(doc["pages"], 232)
        self.assertIn("content/pages/page-229.md", doc["files"])
        self.assertIn("content/pages/escape.md", doc["files"])
        self.assertIn("content/pages/id-2e2e.md", doc["files"])
        self.assertFalse(os.path.exists(self.w.path("escape.md")))
        self.assertEqual(sorted(os.listdir(self.w.path("content"))), ["pages"])
        gets = [(e["path"], e["query"]) for e in self.emu.requests() if e["path"] == "/api/v1/pages"]
        self.assertEqual(gets, [("/api/v1/pages", "limit=100"), ("/api/v1/pages", "limit=100&after=c100"),
                                ("/api/v1/pages", "limit=100&after=c200")])
        self.emu.clear_requests()
        r = self.w.run("--json", "content", "push")
        self.assertRun(r, 0)
        self.assertEqual({c["action"] for c in json.loads(r.out)["changes"]}, {"update"})


if __name__ == "__main__":
    unittest.main()
