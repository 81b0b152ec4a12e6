"""A small Language Server Protocol client for clangd, run as a child of
the IDE over its standard input and output.

Requests are made from any thread and wait, with a bound, for their answer;
one reader thread reads what the server sends.  The server's background
indexing reports its progress under the token "backgroundIndexProgress";
`index_ready` is set when its first round ends.
"""

import json
import logging
import os
import subprocess
import threading
from urllib.parse import quote, unquote, urlsplit

log = logging.getLogger("quarnide.lsp")

REQUEST_TIMEOUT = 10.0
STOP_TIMEOUT = 3.0
INDEX_TOKEN = "backgroundIndexProgress"


class LspError(Exception):
    pass


def path_to_uri(path):
    return "file://" + quote(os.path.abspath(path))


def uri_to_path(uri):
    parts = urlsplit(uri)
    if parts.scheme != "file":
        return None
    return unquote(parts.path)


class LanguageServer:
    """One language server process and the conversation with it."""

    def __init__(self, command, root, cwd=None):
        self.command = list(command)
        self.root = root
        self.cwd = cwd or root
        self.process = None
        self.index_ready = threading.Event()
        self.indexing_started = threading.Event()
        self.dead = threading.Event()
        self.capabilities = {}
        self._next_id = 0
        self._pending = {}          # id -> [Event, response]
        self._lock = threading.Lock()
        self._write_lock = threading.Lock()
        self._reader = None
        self._open = {}             # path -> open count
        self._versions = {}         # path -> version of the text sent

    # Lifecycle

    def start(self, timeout=REQUEST_TIMEOUT):
        """Starts the server and completes the initialize handshake.  Raises
        OSError or LspError when the server cannot be had."""
        self.process = subprocess.Popen(
            self.command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL, cwd=self.cwd)
        self._reader = threading.Thread(target=self._read_loop, name="lsp-reader", daemon=True)
        self._reader.start()
        result = self.request("initialize", {
            "processId": os.getpid(),
            "rootUri": path_to_uri(self.root),
            "capabilities": {
                "window": {"workDoneProgress": True},
                "textDocument": {"references": {}, "definition": {}, "declaration": {}},
                "workspace": {"symbol": {}},
            },
        }, timeout=timeout)
        self.capabilities = (result or {}).get("capabilities", {})
        self.notify("initialized", {})

    def stop(self):
        """Asks the server to end, then ends it by force when it does not."""
        process = self.process
        if process is None:
            return
        if process.poll() is None and not self.dead.is_set():
            try:
                self.request("shutdown", None, timeout=STOP_TIMEOUT)
                self.notify("exit", None)
            except (LspError, OSError):
                pass
        try:
            process.stdin.close()
        except OSError:
            pass
        try:
            process.wait(STOP_TIMEOUT)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(STOP_TIMEOUT)
        if self._reader is not None:
            self._reader.join(STOP_TIMEOUT)
        process.stdout.close()
        self.dead.set()
        self._fail_pending("the language server stopped")

    @property
    def alive(self):
        return self.process is not None and self.process.poll() is None and not self.dead.is_set()

    # Messages

    def request(self, method, params, timeout=REQUEST_TIMEOUT):
        """The result of one request; raises LspError on an error answer, a
        time-out or a server that is gone."""
        if self.dead.is_set():
            raise LspError("the language server is not running")
        with self._lock:
            self._next_id += 1
            ident = self._next_id
            slot = [threading.Event(), None]
            self._pending[ident] = slot
        try:
            self._send({"jsonrpc": "2.0", "id": ident, "method": method, "params": params})
            if not slot[0].wait(timeout):
                self._send({"jsonrpc": "2.0", "method": "$/cancelRequest", "params": {"id": ident}})
                raise LspError("%s: no answer in %.1f s" % (method, timeout))
        finally:
            with self._lock:
                self._pending.pop(ident, None)
        answer = slot[1] or {}
        if "error" in answer:
            raise LspError("%s: %s" % (method, answer["error"].get("message", "error")))
        return answer.get("result")

    def notify(self, method, params):
        self._send({"jsonrpc": "2.0", "method": method, "params": params})

    def _send(self, message):
        if message.get("params") is None:
            message.pop("params", None)
        body = json.dumps(message).encode("utf-8")
        try:
            with self._write_lock:
                self.process.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
                self.process.stdin.flush()
        except (OSError, ValueError) as error:
            self.dead.set()
            raise LspError("cannot write to the language server: %s" % error)

    def _read_loop(self):
        stream = self.process.stdout
        try:
            while True:
                length = None
                while True:
                    line = stream.readline()
                    if not line:
                        return
                    line = line.strip()
                    if not line:
                        break
                    name, _, value = line.partition(b":")
                    if name.strip().lower() == b"content-length":
                        length = int(value.strip())
                if length is None:
                    continue
                body = stream.read(length)
                if len(body) < length:
                    return
                try:
                    message = json.loads(body)
                except ValueError:
                    continue
                self._handle(message)
        except (OSError, ValueError) as error:
            log.warning("reading from the language server failed: %s", error)
        finally:
            self.dead.set()
            self._fail_pending("the language server ended")

    def _fail_pending(self, why):
        with self._lock:
            pending = list(self._pending.values())
        for slot in pending:
            slot[1] = {"error": {"message": why}}
            slot[0].set()

    def _handle(self, message):
        if "method" in message and "id" in message:
            self._answer_request(message)
        elif "method" in message:
            if message["method"] == "$/progress":
                self._progress(message.get("params") or {})
        elif "id" in message:
            with self._lock:
                slot = self._pending.get(message["id"])
            if slot is not None:
                slot[1] = message
                slot[0].set()

    def _answer_request(self, message):
        """The server's own requests: progress tokens are welcome, the
        configuration is empty, anything else is declined."""
        method = message["method"]
        if method == "window/workDoneProgress/create":
            reply = {"jsonrpc": "2.0", "id": message["id"], "result": None}
        elif method == "workspace/configuration":
            items = (message.get("params") or {}).get("items", [])
            reply = {"jsonrpc": "2.0", "id": message["id"], "result": [None] * len(items)}
        else:
            reply = {"jsonrpc": "2.0", "id": message["id"],
                     "error": {"code": -32601, "message": "not supported"}}
        try:
            body = json.dumps(reply).encode("utf-8")
            with self._write_lock:
                self.process.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
                self.process.stdin.flush()
        except (OSError, ValueError):
            self.dead.set()

    def _progress(self, params):
        if params.get("token") != INDEX_TOKEN:
            return
        # Ready once the first indexing ends; later rounds (files changed)
        # only bring the index up to date.
        kind = (params.get("value") or {}).get("kind")
        if kind == "begin":
            self.indexing_started.set()
        elif kind == "end":
            self.index_ready.set()

    # Documents: a request about a position needs the file open.

    def open_document(self, path):
        with self._lock:
            count = self._open.get(path, 0)
            self._open[path] = count + 1
        if count:
            return
        try:
            with open(path, "r", encoding="utf-8", errors="replace") as stream:
                text = stream.read()
        except OSError:
            text = ""
        language = "c" if path.endswith(".c") else "cpp"
        self.notify("textDocument/didOpen", {"textDocument": {
            "uri": path_to_uri(path), "languageId": language, "version": 1, "text": text}})

    def is_open(self, path):
        with self._lock:
            return path in self._open

    def change_document(self, path):
        """Sends the file's present text for a document kept open."""
        with self._lock:
            if path not in self._open:
                return False
            self._versions[path] = self._versions.get(path, 1) + 1
            version = self._versions[path]
        try:
            with open(path, "r", encoding="utf-8", errors="replace") as stream:
                text = stream.read()
        except OSError:
            return False
        self.notify("textDocument/didChange", {
            "textDocument": {"uri": path_to_uri(path), "version": version},
            "contentChanges": [{"text": text}]})
        return True

    def close_document(self, path):
        with self._lock:
            count = self._open.get(path, 0) - 1
            if count > 0:
                self._open[path] = count
                return
            self._open.pop(path, None)
            self._versions.pop(path, None)
        self.notify("textDocument/didClose", {"textDocument": {"uri": path_to_uri(path)}})

    def at(self, method, path, line, character, extra=None, timeout=REQUEST_TIMEOUT):
        """A request at a place of a file (line and character from 0), with
        the file open for the time of it."""
        params = {"textDocument": {"uri": path_to_uri(path)},
                  "position": {"line": line, "character": character}}
        params.update(extra or {})
        self.open_document(path)
        try:
            return self.request(method, params, timeout=timeout)
        finally:
            self.close_document(path)

    def files_changed(self, paths):
        """Tells the server that files changed on disk."""
        changes = [{"uri": path_to_uri(p), "type": 2 if os.path.exists(p) else 3} for p in paths]
        if changes:
            self.notify("workspace/didChangeWatchedFiles", {"changes": changes})
