"""The IDE serves its own user only: a peer of another user is closed
unread on every path of its server, and a port taken by another user's
process is not called back."""

import os
import pwd
import shutil
import socket
import struct
import subprocess
import tempfile
import textwrap
import unittest
from unittest import mock

from support import PYTHON, SAMPLE_PROJECT, BridgeClient, FakeBridge, IdeProcess

from quarnide import peers

COMPONENT = "|ExternalEditor"

# A peer as another user: connects, sends one whole call and says whether
# anything came back.
FOREIGN_CALLER = textwrap.dedent("""\
    import socket, sys
    port, path, method = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    body = ("<?xml version='1.0'?><methodCall><methodName>%s</methodName>"
            "<params></params></methodCall>" % method).encode()
    s = socket.create_connection(("127.0.0.1", port), timeout=5)
    s.sendall(b"POST %s HTTP/1.0\\r\\ncontent-type: text/xml\\r\\ncontent-length: %d\\r\\n\\r\\n"
              % (path.encode(), len(body)) + body)
    try:
        data = s.recv(65536)
    except OSError:
        data = b""
    print("answered" if data else "closed")
    """)

# A server as another user: answers every call with [true] and prints a line
# for each call it received.
FOREIGN_SERVER = textwrap.dedent("""\
    import http.server, sys, xmlrpc.client
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"
        def do_POST(self):
            self.rfile.read(int(self.headers.get("content-length", "0")))
            print("called", flush=True)
            body = xmlrpc.client.dumps(({"_frame_": "IACResult", "ReturnValues": [True]},),
                                       methodresponse=True).encode()
            self.send_response(200)
            self.send_header("content-length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        def log_message(self, *args):
            pass
    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.timeout = 20
    server.handle_request()
    """)

AS_NOBODY = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]


def can_run_as_nobody():
    if os.geteuid() != 0 or not shutil.which("setpriv"):
        return False
    try:
        pwd.getpwnam("nobody")
    except KeyError:
        return False
    return True


@unittest.skipUnless(can_run_as_nobody(), "running a peer as another user needs root, setpriv "
                     "and the user nobody")
class OtherUserTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.ide = IdeProcess(project=SAMPLE_PROJECT)

    @classmethod
    def tearDownClass(cls):
        cls.ide.close()

    def foreign_call(self, path, method):
        result = subprocess.run(AS_NOBODY + [PYTHON, "-c", FOREIGN_CALLER, str(self.ide.port),
                                             path, method],
                                cwd="/", capture_output=True, timeout=30, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.strip()

    def test_every_path_closes_a_foreign_peer_unread_and_serves_our_own(self):
        cases = [
            ("/TANSVC", "RegisterComponent"),
            ("/TANSVC", "UnregisterComponent"),
            ("/PR", "GetFileIdentifier"),
            ("/IAC", "GetPid"),
            ("/IAC", "Quit"),
            ("/Control", "status"),
            ("/Control", "stop"),
        ]
        since = self.ide.control("status")["last_call"]
        for path, method in cases:
            with self.subTest(path=path, method=method):
                self.assertEqual(self.foreign_call(path, method), "closed")
        # Nothing of theirs was read: no call recorded, the IDE still runs
        # and answers its own user on the same paths.
        self.assertEqual(self.ide.control("calls", since), [])
        self.assertIsNone(self.ide.process.poll())
        client = BridgeClient(self.ide.port)
        self.addCleanup(client.close)
        self.assertEqual(client.call("IAC", "GetPid")["ReturnValues"],
                         [True, self.ide.process.pid])
        self.assertEqual(self.ide.control("status")["port"], self.ide.port)

    def test_a_port_taken_by_another_user_is_not_called_back(self):
        """An editor registered at a port that another user's server now
        holds: the IDE tells that server nothing, takes the editor for gone,
        and admits the next one."""
        server = subprocess.Popen(AS_NOBODY + [PYTHON, "-c", FOREIGN_SERVER], cwd="/",
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(server.wait, 30)
        self.addCleanup(server.stderr.close)
        self.addCleanup(server.stdout.close)
        self.addCleanup(lambda: server.poll() is None and server.kill())
        foreign_port = int(server.stdout.readline())
        bridge = FakeBridge()
        self.addCleanup(bridge.close)
        client = BridgeClient(self.ide.port)
        self.addCleanup(client.close)
        self.addCleanup(lambda: BridgeClient(self.ide.port).call_once(
            "TANSVC", "UnregisterComponent", COMPONENT))

        answer = client.call("TANSVC", "RegisterComponent", "ExternalEditor", COMPONENT,
                             "localhost:%d" % foreign_port)
        self.assertEqual(answer["ReturnValues"], [True])
        called = self.ide.control("call_bridge", "GetNActions", [])
        self.assertFalse(called["ok"])
        self.assertIn("another user", called["error"])
        answer = client.call("TANSVC", "RegisterComponent", "ExternalEditor", "|Other",
                             bridge.address)
        self.assertEqual(answer["ReturnValues"], [True])
        client.call("TANSVC", "UnregisterComponent", "|Other")
        # The foreign server received no call. (It may have ended already: a
        # connection made only to look at its far end, then closed, ends its
        # one wait for a request.)
        if server.poll() is None:
            server.kill()
        self.assertEqual(server.stdout.read(), "")


def table(rows, v6=False):
    """A /proc/net/tcp-like table of (own, far, state, uid, inode) rows."""
    lines = ["  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt"
             "   uid  timeout inode"]
    for number, (own, far, state, uid, inode) in enumerate(rows):
        lines.append("%4d: %s %s %02X 00000000:00000000 00:00000000 00000000 %5d        0 %d 1 "
                     "0000000000000000 20 4 30 10 -1"
                     % (number, hexed(*own, v6=v6), hexed(*far, v6=v6), state, uid, inode))
    return "\n".join(lines) + "\n"


def hexed(address, port, v6=False):
    packed = socket.inet_aton(address)
    if v6:
        packed = b"\0" * 10 + b"\xff\xff" + packed
    words = struct.unpack("=%dI" % (len(packed) // 4), packed)
    return "".join("%08X" % w for w in words) + ":%04X" % port


class SocketTableTest(unittest.TestCase):
    """The far end is the exact connection's socket; nothing else speaks
    for it."""

    OURS = ("127.0.0.1", 40000)   # our accepted socket
    PEER = ("127.0.0.1", 51000)   # the peer's socket
    ME, OTHER = 1000, 65534

    def owner(self, v4_rows, v6_rows=()):
        with tempfile.TemporaryDirectory() as folder:
            paths = (os.path.join(folder, "tcp"), os.path.join(folder, "tcp6"))
            with open(paths[0], "w") as f:
                f.write(table(v4_rows))
            with open(paths[1], "w") as f:
                f.write(table(v6_rows, v6=True))
            with mock.patch.object(peers, "TCP_TABLES", paths):
                return peers.owner_of_far_end(self.OURS, self.PEER)

    def test_only_the_established_socket_of_the_connection_counts(self):
        exact = (self.PEER, self.OURS)
        listener_on_peer_port = (("0.0.0.0", self.PEER[1]), ("0.0.0.0", 0), peers.LISTEN)
        cases = [
            ("established", [exact + (peers.ESTABLISHED, self.ME, 7)], [], self.ME),
            ("another user's", [exact + (peers.ESTABLISHED, self.OTHER, 7)], [], self.OTHER),
            ("through IPv6", [], [exact + (peers.ESTABLISHED, self.ME, 7)], self.ME),
            ("waiting out its close", [exact + (0x06, 0, 0)], [], None),
            ("closed by its process", [exact + (0x04, self.ME, 0)], [], None),
            ("held by no process", [exact + (peers.ESTABLISHED, self.ME, 0)], [], None),
            ("a listener of ours on the peer's port, connection gone",
             [listener_on_peer_port + (self.ME, 9)], [], None),
            ("the same ports to another address",
             [(("127.0.0.2", self.PEER[1]), self.OURS, peers.ESTABLISHED, self.ME, 7)], [], None),
            ("our own socket seen from its side",
             [(self.OURS, self.PEER, peers.ESTABLISHED, self.ME, 7)], [], None),
        ]
        for name, v4_rows, v6_rows, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.owner(v4_rows, v6_rows), expected)

    def test_a_real_connection_of_ours_is_ours(self):
        with socket.socket() as listener:
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            with socket.create_connection(listener.getsockname()) as client:
                accepted, _ = listener.accept()
                with accepted:
                    self.assertTrue(peers.peer_is_ours(accepted))
                    self.assertTrue(peers.server_is_ours(client))


if __name__ == "__main__":
    unittest.main()
