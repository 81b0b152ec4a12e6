"""Helpers for driving the stand-in IDE as the bridge does: a process
runner, a bridge-like client and a fake bridge server for the callbacks.

Everything talks to 127.0.0.1 only, and every wait is bounded."""

import http.server
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import xmlrpc.client

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
IDE_DIR = os.path.join(ROOT, "ide")
IDE_SCRIPT = os.path.join(IDE_DIR, "quarn-ide")
SAMPLE_PROJECT = os.path.join(ROOT, "examples", "shapes")
PYTHON = "/usr/bin/python3"

sys.path.insert(0, IDE_DIR)

BRIDGE_AGENT = "Brackwell-Systems-XMLRPC/0.1 Brackwell-Systems-HTTP/0.1"
START_TIMEOUT = 10.0
CALL_TIMEOUT = 10.0


def copy_sample_project(into):
    target = os.path.join(into, "shapes")
    shutil.copytree(SAMPLE_PROJECT, target)
    return target


class IdeProcess:
    """One stand-in IDE process with its own TMPDIR, so that session files
    of parallel tests never meet."""

    def __init__(self, session="test", project=None, extra_args=(), tmpdir=None,
                 start_timeout=START_TIMEOUT):
        self.start_timeout = start_timeout
        self._own_tmpdir = tmpdir is None
        self.tmpdir = tmpdir or tempfile.mkdtemp(prefix="quarn-ide-test-")
        self.session = session
        self.env = dict(os.environ, TMPDIR=self.tmpdir, PYTHONDONTWRITEBYTECODE="1")
        command = [PYTHON, IDE_SCRIPT, "--session", session, "--poll-interval", "0.05",
                   "--bridge-timeout", "5"]
        if project:
            command += ["--project", project]
        command += list(extra_args)
        self.process = subprocess.Popen(command, env=self.env, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        self.ready = self._read_ready()
        self.port = self.ready["port"]
        self.session_file = self.ready["session_file"]

    def _read_ready(self):
        line = []
        reader = threading.Thread(target=lambda: line.append(self.process.stdout.readline()),
                                  daemon=True)
        reader.start()
        reader.join(self.start_timeout)
        if not line or not line[0]:
            self.kill()
            why = self.stderr_text()
            self.process.stdout.close()
            self.process.stderr.close()
            if self._own_tmpdir:
                shutil.rmtree(self.tmpdir, ignore_errors=True)
            raise RuntimeError("the IDE did not start: %s" % why)
        return json.loads(line[0])

    def control(self, method, *params):
        from quarnide.control import control_call
        return control_call(self.port, method, list(params), timeout=CALL_TIMEOUT + 5)

    def signal(self, signum):
        os.kill(self.process.pid, signum)

    def wait(self, timeout=START_TIMEOUT):
        return self.process.wait(timeout)

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(START_TIMEOUT)

    def stderr_text(self):
        if self.process.poll() is None:
            return ""
        return self.process.stderr.read()

    def close(self):
        """Stops the process (by its pid) and removes its TMPDIR."""
        if self.process.poll() is None:
            self.signal(signal.SIGTERM)
            try:
                self.process.wait(START_TIMEOUT)
            except subprocess.TimeoutExpired:
                self.kill()
        self.process.stdout.close()
        self.process.stderr.close()
        shutil.rmtree(self.tmpdir, ignore_errors=True)


class HttpAnswer:
    def __init__(self, status, headers, body, closed):
        self.status = status
        self.headers = headers
        self.body = body
        self.closed = closed

    def value(self):
        """The first parameter of the answer; a fault as an xmlrpc Fault."""
        params, _ = xmlrpc.client.loads(self.body, use_builtin_types=True)
        return params[0] if params else None


class BridgeClient:
    """Calls the IDE the way the bridge does: HTTP/1.0 POSTs with the
    bridge's agent on one connection that stays open."""

    def __init__(self, port, agent=BRIDGE_AGENT):
        self.port = port
        self.agent = agent
        self.sock = None
        self._pending = b""

    def _connect(self):
        if self.sock is None:
            self.sock = socket.create_connection(("127.0.0.1", self.port), timeout=CALL_TIMEOUT)

    def post(self, path, body, method="POST", extra_headers="", check_closed=None):
        """Sends one request and reads its answer.  Whether the IDE closed
        the connection after it is looked at when `check_closed` is true, or
        by default when the agent does not ask to keep it open (a wait for a
        close that never comes costs time)."""
        self._connect()
        head = ("%s %s HTTP/1.0\r\nhost: localhost:%d\r\nuser-agent: %s\r\n"
                "content-length: %d\r\ncontent-type: text/xml\r\n%s\r\n"
                % (method, path, self.port, self.agent, len(body), extra_headers))
        self.sock.sendall(head.encode("ascii") + body)
        if check_closed is None:
            check_closed = "Brackwell-Systems-HTTP/0.1" not in self.agent
        answer = self._read_answer(check_closed)
        if answer.closed:
            self.close()
        return answer

    def call(self, service, method, *params):
        body = xmlrpc.client.dumps(params, methodname=method).encode("utf-8")
        return self.post("/" + service, body).value()

    def _read_answer(self, check_closed):
        data, self._pending = self._pending, b""
        while b"\r\n\r\n" not in data:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("closed before the answer's head: %r" % data)
            data += chunk
        head, _, body = data.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        length = int(headers.get("content-length", "0"))
        while len(body) < length:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("closed inside the answer's body")
            body += chunk
        # What follows belongs to the next answer.
        self._pending = body[length:]
        return HttpAnswer(int(lines[0].split()[1]), headers, body[:length],
                          check_closed and self._peer_closed())

    def _peer_closed(self):
        """True when the IDE closed the connection after its answer (waits
        briefly for the close to arrive)."""
        self.sock.settimeout(0.3)
        try:
            return self.sock.recv(1) == b""
        except socket.timeout:
            return False
        except ConnectionResetError:
            return True
        finally:
            self.sock.settimeout(CALL_TIMEOUT)

    def next_answer(self):
        """Reads one more answer on the open connection."""
        return self._read_answer(False)

    def call_once(self, service, method, *params):
        try:
            return self.call(service, method, *params)
        finally:
            self.close()

    def close(self):
        if self.sock is not None:
            self.sock.close()
            self.sock = None
        self._pending = b""


class FakeBridge:
    """The editor's side of the link: answers the ExternalEditor service at
    "/QuarnService" as the bridge does, with a settable selection, current
    file and place of the selection (our "GetEditorPlace": a dict of "File",
    "Line" and "Column", or None to answer [false]), and records every call.
    Actions named in `faults` are answered with a fault, as by an editor
    that does not know them."""

    # Not what the IDE shows: what it reads from the editor.
    READS = ("GetSelectedString", "GetSelectedStringEE", "GetEditorFile", "GetEditorPlace")

    def __init__(self):
        self.selection = ""
        self.editor_file = ""
        self.place = None
        self.faults = set()
        self.calls = []
        self._changed = threading.Condition()
        bridge = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.0"

            def do_POST(self):
                length = int(self.headers.get("content-length", "0"))
                params, method = xmlrpc.client.loads(self.rfile.read(length),
                                                     use_builtin_types=True)
                answer = bridge._answer(self.path, method, list(params))
                if isinstance(answer, xmlrpc.client.Fault):
                    body = xmlrpc.client.dumps(answer, methodresponse=True).encode("utf-8")
                else:
                    body = xmlrpc.client.dumps((answer,), methodresponse=True).encode("utf-8")
                self.send_response(200)
                self.send_header("content-type", "text/xml")
                self.send_header("content-length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.thread = threading.Thread(target=self.server.serve_forever,
                                       kwargs={"poll_interval": 0.05}, daemon=True)
        self.thread.start()

    @property
    def port(self):
        return self.server.server_address[1]

    @property
    def address(self):
        return "localhost:%d" % self.port

    def _answer(self, path, method, params):
        with self._changed:
            self.calls.append((path, method, params))
            self._changed.notify_all()
        if method == "CallAction" and params:
            if params[0] in self.faults:
                return xmlrpc.client.Fault(1, "CallAction() : Unknown action %s" % params[0])
            if params[0] == "GetEditorPlace" and self.place is not None:
                return {"_frame_": "IACResult", "ReturnValues": [True, [[self.place]]]}
            if params[0] in ("GetSelectedString", "GetSelectedStringEE"):
                return {"_frame_": "IACResult", "ReturnValues": [True, [[self.selection]]]}
            if params[0] == "GetEditorFile" and self.editor_file:
                return {"_frame_": "IACResult", "ReturnValues": [True, [[[self.editor_file]]]]}
            return {"_frame_": "IACResult", "ReturnValues": [False]}
        return {"_frame_": "IACResult", "ReturnValues": [True]}

    def shown(self):
        """The actions asked for that show something, apart from what the
        IDE reads back from the editor."""
        return [a for a in self.actions() if a[0] not in self.READS]

    def actions(self, name=None):
        """(action name, argument) of every CallAction so far."""
        with self._changed:
            return [(p[0], p[3][0] if len(p) > 3 and p[3] else None)
                    for _, m, p in self.calls
                    if m == "CallAction" and (name is None or p[0] == name)]

    def wait_for(self, method, count=1, timeout=5.0):
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                found = [c for c in self.calls if c[1] == method]
                remaining = deadline - time.monotonic()
                if len(found) >= count or remaining <= 0:
                    return found
                self._changed.wait(remaining)

    def reset(self):
        with self._changed:
            self.calls = []

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join(5)
