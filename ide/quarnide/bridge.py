"""The way back to the editor: the components that registered with the
IDE, and the calls the IDE makes on them.

The bridge registers with the address of its own server ("node:port").  The
IDE always calls it through the loopback address: both run on this machine,
and the bridge admits only local peers.  A call goes out only to a server of
our own user (see wire.call).
"""

import logging
import threading
import time
from urllib.parse import urlsplit

from . import wire

log = logging.getLogger("quarnide.bridge")

EDITOR_PATH = "/QuarnService"
SESSION_PATH = "/IAC"
EDITOR_SERVICE = "ExternalEditor"
LOOPBACK = "127.0.0.1"
# How long a registered editor has to show it is still there.
LIVENESS_TIMEOUT = 2.0


class NotRegistered(Exception):
    pass


def port_of_address(address):
    """The port of a "host:port" text, or None."""
    _, colon, port = str(address).rpartition(":")
    if not colon or not port.isdigit():
        return None
    value = int(port)
    return value if 0 < value < 65536 else None


def split_observer_url(url):
    """(port, path) of "http://host:port/path", or None."""
    try:
        parts = urlsplit(str(url))
        port = parts.port
    except ValueError:
        return None
    if parts.scheme != "http" or not port:
        return None
    return port, parts.path or "/"


class Component:
    def __init__(self, service, name, address):
        self.service = service
        self.name = name
        self.address = address
        self.port = port_of_address(address)
        self.actions = []

    def describe(self):
        return {"service": self.service, "component": self.name, "address": self.address,
                "actions": [list(a) for a in self.actions]}


class BridgeLink:
    """Registered components, newest last, and the calls made on them.
    Calls made are logged in `log` with their answer."""

    def __init__(self, call_log, timeout=10.0, session=""):
        self.timeout = timeout
        self.calls = call_log
        self.session = session
        self._components = {}
        self._lock = threading.Lock()
        # The registered editor answered "GetEditorPlace" with a fault: it
        # does not know our extension and is not asked again.
        self._no_place = False

    # Registration (from "TANSVC")

    def refusal(self, service, name, address):
        """Why an editor may not register now, or "": one editor serves a
        session at a time.  A registered editor that no longer answers its
        session control ("/IAC" "GetPid") is taken for gone and dropped."""
        if service != EDITOR_SERVICE:
            return ""
        for other in self._editors():
            if other.address == address and other.name == name:
                continue
            if self._alive(other):
                return "Another editor is registered with session %s" % self.session
            log.info("editor %s at %s no longer answers; dropping it", other.name, other.address)
            with self._lock:
                if self._components.get(other.name) is other:
                    del self._components[other.name]
        return ""

    def _editors(self):
        with self._lock:
            return [c for c in self._components.values() if c.service == EDITOR_SERVICE]

    def _alive(self, component):
        if component.port is None:
            return False
        try:
            self.call("GetPid", [], path=SESSION_PATH, port=component.port,
                      timeout=LIVENESS_TIMEOUT)
        except wire.CallError:
            return False
        return True

    def register(self, service, name, address):
        component = Component(service, name, address)
        with self._lock:
            self._components.pop(name, None)
            self._components[name] = component
            if service == EDITOR_SERVICE:
                self._no_place = False
        return component.port is not None

    def unregister(self, name):
        with self._lock:
            return self._components.pop(name, None) is not None

    def add_action(self, descriptor):
        with self._lock:
            component = self._components.get(descriptor[2]) if len(descriptor) > 2 else None
            if component is None:
                return False
            component.actions.append(list(descriptor))
            return True

    def remove_action(self, descriptor):
        with self._lock:
            component = self._components.get(descriptor[2]) if len(descriptor) > 2 else None
            if component is None or list(descriptor) not in component.actions:
                return False
            component.actions.remove(list(descriptor))
            return True

    def components(self):
        with self._lock:
            return [c.describe() for c in self._components.values()]

    def editor(self):
        """The newest registered editor component, or None."""
        with self._lock:
            for component in reversed(list(self._components.values())):
                if component.service == EDITOR_SERVICE and component.port:
                    return component
        return None

    # Calls to the bridge

    def call(self, method, params, path=EDITOR_PATH, port=None, timeout=None):
        """Calls the editor (or `port` when given); returns the answer frame.
        Raises NotRegistered or wire.CallError."""
        if port is None:
            component = self.editor()
            if component is None:
                raise NotRegistered("no editor has registered")
            port = component.port
        entry = self.calls.record(path, method, params, port=port)
        started = time.monotonic()
        try:
            answer = wire.call(LOOPBACK, port, path, method, params,
                               timeout=self.timeout if timeout is None else timeout)
        except wire.CallError as error:
            self.calls.update(entry, error=str(error), seconds=time.monotonic() - started)
            log.warning("call %s %s failed: %s", path, method, error)
            raise
        self.calls.update(entry, answer=answer, seconds=time.monotonic() - started)
        return answer

    def call_action(self, action, argument=""):
        """"CallAction" of the editor service: the action's name, the caller's
        component, the action's category, and [argument]."""
        return self.call("CallAction", [action, "|Quarn", "", [argument]])

    def selected_string(self):
        """The editor's selection; None when it cannot be had."""
        try:
            values = wire.return_values(self.call_action("GetSelectedString"))
        except (NotRegistered, wire.CallError):
            return None
        return _innermost(values, 2)

    def editor_file(self):
        """The identifier of the editor's current file; "" when the editor
        knows none, None when it cannot be asked."""
        try:
            answer = self.call_action("GetEditorFile")
        except (NotRegistered, wire.CallError):
            return None
        if not wire.is_ok(answer):
            return ""
        found = _innermost(wire.return_values(answer), 3)
        return found if isinstance(found, str) else ""

    def editor_place(self):
        """Where the name the selection ends with is: (full path as the
        editor names it, line from 1, column from 1 in characters), or None
        when the editor does not say.

        "GetEditorPlace" is our own extension: the bridge answers
        [true, [[{"File", "Line", "Column"}]]] when the last command from
        the editor carried a place, [false] otherwise.  An editor that does
        not know the action (a fault) is not asked again while it stays
        registered; any other answer is taken for "no place"."""
        with self._lock:
            if self._no_place:
                return None
        try:
            answer = self.call_action("GetEditorPlace")
        except (NotRegistered, wire.CallError):
            return None
        if wire.is_exec_error(answer):
            log.info("the editor does not answer GetEditorPlace; not asking again")
            with self._lock:
                self._no_place = True
            return None
        if not wire.is_ok(answer):
            return None
        place = _innermost(wire.return_values(answer), 2)
        if not isinstance(place, dict):
            return None
        path, line, column = place.get("File"), place.get("Line"), place.get("Column")
        if not isinstance(path, str) or not path.startswith("/"):
            return None
        if type(line) is not int or type(column) is not int or line < 1 or column < 1:
            return None
        return path, line, column

    def show_file_at(self, pip, line):
        return self._try(lambda: self.call_action("ShowFileAt", {"PIP": pip, "Line": int(line)}))

    def load_file(self, path):
        return self._try(lambda: self.call_action("LoadFile", path))

    def notify_change(self, url, pip):
        """Sends "DoObserve" for a changed file to an observer URL."""
        target = split_observer_url(url)
        if target is None:
            log.warning("observer URL %r is not usable", url)
            return False
        port, path = target
        return self._try(lambda: self.call("DoObserve", [{"service": "PR", "pip": pip}],
                                           path=path, port=port))

    def _try(self, make_call):
        try:
            make_call()
            return True
        except (NotRegistered, wire.CallError):
            return False


def _innermost(values, depth):
    """values[1][0]...[0] with `depth` indexings after the status: the
    editor wraps an action's value as [true, [[value]]]."""
    if len(values) < 2:
        return None
    value = values[1]
    for _ in range(depth):
        if not isinstance(value, list) or not value:
            return None
        value = value[0]
    return value
