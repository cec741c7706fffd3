"""What the catalogue exchange tests share: an emulator case that points the tool at
the store with the class's KEY, and the writes the tool sent."""
from seeded import EmulatorTest


def writes(emu):
    """(method, path, body) of every request but GET, in order."""
    return [(e["method"], e["path"], e["body"]) for e in emu.requests() if e["method"] != "GET"]


class ExchangeTest(EmulatorTest):
    KEY = None

    def setUp(self):
        super().setUp()
        self.w.point_at(self.emu, key=self.KEY)
