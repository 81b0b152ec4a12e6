"""An XML-RPC server from Python's standard library, answering our client.

Prints the port it listens on (127.0.0.1 only) as its first line, then serves
until its standard input closes or the time limit passes, whichever is first.
Connections whose user agent carries our HTTP layer's token stay open after a
reply, as the IDE's server keeps them; every other connection is closed.
"""
import select
import socketserver
import sys
import threading
import time
from xmlrpc.client import Binary, Fault
from xmlrpc.server import SimpleXMLRPCRequestHandler, SimpleXMLRPCServer

AGENT_TOKEN = "Brackwell-Systems-HTTP/0.1"
TIME_LIMIT_SECONDS = 60


class KeepAliveForOurAgent(SimpleXMLRPCRequestHandler):
    rpc_paths = ("/RPC2", "/Peer")
    # The answers must not be closed by the default HTTP/1.0 handling when the
    # agent asks us to keep the connection; the status line stays HTTP/1.0.
    protocol_version = "HTTP/1.0"
    # An idle kept-alive connection is dropped after this many seconds.
    timeout = 10
    connections_seen = 0
    lock = threading.Lock()

    def setup(self):
        super().setup()
        with KeepAliveForOurAgent.lock:
            KeepAliveForOurAgent.connections_seen += 1

    def parse_request(self):
        if not super().parse_request():
            return False
        agent = self.headers.get("User-Agent", "")
        self.close_connection = AGENT_TOKEN not in agent
        return True

    def log_message(self, format, *args):
        pass


def add(a, b):
    return a + b


def echo(value):
    return value


def fail(code, text):
    raise Fault(code, text)


def no_params():
    return "called without params"


def connections():
    return KeepAliveForOurAgent.connections_seen


def describe(value):
    """Tells the Python type of what arrived, so the caller can check decoding."""
    if isinstance(value, Binary):
        return "Binary:" + value.data.hex()
    return type(value).__name__ + ":" + repr(value)


class ThreadedServer(socketserver.ThreadingMixIn, SimpleXMLRPCServer):
    # A kept-alive connection holds its thread; other clients still get served.
    daemon_threads = True


def main():
    server = ThreadedServer(("127.0.0.1", 0), requestHandler=KeepAliveForOurAgent,
                                logRequests=False, allow_none=False)
    for function in (add, echo, fail, no_params, connections, describe):
        server.register_function(function)
    server.timeout = 0.2
    print(server.server_address[1], flush=True)
    deadline = time.monotonic() + TIME_LIMIT_SECONDS
    while time.monotonic() < deadline:
        readable, _, _ = select.select([sys.stdin], [], [], 0)
        if readable and not sys.stdin.readline():
            break
        server.handle_request()
    server.server_close()


if __name__ == "__main__":
    main()
