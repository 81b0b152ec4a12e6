"""Files that editors asked the IDE to watch, polled for changes."""

import logging
import os
import threading

log = logging.getLogger("quarnide.watcher")


def _stamp(path):
    try:
        info = os.stat(path)
    except OSError:
        return None
    return (info.st_mtime_ns, info.st_size, info.st_ino)


class FileWatcher:
    """Polls the watched files every `interval` seconds on its own thread and
    calls `on_change(pip, path, observers)` for each file whose modification
    time, size or inode changed (appearing and disappearing count)."""

    def __init__(self, on_change, interval=0.25):
        self.on_change = on_change
        self.interval = interval
        self._watched = {}      # pip -> [path, stamp, set of observer URLs]
        self._lock = threading.Lock()
        self._stop = threading.Event()
        self._thread = None

    def attach(self, pip, path, url):
        with self._lock:
            slot = self._watched.get(pip)
            if slot is None:
                slot = self._watched[pip] = [path, _stamp(path), set()]
            slot[2].add(url)

    def detach(self, pip, url):
        with self._lock:
            slot = self._watched.get(pip)
            if slot is None or url not in slot[2]:
                return False
            slot[2].discard(url)
            if not slot[2]:
                del self._watched[pip]
            return True

    def observers(self, pip):
        with self._lock:
            slot = self._watched.get(pip)
            return sorted(slot[2]) if slot else []

    def watched(self):
        with self._lock:
            return {pip: sorted(slot[2]) for pip, slot in self._watched.items()}

    def settle(self, pip):
        """Takes the file's present state as known, without a notice: for a
        change that the editor itself announced."""
        with self._lock:
            slot = self._watched.get(pip)
            if slot is not None:
                slot[1] = _stamp(slot[0])

    def poll(self):
        """One pass over the watched files; the notices go out after the
        lock is released."""
        changed = []
        with self._lock:
            for pip, slot in self._watched.items():
                stamp = _stamp(slot[0])
                if stamp != slot[1]:
                    slot[1] = stamp
                    changed.append((pip, slot[0], sorted(slot[2])))
        for pip, path, observers in changed:
            try:
                self.on_change(pip, path, observers)
            except Exception:
                log.exception("change notice for %s failed", pip)
        return len(changed)

    def start(self):
        self._thread = threading.Thread(target=self._run, name="file-watcher", daemon=True)
        self._thread.start()

    def stop(self):
        self._stop.set()
        if self._thread is not None:
            self._thread.join(timeout=5)
            self._thread = None

    def _run(self):
        while not self._stop.wait(self.interval):
            self.poll()
