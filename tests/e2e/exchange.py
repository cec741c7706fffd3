"""What the catalogue exchange tests share: an emulator case that points the tool at
the store with the class's KEY, and the writes the tool sent."""
from seeded import EmulatorTest


def writes(emu):
    """(method, path, body) of every request but GET, in order."""
    return [(e["method"], e["path"], e["body"]) for e in emu.requests() if e["method"] != "GET"]


def record(w, name):
    """The bytes of the export record beside the file `name` in w's directory, or None."""
    try:
        with open(w.path(".%s.tamborel-base" % name), "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


class ExchangeTest(EmulatorTest):
    KEY = None

    def setUp(self):
        super().setUp()
        self.w.point_at(self.emu, key=self.KEY)
        # One write at a time, so that the request log is in sending order; the same
        # commands with several in flight are checked in test_inflight.py.
        self.w.env["TAMBOREL_CONCURRENCY"] = "1"

    def assertStopsAtTheThirdOfFive(self, args, method, path, passes, applied, err):
        """Runs the import `args`, whose dry run lists five edits, with the third of its
        five writes failing (a 500 on every attempt; `passes` earlier writes share that
        write's method and path). Before the error it prints the dry run's lines of the
        edits that reached the store (their indexes in `applied`) and the count; with
        --json nothing. Returns the writes of the run without --json."""
        dry = self.w.run(*args, "--dry-run")
        self.assertEqual(dry.code, 0, dry)
        lines = [line + "\n" for line in dry.out.split("\n\n")[0].split("\n")]
        self.assertEqual(len(lines), 5, dry)
        sent = None
        for as_json in (True, False):
            self.emu.reset()
            self.emu.faults(method, path, [{"delay_ms": 1}] * passes + [{"status": 500, "repeat": 3}])
            r = self.w.run(*args, *(["--json"] if as_json else []))
            want = "" if as_json else "".join(lines[i] for i in applied) + (
                "Applied %d of 5 field(s) before the failure.\n" % len(applied))
            self.assertRun(r, 1, out=want, err=err)
            sent = writes(self.emu)
        return sent
