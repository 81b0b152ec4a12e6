"""clangd as the C and C++ index, for projects that have a compilation
database.

clangd runs as a child of the IDE and builds its index in the background;
until that index is ready the browser answers from ctags.  What clangd finds
is turned into the ctags index's tags (the same file and line), so that one
set of rules and one way of naming serve both.
"""

import logging
import os
import shutil
import threading
import time

from .index import Tag, last_component, name_key, scope_parts
from .lsp import LanguageServer, LspError, path_to_uri, uri_to_path

log = logging.getLogger("quarnide.clangd")

DATABASE = "compile_commands.json"
START_TIMEOUT = 10.0
QUERY_TIMEOUT = 5.0
# Files kept open in clangd (those asked about and those saved), so that it
# answers from what it parsed once and follows saved files.  clangd keeps
# the parsed headers of each open file in memory (tens of megabytes for a
# file that includes the standard library): a few are enough.
KEPT_OPEN = 8
# A save of more files than this is only announced.
SAVED_KEPT_OPEN = KEPT_OPEN
# Levels of derived classes asked for at once.
HIERARCHY_DEPTH = 16
# After a change, clangd takes a moment to index it again: what it says of
# classes meanwhile is not kept.
SETTLE_SECONDS = 10.0

# LSP symbol kinds -> ctags kinds.
_KINDS = {
    2: "namespace", 3: "namespace", 5: "class", 6: "function", 8: "member", 9: "function",
    10: "enum", 12: "function", 13: "variable", 14: "variable", 22: "enumerator", 23: "struct",
}


def find_database(root):
    """The folder of the project's compilation database: the project root,
    or a folder right below it (a build folder); None when there is none."""
    if not root:
        return None
    if os.path.isfile(os.path.join(root, DATABASE)):
        return root
    try:
        names = sorted(os.listdir(root))
    except OSError:
        return None
    # "build" first, as CMake users name it; then any other folder.
    names.sort(key=lambda n: (not n.startswith("build"), n))
    for name in names:
        folder = os.path.join(root, name)
        if not name.startswith(".") and os.path.isfile(os.path.join(folder, DATABASE)):
            return folder
    return None


class ClangdBackend:
    """Answers from clangd: symbols by (qualified) name, references of one
    symbol, base and derived classes."""

    def __init__(self, index, database_dir, program="clangd"):
        self.index = index
        self.database_dir = database_dir
        self.program = program
        self.server = None
        self._kept = []         # files kept open, least recently used first
        self._kept_lock = threading.Lock()
        # What the type hierarchy said of each class (by the place of its
        # name), for the index generation it was asked in.
        self._hierarchy_lock = threading.Lock()
        self._parents = {}      # (path, line) -> [parent item]
        self._children = {}     # (path, line) -> [child item]
        self._learned_in = None
        self._changed_at = 0.0
        self._columns = _Columns()

    @staticmethod
    def available(program="clangd"):
        return shutil.which(program) is not None

    def start(self):
        """Starts clangd and has it load the compilation database, which
        starts its background indexing; does not wait for the index."""
        command = [self.program, "--background-index",
                   "--compile-commands-dir=" + self.database_dir,
                   "--log=error", "-j=1", "--limit-results=2000",
                   "--header-insertion=never", "--pch-storage=memory"]
        self.server = LanguageServer(command, self.index.root)
        self.server.start(timeout=START_TIMEOUT)
        # clangd reads the database when it is first asked about a file of
        # it; opening one file starts the indexing of all of them.
        first = self._first_database_file()
        if first:
            self.server.open_document(first)

    def _first_database_file(self):
        import json
        try:
            with open(os.path.join(self.database_dir, DATABASE), encoding="utf-8") as stream:
                entries = json.load(stream)
        except (OSError, ValueError):
            return None
        for entry in entries if isinstance(entries, list) else []:
            name = entry.get("file") if isinstance(entry, dict) else None
            if name:
                path = os.path.join(entry.get("directory", self.database_dir), name)
                if os.path.isfile(path):
                    return os.path.realpath(path)
        return None

    def stop(self):
        if self.server is not None:
            self.server.stop()

    def ready(self):
        return self.server is not None and self.server.alive and self.server.index_ready.is_set()

    def pid(self):
        process = self.server.process if self.server is not None else None
        return process.pid if process is not None else 0

    def state(self):
        if self.server is None or not self.server.alive:
            return "stopped"
        return "ready" if self.server.index_ready.is_set() else "indexing"

    def files_changed(self, paths):
        """Files changed on disk.  clangd's background index does not read a
        changed file again by itself; a file kept open is read at once, and
        what clangd knows of an open file comes first.  So the last few
        saved files stay open (their new text sent on each change); a
        change of many files is only announced."""
        self._changed_at = time.monotonic()
        self._forget_hierarchy()
        if self.server is None or not self.server.alive:
            return
        try:
            self.server.files_changed(paths)
            with self._kept_lock:
                for path in paths:
                    if self.server.is_open(path):
                        self.server.change_document(path)
            if len(paths) > SAVED_KEPT_OPEN:
                return
            for path in paths:
                if os.path.isfile(path):
                    self._keep_open(path)
        except LspError as error:
            log.warning("telling clangd of changed files failed: %s", error)

    def _keep_open(self, path):
        """Opens a file in clangd (or marks it used) and keeps it open: clangd
        parses an open file once and answers from that until it changes,
        where a file opened for one request is parsed again each time.  The
        least recently used file beyond KEPT_OPEN is closed."""
        with self._kept_lock:
            if path in self._kept:
                self._kept.remove(path)
                self._kept.append(path)
                return
            self._kept.append(path)
            self.server.open_document(path)
            while len(self._kept) > KEPT_OPEN:
                self.server.close_document(self._kept.pop(0))

    def at(self, method, path, line, character, extra=None, timeout=QUERY_TIMEOUT):
        """A request at a place of a file (line and UTF-16 character from 0),
        with the file kept open."""
        params = {"textDocument": {"uri": path_to_uri(path)},
                  "position": {"line": line, "character": character}}
        params.update(extra or {})
        self._keep_open(path)
        return self.server.request(method, params, timeout=timeout)

    # Symbols

    def symbols(self, parts):
        """Tags of the symbols named by `parts` (the last part exactly, the
        others ending its scope), as clangd's index knows them."""
        try:
            found = self.server.request("workspace/symbol", {"query": "::".join(parts)},
                                        timeout=QUERY_TIMEOUT) or []
        except LspError as error:
            log.warning("workspace/symbol failed: %s", error)
            return []
        tags = []
        for item in found:
            if name_key(item.get("name", "")) != parts[-1]:
                continue
            container = [last_component(p) for p in (item.get("containerName") or "").split("::")
                         if p and not p.startswith("(")]
            if len(parts) > 1 and container[-(len(parts) - 1):] != parts[:-1]:
                continue
            place = _place(item.get("location"))
            if place is None:
                continue
            tag = self._tag_at(place, parts[-1], item)
            if tag is not None:
                tags.append(tag)
        return tags

    def _tag_at(self, place, name, item=None):
        """The ctags tag of a symbol clangd placed at (path, line), or one made
        from what clangd said."""
        path, line = place
        near = [t for t in self.index.tags_in(path) if t.key == name and abs(t.line - line) <= 1]
        if near:
            return min(near, key=lambda t: (abs(t.line - line), t.rank))
        if item is None:
            return None
        kind = _KINDS.get(item.get("kind"), "")
        container = item.get("containerName") or ""
        return Tag({"name": name, "kind": kind, "line": line, "scope": container,
                    "scopeKind": "class" if self.index.find_classes_named(container) else
                    ("namespace" if container else "")}, path)

    # At the place of a name

    def locations(self, method, place, extra=None):
        """The places, (path, line, column) from 1 and in characters, that
        clangd answers a request at a place with ("textDocument/definition",
        "textDocument/declaration", "textDocument/references"); None when
        it cannot say."""
        try:
            found = self.at(method, place.path, place.line - 1, place.character, extra)
        except LspError as error:
            log.warning("%s failed: %s", method, error)
            return None
        if isinstance(found, dict):
            found = [found]
        places = []
        for location in found if isinstance(found, list) else []:
            if not isinstance(location, dict):
                continue
            path = uri_to_path(location.get("uri") or location.get("targetUri") or "")
            start = ((location.get("range") or location.get("targetSelectionRange") or {})
                     .get("start") or {})
            if not path or not isinstance(start.get("line"), int):
                continue
            path = os.path.realpath(path)
            line = start["line"] + 1
            places.append((path, line, self._columns.character(path, line,
                                                               start.get("character", 0)) + 1))
        return places

    def tag_of(self, place):
        """The tag (ctags's, or made from clangd's answer) of a definition or
        declaration that clangd gives at (path, line, column); None when
        the index has nothing there (a local variable, say)."""
        path, line, column = place
        lines = self._columns.lines(path)
        if not 0 < line <= len(lines):
            return None
        name = word_at(lines[line - 1], column - 1)
        return self._tag_at((path, line), name) if name else None

    def learn_class_at(self, place, cls):
        """Asks the type hierarchy at the place of a name (in the file the
        editor shows, which stays open) and keeps it for `cls` when it is
        that class: the class's own file need not be parsed then."""
        with self._hierarchy_lock:
            self._check_generation()
            if (cls.path, cls.line) in self._parents:
                return
        try:
            item = self.at("textDocument/typeHierarchy", place.path, place.line - 1,
                           place.character, {"resolve": HIERARCHY_DEPTH, "direction": 2})
        except LspError as error:
            log.warning("type hierarchy failed: %s", error)
            return
        if not isinstance(item, dict) or _item_key(item) != (cls.path, cls.line):
            return
        with self._hierarchy_lock:
            self._check_generation()
            self._learn(item)

    # References

    def references(self, tag):
        """The places (path, line, column) that use the symbol of `tag`;
        None when clangd cannot say."""
        column = self._columns.of(tag)
        if column is None:
            return None
        found = self.locations("textDocument/references", _At(tag.path, tag.line, column),
                               {"context": {"includeDeclaration": False}})
        return None if found is None else set(found)

    # Classes

    def supertypes(self, cls):
        """The direct bases of a class tag; None when clangd cannot say."""
        found = self._hierarchy(cls, "parents")
        return None if found is None else self._tags_of(found)

    def subtypes(self, cls):
        """The classes derived directly from a class tag; None when clangd
        cannot say."""
        found = self._hierarchy(cls, "children")
        return None if found is None else self._tags_of(found)

    def _hierarchy(self, cls, direction):
        """The items of a class's "parents" or "children".  One question gives a class's
        bases to the top and its derived classes HIERARCHY_DEPTH levels
        down; every class met on the way is learned, so that walking the
        hierarchy asks clangd again only below that depth."""
        key = (cls.path, cls.line)
        with self._hierarchy_lock:
            self._check_generation()
            table = self._parents if direction == "parents" else self._children
            if key in table:
                return table[key]
        column = self._columns.of(cls)
        if column is None:
            return None
        try:
            item = self.at("textDocument/typeHierarchy", cls.path, cls.line - 1, column,
                           {"resolve": HIERARCHY_DEPTH, "direction": 2})
        except LspError as error:
            log.warning("type hierarchy failed: %s", error)
            return None
        if not isinstance(item, dict):
            return None
        with self._hierarchy_lock:
            self._check_generation()
            self._learn(item, key)
            # The class's own place as clangd names it may differ from the
            # tag's by a line (a template head): keep it under the tag's too.
            for known in (self._parents, self._children):
                own = known.get(_item_key(item))
                if own is not None:
                    known[key] = own
            table = self._parents if direction == "parents" else self._children
            return table.get(key, [])

    def _learn(self, item, key=None):
        key = key or _item_key(item)
        if key is None:
            return
        parents = item.get("parents")
        if isinstance(parents, list):
            self._parents[key] = parents
            for parent in parents:
                if isinstance(parent, dict):
                    self._learn(parent)
        children = item.get("children")
        if isinstance(children, list):
            self._children[key] = children
            for child in children:
                if isinstance(child, dict):
                    self._learn(child)

    def _check_generation(self):
        """Forgets what was learned of classes once the index changed.  Called
        with the hierarchy lock held."""
        generation = self.index.generation
        settling = time.monotonic() - self._changed_at < SETTLE_SECONDS
        if self._learned_in != generation or settling:
            self._parents, self._children = {}, {}
            self._learned_in = None if settling else generation

    def _forget_hierarchy(self):
        with self._hierarchy_lock:
            self._parents, self._children = {}, {}
            self._learned_in = None

    def _tags_of(self, items):
        tags = []
        for item in items:
            path = uri_to_path(item.get("uri", ""))
            start = ((item.get("selectionRange") or item.get("range") or {}).get("start") or {})
            if not path or "line" not in start:
                continue
            tag = self._tag_at((os.path.realpath(path), start["line"] + 1),
                               name_key(item.get("name", "")))
            if tag is not None and tag.is_class:
                tags.append(tag)
        return tags


class _At:
    """A place to ask at: path, line from 1, UTF-16 character from 0."""

    def __init__(self, path, line, character):
        self.path = path
        self.line = line
        self.character = character


def _item_key(item):
    path = uri_to_path(item.get("uri", "")) if isinstance(item, dict) else None
    start = ((item.get("selectionRange") or item.get("range") or {}).get("start") or {}) if path else {}
    if "line" not in start:
        return None
    return os.path.realpath(path), start["line"] + 1


def _place(location):
    if not isinstance(location, dict):
        return None
    path = uri_to_path(location.get("uri", ""))
    start = (location.get("range") or {}).get("start") or {}
    if not path or "line" not in start:
        return None
    return os.path.realpath(path), start["line"] + 1


class _Columns:
    """The column of a tag's name on its line (UTF-16 units from 0, as the
    protocol counts), from the file's lines read once per modification."""

    def __init__(self):
        self._files = {}        # path -> (stamp, lines)
        self._lock = threading.Lock()

    def lines(self, path):
        try:
            stamp = os.stat(path).st_mtime_ns
        except OSError:
            return []
        with self._lock:
            known = self._files.get(path)
        if known is not None and known[0] == stamp:
            return known[1]
        lines = source_lines(path)
        with self._lock:
            if len(self._files) > 256:
                self._files.clear()
            self._files[path] = (stamp, lines)
        return lines

    def character(self, path, line, units):
        """The character of a line at `units` UTF-16 units from its start."""
        lines = self.lines(path)
        text = lines[line - 1] if 0 < line <= len(lines) else ""
        count = 0
        for index, ch in enumerate(text):
            if count >= units:
                return index
            count += 2 if ord(ch) > 0xFFFF else 1
        return len(text) if count >= units else units

    def of(self, tag):
        lines = self.lines(tag.path)
        if not 0 < tag.line <= len(lines):
            return None
        line = lines[tag.line - 1]
        column = _find_word(line, tag.name)
        return None if column is None else utf16_length(line[:column])


def source_lines(path):
    """A file's lines as a compiler and an editor count them: ended by a
    line feed alone (a carriage return before it is dropped)."""
    try:
        with open(path, "r", encoding="utf-8", errors="replace", newline="") as stream:
            text = stream.read()
    except OSError:
        return []
    return [line[:-1] if line.endswith("\r") else line for line in text.split("\n")]


def word_at(line, index):
    """The identifier of a line that the character at `index` belongs to."""
    if not 0 <= index < len(line):
        return ""
    start = end = index
    while start > 0 and (line[start - 1].isalnum() or line[start - 1] == "_"):
        start -= 1
    while end < len(line) and (line[end].isalnum() or line[end] == "_"):
        end += 1
    return line[start:end]


def utf16_length(text):
    """The length of a text in UTF-16 code units."""
    return len(text) + sum(1 for ch in text if ord(ch) > 0xFFFF)


def _find_word(line, word):
    start = 0
    while True:
        at = line.find(word, start)
        if at < 0:
            return None
        before = line[at - 1] if at > 0 else " "
        after = line[at + len(word)] if at + len(word) < len(line) else " "
        if not (before.isalnum() or before == "_") and not (after.isalnum() or after == "_"):
            return at
        start = at + 1


__all__ = ["ClangdBackend", "find_database", "scope_parts"]
