"""Runs the real quarnemacs against the stand-in IDE: each test gets its own
TMPDIR and HOME, its own IDE process and bridge process, and every wait is
bounded. Only the processes started here are ever stopped, by their pid."""

import os
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "ide"))
sys.path.insert(0, os.path.join(ROOT, "ide"))

from support import IdeProcess, copy_sample_project  # noqa: E402  (tests/ide)

BRIDGE = os.environ.get("QUARN_BRIDGE") or os.path.join(ROOT, "build", "bin", "quarnemacs")
LINE_TIMEOUT = 10.0
EXIT_TIMEOUT = 30.0
NO_IDE_LINES = ["|\t|", "aCannot connect to Quarn (timeout)"]
CONNECTED_LINES = ["|\t|", "AConnecting to Quarn...", "AConnecting to Quarn... Done"]


class BridgeProcess:
    """One quarnemacs with pipes for standard input and output. A reader
    thread collects the lines it writes."""

    def __init__(self, tmpdir, home, args=(), env_extra=None):
        env = {k: v for k, v in os.environ.items() if not k.startswith("QUARN_")}
        env.update(TMPDIR=tmpdir, HOME=home)
        env.update(env_extra or {})
        self.process = subprocess.Popen([BRIDGE] + list(args), env=env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.lines = []
        self._incoming = queue.Queue()
        self._stderr = []
        threading.Thread(target=self._read_stdout, daemon=True).start()
        threading.Thread(target=lambda: self._stderr.append(self.process.stderr.read()),
                         daemon=True).start()

    def _read_stdout(self):
        for raw in iter(self.process.stdout.readline, b""):
            self._incoming.put(raw.decode("latin-1").rstrip("\n"))
        self._incoming.put(None)

    def send(self, data):
        if isinstance(data, str):
            data = data.encode("latin-1")
        self.process.stdin.write(data)
        self.process.stdin.flush()

    def close_stdin(self):
        self.process.stdin.close()

    def _take(self, timeout):
        try:
            line = self._incoming.get(timeout=max(timeout, 0))
        except queue.Empty:
            return False
        if line is None:
            self._incoming.put(None)
            return False
        self.lines.append(line)
        return True

    def wait_lines(self, count, timeout=LINE_TIMEOUT):
        """Waits until at least `count` lines were written; returns them."""
        deadline = time.monotonic() + timeout
        while len(self.lines) < count and self._take(deadline - time.monotonic()):
            pass
        return list(self.lines)

    def wait_line(self, predicate, timeout=LINE_TIMEOUT):
        """The first line (already seen or new) that satisfies `predicate`."""
        deadline = time.monotonic() + timeout
        index = 0
        while True:
            while index < len(self.lines):
                if predicate(self.lines[index]):
                    return self.lines[index]
                index += 1
            if not self._take(deadline - time.monotonic()):
                return None

    def wait_exit(self, timeout=EXIT_TIMEOUT):
        try:
            status = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None
        self.wait_lines(10 ** 6, timeout=1.0)  # everything written before the end
        return status

    def stderr_text(self):
        return b"".join(self._stderr).decode("latin-1")

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(EXIT_TIMEOUT)
        for stream in (self.process.stdin, self.process.stdout, self.process.stderr):
            try:
                stream.close()
            except (OSError, ValueError):
                pass


class BridgeTestCase(unittest.TestCase):
    """A fresh TMPDIR and HOME per test; start_ide() and start_bridge()
    register their processes for clean-up."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="quarn-bridge-e2e-")
        self.tmpdir = os.path.join(self.root, "tmp")
        self.home = os.path.join(self.root, "home")
        os.makedirs(self.tmpdir)
        os.makedirs(self.home)
        self.addCleanup(shutil.rmtree, self.root, True)

    def start_ide(self, session="test", project=None, extra_args=()):
        ide = IdeProcess(session=session, project=project, extra_args=extra_args, tmpdir=self.tmpdir)
        self.addCleanup(ide.close)
        return ide

    def start_bridge(self, args=(), env_extra=None):
        bridge = BridgeProcess(self.tmpdir, self.home, args, env_extra)
        self.addCleanup(bridge.kill)
        return bridge

    def connected_bridge(self, ide, args=()):
        """A bridge that has registered with `ide` (its tool shown)."""
        bridge = self.start_bridge(args)
        lines = bridge.wait_lines(3)
        self.assertEqual(lines[:3], CONNECTED_LINES, bridge.stderr_text())
        found = ide.control("wait_for", "@CallD", 1, 10)
        self.assertTrue(found, "the bridge never showed its tool")
        return bridge

    def user_iac_dir(self):
        import pwd
        user = pwd.getpwuid(os.geteuid()).pw_name
        return os.path.join(self.tmpdir, ".quarndir4", user, "IAC")

    def bridge_session_files(self):
        """Session files of the bridge ("ExternalEditor") left on disk."""
        found = []
        for folder, _, files in os.walk(self.user_iac_dir()):
            found += [os.path.join(folder, f) for f in files if f == "ExternalEditor"]
        return found
