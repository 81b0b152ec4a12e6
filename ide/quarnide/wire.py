"""XML-RPC values as the IAC peers exchange them, and a small HTTP/1.0
client for calling them.

Every answer of an IAC service is a frame: a struct whose member "_frame_"
names its class.  A normal answer is an "IACResult" whose "ReturnValues"
start with a status bool; an error travels as an XML-RPC fault and reads back
as an "IACExecError" with "Message" and "Code".
"""

import re
import socket
import time
import xmlrpc.client

from . import peers

# The HTTP layer of the bridge announces itself with this token in its
# User-Agent; only such peers keep a connection open after a reply.  The
# bridge reads it as a pattern in which a dot matches any character.
KEEP_ALIVE_AGENT = re.compile(r"Brackwell-Systems-HTTP/0.1")

CLIENT_AGENT = "quarn-ide/0.1"
SERVER_AGENT = "quarn-ide/0.1"

MAX_BODY = 64 * 1024 * 1024


def result(*values, status=True):
    """An IACResult frame: the status, then the values."""
    return {"_frame_": "IACResult", "ReturnValues": [bool(status)] + list(values)}


def failure():
    return result(status=False)


def exec_error(message, code=1):
    return {"_frame_": "IACExecError", "Message": message, "Code": int(code)}


def is_exec_error(value):
    return isinstance(value, dict) and value.get("_frame_") == "IACExecError"


def return_values(value):
    if isinstance(value, dict) and value.get("_frame_") != "IACExecError":
        values = value.get("ReturnValues")
        if isinstance(values, list):
            return values
    return []


def is_ok(value):
    """True for a result that is not an error and whose status is true."""
    values = return_values(value)
    return bool(values) and values[0] is True


def strip_none(value):
    """The peers have no null on the wire: a null member or element is left
    out, as the bridge's own writer does."""
    if isinstance(value, dict):
        return {k: strip_none(v) for k, v in value.items() if v is not None}
    if isinstance(value, (list, tuple)):
        return [strip_none(v) for v in value if v is not None]
    return value


def decode_call(body):
    """(method name, params list) of a methodCall body."""
    if not body:
        return "", []
    params, method = xmlrpc.client.loads(body, use_builtin_types=True)
    return method or "", list(params)


def encode_response(value, method=""):
    """The methodResponse body for a service's answer.  An IACExecError goes
    out as a fault whose text is the method, "() : " and the message."""
    if is_exec_error(value):
        text = "%s() : %s" % (method, value.get("Message", "method specific error"))
        fault = xmlrpc.client.Fault(int(value.get("Code", 1)), text)
        return xmlrpc.client.dumps(fault, methodresponse=True).encode("utf-8")
    if value is None:
        params = ()
    else:
        params = (strip_none(value),)
    return xmlrpc.client.dumps(params, methodresponse=True).encode("utf-8")


def encode_call(method, params):
    return xmlrpc.client.dumps(tuple(strip_none(list(params))), methodname=method).encode("utf-8")


class CallError(Exception):
    """A call that got no XML-RPC answer (no connection, broken connection,
    time-out, HTTP status other than 200, undecodable body)."""


def call(host, port, path, method, params, timeout=10.0, agent=CLIENT_AGENT):
    """Posts one XML-RPC call over its own HTTP/1.0 connection and returns
    the first parameter of the answer (None when there is none).  A fault is
    returned as an IACExecError frame, the way the peers read it.  Every step
    is bounded by `timeout` seconds in total.

    The server must run as our user: a port left by a stopped editor may
    have been taken by another user's process, which is told nothing."""
    body = encode_call(method, params)
    head = (
        "POST %s HTTP/1.0\r\n"
        "host: %s:%d\r\n"
        "user-agent: %s\r\n"
        "content-length: %d\r\n"
        "content-type: text/xml\r\n"
        "\r\n" % (path, host, port, agent, len(body))
    ).encode("ascii")
    deadline = time.monotonic() + timeout
    try:
        with socket.create_connection((host, port), timeout=timeout) as sock:
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            if not peers.server_is_ours(sock):
                raise CallError("%s %s: port %d is served by another user" % (path, method, port))
            sock.sendall(head + body)
            status, response_body = _read_response(sock, deadline)
    except OSError as error:
        raise CallError("%s %s: %s" % (path, method, error)) from error
    if status != 200:
        raise CallError("%s %s: HTTP status %d" % (path, method, status))
    try:
        params, _ = xmlrpc.client.loads(response_body, use_builtin_types=True)
    except xmlrpc.client.Fault as fault:
        return exec_error(fault.faultString, fault.faultCode)
    except Exception as error:  # expat and conversion errors alike
        raise CallError("%s %s: undecodable answer: %s" % (path, method, error)) from error
    return params[0] if params else None


def _read_response(sock, deadline):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = _recv(sock, deadline)
        if not chunk:
            raise CallError("connection closed before the answer's head")
        data += chunk
        if len(data) > 65536:
            raise CallError("answer head too long")
    head, _, rest = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    start = lines[0].split()
    if len(start) < 2 or not start[0].startswith("HTTP/") or not start[1].isdigit():
        raise CallError("malformed status line %r" % lines[0])
    length = None
    for line in lines[1:]:
        name, colon, value = line.partition(":")
        if colon and name.strip().lower() == "content-length":
            value = value.strip()
            if value.isdigit():
                length = int(value)
    if length is not None and length > MAX_BODY:
        raise CallError("answer too large")
    while length is None or len(rest) < length:
        chunk = _recv(sock, deadline)
        if not chunk:
            if length is None:
                break
            raise CallError("connection closed inside the answer's body")
        rest += chunk
        if len(rest) > MAX_BODY:
            raise CallError("answer too large")
    return int(start[1]), rest if length is None else rest[:length]


def _recv(sock, deadline):
    remaining = deadline - time.monotonic()
    if remaining <= 0:
        raise CallError("no answer in time")
    sock.settimeout(remaining)
    try:
        return sock.recv(65536)
    except socket.timeout as error:
        raise CallError("no answer in time") from error
