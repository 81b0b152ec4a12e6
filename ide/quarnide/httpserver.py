"""The IDE's HTTP/1.0 server: one POST per XML-RPC call, routed by path.

Only peers of the user the IDE runs as are served: a connection from any
other user's process is closed at once, unread.  Connections from the
bridge stay open after a reply (its agent carries the keep-alive token and
it keeps one connection for the whole session); any other peer's connection
is closed after the reply, as HTTP/1.0 has it.
"""

import logging
import socket
import socketserver
import threading

from . import peers, wire

log = logging.getLogger("quarnide.http")

REASONS = {
    100: "Continue",
    200: "OK",
    400: "Bad Request",
    404: "Not Found",
    413: "Request Entity Too Large",
    417: "Expectation Failed",
    501: "Not Implemented",
}


class Request:
    """What a route handler learns about one call."""

    def __init__(self, path, method, params, agent, peer):
        self.path = path
        self.method = method
        self.params = params
        self.agent = agent
        self.peer = peer


class Reply:
    """A route's answer.  `value` is encoded as the XML-RPC result (an
    IACExecError frame as a fault).  `drop` closes the connection without
    answering; `after` runs once the reply has been written."""

    def __init__(self, value, drop=False, after=None):
        self.value = value
        self.drop = drop
        self.after = after


class _BadRequest(Exception):
    def __init__(self, status):
        super().__init__(status)
        self.status = status


class _ConnectionHandler(socketserver.StreamRequestHandler):
    def setup(self):
        super().setup()
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.server.track(self.connection, True)

    def finish(self):
        self.server.track(self.connection, False)
        try:
            super().finish()
        except OSError:
            pass

    def handle(self):
        try:
            while self._serve_one():
                pass
        except (OSError, ValueError):
            # The peer went away or the server closed the socket on stop.
            pass

    def _serve_one(self):
        """Serves one request; True to go on reading on this connection."""
        try:
            head = self._read_head()
            if head is None:
                return False
            method, uri, headers = head
            if headers.get("expect", "") == "100-continue":
                self._write(self._status_only(100))
            elif "expect" in headers:
                self._write(self._status_only(417))
                return False
            body = self._read_body(headers)
        except _BadRequest as error:
            self._write(self._status_only(error.status))
            return False

        agent = headers.get("user-agent", "")
        keep_alive = bool(wire.KEEP_ALIVE_AGENT.search(agent))
        if method != "POST":
            self._write(self._status_only(501))
            return False
        route = self.server.routes.get(uri)
        if route is None:
            self._write(self._status_only(404))
            return keep_alive

        try:
            call_method, params = wire.decode_call(body)
        except Exception as error:  # expat and conversion errors alike
            reply = Reply(wire.exec_error("Malformed call: %s" % error))
            call_method, params = "", []
        else:
            request = Request(uri, call_method, params, agent, self.client_address)
            try:
                reply = route(request)
            except Exception as error:
                log.exception("%s %s failed", uri, call_method)
                reply = Reply(wire.exec_error("Internal error: %s" % error))
        if reply.drop:
            return False
        self._write(self._response(wire.encode_response(reply.value, call_method)))
        if reply.after is not None:
            reply.after()
        return keep_alive

    def _read_head(self):
        line = self.rfile.readline(65537)
        while line in (b"\r\n", b"\n"):
            line = self.rfile.readline(65537)
        if not line:
            return None
        if len(line) > 65536:
            raise _BadRequest(400)
        words = line.decode("latin-1").split()
        if len(words) < 2:
            raise _BadRequest(400)
        headers = {}
        last = None
        for _ in range(200):
            line = self.rfile.readline(65537)
            if not line:
                return None
            if line in (b"\r\n", b"\n"):
                return words[0], words[1], headers
            text = line.decode("latin-1").rstrip("\r\n")
            if text[:1] in (" ", "\t") and last is not None:
                headers[last] += " " + text.strip()
                continue
            name, colon, value = text.partition(":")
            if colon:
                last = name.strip().lower()
                headers[last] = value.strip()
        raise _BadRequest(400)

    def _read_body(self, headers):
        length_text = headers.get("content-length", "0").strip() or "0"
        if not length_text.isdigit():
            raise _BadRequest(400)
        length = int(length_text)
        if length > wire.MAX_BODY:
            raise _BadRequest(413)
        body = self.rfile.read(length)
        if len(body) < length:
            raise OSError("connection closed inside a request body")
        return body

    def _status_only(self, status):
        return ("HTTP/1.0 %d %s\r\nserver: %s\r\ncontent-length: 0\r\n\r\n"
                % (status, REASONS[status], wire.SERVER_AGENT)).encode("ascii")

    def _response(self, body):
        head = ("HTTP/1.0 200 OK\r\nserver: %s\r\ncontent-length: %d\r\n"
                "content-type: text/xml\r\n\r\n" % (wire.SERVER_AGENT, len(body)))
        return head.encode("ascii") + body

    def _write(self, data):
        # One write per message: a head and body sent apart can wait on the
        # peer's delayed acknowledgement.
        self.wfile.write(data)
        self.wfile.flush()


class HttpServer(socketserver.ThreadingMixIn, socketserver.TCPServer):
    """Serves `routes` (path -> callable(Request) -> Reply) on 127.0.0.1.
    Each connection has its own thread, so a handler may call the bridge
    while the bridge waits for this server's answer."""

    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, routes, port=0):
        self.routes = dict(routes)
        self._connections = set()
        self._lock = threading.Lock()
        self._thread = None
        super().__init__(("127.0.0.1", port), _ConnectionHandler)

    @property
    def port(self):
        return self.server_address[1]

    def verify_request(self, request, client_address):
        """Admits only peers of our own user; any other connection is closed
        before a byte of it is read."""
        if peers.peer_is_ours(request):
            return True
        log.warning("refused a connection from %s:%s: not a process of this user",
                    *client_address[:2])
        return False

    def track(self, connection, alive):
        with self._lock:
            if alive:
                self._connections.add(connection)
            else:
                self._connections.discard(connection)

    def start(self):
        self._thread = threading.Thread(target=self.serve_forever, name="http-server",
                                        kwargs={"poll_interval": 0.1}, daemon=True)
        self._thread.start()

    def stop(self):
        """Stops accepting, then ends every open connection so that the
        threads blocked on them return."""
        if self._thread is not None:
            self.shutdown()
            self._thread.join(timeout=5)
            self._thread = None
        self.server_close()
        with self._lock:
            connections = list(self._connections)
        for connection in connections:
            try:
                connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
