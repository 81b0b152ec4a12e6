"""Our extension "GetEditorPlace" on the wire: the IDE asks the editor for
the place of the selection with "CallAction" and uses what it gets, on
examples/traps with the ctags index."""

import shutil
import tempfile
import unittest

from support import BridgeClient, FakeBridge, IdeProcess
from test_traps import COMPONENT, VERSION_SET, copy_fixture, line_of, place_of


class EditorPlaceTest(unittest.TestCase):
    """The round trip of our extension "GetEditorPlace": the IDE asks the
    editor with "CallAction" and uses the place it gets; an editor that
    answers false has no place this time, one that answers with a fault
    does not know the action and is not asked again."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="quarn-ide-traps-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.project = copy_fixture(self.work)
        self.ide = IdeProcess(project=self.project)
        self.addCleanup(self.ide.close)
        self.client = BridgeClient(self.ide.port)
        self.addCleanup(self.client.close)
        self.place = place_of(self.project, VERSION_SET, "base_.Next()", 1, "Next")
        self.direct = ("ShowFileAt", {"PIP": "pip:db/version_set.h",
                                      "Line": line_of(self.project, "db/version_set.h",
                                                      "void Next() { ++level_; }")})

    def editor(self):
        """A new editor, in place of the one registered before."""
        self.client.call("TANSVC", "UnregisterComponent", COMPONENT)
        bridge = FakeBridge()
        self.addCleanup(bridge.close)
        answer = self.client.call("TANSVC", "RegisterComponent", "ExternalEditor", COMPONENT,
                                  bridge.address)
        self.assertEqual(answer["ReturnValues"], [True])
        return bridge

    def edit_next(self, bridge):
        bridge.selection = "Next"
        bridge.editor_file = "pip:" + VERSION_SET
        self.client.call("TANSVC", "CallD", "UpdateSymbolSelection")
        answer = self.client.call("TANSVC", "@CallD", "EditSymbolEE")["ReturnValues"]
        shown = bridge.shown()
        bridge.reset()
        return answer, [a if a[0] == "ShowFileAt" else a[0] for a in shown]

    def asked(self):
        return [c for c in self.ide.control("bridge_calls", 0, "CallAction")
                if c["params"][0] == "GetEditorPlace"]

    def test_a_place_given_is_used(self):
        bridge = self.editor()
        bridge.place = self.place
        self.assertEqual(self.edit_next(bridge), ([True], [self.direct]))
        asked = self.asked()
        self.assertEqual([c["params"] for c in asked], [["GetEditorPlace", "|Quarn", "", [""]]])
        self.assertEqual(asked[0]["answer"]["ReturnValues"], [True, [[self.place]]])

    def test_no_place_and_an_editor_without_the_action(self):
        choice = ([True], ["LoadFile"])
        cases = [
            # [false]: asked again at each command.
            (lambda bridge: None, 2),
            # A fault: asked once while that editor stays registered.
            (lambda bridge: bridge.faults.add("GetEditorPlace"), 1),
        ]
        for prepare, times in cases:
            with self.subTest(times=times):
                since = len(self.asked())
                bridge = self.editor()
                prepare(bridge)
                self.assertEqual(self.edit_next(bridge), choice)
                self.assertEqual(self.edit_next(bridge), choice)
                self.assertEqual(len(self.asked()) - since, times)
        # The same editor registering again is asked again; a place now
        # given is used.
        answer = self.client.call("TANSVC", "RegisterComponent", "ExternalEditor", COMPONENT,
                                  bridge.address)
        self.assertEqual(answer["ReturnValues"], [True])
        bridge.faults.clear()
        bridge.place = self.place
        self.assertEqual(self.edit_next(bridge), ([True], [self.direct]))

    def test_malformed_places_are_no_place(self):
        bridge = self.editor()
        cases = [
            {"File": "db/version_set.cc", "Line": self.place["Line"], "Column": self.place["Column"]},
            dict(self.place, Line=0),
            dict(self.place, Column="7"),
            dict(self.place, Line=10 ** 6),
            {"Line": self.place["Line"], "Column": self.place["Column"]},
        ]
        for place in cases:
            with self.subTest(place=place):
                bridge.place = place
                self.assertEqual(self.edit_next(bridge), ([True], ["LoadFile"]))


if __name__ == "__main__":
    unittest.main()
