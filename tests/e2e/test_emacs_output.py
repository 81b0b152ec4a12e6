"""End-to-end: what the bridge writes to Emacs. An Emacs that stops reading
must not keep the bridge from ending on a signal, and nothing the IDE sends
can put a line end inside a field of a line to Emacs."""

import fcntl
import os
import signal
import subprocess
import termios
import time
import unittest

from bridge_support import BRIDGE, CONNECTED_LINES, EXIT_TIMEOUT, BridgeTestCase

# Well below the bridge's 10 s stall limit: a bridge that only gave up on
# the stalled line would end too late.
SIGNAL_EXIT_LIMIT = 5.0


class StalledBridge:
    """A quarnemacs whose standard output nobody reads. Its standard input
    stays open (end of input would end it on its own)."""

    def __init__(self, tmpdir, home):
        env = {k: v for k, v in os.environ.items() if not k.startswith("QUARN_")}
        env.update(TMPDIR=tmpdir, HOME=home)
        self.process = subprocess.Popen([BRIDGE], env=env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

    def unread_bytes(self):
        """Bytes the bridge wrote that are waiting in the pipe."""
        count = bytearray(4)
        fcntl.ioctl(self.process.stdout.fileno(), termios.FIONREAD, count)
        return int.from_bytes(count, "little")

    def pipe_capacity(self):
        return fcntl.fcntl(self.process.stdout.fileno(), fcntl.F_GETPIPE_SZ)

    def state(self):
        """The bridge's state letter ('R', 'S', ...)."""
        with open("/proc/%d/stat" % self.process.pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(EXIT_TIMEOUT)
        for stream in (self.process.stdin, self.process.stdout):
            try:
                stream.close()
            except OSError:
                pass


class StalledOutputTest(BridgeTestCase):
    def stalled_bridge(self, ide):
        """A connected bridge stuck on a line that does not fit in its pipe."""
        bridge = StalledBridge(self.tmpdir, self.home)
        self.addCleanup(bridge.close)
        self.assertTrue(ide.control("wait_for", "@CallD", 1, 10), "the bridge never registered")
        self.assertEqual(len(self.bridge_session_files()), 1)
        # Answered at once; the line goes out on the bridge's next work turn.
        answer = ide.control("call_bridge", "CallAction",
                             ["LoadFile", "|Quarn", "", ["/" + "p" * (300 * 1024)]])
        self.assertTrue(answer["ok"], answer)
        # In the wait: the pipe is full (the kernel counts it in pages, so
        # the last one may stay part empty) and the bridge sleeps. A bounded
        # poll.
        capacity = bridge.pipe_capacity()
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if bridge.unread_bytes() > capacity - 4096 and bridge.state() == "S":
                break
            time.sleep(0.02)  # between the polls
        self.assertGreater(bridge.unread_bytes(), capacity - 4096, "the pipe never filled")
        self.assertIsNone(bridge.process.poll())
        return bridge

    def assert_signal_ends_it(self, signum, statuses):
        ide = self.start_ide()
        bridge = self.stalled_bridge(ide)
        start = time.monotonic()
        bridge.process.send_signal(signum)
        try:
            status = bridge.process.wait(SIGNAL_EXIT_LIMIT)
        except subprocess.TimeoutExpired:
            self.fail("still running %.1f s after %s" % (SIGNAL_EXIT_LIMIT, signum.name))
        self.assertLess(time.monotonic() - start, SIGNAL_EXIT_LIMIT)
        self.assertIn(status, statuses)
        self.assertEqual(self.bridge_session_files(), [], "session file left behind")

    def test_sigterm(self):
        self.assert_signal_ends_it(signal.SIGTERM, (signal.SIGTERM, -signal.SIGTERM))

    def test_sighup(self):
        self.assert_signal_ends_it(signal.SIGHUP, (signal.SIGHUP, -signal.SIGHUP))

    def test_sigint(self):
        self.assert_signal_ends_it(signal.SIGINT, (signal.SIGINT,))


class NoLineEndInAFieldTest(BridgeTestCase):
    def setUp(self):
        super().setUp()
        self.ide = self.start_ide()
        self.bridge = self.connected_bridge(self.ide)

    def tearDown(self):
        self.bridge.send("q\n")
        self.assertEqual(self.bridge.wait_exit(), 0)

    def action(self, name, argument):
        answer = self.ide.control("call_bridge", "CallAction", [name, "|Quarn", "", [argument]])
        self.assertTrue(answer["ok"], answer)

    def lines_until(self, marker):
        """The lines written from now up to the line `marker`, which a
        LoadFile of the file `marker` makes."""
        seen = len(self.bridge.lines)
        self.action("LoadFile", marker)
        expected = "o%s 0 0" % marker
        self.assertIsNotNone(self.bridge.wait_line(lambda l: l == expected), self.bridge.lines)
        return self.bridge.lines[seen:self.bridge.lines.index(expected, seen)]

    def test_a_path_with_a_line_end_gives_one_error_line(self):
        injected = "/tmp/x\nAInjected\no/etc/shadow\t0"
        cases = [
            ("LoadFile", injected),
            ("LoadFile", "/tmp/cr\r.c"),
            ("ShowFileAt", {"PIP": "pip:n", "Line": 3,
                            "Attributes": {"FullName": injected, "Writable": True}}),
        ]
        for number, (name, argument) in enumerate(cases):
            with self.subTest(name=name, argument=argument):
                self.action(name, argument)
                self.assertEqual(self.lines_until("marker%d.h" % number), ["aInvalid file path."])
        self.assertEqual(self.bridge.lines[:len(CONNECTED_LINES)], CONNECTED_LINES)

    def test_a_negative_line_or_position_shows_the_start(self):
        attributes = {"FullName": "/src/a.c", "Writable": True}
        for key, letter in [("Line", "O"), ("Pos", "o")]:
            with self.subTest(key=key):
                self.action("ShowFileAt", {"PIP": "pip:" + key, key: -5, "Attributes": attributes})
                self.assertEqual(self.lines_until("after-%s.h" % key), ["%s/src/a.c 0 1" % letter])


if __name__ == "__main__":
    unittest.main()
