"""The session file: where it is written, what it holds, and that it goes
away with a clean stop but stays after a crash."""

import os
import pwd
import shutil
import signal
import socket
import tempfile
import unittest

from support import BridgeClient, FakeBridge, IdeProcess

from quarnide import session


def expected_file(tmpdir, name):
    login = pwd.getpwuid(os.geteuid()).pw_name
    return os.path.join(tmpdir, ".quarndir4", login, "IAC", name, "quarn")


class SessionFileTest(unittest.TestCase):
    def start(self, name="test", **kwargs):
        ide = IdeProcess(session=name, **kwargs)
        self.addCleanup(ide.close)
        return ide

    def test_file_holds_the_port_where_the_bridge_looks(self):
        ide = self.start("alpha")
        path = expected_file(ide.tmpdir, "alpha")
        self.assertEqual(ide.session_file, path)
        with open(path) as stream:
            first_word = stream.read().split()[0]
        self.assertEqual(int(first_word), ide.port)
        # The port is the IDE's live server, on the loopback address.
        with socket.create_connection(("127.0.0.1", int(first_word)), timeout=5):
            pass
        self.assertEqual(stat_mode(os.path.join(ide.tmpdir, ".quarndir4")), 0o777)

    def test_clean_stops_remove_what_was_made_and_tell_the_editor(self):
        stops = [
            ("SIGTERM", lambda ide: ide.signal(signal.SIGTERM), True),
            ("SIGINT", lambda ide: ide.signal(signal.SIGINT), True),
            ("control stop", lambda ide: ide.control("stop"), True),
            ("control stop without notice", lambda ide: ide.control("stop", False), False),
            ("IAC Quit", quit_by_session_control, True),
        ]
        for label, stop, told in stops:
            with self.subTest(label):
                bridge = FakeBridge()
                self.addCleanup(bridge.close)
                ide = self.start()
                BridgeClient(ide.port).call_once("TANSVC", "RegisterComponent", "ExternalEditor",
                                                 "|ExternalEditor", bridge.address)
                stop(ide)
                self.assertEqual(ide.wait(), 0)
                self.assertFalse(os.path.exists(ide.session_file))
                self.assertFalse(os.path.exists(os.path.join(ide.tmpdir, ".quarndir4")))
                self.assertEqual(bridge.actions(),
                                 [("NotifyApplicationShutdown", "")] if told else [])

    def test_directories_that_were_there_before_stay(self):
        tmpdir = tempfile.mkdtemp(prefix="quarn-ide-test-")
        iac = os.path.dirname(os.path.dirname(expected_file(tmpdir, "x")))
        os.makedirs(iac)
        other = os.path.join(iac, "other-session")
        os.mkdir(other)
        ide = self.start("mine", tmpdir=tmpdir)
        ide.signal(signal.SIGTERM)
        self.assertEqual(ide.wait(), 0)
        self.assertFalse(os.path.exists(os.path.join(iac, "mine")))
        self.assertTrue(os.path.isdir(other))

    def test_crash_leaves_the_session_file(self):
        ide = self.start()
        self.assertTrue(ide.control("crash", 7))
        self.assertEqual(ide.wait(), 7)
        self.assertEqual(session.read_port(ide.session_file), ide.port)
        with self.assertRaises(OSError):
            socket.create_connection(("127.0.0.1", ide.port), timeout=2).close()

    def test_stale_file_is_replaced_and_live_session_is_refused(self):
        first = self.start("shared")
        first.control("crash")
        first.wait()
        # The crash left a file whose port answers no more: it may be reused.
        second = self.start("shared", tmpdir=first.tmpdir)
        self.assertEqual(session.read_port(second.session_file), second.port)
        with self.assertRaisesRegex(RuntimeError, "in use"):
            self.start("shared", tmpdir=first.tmpdir)
        self.assertEqual(session.read_port(second.session_file), second.port)


class StartFailureTest(unittest.TestCase):
    def test_start_failures(self):
        cases = [
            (["--project", "/nonexistent/project"], "no project directory"),
            (["--session", "a/b"], "invalid session name"),
            (["--poll-interval", "0"], "must be positive"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                with self.assertRaisesRegex(RuntimeError, message):
                    IdeProcess(extra_args=args).close()


def quit_by_session_control(ide):
    client = BridgeClient(ide.port)
    try:
        answer = client.call("IAC", "Quit")
    finally:
        client.close()
    assert answer["ReturnValues"] == [True], answer


def stat_mode(path):
    return os.stat(path).st_mode & 0o777


class SessionPathTest(unittest.TestCase):
    def test_temporary_directory_rule(self):
        cases = [
            ({"TMPDIR": "/var/x"}, "/var/x"),
            ({"TMPDIR": ""}, "/tmp"),
            ({}, "/tmp"),
        ]
        for environ, expected in cases:
            with self.subTest(environ=environ):
                self.assertEqual(session.temp_dir(environ), expected)
                self.assertEqual(session.session_file_path("s", environ),
                                 os.path.join(expected, ".quarndir4", session.login_name(),
                                              "IAC", "s", "quarn"))

    def test_read_port_takes_the_first_word(self):
        tmpdir = tempfile.mkdtemp(prefix="quarn-ide-test-")
        self.addCleanup(shutil.rmtree, tmpdir)
        path = os.path.join(tmpdir, "quarn")
        cases = [("4711\n", 4711), ("  4712 extra words\n", 4712), ("", None), ("port\n", None)]
        for content, expected in cases:
            with self.subTest(content=content):
                with open(path, "w") as stream:
                    stream.write(content)
                self.assertEqual(session.read_port(path), expected)
        self.assertIsNone(session.read_port(os.path.join(tmpdir, "missing")))

    def test_session_names_that_would_leave_the_directory_are_refused(self):
        for name in ("", "a/b", "..", "."):
            with self.subTest(name=name):
                with self.assertRaises(ValueError):
                    session.SessionFile(name)


if __name__ == "__main__":
    unittest.main()
