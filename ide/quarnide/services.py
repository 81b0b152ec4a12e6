"""The IDE's XML-RPC services: "TANSVC" (components and actions), "PR"
(project files) and "IAC" (session control).

Each service answers `dispatch(method, params)` with a frame: an IACResult
whose first return value is the status, or an IACExecError for a method it
does not know.
"""

import os
import threading

from . import wire
from .browse import INDEX_WAIT
from .httpserver import Reply


# Refused connections remembered at most.
MAX_REFUSED = 64


def _unknown(method):
    return wire.exec_error("Unknown method: " + method, 1)


def _strings(params, count):
    return len(params) >= count and all(isinstance(p, str) for p in params[:count])


class ActionService:
    """"TANSVC": keeps the editor components and their actions, and runs
    actions by name.  "CallD" and "@CallD" both answer when the action is
    done, with its status, so that everything it asked of the editor has
    been asked by then."""

    name = "TANSVC"

    def __init__(self, bridge, browser):
        self.bridge = bridge
        self.browser = browser
        # Connections whose editor was refused: their "UnregisterComponent"
        # names the registered editor's component too, and must not remove
        # it.
        self._refused = []
        self._registering = threading.Lock()

    def dispatch(self, method, params, peer=None):
        if method == "RegisterComponent":
            if not _strings(params, 3):
                return wire.failure()
            # One registration at a time: two editors arriving together must
            # not both find the session free.
            with self._registering:
                refusal = self.bridge.refusal(params[0], params[1], params[2])
                if refusal:
                    if peer is not None and peer not in self._refused:
                        self._refused = self._refused[-(MAX_REFUSED - 1):] + [peer]
                    return wire.result(refusal, status=False)
                if peer in self._refused:
                    self._refused.remove(peer)
                return wire.result(status=self.bridge.register(params[0], params[1], params[2]))
        if method == "UnregisterComponent":
            if not _strings(params, 1):
                return wire.failure()
            if peer is not None and peer in self._refused:
                return wire.result("%s was not registered by this editor" % params[0], status=False)
            return wire.result(status=self.bridge.unregister(params[0]))
        if method == "AddAction":
            return wire.result(status=len(params) == 8 and self.bridge.add_action(params))
        if method == "RemoveAction":
            return wire.result(status=len(params) == 8 and self.bridge.remove_action(params))
        if method == "ActionSetChanged":
            return wire.result(status=_strings(params, 1))
        if method in ("CallD", "@CallD"):
            if not _strings(params, 1):
                return wire.failure()
            status, message = self.browser.run(params[0])
            return wire.result(*([message] if message else []), status=status)
        return _unknown(method)


class ProjectService:
    """"PR": what the editor asks about project files, by identifier."""

    name = "PR"

    def __init__(self, index, watcher, changed=None):
        self.index = index
        self.watcher = watcher
        # Told the paths re-read, so that other indexes follow.
        self.changed = changed or (lambda paths: None)

    def dispatch(self, method, params, peer=None):
        if method == "UpdateFiles":
            return self._update_files(params)
        if method == "GetFileIdentifier":
            return self._file_identifier(params)
        if method == "GetFileAttributes":
            path = self._path(params)
            if path is None:
                return wire.failure()
            return wire.result({"FullName": path, "Writable": os.access(path, os.W_OK)})
        if method == "AttachObserverToFile":
            path = self._path(params)
            if path is None or not _strings(params, 2) or not params[1]:
                return wire.failure()
            self.watcher.attach(params[0], path, params[1])
            return wire.result()
        if method == "DetachObserverFromFile":
            if not _strings(params, 2):
                return wire.failure()
            return wire.result(status=self.watcher.detach(params[0], params[1]))
        return _unknown(method)

    def _path(self, params):
        if not _strings(params, 1):
            return None
        return self.index.path_of(params[0])

    def _file_identifier(self, params):
        """[full path] -> [true, identifier] for a source file of the project;
        [false, why] otherwise.  Not one of the IDE's own calls: the editor
        asks it for a file it opened itself."""
        if not _strings(params, 1) or not params[0]:
            return wire.result("GetFileIdentifier needs a file's full name", status=False)
        identifier = self.index.file_id(params[0])
        if not identifier:
            return wire.result("%s is not a source file of the project" % params[0], status=False)
        return wire.result(identifier)

    def _update_files(self, params):
        """Re-reads the files named by identifier.  An empty identifier means
        "something changed": then every file whose modification time moved
        since it was read is read again (and new files, and gone ones
        dropped)."""
        if not params or not isinstance(params[0], list):
            return wire.result("UpdateFiles needs a list of file identifiers", status=False)
        if not self.index.wait_indexed(INDEX_WAIT):
            return wire.result("The project is still being indexed", status=False)
        read, unknown = [], []
        for pip in params[0]:
            if pip == "":
                for path in self.index.refresh():
                    read.append(path)
                    self.watcher.settle(self.index.file_id(path) or "")
                continue
            path = self.index.path_of(pip) if isinstance(pip, str) else None
            if path is None:
                unknown.append(str(pip))
                continue
            self.index.update_file(path)
            read.append(path)
            # The editor announced this change itself: no notice back to it.
            self.watcher.settle(pip)
        if read:
            self.changed(read)
        if unknown:
            return wire.result("Unknown file %s" % ", ".join(unknown), status=False)
        if not read:
            return wire.result("Nothing changed")
        if len(read) == 1:
            return wire.result("Re-read %s" % self._relative(read[0]))
        return wire.result("Re-read %d files" % len(read))

    def _relative(self, path):
        return os.path.relpath(path, self.index.root) if self.index.root else path


class SessionService:
    """"IAC": the session-control service every IAC server offers."""

    name = "IAC"

    def __init__(self, session_dir, services, quit):
        self.session_dir = session_dir
        self.services = services
        self.quit = quit
        self.interactive = True
        self.silent = False

    def dispatch(self, method, params, peer=None):
        if method == "List":
            return wire.result(list(self.services))
        if method == "Status":
            return wire.result({"session": self.session_dir})
        if method == "GetPid":
            return wire.result(os.getpid())
        if method == "Quit":
            # After the answer has gone out: stopping closes the connection.
            return Reply(wire.result(), after=self.quit)
        if method in ("SetInteractiveMode", "SetSilentMode"):
            if not params or not isinstance(params[0], bool):
                return wire.failure()
            if method == "SetInteractiveMode":
                self.interactive = params[0]
            else:
                self.silent = params[0]
            return wire.result()
        if method == "GetInteractiveMode":
            return wire.result(self.interactive)
        if method == "GetSilentMode":
            return wire.result(self.silent)
        return _unknown(method)
