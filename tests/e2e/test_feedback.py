"""What Emacs hears about its own requests: the real quarnemacs passes on
the IDE's refusal of a browsing, retrieval or update request (with the
IDE's reason when it gave one), the IDE's confirmation of a retrieval or
an update, and the IDE's reason for refusing the editor's registration.
The stand-in IDE's answers are scripted where a case needs one."""

import os
import unittest

from bridge_support import CONNECTED_LINES, BridgeTestCase, copy_sample_project

# The command lines of the requests, and the plain texts the bridge uses
# when the IDE gives no reason or no confirmation of its own.
SYMBOL_COMMANDS = [
    ("g", "find the definition"),
    ("e", "find the partner symbol"),
    ("s", "find the base class"),
    ("m", "find the overridden method"),
    ("w", "browse the class"),
    ("t", "show the class hierarchy"),
    ("T", "show the class relatives"),
    ("x", "list what the symbol refers to"),
    ("X", "list what refers to the symbol"),
    ("c", "list what the component refers to"),
    ("C", "list what refers to the component"),
]
RETRIEVALS = [
    ("r", "retrieve the current file", "Retrieved the current file"),
    ("p", "retrieve the current project", "Retrieved the current project"),
    ("R", "retrieve the marked projects", "Retrieved the marked projects"),
    ("P", "retrieve all projects", "Retrieved all projects"),
]


class FeedbackTest(BridgeTestCase):
    def setUp(self):
        super().setUp()
        self.ide = self.start_ide()
        self.bridge = self.connected_bridge(self.ide)

    def tearDown(self):
        self.bridge.send("q\n")
        self.assertEqual(self.bridge.wait_exit(), 0, self.bridge.stderr_text())

    def answer_to(self, line, method="@CallD", answer=None):
        """Sends `line` with the IDE's next answer to `method` scripted;
        returns the first line the bridge writes after it."""
        if answer is not None:
            self.ide.control("script", method, answer, 1)
        seen = len(self.bridge.lines)
        self.bridge.send(line + "\n")
        lines = self.bridge.wait_lines(seen + 1)
        self.assertGreater(len(lines), seen, "nothing came back for %r" % line)
        return lines[seen]

    def test_a_refused_request_is_an_error_line(self):
        refusal = {"status": False, "values": ["No definition of Foo found"]}
        self.assertEqual(self.answer_to("g a.c 1 Foo", answer=refusal), "aNo definition of Foo found")
        for char, what in SYMBOL_COMMANDS:
            with self.subTest(char):
                self.assertEqual(self.answer_to("%s a.c 1 Foo" % char, answer={"status": False}),
                                 "aQuarn could not " + what)
        for char, what, _ in RETRIEVALS:
            with self.subTest(char):
                self.assertEqual(self.answer_to("%s a.c" % char, answer={"status": False}),
                                 "aQuarn could not " + what)

    def test_a_failed_call_names_what_was_asked(self):
        line = self.answer_to("g a.c 1 Foo", answer={"fault": [3, "the index is gone"]})
        self.assertTrue(line.startswith("aQuarn could not find the definition: "), line)
        self.assertIn("the index is gone", line)

    def test_a_reason_over_several_lines_stays_one_line(self):
        # (XML reads the CR LF as one line end.)
        refusal = {"status": False, "values": ["No definition\nof Foo\r\nfound"]}
        self.assertEqual(self.answer_to("g a.c 1 Foo", answer=refusal), "aNo definition of Foo found")
        # The line after it is the next answer, not the rest of the reason.
        self.assertEqual(self.answer_to("P", answer={"status": True, "values": ["Done"]}), "ADone")

    def test_retrievals_are_confirmed(self):
        for char, _, plain in RETRIEVALS:
            with self.subTest(char):
                self.assertEqual(self.answer_to("%s a.c" % char, answer={"status": True}), "A" + plain)
                confirmed = {"status": True, "values": ["Re-read 12 files"]}
                self.assertEqual(self.answer_to("%s a.c" % char, answer=confirmed), "ARe-read 12 files")

    def test_a_file_update_is_confirmed_or_refused(self):
        cases = [
            ({"status": True, "values": ["Re-read 1 file"]}, "ARe-read 1 file"),
            ({"status": True}, "AQuarn was told that the file changed"),
            ({"status": False, "values": ["a.c is not in the project"]}, "aa.c is not in the project"),
            ({"status": False}, "aQuarn could not update the file"),
        ]
        for answer, expected in cases:
            with self.subTest(expected):
                self.assertEqual(self.answer_to("u a.c", method="UpdateFiles", answer=answer), expected)


class FeedbackOnTheSampleProjectTest(BridgeTestCase):
    """The stand-in's own answers, unscripted, on the sample project."""

    def test_a_jump_says_nothing_more_and_a_miss_is_said(self):
        project = copy_sample_project(self.root)
        ide = self.start_ide(project=project)
        bridge = self.connected_bridge(ide)
        main = os.path.join(project, "main.cpp")
        seen = len(bridge.lines)
        bridge.send("g %s 1 Circle\n" % main)
        jump = bridge.wait_line(lambda l: l.startswith(("O", "o", "a")))
        self.assertIsNotNone(jump)
        self.assertTrue(jump.startswith("O") and "circle.h" in jump, jump)
        bridge.send("g %s 1 NoSuchShapeAnywhere\n" % main)
        miss = bridge.wait_line(lambda l: l.startswith("a"))
        self.assertIsNotNone(miss, bridge.lines)
        bridge.send("q\n")
        self.assertEqual(bridge.wait_exit(), 0)
        # Between the jump and the miss nothing else was written.
        after = bridge.lines[seen:]
        self.assertEqual(after[:2], [jump, miss])
        self.assertEqual(after[2:], ["ADisconnected from Quarn"] * 2)


class RefusedRegistrationTest(BridgeTestCase):
    def test_the_ides_reason_comes_before_the_failure(self):
        ide = self.start_ide(session="shared")
        reason = "Another editor is registered with session shared"
        ide.control("script", "RegisterComponent", {"status": False, "values": [reason]})
        bridge = self.start_bridge()
        self.assertEqual(bridge.wait_exit(), 0, bridge.stderr_text())
        self.assertEqual(bridge.lines, ["|\t|", "AConnecting to Quarn...", "a" + reason,
                                        "aCannot connect to Quarn"])
        self.assertEqual(self.bridge_session_files(), [])

    def test_without_a_reason_the_failure_alone(self):
        ide = self.start_ide()
        ide.control("script", "RegisterComponent", {"status": False, "values": [""]})
        bridge = self.start_bridge()
        self.assertEqual(bridge.wait_exit(), 0, bridge.stderr_text())
        self.assertEqual(bridge.lines, CONNECTED_LINES[:2] + ["aCannot connect to Quarn"])


if __name__ == "__main__":
    unittest.main()
