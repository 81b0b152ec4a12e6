"""End-to-end: peers that are not the user's own IDE, or that send without
bound, against the built quarnemacs. The bridge must close them early, keep
its memory, not spin, and go on serving the IDE and Emacs."""

import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import time
import unittest

from bridge_support import BridgeTestCase

MB = 1024 * 1024
# How much the bridge may grow while a hostile peer sends: its own buffers
# are bounded far below this.
GROWTH_LIMIT_KB = 8 * 1024
# What the bridge's loop may do in a second while its connections are idle:
# a wait for each of its own timers and for the few peers that stir. A loop
# that spins waits or tries to accept thousands of times a second.
MAX_WAITS_PER_SECOND = 100
MAX_ACCEPTS_PER_SECOND = 20

REQUEST_HEAD = ("POST /IAC HTTP/1.0\r\nuser-agent: hostile\r\ncontent-type: text/xml\r\n"
                "content-length: %d\r\n%s\r\n")


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def peak_rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def accept_queue_length(port):
    """Connections waiting in the accept queue of the socket listening on
    `port` (its receive-queue column while it listens); None when no socket
    listens there."""
    with open("/proc/net/tcp") as f:
        next(f)
        for line in f:
            fields = line.split()
            local_port = int(fields[1].rsplit(":", 1)[1], 16)
            if local_port == port and fields[3] == "0A":  # LISTEN
                return int(fields[4].split(":")[1], 16)
    return None


# The calls that show a loop at work: each wait of the bridge's loop is one
# poll(), each try to take a connection one accept4().
WATCHED_CALLS = ("poll", "ppoll", "accept", "accept4")


def count_calls(pid, seconds, during):
    """Counts the bridge's waits and accepts over `seconds` by tracing it,
    calling `during` first thing: returns ({call: count}, the seconds
    traced), or None when it cannot be traced here."""
    if not shutil.which("strace"):
        return None
    with open(os.devnull, "rb") as nothing:
        tracer = subprocess.Popen(
            # "?": a call this machine does not have is left out.
            ["strace", "-c", "-f", "-e", "trace=" + ",".join("?" + c for c in WATCHED_CALLS), "-p", str(pid)],
            stdin=nothing, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        # The count begins once the tracer says it holds the bridge.
        text = b""
        deadline = time.monotonic() + 10
        while b"attached" not in text and time.monotonic() < deadline:
            ready, _, _ = select.select([tracer.stderr], [], [], deadline - time.monotonic())
            piece = os.read(tracer.stderr.fileno(), 4096) if ready else b""
            if ready and not piece:
                break
            text += piece
        if b"attached" not in text:
            return None
        start = time.monotonic()
        during()
        time.sleep(max(0.0, seconds - (time.monotonic() - start)))  # the rest of the span watched
        tracer.send_signal(signal.SIGINT)
        rest = tracer.communicate(timeout=30)[1]
        traced = time.monotonic() - start
    finally:
        if tracer.poll() is None:
            tracer.kill()
            tracer.wait()
    counts = dict.fromkeys(WATCHED_CALLS, 0)
    for line in (text + rest).decode(errors="replace").splitlines():
        fields = line.split()
        # % time, seconds, usecs/call, calls, [errors,] syscall
        if len(fields) in (5, 6) and fields[-1] in counts and fields[3].isdigit():
            counts[fields[-1]] = int(fields[3])
    return counts, traced


class Streamer:
    """Sends `head`, then `total` filler bytes in pieces of 1 MB, until the
    bridge closes the connection; notes the bridge's largest memory while it
    sends and what the bridge answered."""

    def __init__(self, port, bridge_pid, source="127.0.0.1"):
        self.port = port
        self.pid = bridge_pid
        self.source = source
        self.sent = 0
        self.peak_kb = 0
        self.closed = False
        self.answer = b""

    def run(self, head, total, piece=b"x"):
        chunk = piece * MB
        with socket.create_connection(("127.0.0.1", self.port), timeout=10,
                                      source_address=(self.source, 0)) as s:
            deadline = time.monotonic() + 60
            try:
                s.sendall(head)
                while self.sent < total and time.monotonic() < deadline:
                    s.sendall(chunk)
                    self.sent += len(chunk)
                    self.peak_kb = max(self.peak_kb, rss_kb(self.pid))
            except OSError:
                self.closed = True
            self.peak_kb = max(self.peak_kb, rss_kb(self.pid))
            self.answer = self._read_rest(s)
        return self

    def _read_rest(self, s):
        data = b""
        s.settimeout(5)
        try:
            while True:
                piece = s.recv(65536)
                if not piece:
                    self.closed = True
                    break
                data += piece
        except OSError:
            self.closed = True
        return data


class HostilePeerCase(BridgeTestCase):
    """A connected bridge, its port and its memory at the start."""

    def setUp(self):
        super().setUp()
        self.ide = self.start_ide()
        self.bridge = self.connected_bridge(self.ide)
        self.pid = self.bridge.process.pid
        files = self.bridge_session_files()
        self.assertEqual(len(files), 1, files)
        with open(files[0]) as f:
            self.port = int(f.read().split()[0])
        self.baseline_kb = rss_kb(self.pid)

    def tearDown(self):
        # Whatever happened, the bridge still serves both sides and ends cleanly.
        self.assert_serving()
        self.bridge.send("q\n")
        self.assertEqual(self.bridge.wait_exit(), 0, self.bridge.stderr_text())

    def assert_serving(self):
        answer = self.ide.control("call_bridge", "GetPid", [], "/IAC")
        self.assertTrue(answer["ok"], answer)
        self.assertEqual(answer["answer"]["ReturnValues"], [True, self.pid])
        since = max(c["seq"] for c in self.ide.control("calls"))
        self.bridge.send("x a.c 1 Sym\n")
        found = self.ide.control("wait_for", "@CallD", 1, 10, since)
        self.assertEqual([c["params"] for c in found], [["RefersToEE"]], "Emacs's command was not served")

    def assert_bounded(self, streamer):
        growth = streamer.peak_kb - self.baseline_kb
        print("  sent %d MB before the close; bridge grew by %d kB (peak %d kB)"
              % (streamer.sent // MB, growth, streamer.peak_kb), file=sys.stderr)
        self.assertTrue(streamer.closed, "the bridge never closed the connection")
        self.assertLess(growth, GROWTH_LIMIT_KB)

    def assert_idle_connections_cost_nothing(self, what):
        idle = []
        try:
            for _ in range(300):
                idle.append(socket.create_connection(("127.0.0.1", self.port), timeout=10))
            # Every connection has been taken in (and perhaps closed again)
            # once none waits in the listening queue. A bounded poll; a
            # bridge that never gets there is watched all the same, to show
            # what it does instead.
            deadline = time.monotonic() + 10
            while accept_queue_length(self.port) != 0 and time.monotonic() < deadline:
                time.sleep(0.02)  # between the polls
            waiting = accept_queue_length(self.port)
            # Serving both sides within the span shows that the trace sees
            # the bridge's waits; the rest of the span the bridge is idle.
            traced = count_calls(self.pid, 1.0, self.assert_serving)
            if traced is None:
                self.skipTest("strace is missing or cannot trace the bridge here")
            counts, seconds = traced
            waits = counts["poll"] + counts["ppoll"]
            accepts = counts["accept"] + counts["accept4"]
            print("  %s: %d waits and %d accepts in %.2f s with 300 idle connections"
                  % (what, waits, accepts, seconds), file=sys.stderr)
            self.assertGreater(waits, 0, "the trace saw none of the bridge's waits")
            self.assertLessEqual(waits / seconds, MAX_WAITS_PER_SECOND, "waits a second")
            self.assertLessEqual(accepts / seconds, MAX_ACCEPTS_PER_SECOND, "accepts a second")
            self.assertEqual(waiting, 0, "connections left waiting to be accepted")
        finally:
            for s in idle:
                s.close()


class HostilePeersTest(HostilePeerCase):
    def test_a_foreign_loopback_peer_is_closed_before_its_body_is_read(self):
        # 127.0.0.2 is a loopback address, but not one this machine's name
        # resolves to: the bridge takes it for another machine.
        total = 400 * MB
        streamer = Streamer(self.port, self.pid, source="127.0.0.2").run(
            (REQUEST_HEAD % (total, "")).encode(), total)
        self.assert_bounded(streamer)
        self.assertLess(streamer.sent, total)
        self.assertEqual(streamer.answer, b"", "a refused peer gets no answer at all")

    def test_an_endless_head_from_a_local_peer_is_refused(self):
        head = b"POST /IAC HTTP/1.0\r\nuser-agent: hostile\r\nx-endless: "
        streamer = Streamer(self.port, self.pid).run(head, 200 * MB, piece=b"h")
        self.assert_bounded(streamer)
        self.assertLess(streamer.sent, 200 * MB)
        if streamer.answer:  # the answer may be lost to the reset of the unread rest
            self.assertTrue(streamer.answer.startswith(b"HTTP/1.0 431 "), streamer.answer[:80])

    def test_a_gigabyte_declared_by_a_local_peer_is_refused_at_its_head(self):
        total = 1024 * MB
        with socket.create_connection(("127.0.0.1", self.port), timeout=10) as s:
            s.sendall((REQUEST_HEAD % (total, "expect: 100-continue\r\n")).encode())
            answer = b""
            while True:
                piece = s.recv(65536)
                if not piece:
                    break
                answer += piece
        self.assertTrue(answer.startswith(b"HTTP/1.0 413 "), answer)
        self.assertNotIn(b"100 Continue", answer)
        # Sending the body anyway gets nowhere.
        streamer = Streamer(self.port, self.pid).run((REQUEST_HEAD % (total, "")).encode(), total)
        self.assert_bounded(streamer)
        self.assertLess(streamer.sent, total)

    def test_bodies_held_by_many_connections_stay_within_one_bound(self):
        # Each body is within its own limit, one byte short of complete;
        # together they are twice what the bridge holds for all of them.
        body = 8 * MB
        connections = []
        refused = 0
        try:
            for _ in range(16):
                s = socket.create_connection(("127.0.0.1", self.port), timeout=10)
                connections.append(s)
                try:
                    s.sendall((REQUEST_HEAD % (body, "")).encode() + b"x" * (body - 1))
                except OSError:
                    refused += 1
            # Completing each request (or finding it refused) shows that the
            # bridge has read what was sent.
            answers = []
            for s in connections:
                answer = b""
                try:
                    s.sendall(b"x")
                    while True:
                        piece = s.recv(65536)
                        if not piece:
                            break
                        answer += piece
                except OSError:
                    pass
                answers.append(answer)
        finally:
            for s in connections:
                s.close()
        growth = peak_rss_kb(self.pid) - self.baseline_kb
        print("  bridge's peak grew by %d kB" % growth, file=sys.stderr)
        with open("/proc/%d/maps" % self.pid) as f:
            sanitized = "libasan" in f.read()
        # The sanitizers' runtime keeps freed memory a while: its peak tells
        # nothing of what the bridge held.
        if not sanitized:
            self.assertLess(growth, 100 * 1024)
        unavailable = [a for a in answers if a.startswith(b"HTTP/1.0 503 ")]
        self.assertTrue(refused or unavailable, [a[:40] for a in answers])

    def test_an_unmet_expectation_is_answered_once_and_not_served(self):
        body = (b"<?xml version='1.0'?><methodCall><methodName>GetPid</methodName>"
                b"<params></params></methodCall>")
        with socket.create_connection(("127.0.0.1", self.port), timeout=10) as s:
            s.sendall((REQUEST_HEAD % (len(body), "expect: foo\r\n")).encode() + body)
            answer = b""
            while True:
                piece = s.recv(65536)
                if not piece:
                    break
                answer += piece
        self.assertTrue(answer.startswith(b"HTTP/1.0 417 "), answer)
        self.assertEqual(answer.count(b"HTTP/1.0 "), 1, answer)

    def test_a_peer_of_another_user_is_refused_while_the_ide_is_served(self):
        if os.geteuid() != 0 or not shutil.which("setpriv"):
            self.skipTest("running a peer as another user needs root and setpriv")
        script = (
            "import socket, sys\n"
            "s = socket.create_connection(('127.0.0.1', %d), timeout=5)\n"
            "body = b\"<?xml version='1.0'?><methodCall><methodName>GetPid</methodName>"
            "<params></params></methodCall>\"\n"
            "s.sendall(b'POST /IAC HTTP/1.0\\r\\ncontent-type: text/xml\\r\\ncontent-length: %%d"
            "\\r\\n\\r\\n' %% len(body) + body)\n"
            "try:\n"
            "    data = s.recv(65536)\n"
            "except OSError:\n"
            "    data = b''\n"
            "print('answered' if data else 'closed')\n" % self.port)
        result = subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                 sys.executable, "-c", script], cwd="/", capture_output=True,
                                timeout=30, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.strip(), "closed")
        # The same call from the user's own process is answered.
        answer = self.ide.control("call_bridge", "GetPid", [], "/IAC")
        self.assertTrue(answer["ok"], answer)

    def test_idle_connections_do_not_stop_the_bridge(self):
        self.assert_idle_connections_cost_nothing("no descriptor limit")


class OutOfDescriptorsTest(HostilePeerCase):
    """The bridge's descriptors run out under a crowd of idle connections.
    A bridge built with the sanitizers cannot take part: their runtime
    checks an object's type through a pipe, and with no descriptor free it
    reports errors that are not there and ends the bridge. `make test` runs
    this class against the plain build as well."""

    def setUp(self):
        if not shutil.which("prlimit"):
            self.skipTest("prlimit is needed to lower the bridge's descriptor limit")
        super().setUp()
        with open("/proc/%d/maps" % self.pid) as f:
            if "libasan" in f.read():
                self.skipTest("a bridge built with the sanitizers needs free descriptors")

    def test_idle_connections_beyond_the_descriptor_limit_do_not_stop_the_bridge(self):
        subprocess.run(["prlimit", "--pid", str(self.pid), "--nofile=48:48"], check=True, timeout=10)
        self.assert_idle_connections_cost_nothing("limit 48")


if __name__ == "__main__":
    unittest.main()
