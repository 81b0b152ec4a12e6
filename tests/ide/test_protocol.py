"""The IDE's services as the bridge meets them on the wire: HTTP/1.0
framing, keep-alive by agent, status-first answers, recorded calls and
scripted answers."""

import json
import re
import subprocess
import time
import unittest
import xmlrpc.client

from support import (BRIDGE_AGENT, IDE_SCRIPT, PYTHON, SAMPLE_PROJECT, BridgeClient, FakeBridge,
                     IdeProcess)

COMPONENT = "|ExternalEditor"

# The eight actions the bridge registers, as it sends them.
ACTIONS = [
    ["NotifyApplicationShutdown", "|ExternalEditor", COMPONENT, "Notification", "SimpleAction", "", "", False],
    ["ShowTool_SourceEditor", "|Application", COMPONENT, "Tool", "SimpleAction", "", "", False],
    ["ShowToolNoFocus_SourceEditor", "|Application", COMPONENT, "Tool", "SimpleAction", "", "", False],
    ["ShowFileAt", "|ExternalEditor", COMPONENT, "File", "SimpleAction", "_dict", "", False],
    ["GetSelectedString", "|ExternalEditor", COMPONENT, "Get", "SimpleAction", "", "ObjectString", False],
    ["GetSelectedStringEE", "|ExternalEditor", COMPONENT, "Get", "SimpleAction", "", "_string", False],
    ["GetEditorFile", "|ExternalEditor", COMPONENT, "Get", "SimpleAction", "", "_array", False],
    ["NotifyProjectLoaded", "|ExternalEditor", COMPONENT, "Notification", "SimpleAction", "", "", False],
]

# A call exactly as the bridge's writer marks it up: no blanks between tags.
BRIDGE_MARKUP_CALL = (
    b'<?xml version="1.0"?><methodCall><methodName>GetFileAttributes</methodName>'
    b'<params><param><value><string>pip:shape.h</string></value></param></params>'
    b'</methodCall>')


def status_of(answer):
    return answer["ReturnValues"]


IDE = None
BRIDGE = None


def setUpModule():
    """One IDE on the sample project and one fake bridge for the module."""
    global IDE, BRIDGE
    IDE = IdeProcess(project=SAMPLE_PROJECT)
    BRIDGE = FakeBridge()


def tearDownModule():
    IDE.close()
    BRIDGE.close()


class IdeTestCase(unittest.TestCase):
    @property
    def ide(self):
        return IDE

    @property
    def bridge(self):
        return BRIDGE

    def setUp(self):
        self.client = BridgeClient(self.ide.port)
        self.addCleanup(self.client.close)
        self.addCleanup(self.ide.control, "unscript")

    def register(self):
        answer = self.client.call("TANSVC", "RegisterComponent",
                                  "ExternalEditor", COMPONENT, self.bridge.address)
        self.assertEqual(status_of(answer), [True])
        self.addCleanup(lambda: BridgeClient(self.ide.port).call_once(
            "TANSVC", "UnregisterComponent", COMPONENT))


class ConnectionTest(IdeTestCase):
    def test_connection_stays_open_only_for_the_bridge_agent(self):
        cases = [
            (BRIDGE_AGENT, False),
            ("Brackwell-Systems-HTTP/0.1", False),
            ("Brackwell-Systems-XMLRPC/0.1", True),
            ("Python-xmlrpc/3.11", True),
            ("", True),
        ]
        body = xmlrpc.client.dumps((), methodname="GetPid").encode()
        for agent, closed in cases:
            with self.subTest(agent=agent):
                client = BridgeClient(self.ide.port, agent=agent)
                try:
                    first = client.post("/IAC", body, check_closed=True)
                    self.assertEqual(first.status, 200)
                    self.assertEqual(first.closed, closed)
                    if not closed:
                        # The same connection carries the next call.
                        sock = client.sock
                        self.assertEqual(client.post("/IAC", body).value()["ReturnValues"][0], True)
                        self.assertIs(client.sock, sock)
                finally:
                    client.close()

    def test_http_answers(self):
        body = xmlrpc.client.dumps((), methodname="GetPid").encode()
        cases = [
            ("POST", "/IAC", 200),
            ("POST", "/Nowhere", 404),
            ("POST", "/iac", 404),
            ("GET", "/IAC", 501),
        ]
        for method, path, status in cases:
            with self.subTest(method=method, path=path):
                client = BridgeClient(self.ide.port)
                try:
                    answer = client.post(path, body, method=method)
                finally:
                    client.close()
                self.assertEqual(answer.status, status)
                if status == 200:
                    self.assertEqual(answer.headers["content-type"], "text/xml")

    def test_undecodable_call_is_answered_with_a_fault(self):
        for body in [b"<methodCall><methodName>GetPid", b"not xml at all"]:
            with self.subTest(body=body):
                answer = self.client.post("/IAC", body)
                self.assertEqual(answer.status, 200)
                with self.assertRaises(xmlrpc.client.Fault) as caught:
                    answer.value()
                self.assertIn("Malformed call", caught.exception.faultString)

    def test_expect_continue_gets_an_interim_answer(self):
        body = xmlrpc.client.dumps((), methodname="GetPid").encode()
        interim = self.client.post("/IAC", body, extra_headers="expect: 100-continue\r\n")
        self.assertEqual(interim.status, 100)
        final = self.client.next_answer()
        self.assertEqual(final.status, 200)
        self.assertEqual(final.value()["ReturnValues"], [True, self.ide.process.pid])

    def test_bridge_markup_is_read_and_the_answer_is_bridge_readable(self):
        answer = self.client.post("/PR", BRIDGE_MARKUP_CALL)
        value = answer.value()
        self.assertEqual(value["_frame_"], "IACResult")
        self.assertEqual(value["ReturnValues"][0], True)
        self.assertTrue(value["ReturnValues"][1]["FullName"].endswith("/shape.h"))
        # The bridge's reader knows no attributes and no empty-element tags.
        text = answer.body.decode()
        self.assertIsNone(re.search(r"<[^?>][^>]*(\s|/)>|<[^?/>][^>]*\s[^>]*>", text), text)


class ServiceAnswerTest(IdeTestCase):
    def test_answers_are_status_first_results(self):
        cases = [
            ("PR", "GetFileAttributes", ["pip:geometry.h"], True),
            ("PR", "GetFileAttributes", ["pip:no-such-file.h"], False),
            ("PR", "GetFileAttributes", [], False),
            ("PR", "UpdateFiles", [["pip:geometry.cpp"]], True),
            ("PR", "UpdateFiles", [["pip:nothing.cpp"]], False),
            ("PR", "AttachObserverToFile", ["pip:nothing.cpp", "http://localhost:1/QuarnService"], False),
            ("TANSVC", "CallD", ["NoSuchAction"], False),
            ("TANSVC", "CallD", ["ShowTool_ExternalEditor"], True),
            ("TANSVC", "@CallD", ["ShowTool_ExternalEditor"], True),
            ("TANSVC", "RegisterComponent", ["ExternalEditor", "|x"], False),
            ("TANSVC", "UnregisterComponent", ["|never-registered"], False),
            ("IAC", "SetSilentMode", ["yes"], False),
        ]
        for service, method, params, status in cases:
            with self.subTest(service=service, method=method, params=params):
                answer = self.client.call(service, method, *params)
                self.assertEqual(answer["_frame_"], "IACResult")
                self.assertIs(answer["ReturnValues"][0], status)

    def test_file_attributes(self):
        answer = self.client.call("PR", "GetFileAttributes", "pip:circle.cpp")
        attributes = answer["ReturnValues"][1]
        self.assertEqual(attributes, {"FullName": SAMPLE_PROJECT + "/circle.cpp",
                                      "Writable": attributes["Writable"]})
        self.assertIsInstance(attributes["Writable"], bool)

    def test_unknown_methods_are_faults(self):
        for service, method in [("TANSVC", "callD"), ("PR", "GetFileAttribute"), ("IAC", "Nope"),
                                ("TANSVC", "")]:
            with self.subTest(service=service, method=method):
                with self.assertRaises(xmlrpc.client.Fault) as caught:
                    self.client.call(service, method)
                self.assertEqual(caught.exception.faultCode, 1)
                self.assertIn("Unknown method: " + method, caught.exception.faultString)

    def test_session_control(self):
        listed = self.client.call("IAC", "List")["ReturnValues"]
        self.assertEqual(sorted(listed[1]), ["IAC", "PR", "TANSVC"])
        status = self.client.call("IAC", "Status")["ReturnValues"][1]
        self.assertEqual(status["session"] + "/quarn", self.ide.session_file)
        self.assertEqual(self.client.call("IAC", "GetPid")["ReturnValues"],
                         [True, self.ide.process.pid])
        self.assertEqual(self.client.call("IAC", "GetSilentMode")["ReturnValues"], [True, False])
        self.client.call("IAC", "SetSilentMode", True)
        self.assertEqual(self.client.call("IAC", "GetSilentMode")["ReturnValues"], [True, True])
        self.client.call("IAC", "SetSilentMode", False)


class RecordingTest(IdeTestCase):
    def test_registration_sequence_is_recorded_in_order(self):
        since = self.ide.control("status")["last_call"]
        self.register()
        for action in ACTIONS:
            self.assertEqual(status_of(self.client.call("TANSVC", "AddAction", *action)), [True])
        self.assertEqual(status_of(self.client.call("TANSVC", "ActionSetChanged", COMPONENT)), [True])
        self.assertEqual(status_of(self.client.call("TANSVC", "@CallD", "ShowTool_ExternalEditor")),
                         [True])

        calls = self.ide.control("calls", since)
        self.assertEqual([c["method"] for c in calls],
                         ["RegisterComponent"] + ["AddAction"] * 8 + ["ActionSetChanged", "@CallD"])
        self.assertEqual(calls[0]["params"], ["ExternalEditor", COMPONENT, self.bridge.address])
        self.assertEqual([c["params"] for c in calls[1:9]], ACTIONS)
        self.assertEqual({c["path"] for c in calls}, {"/TANSVC"})
        self.assertTrue(all(c["agent"] == BRIDGE_AGENT for c in calls))
        self.assertEqual([c["seq"] for c in calls], list(range(since + 1, since + 12)))

        components = self.ide.control("status")["components"]
        self.assertEqual(len(components), 1)
        self.assertEqual(components[0]["component"], COMPONENT)
        self.assertEqual(components[0]["actions"], ACTIONS)

        for action in ACTIONS:
            self.assertEqual(status_of(self.client.call("TANSVC", "RemoveAction", *action)), [True])
        self.assertEqual(status_of(self.client.call("TANSVC", "RemoveAction", *ACTIONS[0])), [False])
        self.assertEqual(self.ide.control("status")["components"][0]["actions"], [])

    def test_wait_for_a_call_is_bounded(self):
        since = self.ide.control("status")["last_call"]
        started = time.monotonic()
        self.assertEqual(self.ide.control("wait_for", "GetPid", 1, 0.2, since), [])
        self.assertLess(time.monotonic() - started, 5)
        self.client.call("IAC", "GetPid")
        found = self.ide.control("wait_for", "GetPid", 1, 5.0, since)
        self.assertEqual([c["method"] for c in found], ["GetPid"])

    def test_calls_to_the_bridge_go_to_the_registered_address(self):
        self.assertFalse(self.ide.control("call_bridge", "GetNActions", [])["ok"])
        self.register()
        self.bridge.reset()
        answer = self.ide.control("call_bridge", "DoObserve", [{"service": "PR", "pip": "x"}])
        self.assertTrue(answer["ok"])
        self.assertEqual(answer["answer"]["ReturnValues"], [True])
        self.assertEqual(self.bridge.calls,
                         [("/QuarnService", "DoObserve", [{"service": "PR", "pip": "x"}])])
        made = self.ide.control("bridge_calls", 0, "DoObserve")
        self.assertEqual(made[-1]["answer"], {"_frame_": "IACResult", "ReturnValues": [True]})


class ControlCommandTest(IdeTestCase):
    def test_ctl_finds_the_session_and_prints_json(self):
        cases = [
            (["status"], lambda out: out["port"] == self.ide.port),
            (["file_id", SAMPLE_PROJECT + "/shape.h"], lambda out: out == "pip:shape.h"),
            (["script", "CallD", '{"status": false}', "1"], lambda out: out is True),
        ]
        for args, check in cases:
            with self.subTest(args=args):
                done = subprocess.run([PYTHON, IDE_SCRIPT, "ctl", "--session", self.ide.session] + args,
                                      env=self.ide.env, capture_output=True, text=True, timeout=20)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertTrue(check(json.loads(done.stdout)), done.stdout)
        self.assertEqual(self.client.call("TANSVC", "CallD", "ShowTool_ExternalEditor")["ReturnValues"],
                         [False])

    def test_ctl_without_a_session(self):
        done = subprocess.run([PYTHON, IDE_SCRIPT, "ctl", "--session", "absent", "status"],
                              env=self.ide.env, capture_output=True, text=True, timeout=20)
        self.assertEqual(done.returncode, 1)
        self.assertIn("no session", done.stderr)


class ScriptedAnswerTest(IdeTestCase):
    def test_scripted_answers(self):
        cases = [
            ({"status": False}, [False]),
            ({"values": [3, "x"]}, [True, 3, "x"]),
            ({"status": False, "values": ["why"]}, [False, "why"]),
        ]
        for given, values in cases:
            with self.subTest(given=given):
                self.ide.control("script", "RegisterComponent", given)
                answer = self.client.call("TANSVC", "RegisterComponent", "ExternalEditor",
                                          "|scripted", "localhost:1")
                self.assertEqual(answer["ReturnValues"], values)
        # A scripted answer replaces the work too: nothing was registered.
        self.assertEqual(self.ide.control("status")["components"], [])

    def test_scripted_fault(self):
        self.ide.control("script", "UpdateFiles", {"fault": [4, "disk on fire"]})
        with self.assertRaises(xmlrpc.client.Fault) as caught:
            self.client.call("PR", "UpdateFiles", ["pip:shape.h"])
        self.assertEqual(caught.exception.faultCode, 4)
        self.assertIn("disk on fire", caught.exception.faultString)

    def test_scripted_delay_keeps_the_real_answer(self):
        self.ide.control("script", "GetFileAttributes", {"delay": 0.3})
        started = time.monotonic()
        answer = self.client.call("PR", "GetFileAttributes", "pip:shape.h")
        self.assertGreaterEqual(time.monotonic() - started, 0.3)
        self.assertEqual(answer["ReturnValues"][0], True)

    def test_scripted_drop_closes_without_answer(self):
        self.ide.control("script", "CallD", {"drop": True})
        with self.assertRaises(ConnectionError):
            self.client.call("TANSVC", "CallD", "RetrieveAllEE")

    def test_script_used_the_given_number_of_times(self):
        self.ide.control("script", "GetFileAttributes", {"status": False}, 2)
        got = [self.client.call("PR", "GetFileAttributes", "pip:shape.h")["ReturnValues"][0]
               for _ in range(3)]
        self.assertEqual(got, [False, False, True])

    def test_bad_scripts_are_refused(self):
        for given in [{"stauts": False}, {"fault": "x"}, "no"]:
            with self.subTest(given=given):
                with self.assertRaises(RuntimeError):
                    self.ide.control("script", "CallD", given)


if __name__ == "__main__":
    unittest.main()
