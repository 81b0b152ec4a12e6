"""What the IDE was asked, and the answers a test has scripted for it."""

import threading
import time

# No wait of the control interface lasts longer than this, whatever it asks.
MAX_WAIT = 60.0
MAX_DELAY = 30.0


class CallLog:
    """Every call, in arrival order, numbered from 1."""

    def __init__(self):
        self._entries = []
        self._changed = threading.Condition()

    def record(self, path, method, params, **extra):
        with self._changed:
            entry = {
                "seq": len(self._entries) + 1,
                "time": time.time(),
                "path": path,
                "method": method,
                "params": params,
            }
            entry.update(extra)
            self._entries.append(entry)
            self._changed.notify_all()
            return entry

    def update(self, entry, **fields):
        with self._changed:
            entry.update(fields)
            self._changed.notify_all()

    def entries(self, since=0, method=None, path=None):
        """Entries numbered above `since`, optionally only of one method or
        path."""
        with self._changed:
            return [dict(e) for e in self._entries[since:] if _matches(e, method, path)]

    def wait_for(self, method=None, count=1, timeout=5.0, since=0, path=None):
        """Waits until at least `count` matching entries numbered above
        `since` exist, at most `timeout` seconds (and never more than
        MAX_WAIT); returns the matching entries found, possibly fewer."""
        deadline = time.monotonic() + min(max(float(timeout), 0.0), MAX_WAIT)
        with self._changed:
            while True:
                found = [dict(e) for e in self._entries[since:] if _matches(e, method, path)]
                remaining = deadline - time.monotonic()
                if len(found) >= count or remaining <= 0:
                    return found
                self._changed.wait(remaining)

    def last_seq(self):
        with self._changed:
            return len(self._entries)


def _matches(entry, method, path):
    return (not method or entry["method"] == method) and (not path or entry["path"] == path)


class Answer:
    """A scripted answer for one method.

    status  -- answer [status] (with `values` after it) instead of the real
               answer
    values  -- extra return values after the status (implies status true
               when no status is given)
    fault   -- [code, message]: answer with an error (an XML-RPC fault)
    delay   -- seconds to wait before answering (at most MAX_DELAY); alone,
               the real answer follows the delay
    drop    -- close the connection without any answer
    """

    KEYS = ("status", "values", "fault", "delay", "drop")

    def __init__(self, given):
        if not isinstance(given, dict):
            raise ValueError("an answer is a dictionary")
        unknown = set(given) - set(self.KEYS)
        if unknown:
            raise ValueError("unknown answer keys: %s" % ", ".join(sorted(unknown)))
        self.status = given.get("status")
        self.values = list(given.get("values", []))
        fault = given.get("fault")
        if fault is not None and (not isinstance(fault, (list, tuple)) or len(fault) != 2):
            raise ValueError("fault is [code, message]")
        self.fault = None if fault is None else (int(fault[0]), str(fault[1]))
        self.delay = min(max(float(given.get("delay", 0.0)), 0.0), MAX_DELAY)
        self.drop = bool(given.get("drop", False))

    @property
    def replaces_answer(self):
        return self.fault is not None or self.drop or self.status is not None or bool(self.values)


class Script:
    """Answers scripted per method name; each is used `times` times (0: until
    it is withdrawn)."""

    def __init__(self):
        self._answers = {}
        self._lock = threading.Lock()

    def set(self, method, given, times=0):
        answer = Answer(given)
        with self._lock:
            self._answers[method] = [answer, int(times)]

    def clear(self, method=None):
        with self._lock:
            if method:
                self._answers.pop(method, None)
            else:
                self._answers.clear()

    def take(self, method, params=()):
        """The answer for this call of `method`, or None.  A script set for
        "METHOD ARGUMENT" answers only the calls whose first argument is
        that text, before one set for the method alone."""
        with self._lock:
            slot = None
            if params and isinstance(params[0], str):
                key = "%s %s" % (method, params[0])
                slot = self._answers.get(key)
                if slot is not None:
                    method = key
            if slot is None:
                slot = self._answers.get(method)
            if slot is None:
                return None
            answer, times = slot
            if times > 0:
                if times == 1:
                    del self._answers[method]
                else:
                    slot[1] = times - 1
            return answer
