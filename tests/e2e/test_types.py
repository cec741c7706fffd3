"""types: the emulator's own OpenAPI description fetched without a key, the TypeScript
and Go output written whole or not at all, and the generated code checked by the real
compilers (tsc from tests/tools, installed by scripts/install-test-tools.sh, and Go),
for the emulator's description and for GitHub's published REST description."""
import json
import os
import re
import shutil
import stat
import subprocess
import tempfile
import unittest

from harness import SOURCE_DIR
from seeded import EmulatorTest

TOOLS = os.path.join(SOURCE_DIR, "tests", "tools", "node_modules")
TSC = os.path.join(TOOLS, ".bin", "tsc")
GITHUB = os.path.join(TOOLS, "@octokit", "openapi", "generated", "api.github.com.json")
EMULATOR_SPEC = os.path.join(SOURCE_DIR, "emulator", "openapi.yaml")


def tsc_errors(path):
    p = subprocess.run([TSC, "--strict", "--noEmit", "--skipLibCheck", path], capture_output=True, text=True, timeout=600)
    return p.returncode, p.stdout + p.stderr


def go_env(root):
    return dict(os.environ, GOPATH=os.path.join(root, "gopath"), GOCACHE=os.path.join(root, "gocache"),
                GOFLAGS="-mod=mod", GO111MODULE="on", GOTOOLCHAIN="local", HOME=root)


def go_module(root, source):
    mod = os.path.join(root, "mod")
    os.makedirs(mod, exist_ok=True)
    with open(os.path.join(mod, "go.mod"), "w") as f:
        f.write("module example.com/generated\n\ngo 1.18\n")
    with open(os.path.join(mod, "types.go"), "w") as f:
        f.write(source)
    return mod


def gofmt_changes_more_than_spacing(source):
    """The lines where gofmt's output differs from the source other than in the spaces
    and tabs inside a line (column alignment) or a final blank line."""
    p = subprocess.run(["gofmt"], input=source, capture_output=True, text=True, check=True)
    norm = lambda text: [re.sub(r"[ \t]+", " ", line.strip()) for line in text.rstrip("\n").split("\n")]
    a, b = norm(source), norm(p.stdout)
    if len(a) != len(b):
        return ["line count %d != %d" % (len(a), len(b))]
    return [(x, y) for x, y in zip(a, b) if x != y]


class TypesCommandTest(EmulatorTest):
    def test_fetches_the_published_description_without_a_key(self):
        r = self.w.run("types", "--api", self.emu.url + "/")
        self.assertRun(r, 0)
        self.assertTrue(r.out.startswith("// Code generated from the Tamborel OpenAPI spec. DO NOT EDIT.\n"
                                         "// Spec version: 1.0.0\n// Regenerate with: tamborel types\n\n"), r.out[:200])
        self.assertIn("export type ListPagesResponse = {\n", r.out)
        reqs = self.emu.requests()
        self.assertEqual([(e["method"], e["path"]) for e in reqs], [("GET", "/openapi.yaml")])
        self.assertNotIn("Authorization", reqs[0]["headers"])
        self.assertNotIn("Idempotency-Key", reqs[0]["headers"])
        # The same bytes every time, from the file as from the server.
        again = self.w.run("types", "--spec", EMULATOR_SPEC)
        self.assertRun(again, 0, r.out)

    def test_language_output_and_failures(self):
        r = self.w.run("--json", "types", "--api", self.emu.url, "--lang", "GoLang", "--package", "shop",
                       "-o", "gen/deep/types.go")
        self.assertRun(r, 0)
        doc = json.loads(r.out)
        size = os.path.getsize(self.w.path("gen/deep/types.go"))
        self.assertEqual(doc, {"bytes": size, "language": "GoLang", "operations": doc["operations"],
                               "output": "gen/deep/types.go", "source": self.emu.url + "/openapi.yaml"})
        self.assertGreater(doc["operations"], 40)
        self.assertEqual(stat.S_IMODE(os.stat(self.w.path("gen/deep/types.go")).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(self.w.path("gen")).st_mode), 0o750 & ~0o022)
        self.assertIn("package shop\n", self.w.read("gen/deep/types.go"))
        r = self.w.run("types", "--spec", EMULATOR_SPEC, "--lang", "TypeScript", "-o", "t.ts")
        self.assertRun(r, 0, "Wrote t.ts (%d operations, %s)\n" % (doc["operations"], EMULATOR_SPEC))

        self.emu.clear_requests()
        r = self.w.run("types", "--api", self.emu.url, "--lang", "rust")
        self.assertRun(r, 2, "", 'tamborel: unknown language "rust"; use ts or go: usage\n')
        self.assertEqual(len(self.emu.requests()), 1)  # fetched before the language was checked
        self.assertRun(self.w.run("types", "--spec", "missing.yaml"), 1, "",
                       "tamborel: cannot read missing.yaml: open %s: no such file or directory\n" % self.w.path("missing.yaml"))
        self.w.write("bad.yaml", "info: {title: x}\n")
        self.assertRun(self.w.run("types", "--spec", "bad.yaml"), 1, "",
                       "tamborel: bad.yaml: the document defines no schemas and no paths, so it is not an openapi spec\n")
        self.emu.faults("GET", "/openapi.yaml", [{"status": 503}])
        r = self.w.run("types", "--api", self.emu.url)
        self.assertRun(r, 1, "", "tamborel: %s/openapi.yaml returned 503\n" % self.emu.url)
        self.assertEqual(len([e for e in self.emu.requests() if e["path"] == "/openapi.yaml"]), 2)  # sent once

    def test_a_failed_generation_leaves_the_output_as_it_was(self):
        self.w.write("only-paths.yaml", "paths:\n  /x:\n    get: {operationId: x}\n")
        self.w.write("out/types.ts", "previous\n")
        r = self.w.run("types", "--spec", "only-paths.yaml", "--prefix", "/nothing", "-o", "out/types.ts")
        self.assertRun(r, 1, "", 'tamborel: nothing to generate: no schemas, and no operation matched "/nothing"\n')
        self.assertEqual(self.w.read("out/types.ts"), "previous\n")
        self.assertEqual(os.listdir(self.w.path("out")), ["types.ts"])
        # A target that is not a regular file is written directly.
        r = self.w.run("types", "--spec", EMULATOR_SPEC, "-o", "/dev/null")
        self.assertRun(r, 0)
        # A link is followed to the file it names, as cp follows it; a link to nothing is refused.
        os.symlink("real.ts", self.w.path("link.ts"))
        r = self.w.run("types", "--spec", EMULATOR_SPEC, "-o", "link.ts")
        self.assertRun(r, 1, "", "tamborel: refusing to write link.ts: it is a dangling symbolic link\n")
        self.assertFalse(os.path.exists(self.w.path("real.ts")))
        self.w.write("real.ts", "previous\n")
        self.assertRun(self.w.run("types", "--spec", EMULATOR_SPEC, "-o", "link.ts"), 0)
        self.assertTrue(os.path.islink(self.w.path("link.ts")))
        self.assertTrue(self.w.read("real.ts").startswith("// Code generated"))

    def test_the_description_covers_every_route_of_the_emulator(self):
        with open(os.path.join(SOURCE_DIR, "emulator", "api.cpp")) as f:
            routes = re.findall(r'\{"(GET|POST|PUT|PATCH|DELETE)", "(/api/v1/[^"]*)"', f.read())
        self.assertGreater(len(routes), 20)
        ts = self.w.run("types", "--spec", EMULATOR_SPEC).out
        described = set(re.findall(r"^ \* (GET|POST|PUT|PATCH|DELETE) (\S+)$", ts, re.M))
        for method, path in routes:
            template = re.compile("^" + re.escape(path).replace(r"\*", r"\{[^/]+\}") + "$")
            self.assertTrue(any(m == method and template.match(p) for m, p in described), (method, path))


@unittest.skipUnless(os.path.exists(TSC), "tsc missing: run scripts/install-test-tools.sh")
class TypeScriptCompilesTest(unittest.TestCase):
    def setUp(self):
        from harness import World
        self.w = World()
        self.addCleanup(self.w.close)

    def test_emulator_description(self):
        self.assertEqual(self.w.run("types", "--spec", EMULATOR_SPEC, "-o", "t.ts").code, 0)
        code, out = tsc_errors(self.w.path("t.ts"))
        self.assertEqual(code, 0, out)

    @unittest.skipUnless(os.path.exists(GITHUB), "@octokit/openapi missing")
    def test_github_description(self):
        self.assertEqual(self.w.run("types", "--spec", GITHUB, "-o", "gh.ts").code, 0)
        code, out = tsc_errors(self.w.path("gh.ts"))
        self.assertEqual(code, 0, out[:3000])


@unittest.skipUnless(shutil.which("go") and shutil.which("gofmt"), "go missing: apt-get install golang-go")
class GoCompilesTest(unittest.TestCase):
    def setUp(self):
        from harness import World
        self.w = World()
        self.addCleanup(self.w.close)
        self.root = tempfile.mkdtemp(prefix="tb-go-")
        self.addCleanup(shutil.rmtree, self.root, True)

    def generate(self, spec):
        r = self.w.run("types", "--spec", spec, "--lang", "go")
        self.assertEqual(r.code, 0, r)
        return r.out

    def test_emulator_description(self):
        source = self.generate(EMULATOR_SPEC)
        # The generator writes one space between a field's name, type and tag, and ends
        # with a blank line; gofmt would only align those columns and drop that line.
        self.assertEqual(gofmt_changes_more_than_spacing(source), [])
        mod = go_module(self.root, source)
        p = subprocess.run(["go", "vet", "./..."], cwd=mod, env=go_env(self.root), capture_output=True, text=True,
                           timeout=600)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)

    @unittest.skipUnless(os.path.exists(GITHUB), "@octokit/openapi missing")
    def test_github_description(self):
        source = self.generate(GITHUB)
        self.assertEqual(gofmt_changes_more_than_spacing(source), [])
        mod = go_module(self.root, source)
        p = subprocess.run(["go", "vet", "./..."], cwd=mod, env=go_env(self.root), capture_output=True, text=True,
                           timeout=900)
        self.assertEqual(p.returncode, 0, (p.stdout + p.stderr)[:3000])
        # The reaction counts "+1" and "-1" both become N1 by the naming rule: the later
        # one in the document takes a suffix, and each keeps its own key.
        self.assertIn('\tN1 int64 `json:"+1"`\n\tN1_2 int64 `json:"-1"`\n', source)


if __name__ == "__main__":
    unittest.main()
