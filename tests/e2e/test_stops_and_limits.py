"""The bridge under stops that arrive while it waits for one of its own calls,
answers nobody waits for, and IDEs that hang: each case must leave the bridge
usable, or end it in order (unregistered, session file removed) within a
bounded time."""

import os
import signal
import socket
import threading
import time
import unittest
import xmlrpc.client

from bridge_support import BridgeTestCase, CONNECTED_LINES, NO_IDE_LINES


def _read_request(conn, buffered):
    """One HTTP request from `conn` (head and body); None at end of input."""
    data = buffered
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None, b""
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(rest) < length:
        chunk = conn.recv(65536)
        if not chunk:
            return None, b""
        rest += chunk
    return (head, rest[:length]), rest[length:]


def _response(values):
    body = xmlrpc.client.dumps(({"_frame_": "IACResult", "ReturnValues": values},),
                               methodresponse=True).encode()
    return (b"HTTP/1.0 200 OK\r\ncontent-type: text/xml\r\ncontent-length: %d\r\n\r\n" % len(body)) + body


def session_file(tmpdir, session):
    """Where the bridge looks for the IDE's session file of `session`, with
    the folders made as an IDE server makes them (the shared one sticky,
    the user's own private)."""
    import pwd
    server_path = os.path.join(tmpdir, ".quarndir4")
    os.makedirs(server_path, exist_ok=True)
    os.chmod(server_path, 0o1777)
    user_dir = os.path.join(server_path, pwd.getpwuid(os.geteuid()).pw_name)
    os.makedirs(user_dir, mode=0o700, exist_ok=True)
    directory = os.path.join(user_dir, "IAC", session)
    os.makedirs(directory, exist_ok=True)
    return os.path.join(directory, "quarn")


class RawIde:
    """A minimal IDE on a raw socket: it answers every call [true] on the
    connection the bridge keeps open, and answers the methods named in
    `twice` a second time, unasked, a little later. It writes its session
    file where the bridge looks for it."""

    def __init__(self, tmpdir, session, twice=()):
        self.twice = set(twice)
        self.methods = []
        self.extra_answers = 0
        self._lock = threading.Lock()
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.listener.settimeout(0.2)
        self._running = True
        threading.Thread(target=self._serve, daemon=True).start()
        with open(session_file(tmpdir, session), "w") as stream:
            stream.write("%d\n" % self.listener.getsockname()[1])

    def close(self):
        self._running = False
        self.listener.close()

    def _serve(self):
        while self._running:
            try:
                conn, _ = self.listener.accept()
            except (socket.timeout, OSError):
                continue
            threading.Thread(target=self._connection, args=(conn,), daemon=True).start()

    def _connection(self, conn):
        conn.settimeout(30)
        buffered = b""
        try:
            while True:
                request, buffered = _read_request(conn, buffered)
                if request is None:
                    return
                _, method = xmlrpc.client.loads(request[1])
                with self._lock:
                    self.methods.append(method)
                conn.sendall(_response([True]))
                if method in self.twice:
                    # The second answer comes when the bridge has taken
                    # the first and awaits nothing here.
                    time.sleep(0.3)  # slow on purpose
                    conn.sendall(_response([True]))
                    with self._lock:
                        self.extra_answers += 1
        except OSError:
            pass
        finally:
            conn.close()

    def count(self, method):
        with self._lock:
            return self.methods.count(method)

    def wait_count(self, method, count, timeout=10.0):
        return self._wait(lambda: self.count(method) >= count, timeout)

    def wait_extra_answers(self, count, timeout=10.0):
        """Waits until `count` unasked second answers have been sent."""
        def sent():
            with self._lock:
                return self.extra_answers >= count
        return self._wait(sent, timeout)

    @staticmethod
    def _wait(condition, timeout):
        """A bounded poll: whether `condition` came true within `timeout`."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if condition():
                return True
            time.sleep(0.02)  # between the polls
        return False


class AnswerNobodyAwaitsTest(BridgeTestCase):
    def test_an_ide_that_answers_twice_leaves_the_bridge_usable(self):
        ide = RawIde(self.tmpdir, "twice", twice={"@CallD"})
        self.addCleanup(ide.close)
        bridge = self.start_bridge(["-s", "twice"])
        self.assertEqual(bridge.wait_lines(3)[:3], CONNECTED_LINES, bridge.stderr_text())
        self.assertTrue(ide.wait_count("@CallD", 1), "the tool was never shown")
        self.assertTrue(ide.wait_extra_answers(1), "the unasked second answer was never sent")

        bridge.send("r a.c\n")
        self.assertTrue(ide.wait_count("@CallD", 2), "the next command never reached the IDE")
        self.assertTrue(ide.wait_extra_answers(2), "the second unasked answer was never sent")
        bridge.send("r a.c\n")
        self.assertTrue(ide.wait_count("@CallD", 3), "a command after a second extra answer")
        bridge.send("q\n")
        self.assertEqual(bridge.wait_exit(10.0), 0, bridge.stderr_text())
        self.assertEqual(ide.count("UnregisterComponent"), 1)
        self.assertEqual(self.bridge_session_files(), [])


class StopDuringACallTest(BridgeTestCase):
    """A stop that arrives while the bridge waits for the IDE's answer to an
    Emacs command ends the bridge in order."""

    def setUp(self):
        super().setUp()
        self.ide = self.start_ide()
        self.bridge = self.connected_bridge(self.ide)

    def start_slow_call(self, delay):
        self.ide.control("script", "@CallD", {"delay": delay}, 1)
        since = max([0] + [c["seq"] for c in self.ide.control("calls")])
        self.bridge.send("r a.c\n")
        self.assertTrue(self.ide.control("wait_for", "@CallD", 1, 10, since), "the call never came")
        return time.monotonic()

    def assert_ended_in_order(self, status, within):
        started = time.monotonic()
        self.assertEqual(self.bridge.wait_exit(within + 10.0), status, self.bridge.stderr_text())
        self.assertLess(time.monotonic() - started, within, "the bridge took too long to end")
        self.assertEqual(self.bridge.lines[-1], "ADisconnected from Quarn")
        calls = self.ide.control("calls")
        self.assertEqual(calls[-1]["method"], "UnregisterComponent",
                         [(c["method"], c["params"]) for c in calls[-12:]])
        self.assertEqual(self.bridge_session_files(), [])

    def test_iac_quit_during_a_call(self):
        self.start_slow_call(1.0)
        answer = self.ide.control("call_bridge", "Quit", [], "/IAC")
        self.assertTrue(answer["ok"], answer)
        self.assert_ended_in_order(0, within=2.5)

    def test_sigint_during_a_call_unregisters(self):
        # As every handled signal: the normal end, with the signal's number.
        for _ in range(3):
            self.start_slow_call(1.0)
            self.bridge.process.send_signal(signal.SIGINT)
            self.assert_ended_in_order(signal.SIGINT, within=2.5)
            since = max(c["seq"] for c in self.ide.control("calls"))
            self.bridge = self.start_bridge()
            self.assertEqual(self.bridge.wait_lines(3)[:3], CONNECTED_LINES, self.bridge.stderr_text())
            self.assertTrue(self.ide.control("wait_for", "@CallD", 1, 10, since), "the tool was never shown")

    def test_sigint_during_a_call_that_hangs_unregisters(self):
        self.start_slow_call(30.0)
        self.bridge.process.send_signal(signal.SIGINT)
        self.assert_ended_in_order(signal.SIGINT, within=2.0)

    def test_q_during_a_call_that_hangs(self):
        self.start_slow_call(30.0)
        self.bridge.send("q\n")
        self.assert_ended_in_order(0, within=2.0)

    def test_end_of_input_during_a_call_that_hangs(self):
        self.start_slow_call(30.0)
        self.bridge.close_stdin()
        self.assert_ended_in_order(0, within=2.0)

    def test_sigterm_during_a_call_that_hangs_unregisters(self):
        self.start_slow_call(30.0)
        self.bridge.process.send_signal(signal.SIGTERM)
        self.assert_ended_in_order(signal.SIGTERM, within=2.0)

    def test_sigterm_drops_a_long_queue_of_lines(self):
        self.start_slow_call(30.0)
        before = len(self.ide.control("calls"))
        self.bridge.send("r a.c\n" * 20000)
        self.bridge.process.send_signal(signal.SIGTERM)
        self.assert_ended_in_order(signal.SIGTERM, within=2.0)
        calls = self.ide.control("calls")[before:]
        self.assertFalse([c for c in calls if c["method"] == "@CallD"], "queued lines were dispatched")

    def test_sighup_unregisters(self):
        # What Emacs sends its subprocesses when it exits.
        self.bridge.process.send_signal(signal.SIGHUP)
        self.assert_ended_in_order(signal.SIGHUP, within=2.0)


class StartAndStopEdgesTest(BridgeTestCase):
    """Stops that come while the bridge starts, and an Emacs that is gone
    (or asks to quit) before the bridge has found its IDE."""

    def test_a_stop_while_the_ide_holds_the_registration_unregisters(self):
        ide = self.start_ide()
        ide.control("script", "RegisterComponent", {"delay": 1.0}, 1)
        bridge = self.start_bridge()
        self.assertTrue(ide.control("wait_for", "RegisterComponent", 1, 10), "the bridge never registered")
        bridge.process.send_signal(signal.SIGTERM)
        self.assertEqual(bridge.wait_exit(10.0), signal.SIGTERM, bridge.stderr_text())
        # The IDE registered the bridge once it got to the call: the bridge
        # waited for that, and then unregistered.
        unregistered = ide.control("wait_for", "UnregisterComponent", 1, 10)
        methods = [c["method"] for c in ide.control("calls")]
        self.assertTrue(unregistered, methods)
        self.assertEqual(methods[-1], "UnregisterComponent", methods)
        self.assertEqual(ide.control("status")["components"], [])
        self.assertEqual(self.bridge_session_files(), [])

    def test_input_closed_from_the_start_sends_nothing_after_unregistering(self):
        ide = self.start_ide()
        # Named: a bridge that looks for its session first ends before it
        # registers at all.
        bridge = self.start_bridge(["-s", "test"])
        bridge.close_stdin()
        self.assertEqual(bridge.wait_exit(), 0, bridge.stderr_text())
        methods = [c["method"] for c in ide.control("calls")]
        self.assertIn("UnregisterComponent", methods)
        self.assertEqual(methods[-1], "UnregisterComponent", methods)

    def dead_port(self):
        sock = socket.socket()
        sock.bind(("127.0.0.1", 0))
        port = sock.getsockname()[1]
        sock.close()
        return port

    def hung_port(self):
        """A port whose accept queue is full: a connect to it waits."""
        sock = socket.socket()
        sock.bind(("127.0.0.1", 0))
        sock.listen(0)
        self.addCleanup(sock.close)
        port = sock.getsockname()[1]
        fillers = []
        for _ in range(4):
            filler = socket.socket()
            filler.setblocking(False)
            try:
                filler.connect(("127.0.0.1", port))
            except BlockingIOError:
                pass
            fillers.append(filler)
        self.addCleanup(lambda: [f.close() for f in fillers])
        return port

    def stale_sessions(self, count, port=None):
        """`count` session folders whose IDE is gone: half of them with a
        session file naming a port, half without any."""
        for index in range(count):
            path = session_file(self.tmpdir, "stale%02d" % index)
            if index % 2 == 0:
                with open(path, "w") as stream:
                    stream.write("%d\n" % (port or self.dead_port()))

    def test_stale_sessions_cost_little(self):
        self.stale_sessions(30)
        bridge = self.start_bridge()
        # The bridge speaks first once it is done looking for its IDE.
        self.assertEqual(bridge.wait_lines(1, timeout=10.0)[:1], ["|\t|"], bridge.stderr_text())
        bridge.send("q\n")
        self.assertEqual(bridge.wait_exit(), 0, bridge.stderr_text())

    def test_q_and_end_of_input_end_the_search_at_once(self):
        for how in ("q", "end of input"):
            with self.subTest(how):
                self.stale_sessions(12, port=self.hung_port())
                started = time.monotonic()
                bridge = self.start_bridge()
                if how == "q":
                    bridge.send("q\n")
                else:
                    bridge.close_stdin()
                self.assertEqual(bridge.wait_exit(), 0, bridge.stderr_text())
                # Each of these sessions would hold the search for a second.
                self.assertLess(time.monotonic() - started, 2.5)


class CallTimeLimitTest(BridgeTestCase):
    def test_a_call_without_answer_fails_and_the_next_command_runs(self):
        ide = self.start_ide()
        bridge = self.start_bridge(env_extra={"QUARN_CALL_TIME_LIMIT": "1"})
        self.assertEqual(bridge.wait_lines(3)[:3], CONNECTED_LINES, bridge.stderr_text())
        self.assertTrue(ide.control("wait_for", "@CallD", 1, 10))
        ide.control("script", "@CallD", {"delay": 30.0}, 1)
        since = max(c["seq"] for c in ide.control("calls"))
        bridge.send("r a.c\n")
        self.assertTrue(ide.control("wait_for", "@CallD", 1, 10, since))
        failed = bridge.wait_line(lambda line: line.startswith("a") and "No answer in time" in line, 5.0)
        self.assertIsNotNone(failed, bridge.lines)
        bridge.send("r a.c\n")
        self.assertTrue(ide.control("wait_for", "@CallD", 2, 10, since), "the next command never ran")
        bridge.send("q\n")
        self.assertEqual(bridge.wait_exit(10.0), 0, bridge.stderr_text())
        self.assertEqual([c["method"] for c in ide.control("calls")][-1], "UnregisterComponent")


class HungIdeAtStartTest(BridgeTestCase):
    """IDE ports that never accept, never answer or answer a trickle: the
    bridge gives up within its connect limit and ends."""

    def run_bridge(self, name):
        started = time.monotonic()
        bridge = self.start_bridge(["-s", name])
        status = bridge.wait_exit(20.0)
        self.assertEqual(status, 0, bridge.stderr_text())
        self.assertLess(time.monotonic() - started, 9.0)
        return bridge.lines

    def listener(self, backlog=8):
        sock = socket.socket()
        sock.bind(("127.0.0.1", 0))
        sock.listen(backlog)
        self.addCleanup(sock.close)
        return sock

    def write_session(self, name, port):
        with open(session_file(self.tmpdir, name), "w") as stream:
            stream.write("%d\n" % port)

    def test_a_port_that_never_accepts(self):
        sock = self.listener(backlog=0)
        port = sock.getsockname()[1]
        # Fill the accept queue so that further connects stay unanswered.
        fillers = []
        for _ in range(4):
            filler = socket.socket()
            filler.setblocking(False)
            try:
                filler.connect(("127.0.0.1", port))
            except BlockingIOError:
                pass
            fillers.append(filler)
        self.addCleanup(lambda: [f.close() for f in fillers])
        self.write_session("deaf", port)
        self.assertEqual(self.run_bridge("deaf"), NO_IDE_LINES)

    def serve_accepted(self, sock, behaviour):
        held = []
        self.addCleanup(lambda: [conn.close() for conn in held])

        def run():
            sock.settimeout(10)
            try:
                while True:
                    conn, _ = sock.accept()
                    held.append(conn)
                    threading.Thread(target=behaviour, args=(conn,), daemon=True).start()
            except OSError:
                pass
        threading.Thread(target=run, daemon=True).start()

    def test_an_ide_that_accepts_and_never_answers(self):
        sock = self.listener()
        self.serve_accepted(sock, lambda conn: conn.recv(65536))
        self.write_session("mute", sock.getsockname()[1])
        lines = self.run_bridge("mute")
        self.assertEqual(lines, ["|\t|", "AConnecting to Quarn...", "aNo answer in time", "aCannot connect to Quarn"])

    def test_an_ide_that_trickles(self):
        def trickle(conn):
            try:
                conn.recv(65536)
                for byte in b"HTTP/1.0 200 OK\r\ncontent-length: 100000\r\n\r\n" + b"x" * 1000:
                    conn.send(bytes([byte]))
                    time.sleep(0.05)  # slow on purpose: a byte at a time
            except OSError:
                pass
        sock = self.listener()
        self.serve_accepted(sock, trickle)
        self.write_session("trickle", sock.getsockname()[1])
        lines = self.run_bridge("trickle")
        self.assertEqual(lines, ["|\t|", "AConnecting to Quarn...", "aNo answer in time", "aCannot connect to Quarn"])

    def test_a_session_file_that_is_a_fifo(self):
        os.mkfifo(session_file(self.tmpdir, "fifo"))
        self.assertEqual(self.run_bridge("fifo"), NO_IDE_LINES)


if __name__ == "__main__":
    unittest.main()
