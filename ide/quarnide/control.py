"""The control interface: an XML-RPC service at "/Control" on the IDE's own
server (127.0.0.1 only) through which tests and scripts drive the IDE.

Its answers are plain values, not IAC frames; its calls are not recorded.
"""

from . import wire
from .bridge import EDITOR_PATH, NotRegistered
from .recorder import MAX_WAIT

CONTROL_PATH = "/Control"


class ControlService:
    def __init__(self, ide):
        self.ide = ide
        self.methods = {
            "status": self.status,
            "calls": self.calls,
            "wait_for": self.wait_for,
            "bridge_calls": self.bridge_calls,
            "wait_for_bridge_call": self.wait_for_bridge_call,
            "script": self.script,
            "unscript": self.unscript,
            "call_bridge": self.call_bridge,
            "run_action": self.run_action,
            "file_id": self.file_id,
            "reindex": self.reindex,
            "crash": self.crash,
            "stop": self.stop,
        }

    def dispatch(self, method, params):
        """(value, run after the reply or None)."""
        handler = self.methods.get(method)
        if handler is None:
            return wire.exec_error("Unknown method: " + method), None
        try:
            value = handler(*params)
        except (TypeError, ValueError) as error:
            return wire.exec_error("Bad arguments: %s" % error), None
        if isinstance(value, tuple):
            return value
        return value, None

    def status(self):
        """pid, port, session, session file, project root, the registered
        components, the watched files and the numbers of the last calls."""
        ide = self.ide
        return {
            "pid": ide.pid,
            "port": ide.port,
            "session": ide.session_file.session,
            "session_file": ide.session_file.path,
            "project": ide.index.root or "",
            "files": len(ide.index.files()),
            "index": ide.index_kind,
            "indexed": ide.index.indexed.is_set(),
            "clangd": ide.clangd.state() if ide.clangd is not None else "",
            "clangd_pid": ide.clangd.pid() if ide.clangd is not None else 0,
            "components": ide.bridge.components(),
            "watched": ide.watcher.watched(),
            "last_call": ide.received.last_seq(),
            "last_bridge_call": ide.made.last_seq(),
        }

    def calls(self, since=0, method="", path=""):
        """The calls received, numbered above `since`."""
        return self.ide.received.entries(int(since), method, path)

    def wait_for(self, method="", count=1, timeout=5.0, since=0, path=""):
        """Waits (at most `timeout` seconds) for `count` received calls of a
        method numbered above `since`; returns those found."""
        return self.ide.received.wait_for(method, int(count), float(timeout), int(since), path)

    def bridge_calls(self, since=0, method=""):
        """The calls the IDE made on the bridge, with their answers."""
        return self.ide.made.entries(int(since), method)

    def wait_for_bridge_call(self, method="", count=1, timeout=5.0, since=0):
        return self.ide.made.wait_for(method, int(count), float(timeout), int(since))

    def script(self, method, answer, times=0):
        """Answers the next `times` calls of `method` (0: all until
        unscripted) as `answer` says (see recorder.Answer)."""
        self.ide.script.set(method, answer, int(times))
        return True

    def unscript(self, method=""):
        self.ide.script.clear(method or None)
        return True

    def call_bridge(self, method, params, path=EDITOR_PATH, timeout=10.0):
        """Calls the registered editor: {"ok": answered, "answer": the answer
        frame} or {"ok": False, "error": why}."""
        timeout = min(max(float(timeout), 0.1), MAX_WAIT)
        try:
            answer = self.ide.bridge.call(method, list(params), path=path, timeout=timeout)
        except (NotRegistered, wire.CallError) as error:
            return {"ok": False, "error": str(error)}
        return {"ok": True, "answer": answer}

    def run_action(self, name):
        """Runs a browsing action as "CallD" would; its status."""
        return self.ide.browser.run(name)[0]

    def file_id(self, path):
        return self.ide.index.file_id(path)

    def reindex(self):
        self.ide.browser.retrieve_all()
        return True

    def crash(self, code=3):
        """Ends the process at once after this answer, leaving the session
        file behind as a real crash would."""
        return True, lambda: self.ide.crash(int(code))

    def stop(self, notify=True):
        """Stops cleanly after this answer; `notify` tells the editor first."""
        return True, lambda: self.ide.request_stop(bool(notify))


def control_call(port, method, params, timeout=MAX_WAIT + 10.0):
    """Calls the control interface of the IDE listening on `port`."""
    answer = wire.call("127.0.0.1", port, CONTROL_PATH, method, params, timeout=timeout)
    if wire.is_exec_error(answer):
        raise RuntimeError(answer.get("Message", "control call failed"))
    return answer
