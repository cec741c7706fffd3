"""A test case with one emulator for the whole class, loaded with the class's SEED and
reset before each test, so that each test starts from the seed with an empty request
log and a fresh World (self.w)."""
from emulator import Emulator
from harness import WorldTest


class EmulatorTest(WorldTest):
    SEED = None  # a seed document (dict), a seed file, or None for an empty store

    @classmethod
    def setUpClass(cls):
        cls.emu = Emulator(cls.SEED)

    @classmethod
    def tearDownClass(cls):
        cls.emu.stop()

    def setUp(self):
        super().setUp()
        self.emu.reset()
