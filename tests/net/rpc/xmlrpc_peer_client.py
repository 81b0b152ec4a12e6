"""Python's standard XML-RPC client calling our server.

Usage: xmlrpc_peer_client.py PORT PATH. Each check prints one line; the exit
status is 0 only when every check passed. The server under test answers:
echo(x) -> x, kind(x) -> the type name our side decoded, fail(code, text) ->
an error record, nothing() -> no result, error() -> the error value,
xmlrpcError() -> a fault record with code 12.
"""
import os
import sys
import xmlrpc.client

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from peer_checks import check, fault_of, finish  # noqa: E402

port, path = int(sys.argv[1]), sys.argv[2]
proxy = xmlrpc.client.ServerProxy(f"http://127.0.0.1:{port}{path}")

values = {
    "int": 42,
    "negative int": -2147483648,
    "double": 2.5,
    "true": True,
    "false": False,
    "string with markup": "a<b & c>d </string>",
    "empty string": "",
    "non-ASCII string": "caf\u00e9",
    "array": [1, "two", 3.0, [False, "deep"]],
    "struct": {"name": "x", "items": [1, 2, {"inner": "<&>"}], "flag": True},
    "base64": xmlrpc.client.Binary(b"\x00\x01binary\xff" * 10),
}
for label, value in values.items():
    check("echo " + label, proxy.echo(value), value)

for label, value, kind in [
    ("int", 7, "int"), ("double", 0.5, "double"), ("bool", True, "bool"),
    ("string", "s", "string"), ("array", [1], "array"), ("struct", {"k": 1}, "dict"),
    ("base64", xmlrpc.client.Binary(b"xyz"), "bytebuffer"),
]:
    check("decoded kind of " + label, proxy.kind(value), kind)

check("error record as fault", fault_of(lambda: proxy.fail(7, "it went wrong")),
      (7, "fail() : it went wrong"))
check("error value as fault", fault_of(lambda: proxy.error()), (1, "method specific error"))
check("fault record as fault", fault_of(lambda: proxy.xmlrpcError()), (12, "raised by the handler"))
check("null result is an empty response", proxy.nothing(), ())

finish()
