"""Files that Emacs opened itself, which the IDE never showed: the real
quarnemacs asks the stand-in IDE for their identifiers ("PR"
"GetFileIdentifier", our own extension), so a save re-reads them and the
IDE knows the editor's file; with an IDE that lacks the call, it falls back
to the empty identifier. And one editor per session: a second bridge is
refused while the first lives and admitted after it quits."""

import os
import time
import unittest

from bridge_support import CONNECTED_LINES, LINE_TIMEOUT, BridgeTestCase, copy_sample_project

NEW_FUNCTION = "freshlyAddedHelper"
# What an IDE without the extension answers (scripted on the stand-in).
UNKNOWN_METHOD = {"fault": [1, "Unknown method: GetFileIdentifier"]}
# IDEs that answer it as no IDE should: by closing the connection, or with
# an identifier longer than any path.
DROPS_THE_CALL = {"drop": True}
TOO_LONG = {"values": ["p" * 5000]}


def is_answer(line):
    """A place to visit ("O", "o") or an error ("a")."""
    return line.startswith(("O", "o", "a"))


def line_after(bridge, seen, predicate, timeout=LINE_TIMEOUT):
    """The first line from position `seen` on that satisfies `predicate`;
    None when none came in time."""
    deadline = time.monotonic() + timeout
    index = seen
    while True:
        lines = bridge.wait_lines(index + 1, timeout=max(0.0, deadline - time.monotonic()))
        while index < len(lines):
            if predicate(lines[index]):
                return lines[index]
            index += 1
        if time.monotonic() >= deadline:
            return None


class FilesEmacsOpenedTest(BridgeTestCase):
    def start_session(self, script=None):
        project = copy_sample_project(self.root)
        ide = self.start_ide(project=project)
        if script is not None:
            ide.control("script", "GetFileIdentifier", script, 0)
        bridge = self.connected_bridge(ide)
        return project, ide, bridge

    def next_line(self, bridge, line, predicate=is_answer):
        """Sends `line`; the first line after it that satisfies `predicate`."""
        seen = len(bridge.lines)
        bridge.send(line + "\n")
        answer = line_after(bridge, seen, predicate)
        self.assertIsNotNone(answer, "no answer to %r; lines: %r; stderr: %s"
                             % (line, bridge.lines[seen:], bridge.stderr_text()))
        return answer

    def quit(self, bridge):
        bridge.send("q\n")
        self.assertEqual(bridge.wait_exit(), 0, bridge.stderr_text())

    def identifier_calls(self, ide):
        return [c["params"] for c in ide.control("calls", 0, "GetFileIdentifier")]

    def test_a_save_makes_a_new_function_findable(self):
        self.check_a_save_makes_a_new_function_findable(script=None)

    def test_a_save_reaches_an_ide_without_the_call(self):
        self.check_a_save_makes_a_new_function_findable(script=UNKNOWN_METHOD)

    def test_an_ide_that_drops_the_call_keeps_its_session(self):
        self.check_a_save_makes_a_new_function_findable(script=DROPS_THE_CALL)

    def test_an_identifier_longer_than_a_path_is_no_answer(self):
        self.check_a_save_makes_a_new_function_findable(script=TOO_LONG)

    def check_a_save_makes_a_new_function_findable(self, script):
        project, ide, bridge = self.start_session(script)
        main = os.path.join(project, "main.cpp")
        geometry = os.path.join(project, "geometry.cpp")
        # The IDE has read the project, and not the function yet.
        self.assertTrue(self.next_line(bridge, "g %s 1 %s" % (main, NEW_FUNCTION)).startswith("a"))

        with open(geometry, "a") as source:
            source.write("\nnamespace shapes {\nint %s(int x)\n{\n    return x + 1;\n}\n}\n"
                         % NEW_FUNCTION)
        with open(geometry) as source:
            line = source.read().splitlines().index("int %s(int x)" % NEW_FUNCTION) + 1
        # Not found before the save: the IDE learns of the change from it.
        self.assertTrue(self.next_line(bridge, "g %s 1 %s" % (main, NEW_FUNCTION)).startswith("a"))

        confirmed = self.next_line(bridge, "u %s %d" % (geometry, line), lambda l: l[:1] in "Aa")
        self.assertEqual(confirmed, "ARe-read geometry.cpp")
        jump = self.next_line(bridge, "g %s 1 %s" % (main, NEW_FUNCTION))
        self.assertEqual(jump.split(" ")[:2], ["O" + geometry, str(line)], jump)

        updates = [c["params"] for c in ide.control("calls", 0, "UpdateFiles")]
        asked = self.identifier_calls(ide)
        if script is None:
            self.assertEqual(updates, [[["pip:geometry.cpp"]]])
            self.assertIn([geometry], asked)
        else:
            # Asked once, then never again; the save names no file.
            self.assertEqual(updates, [[[""]]])
            self.assertEqual(len(asked), 1, asked)
        self.quit(bridge)

    def test_header_and_source_from_a_file_emacs_opened(self):
        self.check_header_and_source(script=None)

    def test_header_and_source_with_an_ide_without_the_call(self):
        self.check_header_and_source(script=UNKNOWN_METHOD)

    def check_header_and_source(self, script):
        project, ide, bridge = self.start_session(script)
        source = os.path.join(project, "circle.cpp")
        header = os.path.join(project, "circle.h")
        # "e" without a symbol: the IDE asks the editor for its file.
        there = self.next_line(bridge, "e %s 1" % source)
        editor_files = [c.get("answer", {}).get("ReturnValues")
                        for c in ide.control("bridge_calls", 0)
                        if c["params"][:1] == ["GetEditorFile"]]
        if script is None:
            self.assertEqual(there.split(" ")[:2], ["O" + header, "1"], there)
            self.assertIn([True, [[["pip:circle.cpp"]]]], editor_files)
            back = self.next_line(bridge, "e %s 1" % header)
            # The header was shown by the IDE: no need to ask for it.
            self.assertEqual(back.split(" ")[:2], ["O" + source, "1"], back)
            self.assertEqual(self.identifier_calls(ide), [[source]])
        else:
            # As without the extension: the IDE knows no current file.
            self.assertEqual(there, "aNothing selected and no current file known")
            self.assertEqual(editor_files, [[False]])
            self.assertEqual(len(self.identifier_calls(ide)), 1)
        self.quit(bridge)


class OneEditorPerSessionTest(BridgeTestCase):
    def announcements(self):
        """The bridges' session files and what each holds."""
        found = {}
        for path in self.bridge_session_files():
            with open(path) as stream:
                found[path] = stream.read()
        return found

    def test_a_second_bridge_is_refused_while_the_first_lives(self):
        project = copy_sample_project(self.root)
        ide = self.start_ide(project=project)
        main = os.path.join(project, "main.cpp")
        first = self.connected_bridge(ide)
        announced = self.announcements()
        self.assertEqual(len(announced), 1, announced)

        second = self.start_bridge()
        self.assertEqual(second.wait_exit(), 0, second.stderr_text())
        reason = "aAnother editor is registered with session test"
        self.assertIn(reason, second.lines)
        self.assertEqual(second.lines[second.lines.index(reason) + 1], "aCannot connect to Quarn")
        self.assertNotIn("AConnecting to Quarn... Done", second.lines)
        # The refused one took away only what it made: the first can still
        # be found where it announced itself.
        self.assertEqual(self.announcements(), announced)

        # The first still gets the IDE's answers.
        self.assertIsNone(first.process.poll())
        seen = len(first.lines)
        first.send("g %s 1 Circle\n" % main)
        jump = line_after(first, seen, is_answer)
        self.assertIsNotNone(jump, first.lines)
        self.assertTrue(jump.startswith("O") and jump.split(" ")[0].endswith("circle.h"), jump)
        first.send("q\n")
        self.assertEqual(first.wait_exit(), 0, first.stderr_text())

        # Once it has gone, the next one is admitted and served.
        third = self.connected_bridge(ide)
        self.assertEqual(third.lines[:3], CONNECTED_LINES)
        seen = len(third.lines)
        third.send("g %s 1 Circle\n" % main)
        jump = line_after(third, seen, is_answer)
        self.assertIsNotNone(jump, third.lines)
        self.assertTrue(jump.startswith("O"), jump)
        third.send("q\n")
        self.assertEqual(third.wait_exit(), 0, third.stderr_text())


if __name__ == "__main__":
    unittest.main()
