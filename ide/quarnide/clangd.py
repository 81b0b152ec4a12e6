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

from .index import Tag, last_component, name_key, scope_parts
from .lsp import LanguageServer, LspError, uri_to_path

log = logging.getLogger("quarnide.clangd")

DATABASE = "compile_commands.json"
START_TIMEOUT = 10.0
QUERY_TIMEOUT = 5.0
# Saved files kept open in clangd, so that its answers follow them.
KEPT_OPEN = 8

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
        self._kept = []         # saved files kept open, oldest first
        self._kept_lock = threading.Lock()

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
        if self.server is None or not self.server.alive:
            return
        try:
            self.server.files_changed(paths)
            if len(paths) > KEPT_OPEN:
                return
            with self._kept_lock:
                for path in paths:
                    if self.server.is_open(path):
                        self.server.change_document(path)
                    elif os.path.isfile(path):
                        self.server.open_document(path)
                        self._kept.append(path)
                while len(self._kept) > KEPT_OPEN:
                    self.server.close_document(self._kept.pop(0))
        except LspError as error:
            log.warning("telling clangd of changed files failed: %s", error)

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

    # References

    def references(self, tag):
        """The places (path, line) that use the symbol of `tag`; None when
        clangd cannot say."""
        column = _column_of(tag)
        if column is None:
            return None
        try:
            found = self.server.at("textDocument/references", tag.path, tag.line - 1, column,
                                   {"context": {"includeDeclaration": False}},
                                   timeout=QUERY_TIMEOUT) or []
        except LspError as error:
            log.warning("references failed: %s", error)
            return None
        places = set()
        for location in found:
            place = _place(location)
            if place is not None:
                places.add(place)
        return places

    # Classes

    def supertypes(self, cls):
        item = self._hierarchy(cls, 1, 1)
        return None if item is None else self._tags_of(item.get("parents") or [])

    def subtypes(self, cls):
        item = self._hierarchy(cls, 0, 1)
        return None if item is None else self._tags_of(item.get("children") or [])

    def _hierarchy(self, cls, direction, depth):
        column = _column_of(cls)
        if column is None:
            return None
        try:
            return self.server.at("textDocument/typeHierarchy", cls.path, cls.line - 1, column,
                                  {"resolve": depth, "direction": direction},
                                  timeout=QUERY_TIMEOUT)
        except LspError as error:
            log.warning("type hierarchy failed: %s", error)
            return None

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


def _place(location):
    if not isinstance(location, dict):
        return None
    path = uri_to_path(location.get("uri", ""))
    start = (location.get("range") or {}).get("start") or {}
    if not path or "line" not in start:
        return None
    return os.path.realpath(path), start["line"] + 1


def _column_of(tag):
    """The column of a tag's name on its line (from 0), or None."""
    try:
        with open(tag.path, "r", encoding="utf-8", errors="replace") as stream:
            for number, line in enumerate(stream, 1):
                if number == tag.line:
                    column = _find_word(line, tag.name)
                    return column
    except OSError:
        return None
    return None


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
