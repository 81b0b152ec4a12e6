#!/usr/bin/env python3
"""A measurement anchor: Python's standard xmlrpc.server answering
"CallAction" at the bridge's editor-service path with a fixed result, on
kept-alive connections (HTTP/1.1 protocol, so a client asking for
keep-alive keeps its connection), with Nagle's algorithm off.

    py_server.py RESPONSE_FILE

RESPONSE_FILE is a methodResponse document whose value is the answer.
Prints its port on the first line of standard output and serves until it is
terminated."""

import sys
import xmlrpc.client
from xmlrpc.server import SimpleXMLRPCRequestHandler, SimpleXMLRPCServer


class KeepAliveHandler(SimpleXMLRPCRequestHandler):
    protocol_version = "HTTP/1.1"
    rpc_paths = ("/QuarnService",)
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass


def main():
    with open(sys.argv[1], "rb") as stream:
        (answer,), _ = xmlrpc.client.loads(stream.read(), use_builtin_types=True)
    server = SimpleXMLRPCServer(("127.0.0.1", 0), requestHandler=KeepAliveHandler,
                                logRequests=False, allow_none=False)
    server.register_function(lambda *params: answer, "CallAction")
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
