"""End-to-end: the built quarnemacs, driven through its standard input and
output as Emacs drives it, against the stand-in IDE."""

import os
import random
import shutil
import signal
import socket
import unittest
import xmlrpc.client

from bridge_support import (CONNECTED_LINES, NO_IDE_LINES, BridgeTestCase)

COMMANDS = [
    # character, selection first, action
    ("e", True, "EditPartnerSymbolEE"),
    ("s", True, "EditBaseClassEE"),
    ("m", True, "EditOverriddenEE"),
    ("g", True, "EditSymbolEE"),
    ("w", True, "BrowseClassEE"),
    ("t", True, "ShowClassHierarchyEE"),
    ("T", True, "ShowClassRelativesEE"),
    ("x", True, "RefersToEE"),
    ("X", True, "ReferedByEE"),
    ("c", True, "RefersToComponentEE"),
    ("C", True, "ReferedByComponentEE"),
    ("r", False, "RetrieveCurFileEE"),
    ("R", False, "RetrieveMarkedProjsEE"),
    ("P", False, "RetrieveAllEE"),
    ("p", False, "RetrieveCurProjectEE"),
]


class NoIdeTest(BridgeTestCase):
    def test_without_an_ide_the_bridge_reports_and_exits_0(self):
        bridge = self.start_bridge()
        self.assertEqual(bridge.wait_exit(), 0)
        self.assertEqual(bridge.lines, NO_IDE_LINES)


class ConnectingTest(BridgeTestCase):
    def test_registration_on_the_wire_messages_and_session_file(self):
        ide = self.start_ide()
        bridge = self.connected_bridge(ide)
        calls = [(c["path"], c["method"], c["params"]) for c in ide.control("calls")]
        registration = [c for c in calls if c[0] == "/TANSVC"]
        self.assertEqual(registration[0][1], "RegisterComponent")
        name, component, address = registration[0][2]
        self.assertEqual((name, component), ("ExternalEditor", "|ExternalEditor"))
        port = int(address.rsplit(":", 1)[1])
        self.assertEqual([c[1] for c in registration[1:9]], ["AddAction"] * 8)
        self.assertEqual([c[2][0] for c in registration[1:9]],
                         ["NotifyApplicationShutdown", "ShowTool_SourceEditor",
                          "ShowToolNoFocus_SourceEditor", "ShowFileAt", "GetSelectedString",
                          "GetSelectedStringEE", "GetEditorFile", "NotifyProjectLoaded"])
        self.assertEqual(registration[9][1:], ("ActionSetChanged", ["|ExternalEditor"]))
        self.assertEqual(registration[10][1:], ("@CallD", ["ShowTool_ExternalEditor"]))
        files = self.bridge_session_files()
        self.assertEqual(len(files), 1, files)
        with open(files[0]) as f:
            self.assertEqual(f.read(), "%d\n" % port)
        self.assertEqual(os.path.basename(os.path.dirname(files[0])), "test")
        bridge.send("q\n")
        self.assertEqual(bridge.wait_exit(), 0)
        self.assertEqual(self.bridge_session_files(), [])

    def test_session_given_with_s(self):
        ide = self.start_ide(session="chosen")
        # A dead session listed first would be tried before it without -s.
        dead = os.path.join(self.user_iac_dir(), "aaa-dead")
        os.makedirs(dead)
        with open(os.path.join(dead, "quarn"), "w") as f:
            f.write("1\n")
        bridge = self.connected_bridge(ide, args=["-s", "chosen"])
        bridge.send("q\n")
        self.assertEqual(bridge.wait_exit(), 0)

    def test_discovery_skips_a_dead_session(self):
        for dead in ("dead1", "dead2"):
            folder = os.path.join(self.user_iac_dir(), dead)
            os.makedirs(folder)
            with open(os.path.join(folder, "quarn"), "w") as f:
                f.write("1\n")
        ide = self.start_ide(session="live")
        bridge = self.connected_bridge(ide)
        self.assertEqual(len(self.bridge_session_files()), 1)
        self.assertIn(os.sep + "live" + os.sep, self.bridge_session_files()[0])
        bridge.send("q\n")
        self.assertEqual(bridge.wait_exit(), 0)

    def test_a_refused_registration(self):
        ide = self.start_ide()
        ide.control("script", "RegisterComponent", {"status": False})
        bridge = self.start_bridge()
        self.assertEqual(bridge.wait_exit(), 0)
        self.assertEqual(bridge.lines, ["|\t|", "AConnecting to Quarn...", "aCannot connect to Quarn"])
        methods = [c["method"] for c in ide.control("calls")]
        self.assertEqual(methods, ["RegisterComponent", "UnregisterComponent"])


class CommandsTest(BridgeTestCase):
    def setUp(self):
        super().setUp()
        self.ide = self.start_ide()
        self.bridge = self.connected_bridge(self.ide)
        self.since = max(c["seq"] for c in self.ide.control("calls"))

    def tearDown(self):
        self.bridge.send("q\n")
        self.assertEqual(self.bridge.wait_exit(), 0)

    def new_calls(self, count, timeout=10):
        found = self.ide.control("wait_for", "", count, timeout, self.since)
        self.since = max([self.since] + [c["seq"] for c in found])
        return [(c["method"], c["params"]) for c in found]

    def bridge_calls_since(self, seq):
        return self.ide.control("bridge_calls", seq)

    def test_every_command_character_makes_its_calls(self):
        for char, selection_first, action in COMMANDS:
            with self.subTest(char):
                self.bridge.send("%s a.c 1 Sym\n" % char)
                expected = ([("CallD", ["UpdateSymbolSelection"])] if selection_first else [])
                expected.append(("@CallD", [action]))
                self.assertEqual(self.new_calls(len(expected)), expected)
        # Characters without calls: nothing reaches the IDE.
        self.bridge.send("f a.c\nZ a.c 1 b\n\n   \nr a.c\n")
        self.assertEqual(self.new_calls(1), [("@CallD", ["RetrieveCurFileEE"])])

    def selection_read_back(self, line, action="GetSelectedString"):
        made_before = len(self.ide.control("bridge_calls"))
        self.bridge.send(line)
        self.new_calls(2)
        answers = [c for c in self.ide.control("bridge_calls")[made_before:]
                   if c["params"][0] == action and "answer" in c]
        self.assertTrue(answers, "the IDE read no selection back")
        return answers[0]["answer"]["ReturnValues"]

    def test_field_rules_as_the_ide_reads_them(self):
        cases = [
            ("g main.c 12 MyClass\n", "MyClass"),
            ("gmain.c 12 Other\n", "Other"),
            ("g  12 Lost\n", ""),
        ]
        for line, selection in cases:
            with self.subTest(line):
                self.assertEqual(self.selection_read_back(line), [True, [[selection]]])
        # The separator set by "|" holds a selection with a space.
        self.bridge.send("|;\n")
        self.assertEqual(self.selection_read_back("x;a.c;3;operator +\n"), [True, [["operator +"]]])

    def test_ide_calls_read_the_editor_state(self):
        self.bridge.send("g main.c 1 Selected Text\n")  # space-separated: "Selected"
        self.new_calls(2)
        for action, expected in [("GetSelectedString", [True, [["Selected"]]]),
                                 ("GetSelectedStringEE", [True, [["Selected"]]]),
                                 ("GetEditorFile", [False]),
                                 ("ShowTool_SourceEditor", [False])]:
            with self.subTest(action):
                answer = self.ide.control("call_bridge", "CallAction", [action, "|Quarn", "", [""]])
                self.assertTrue(answer["ok"], answer)
                self.assertEqual(answer["answer"]["ReturnValues"], expected)

    def test_u_sends_update_files(self):
        self.bridge.send("u /nowhere/a.c\n")
        self.assertEqual(self.new_calls(1), [("UpdateFiles", [[""]])])

    def test_two_lines_in_one_write_run_in_order_each_with_its_selection(self):
        made_before = len(self.ide.control("bridge_calls"))
        self.bridge.send("g a.c 1 First\nx b.c 2 Second\n")
        calls = self.new_calls(4)
        self.assertEqual(calls, [("CallD", ["UpdateSymbolSelection"]), ("@CallD", ["EditSymbolEE"]),
                                 ("CallD", ["UpdateSymbolSelection"]), ("@CallD", ["RefersToEE"])])
        selections = [c["answer"]["ReturnValues"][1][0][0]
                      for c in self.ide.control("bridge_calls")[made_before:]
                      if c["params"][0] == "GetSelectedString" and "answer" in c]
        self.assertEqual(selections[0], "First")
        self.assertEqual(selections[-1], "Second")

    def test_a_line_arriving_during_a_call_waits_its_turn(self):
        self.ide.control("script", "@CallD", {"delay": 1.0}, 1)
        made_before = len(self.ide.control("bridge_calls"))
        self.bridge.send("g a.c 1 First\n")
        # Once the IDE holds the first command's call (answered late), the
        # second line arrives.
        self.assertTrue(self.ide.control("wait_for", "@CallD", 1, 10, self.since))
        self.bridge.send("x b.c 2 Second\n")
        calls = self.new_calls(4, timeout=15)
        self.assertEqual([c[1][0] for c in calls],
                         ["UpdateSymbolSelection", "EditSymbolEE", "UpdateSymbolSelection", "RefersToEE"])
        selections = [c["answer"]["ReturnValues"][1][0][0]
                      for c in self.ide.control("bridge_calls")[made_before:]
                      if c["params"][0] == "GetSelectedString" and "answer" in c]
        self.assertEqual(selections[0], "First")
        self.assertEqual(selections[-1], "Second")


class AnswersTest(BridgeTestCase):
    """A burst of commands, the IDE answering each after its own delay: each
    command's lines come before the next command's, and with "--line-marks"
    they are bracketed by "[N" and "]N"."""

    BURST = [
        # line, its lines' first letters
        ("g{main}\t10:12\tshapes::Circle", ["O"]),
        ("r{main}", ["a"]),
        ("g{main}\t1\tNoSuchShape", ["a"]),
        ("x{main}\t10\tshapes::Circle", ["o"]),
        ("u{main}", ["A"]),
    ]

    def setUp(self):
        super().setUp()
        from support import copy_sample_project
        self.project = copy_sample_project(self.root)
        self.main = os.path.join(self.project, "main.cpp")
        self.ide = self.start_ide(project=self.project)
        # Answers that come late, and in another order than asked if the
        # bridge let a command start before the last one's answer was out.
        self.ide.control("script", "@CallD EditSymbolEE", {"delay": 0.4})
        self.ide.control("script", "@CallD RetrieveCurFileEE", {"status": False, "values": ["Not now"]})
        self.ide.control("script", "@CallD RefersToEE", {"delay": 0.2})

    def burst(self):
        return "".join(line.format(main=self.main) + "\n" for line, _ in self.BURST)

    def test_each_commands_lines_come_before_the_next_command(self):
        bridge = self.connected_bridge(self.ide)
        bridge.send("|\t|\n" + self.burst())
        lines = bridge.wait_lines(len(CONNECTED_LINES) + 5, timeout=20)[len(CONNECTED_LINES):]
        self.assertEqual([line[:1] for line in lines], [kind for _, (kind,) in self.BURST], lines)
        self.assertIn("circle.h", lines[0])
        self.assertEqual(lines[1], "aNot now")
        self.assertIn("NoSuchShape", lines[2])

    def test_marks_tie_every_line_to_its_command_and_the_ides_own_stand_apart(self):
        bridge = self.start_bridge(["--line-marks"])
        self.assertEqual(bridge.wait_lines(3)[:3],
                         ["|\t|", "SConnecting to Quarn...", "SConnecting to Quarn... Done"])
        bridge.send("|\t|\n" + self.burst())
        last = len(self.BURST) + 1
        self.assertIsNotNone(bridge.wait_line(lambda l: l == "]%d" % last, timeout=20), bridge.lines)

        # The IDE's own wish, between two commands.
        pip = self.ide.control("file_id", os.path.join(self.project, "rectangle.h"))
        answer = self.ide.control("call_bridge", "CallAction", ["ShowFileAt", "|Quarn", "", [{"PIP": pip, "Line": 3}]])
        self.assertTrue(answer["ok"], answer)
        own = bridge.wait_line(lambda l: l.startswith("O") and "rectangle.h" in l)
        self.assertIsNotNone(own, bridge.lines)

        brackets, outside, open_mark = {}, [], None
        for line in bridge.lines[3:]:
            if line[:1] == "[":
                open_mark = int(line[1:])
                brackets[open_mark] = []
            elif line[:1] == "]":
                self.assertEqual(int(line[1:]), open_mark, bridge.lines)
                open_mark = None
            elif open_mark is not None:
                brackets[open_mark].append(line)
            else:
                outside.append(line)
        self.assertEqual(sorted(brackets), list(range(1, last + 1)))
        self.assertEqual(brackets[1], [], "the separator line")
        for number, (line, kinds) in enumerate(self.BURST, start=2):
            with self.subTest(line):
                self.assertEqual([answer[:1] for answer in brackets[number]], kinds, brackets[number])
        self.assertIn("circle.h", brackets[2][0])
        self.assertEqual(outside, [own])

        # The place of the name reaches the IDE when it asks.
        place = self.ide.control("call_bridge", "CallAction", ["GetEditorPlace", "|Quarn", "", [""]])
        self.assertEqual(place["answer"]["ReturnValues"], [False], "the last line had no place")
        bridge.send("g%s\t10:12\tshapes::Circle\n" % self.main)
        self.assertIsNotNone(bridge.wait_line(lambda l: l == "]%d" % (last + 1), timeout=20), bridge.lines)
        place = self.ide.control("call_bridge", "CallAction", ["GetEditorPlace", "|Quarn", "", [""]])
        self.assertEqual(place["answer"]["ReturnValues"],
                         [True, [[{"File": self.main, "Line": 10, "Column": 12}]]])

        bridge.send("q\n")
        self.assertEqual(bridge.wait_exit(), 0)
        self.assertIn("SDisconnected from Quarn", bridge.lines)
        self.assertNotIn("ADisconnected from Quarn", bridge.lines)


class EditorActionsTest(BridgeTestCase):
    def setUp(self):
        super().setUp()
        self.project = os.path.join(self.root, "project")
        os.makedirs(self.project)
        self.source = os.path.join(self.project, "main.c")
        with open(self.source, "w") as f:
            f.write("int main(void) { return 0; }\n")
        self.ide = self.start_ide(project=self.project)
        self.bridge = self.connected_bridge(self.ide)
        self.pip = self.ide.control("file_id", self.source)

    def tearDown(self):
        self.bridge.send("q\n")
        self.assertEqual(self.bridge.wait_exit(), 0)

    def call(self, action, argument):
        answer = self.ide.control("call_bridge", "CallAction", [action, "|Quarn", "", [argument]])
        self.assertTrue(answer["ok"], answer)
        return answer["answer"]["ReturnValues"]

    def expect_line(self, predicate, what):
        line = self.bridge.wait_line(predicate)
        self.assertIsNotNone(line, "%s never came; lines: %r" % (what, self.bridge.lines))
        return line

    def test_show_file_at_line_position_both_and_attributes(self):
        attrs = {"FullName": self.source, "Writable": True}
        cases = [
            ({"PIP": self.pip, "Line": 12, "Attributes": attrs}, "O%s 12 1" % self.source),
            ({"PIP": self.pip, "Pos": 40, "Attributes": attrs}, "o%s 40 1" % self.source),
            ({"PIP": self.pip, "Line": 7, "Pos": 99, "Attributes": attrs}, "O%s 7 1" % self.source),
            ({"PIP": self.pip, "Line": 3}, "O%s 3 1" % self.source),
            ({"PIP": "pip:x", "Line": 1, "Attributes": {"FullName": "", "Writable": True}},
             "aInvalid file path."),
        ]
        for args, expected in cases:
            with self.subTest(expected):
                self.assertEqual(self.call("ShowFileAt", args), [False])
                self.expect_line(lambda l, e=expected: l == e, expected)
        methods = [c["method"] for c in self.ide.control("calls") if c["path"] == "/PR"]
        self.assertEqual(methods.count("GetFileAttributes"), 1)
        self.assertEqual(methods.count("AttachObserverToFile"), 1)

    def test_load_file_and_load_file_item(self):
        self.assertEqual(self.call("LoadFile", "b.h"), [False])
        self.expect_line(lambda l: l == "ob.h 0 0", "LoadFile")
        self.assertEqual(self.call("LoadFileItem", []), [False])
        self.expect_line(lambda l: l == "aNo file", "No file")
        self.assertEqual(self.call("LoadFileItem", [self.pip]), [False])
        self.expect_line(lambda l: l == "o%s 0 1" % self.source, "LoadFileItem")

    def test_a_watched_file_that_changes_is_reloaded_with_the_separator(self):
        self.call("ShowFileAt", {"PIP": self.pip, "Line": 1})
        self.expect_line(lambda l: l.startswith("O"), "the file")
        self.bridge.send("|;\n")
        # The editor's file is now known to the IDE under its identifier.
        self.bridge.send("r;%s\n" % self.source)
        self.ide.control("wait_for", "@CallD", 1, 10, max(c["seq"] for c in self.ide.control("calls")))
        answer = self.call("GetEditorFile", "")
        self.assertEqual(answer, [True, [[[self.pip]]]])
        self.assertTrue(self.ide.control("wait_for", "AttachObserverToFile", 1, 10))
        with open(self.source, "a") as f:
            f.write("/* changed */\n")
        self.expect_line(lambda l: l == "w%s;1" % self.source, "the reload line")

    def test_u_names_a_shown_file_by_its_identifier(self):
        self.call("ShowFileAt", {"PIP": self.pip, "Line": 1})
        self.expect_line(lambda l: l.startswith("O"), "the file")
        # Sent while the bridge may still wait for the IDE to watch the file:
        # the line is held until then, so the file is known by the time.
        since = max(c["seq"] for c in self.ide.control("calls"))
        self.bridge.send("u %s\n" % self.source)
        found = self.ide.control("wait_for", "UpdateFiles", 1, 10, since)
        self.assertEqual([c["params"] for c in found], [[[self.pip]]])

    def test_notify_project_loaded_and_unknown_methods(self):
        self.assertEqual(self.call("NotifyProjectLoaded", 0), [False])
        found = self.ide.control("wait_for", "@CallD", 2, 10)
        self.assertEqual(len(found), 2)
        # A fault, which the IDE reads back as an error record.
        for method in ["NoSuchMethod", "callaction"]:
            answer = self.ide.control("call_bridge", method, [])["answer"]
            self.assertEqual(answer["_frame_"], "IACExecError")
            self.assertEqual(answer["Code"], 1)
            self.assertIn("Unknown method: " + method, answer["Message"])


class ShutdownTest(BridgeTestCase):
    def setUp(self):
        super().setUp()
        self.ide = self.start_ide()
        self.bridge = self.connected_bridge(self.ide)

    def assert_clean_end(self, extra_lines):
        self.assertEqual(self.bridge.wait_exit(), 0, self.bridge.stderr_text())
        self.assertEqual(self.bridge.lines[len(CONNECTED_LINES):], extra_lines)
        self.assertEqual(self.bridge_session_files(), [])

    def methods(self):
        return [c["method"] for c in self.ide.control("calls")]

    def test_q(self):
        self.bridge.send("q\n")
        self.assert_clean_end(["ADisconnected from Quarn", "ADisconnected from Quarn"])
        methods = self.methods()
        self.assertEqual(methods[-9:], ["RemoveAction"] * 8 + ["UnregisterComponent"])

    def test_a_command_and_q_in_one_write_run_in_order(self):
        self.ide.control("script", "@CallD", {"status": True, "values": ["Re-read 1 file"]}, 1)
        self.bridge.send("r a.c\nq a.c\n")
        self.assert_clean_end(["ARe-read 1 file", "ADisconnected from Quarn", "ADisconnected from Quarn"])
        calls = [(c["method"], c["params"]) for c in self.ide.control("calls")]
        self.assertEqual(calls[-10][0:2], ("@CallD", ["RetrieveCurFileEE"]))
        self.assertEqual([c[0] for c in calls[-9:]], ["RemoveAction"] * 8 + ["UnregisterComponent"])

    def test_end_of_standard_input(self):
        self.bridge.close_stdin()
        self.assert_clean_end(["ADisconnected from Quarn", "ADisconnected from Quarn"])
        self.assertEqual(self.methods()[-1], "UnregisterComponent")

    def test_iac_quit(self):
        answer = self.ide.control("call_bridge", "Quit", [], "/IAC")
        self.assertTrue(answer["ok"], answer)
        self.assert_clean_end(["ADisconnected from Quarn"])
        self.assertEqual(self.methods()[-1], "UnregisterComponent")

    def test_ide_shutdown_notice(self):
        self.ide.control("stop", True)
        self.assert_clean_end(["ADisconnected from Quarn"])

    def test_the_shutdown_notice_is_answered_before_the_bridge_ends(self):
        answer = self.ide.control("call_bridge", "CallAction", ["NotifyApplicationShutdown", "|Quarn", "", [""]])
        self.assertTrue(answer["ok"], answer)
        self.assertEqual(answer["answer"]["ReturnValues"], [False])
        self.assert_clean_end(["ADisconnected from Quarn"])
        self.assertEqual(self.methods()[-1], "@CallD", "the IDE is going: nothing is unregistered")

    def test_ide_crash(self):
        self.ide.control("crash", 3)
        self.assert_clean_end(["ADisconnected from Quarn"])


class TimedTransport(xmlrpc.client.Transport):
    """Python's own transport, with a bound on every wait."""

    def make_connection(self, host):
        connection = super().make_connection(host)
        connection.timeout = 10
        return connection


class EditorServiceThroughPythonTest(BridgeTestCase):
    """The bridge's "ExternalEditor" service as Python's own XML-RPC client
    calls it: answers are status-first result records, unknown methods
    faults with code 1."""

    def test_methods_and_their_answers(self):
        ide = self.start_ide()
        bridge = self.connected_bridge(ide)
        since = max(c["seq"] for c in ide.control("calls"))
        # The IDE's answer to the command is passed on to Emacs as an error line.
        ide.control("script", "@CallD", {"status": False, "values": ["No definition of Chosen found"]}, 1)
        bridge.send("g a.c 1 Chosen\n")
        self.assertTrue(ide.control("wait_for", "@CallD", 1, 10, since))
        with open(self.bridge_session_files()[0]) as f:
            port = int(f.read().split()[0])
        service = xmlrpc.client.ServerProxy("http://127.0.0.1:%d/QuarnService" % port,
                                            transport=TimedTransport())

        def action(name, argument=""):
            return ("CallAction", [name, "|Quarn", "", [argument]])

        cases = [
            ("GetNActions", [], [True, 0]),
            ("ExpandArgs", [], [True, []]),
            ("GetActionState", [], [True, "Default"]),
            ("DoObserve", [{"service": "PR"}], [True]),
            ("DoObserve", [{"service": "PR", "pip": "pip:never-shown"}], [True]),
            ("DoObserve", [{"service": "TANSVC", "pip": "pip:x"}], [True]),
            action("GetSelectedString") + ([True, [["Chosen"]]],),
            action("GetSelectedStringEE") + ([True, [["Chosen"]]],),
            action("GetEditorFile") + ([False],),
            action("ShowTool_SourceEditor") + ([False],),
            action("ShowToolNoFocus_SourceEditor") + ([False],),
            action("NoSuchAction") + ([False],),
        ]
        for method, params, expected in cases:
            with self.subTest(method=method, params=params):
                self.assertEqual(getattr(service, method)(*params)["ReturnValues"], expected)
        for method in ["NoSuchMethod", "getnactions", "callAction"]:
            with self.subTest(method=method):
                with self.assertRaises(xmlrpc.client.Fault) as raised:
                    getattr(service, method)()
                self.assertEqual(raised.exception.faultCode, 1)
                self.assertTrue(raised.exception.faultString.endswith("Unknown method: " + method),
                                raised.exception.faultString)
        # None of it made Emacs act.
        bridge.send("q\n")
        self.assertEqual(bridge.wait_exit(), 0)
        self.assertEqual(bridge.lines[len(CONNECTED_LINES):],
                         ["aNo definition of Chosen found"] + ["ADisconnected from Quarn"] * 2)


class SessionEndDuringACallTest(BridgeTestCase):
    """The session ends while the bridge waits for the answer to a call that
    it made outside any Emacs line or IDE call (a queued request, an editor
    action, a line held back during an exchange): the IDE drops the
    connection, crashes, or sends its shutdown notice and stays. The bridge
    must still notice and end, whatever else is quiet."""

    def last_seq(self, ide):
        return max([0] + [c["seq"] for c in ide.control("calls")])

    def queued_request(self, ide, answer):
        ide.control("script", "@CallD", answer, 1)
        since = self.last_seq(ide)
        return self.connected_bridge(ide, args=["-s", ide.session]), since, "@CallD", []

    def editor_action(self, ide, answer):
        bridge = self.connected_bridge(ide, args=["-s", ide.session])
        ide.control("script", "GetFileAttributes", answer, 1)
        since = self.last_seq(ide)
        reply = ide.control("call_bridge", "CallAction", ["ShowFileAt", "|Quarn", "", [{"PIP": "pip:x", "Line": 1}]])
        self.assertEqual(reply["answer"]["ReturnValues"], [False])
        # No attributes came back: the file has no name.
        return bridge, since, "GetFileAttributes", ["aInvalid file path."]

    def held_line(self, ide, answer):
        bridge = self.connected_bridge(ide, args=["-s", ide.session])
        ide.control("script", "GetFileAttributes", {"delay": 1.0}, 1)
        ide.control("script", "@CallD", answer, 1)
        since = self.last_seq(ide)
        ide.control("call_bridge", "CallAction", ["ShowFileAt", "|Quarn", "", [{"PIP": "pip:x", "Line": 1}]])
        found = ide.control("wait_for", "GetFileAttributes", 1, 10, since)
        self.assertTrue(found)
        # Held while the editor action's call waits, and run afterwards.
        bridge.send("r a.c\n")
        return bridge, found[0]["seq"], "@CallD", ["aInvalid file path."]

    def test_the_bridge_ends_when_the_session_ends_during_a_call(self):
        # The answer that never comes in time: far later than the bridge
        # takes to end once it has noticed.
        late = {"delay": 30.0}
        for how, answer in [("dropped", {"drop": True}), ("crashed", late), ("notified", late)]:
            for start in (self.queued_request, self.editor_action, self.held_line):
                name = "%s-%s" % (how, start.__name__)
                with self.subTest(name):
                    ide = self.start_ide(session=name)
                    bridge, since, method, lines = start(ide, answer)
                    if how != "dropped":
                        self.assertTrue(ide.control("wait_for", method, 1, 10, since))
                    if how == "crashed":
                        ide.control("crash", 3)
                    if how == "notified":
                        notice = ["NotifyApplicationShutdown", "|Quarn", "", [""]]
                        self.assertTrue(ide.control("call_bridge", "CallAction", notice)["ok"])
                    self.assertEqual(bridge.wait_exit(20.0), 0, bridge.stderr_text())
                    self.assertEqual(bridge.lines[len(CONNECTED_LINES):], lines + ["ADisconnected from Quarn"])
                    self.assertEqual(self.bridge_session_files(), [])


class HostileInputTest(BridgeTestCase):
    def test_garbage_on_stdin_and_on_the_port(self):
        ide = self.start_ide()
        bridge = self.connected_bridge(ide)
        port = int(self.bridge_port())
        rng = random.Random(1234)
        # Commands that only store state, and bytes of every value.
        for _ in range(3000):
            bridge.send("Z" + "".join(chr(rng.randrange(32, 127)) for _ in range(rng.randrange(0, 60))) + "\n")
        bridge.send(bytes(rng.randrange(256) for _ in range(20000)).replace(b"q", b"Q")
                    .replace(b"u", b"U"))
        bridge.send("f" + "y" * 10000 + "\n")
        for payload in [b"POST /QuarnService HTTP/1.0\r\ncontent-length: 30\r\n\r\n<methodCall><methodName>",
                        b"POST /IAC HTTP/1.0\r\ncontent-type: text/xml\r\ncontent-length: 20\r\n\r\n<<<>>>&&&;;;</x></y>",
                        b"GET / HTTP/1.0\r\n", b"\x00\xff" * 100, b"POST"]:
            with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
                s.sendall(payload)
        answer = ide.control("call_bridge", "GetPid", [], "/IAC")
        self.assertTrue(answer["ok"], answer)
        self.assertEqual(answer["answer"]["ReturnValues"], [True, bridge.process.pid])
        bridge.send("\nq\n")
        self.assertEqual(bridge.wait_exit(), 0)

    def bridge_port(self):
        with open(self.bridge_session_files()[0]) as f:
            return f.read().split()[0]


if __name__ == "__main__":
    unittest.main()
