"""The per-user session directories and the session file that makes a
running IDE findable.

The bridge looks for `<tmpdir>/.quarndir4/<login>/IAC/<session>/quarn` and
reads the first word of that file as the port of the IDE's server.
"""

import os
import pwd
import tempfile

SESSION_FILE_NAME = "quarn"
SERVER_DIR_NAME = ".quarndir4"


def temp_dir(environ=None):
    """TMPDIR when it is set and not empty, else /tmp (the bridge's rule)."""
    environ = os.environ if environ is None else environ
    value = environ.get("TMPDIR", "")
    return value if value else "/tmp"


def login_name():
    try:
        return pwd.getpwuid(os.geteuid()).pw_name
    except KeyError:
        return "nobody"


def user_server_path(environ=None):
    return os.path.join(temp_dir(environ), SERVER_DIR_NAME, login_name())


def session_dir(session, environ=None):
    return os.path.join(user_server_path(environ), "IAC", session)


def session_file_path(session, environ=None):
    return os.path.join(session_dir(session, environ), SESSION_FILE_NAME)


def read_port(path):
    """The port written in a session file, or None when there is none."""
    try:
        with open(path, "r", encoding="ascii", errors="replace") as stream:
            words = stream.read(256).split()
    except OSError:
        return None
    if not words or not words[0].isdigit():
        return None
    return int(words[0])


class SessionFile:
    """One session file, written once and removed together with the
    directories that writing it had to create (when they are empty then)."""

    def __init__(self, session, environ=None):
        if not session or "/" in session or session in (".", ".."):
            raise ValueError("invalid session name: %r" % (session,))
        self.session = session
        self.server_path = os.path.join(temp_dir(environ), SERVER_DIR_NAME)
        self.directory = session_dir(session, environ)
        self.path = os.path.join(self.directory, SESSION_FILE_NAME)
        self._created_dirs = []
        self._written = False

    def write(self, port):
        self._make_dirs()
        # Written beside the final name and renamed, so that a reader never
        # sees a file without its port.
        handle, temp_path = tempfile.mkstemp(prefix=".quarn-", dir=self.directory)
        try:
            with os.fdopen(handle, "w", encoding="ascii") as stream:
                stream.write("%d\n" % port)
            # The temporary file is private; a session file is readable as
            # any file its owner makes.
            os.chmod(temp_path, 0o644)
            os.replace(temp_path, self.path)
        except BaseException:
            _remove_quietly(temp_path)
            raise
        self._written = True

    def remove(self):
        if self._written:
            _remove_quietly(self.path)
            self._written = False
        # Deepest first; a directory that still holds something stays.
        for directory in reversed(self._created_dirs):
            try:
                os.rmdir(directory)
            except OSError:
                pass
        self._created_dirs = []

    def _make_dirs(self):
        chain = []
        directory = self.directory
        while not os.path.isdir(directory):
            chain.append(directory)
            parent = os.path.dirname(directory)
            if parent == directory:
                break
            directory = parent
        for directory in reversed(chain):
            try:
                os.mkdir(directory)
            except FileExistsError:
                continue
            self._created_dirs.append(directory)
            if directory == self.server_path:
                # Shared by every user of the machine, like /tmp itself.
                os.chmod(directory, 0o1777)


def _remove_quietly(path):
    try:
        os.remove(path)
    except OSError:
        pass
