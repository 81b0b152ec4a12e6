"""The stand-in IDE: its services, its session file and its lifecycle."""

import logging
import os
import shutil
import socket
import sys
import tempfile
import threading
import time

from . import wire
from .bridge import BridgeLink, NotRegistered
from .browse import INDEX_WAIT, Browser
from .clangd import ClangdBackend, find_database
from .control import CONTROL_PATH, ControlService
from .httpserver import HttpServer, Reply
from .index import ProjectIndex
from .lsp import LspError
from .recorder import CallLog, Script
from .services import ActionService, ProjectService, SessionService
from .session import SessionFile, read_port
from .watcher import FileWatcher

log = logging.getLogger("quarnide")

SHUTDOWN_NOTICE_TIMEOUT = 2.0


class SessionBusy(Exception):
    pass


class StandInIde:
    """One IDE session.  `start()` indexes the project, opens the server on
    127.0.0.1 and writes the session file; `stop()` undoes all of it."""

    def __init__(self, session="default", port=0, project=None, poll_interval=0.25,
                 bridge_timeout=10.0, ctags="ctags", environ=None, clangd="clangd"):
        self.pid = os.getpid()
        self.requested_port = port
        self.received = CallLog()
        self.made = CallLog()
        self.script = Script()
        self.index = ProjectIndex(project, ctags)
        self.bridge = BridgeLink(self.made, bridge_timeout, session)
        # The clangd program, or None to answer from ctags only.
        self.clangd_program = clangd
        self.clangd = None
        self.watcher = FileWatcher(self._file_changed, poll_interval)
        self.listing_dir = None
        self.browser = Browser(self.index, self.bridge, None)
        self.session_file = SessionFile(session, environ)
        self.server = None
        self.done = threading.Event()
        self._stopping = False
        self._lock = threading.Lock()
        self.actions = ActionService(self.bridge, self.browser)
        self.project = ProjectService(self.index, self.watcher, self._files_read)
        self.control = ControlService(self)
        self.session_control = SessionService(self.session_file.directory,
                                              ["IAC", "TANSVC", "PR"],
                                              lambda: self.request_stop(True))

    @property
    def port(self):
        return self.server.port if self.server else 0

    def start(self):
        if self.index.root and not os.path.isdir(self.index.root):
            raise ValueError("no project directory %s" % self.index.root)
        self._refuse_live_session()
        self.listing_dir = tempfile.mkdtemp(prefix="quarn-ide-")
        self.browser.listing_dir = self.listing_dir
        # The server answers at once; ctags reads the project meanwhile, and
        # requests that need the index wait for it.
        self.index.list_files()
        if self.index.root:
            threading.Thread(target=self.index.rebuild, name="first-index", daemon=True).start()
        else:
            self.index.indexed.set()
        self._start_clangd()
        routes = {"/" + s.name: self._route(s)
                  for s in (self.actions, self.project, self.session_control)}
        routes[CONTROL_PATH] = self._control_route
        self.server = HttpServer(routes, self.requested_port)
        self.server.start()
        try:
            self.session_file.write(self.server.port)
        except OSError:
            self.server.stop()
            raise
        self.watcher.start()
        log.info("serving session %s on port %d", self.session_file.session, self.port)

    @property
    def index_kind(self):
        """"clangd" when clangd serves (answering from ctags until its index
        is ready), else "ctags"."""
        return "clangd" if self.clangd is not None else "ctags"

    def _start_clangd(self):
        """clangd serves when the project has a compilation database and the
        program is there; it indexes in the background, so starting it
        costs the session no time beyond clangd's own start."""
        if not self.clangd_program or not self.index.root:
            return
        database = find_database(self.index.root)
        if database is None:
            return
        if not ClangdBackend.available(self.clangd_program):
            log.warning("%s has a compilation database but %s is not installed; using ctags",
                        self.index.root, self.clangd_program)
            return
        backend = ClangdBackend(self.index, database, self.clangd_program)
        try:
            backend.start()
        except (OSError, LspError) as error:
            log.warning("clangd did not start (%s); using ctags", error)
            backend.stop()
            return
        self.clangd = backend
        self.browser.clangd = backend
        log.info("clangd serves %s (database in %s)", self.index.root, database)

    def _files_read(self, paths):
        if self.clangd is not None:
            self.clangd.files_changed(paths)

    def _refuse_live_session(self):
        """A session file whose port answers belongs to a running server: it
        is not ours to overwrite.  A stale one is."""
        port = read_port(self.session_file.path)
        if port is None:
            return
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                pass
        except OSError:
            return
        raise SessionBusy("session %r is in use by the server on port %d"
                          % (self.session_file.session, port))

    def _route(self, service):
        def handle(request):
            self.received.record(request.path, request.method, request.params,
                                 agent=request.agent)
            answer = self.script.take(request.method, request.params)
            if answer is not None:
                if answer.delay:
                    time.sleep(answer.delay)
                if answer.drop:
                    return Reply(None, drop=True)
                if answer.fault is not None:
                    return Reply(wire.exec_error(answer.fault[1], answer.fault[0]))
                if answer.replaces_answer:
                    status = True if answer.status is None else bool(answer.status)
                    return Reply(wire.result(*answer.values, status=status))
            answer = service.dispatch(request.method, request.params, peer=request.peer)
            return answer if isinstance(answer, Reply) else Reply(answer)
        return handle

    def _control_route(self, request):
        value, after = self.control.dispatch(request.method, request.params)
        return Reply(value, after=after)

    def _file_changed(self, pip, path, observers):
        self.index.wait_indexed(INDEX_WAIT)
        self.index.update_file(path)
        self._files_read([path])
        for url in observers:
            self.bridge.notify_change(url, pip)

    def request_stop(self, notify=True):
        """Stops on another thread, so that it can be asked from a signal
        handler or from inside a call being served."""
        threading.Thread(target=self.stop, args=(notify,), name="stop", daemon=True).start()

    def stop(self, notify=True):
        with self._lock:
            if self._stopping:
                return
            self._stopping = True
        if notify and self.bridge.editor() is not None:
            # As an IDE that closes tells its editor, so that it ends too.
            try:
                self.bridge.call("CallAction", ["NotifyApplicationShutdown", "|Quarn", "", [""]],
                                 timeout=SHUTDOWN_NOTICE_TIMEOUT)
            except (NotRegistered, wire.CallError):
                pass
        self.watcher.stop()
        if self.server is not None:
            self.server.stop()
        if self.clangd is not None:
            self.clangd.stop()
        self.session_file.remove()
        if self.listing_dir:
            shutil.rmtree(self.listing_dir, ignore_errors=True)
        log.info("stopped")
        self.done.set()

    def crash(self, code=3):
        """Ends the process at once: no clean-up, the session file stays."""
        sys.stdout.flush()
        sys.stderr.flush()
        os._exit(code)
