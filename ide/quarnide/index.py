"""The project's symbol index, built with Universal Ctags.

Every source file of the project gets an identifier ("pip:" and its path
relative to the project root) under which the editor asks about it.
"""

import json
import logging
import os
import re
import subprocess
import threading

log = logging.getLogger("quarnide.index")

SOURCE_SUFFIXES = frozenset((
    ".c", ".cc", ".cpp", ".cxx", ".c++", ".h", ".hh", ".hpp", ".hxx", ".h++",
    ".inl", ".ipp", ".tcc",
))
HEADER_SUFFIXES = frozenset((".h", ".hh", ".hpp", ".hxx", ".h++"))

CTAGS_OPTIONS = (
    "--output-format=json",
    "--fields=+n+K+S+i+a+s+e+t",
    "--kinds-C=+p",
    "--kinds-C++=+p",
    "--languages=C,C++",
    "--langmap=C++:+.inl.ipp.tcc",
    "--sort=no",
)
CTAGS_TIMEOUT = 120.0

CLASS_KINDS = frozenset(("class", "struct", "union"))
FUNCTION_KINDS = frozenset(("function",))
DECLARATION_KINDS = frozenset(("prototype", "externvar"))

# Which tag to visit first when several share a name: what defines a thing
# comes before what only declares it.
_KIND_RANK = {
    "class": 0, "struct": 0, "union": 0, "enum": 1, "typedef": 1,
    "function": 2, "variable": 3, "member": 3, "enumerator": 4, "macro": 5,
    "namespace": 6, "prototype": 7, "externvar": 7,
}

PIP_PREFIX = "pip:"


class Tag:
    __slots__ = ("name", "kind", "path", "line", "end", "scope", "scope_kind",
                 "signature", "inherits", "typeref")

    def __init__(self, record, path):
        self.name = record["name"]
        self.kind = record.get("kind", "")
        self.path = path
        self.line = int(record.get("line", 0))
        self.end = int(record.get("end", self.line))
        self.scope = record.get("scope", "")
        self.scope_kind = record.get("scopeKind", "")
        self.signature = record.get("signature", "")
        self.inherits = tuple(split_bases(record.get("inherits", "")))
        self.typeref = record.get("typeref", "")

    @property
    def qualified(self):
        return self.scope + "::" + self.name if self.scope else self.name

    @property
    def key(self):
        return name_key(self.name)

    @property
    def is_class(self):
        return self.kind in CLASS_KINDS

    @property
    def is_definition(self):
        return self.kind not in DECLARATION_KINDS

    @property
    def rank(self):
        return _KIND_RANK.get(self.kind, 8)

    def __repr__(self):
        return "Tag(%s %s %s:%d)" % (self.kind, self.qualified, self.path, self.line)


def name_key(name):
    """Names compare without blanks, so "operator +" finds "operator+"."""
    return re.sub(r"\s+", "", name)


def last_component(name):
    return name_key(strip_template(name)).split("::")[-1]


def strip_template(name):
    depth = 0
    out = []
    for ch in name:
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth = max(depth - 1, 0)
        elif depth == 0:
            out.append(ch)
    return "".join(out).strip()


def split_bases(text):
    """"B<int,2>,V,ns::Q" -> ["B<int,2>", "V", "ns::Q"]."""
    bases, depth, current = [], 0, []
    for ch in text:
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth = max(depth - 1, 0)
        if ch == "," and depth == 0:
            bases.append("".join(current))
            current = []
        else:
            current.append(ch)
    bases.append("".join(current))
    words = ("public", "protected", "private", "virtual")
    cleaned = []
    for base in bases:
        parts = [p for p in base.split() if p not in words]
        if parts:
            cleaned.append(" ".join(parts))
    return cleaned


_SYMBOL = re.compile(
    r"((?:~?[A-Za-z_]\w*\s*(?:<[^<>()]*>)?\s*::\s*)*"
    r"(?:operator\s*(?:\(\)|[^\s\w(]+|\w+)|~?[A-Za-z_]\w*))\s*$")


def parse_symbol(text):
    """The name parts of a selection: "shapes::Circle::area()" gives
    ["shapes", "Circle", "area"]; stray text around the name is ignored."""
    text = (text or "").strip()
    if "operator" not in text:
        text = text.split("(")[0]
    else:
        text = re.sub(r"(operator\s*(?:\(\)|[^\s\w(]+|\w+))\s*\(.*$", r"\1", text)
    match = _SYMBOL.search(text)
    if not match:
        return []
    return [name_key(strip_template(p)) for p in match.group(1).split("::") if p.strip()]


class ProjectIndex:
    """Tags and file identifiers of one source tree.  Safe to query from
    several threads; a rebuild swaps the new tables in whole."""

    def __init__(self, root=None, ctags="ctags"):
        self.root = os.path.realpath(root) if root else None
        self.ctags = ctags
        self._lock = threading.Lock()
        self._ids = {}          # real path -> identifier, never reused
        self._paths = {}        # identifier -> real path
        self._tags = {}         # real path -> [Tag]
        self._by_key = {}       # name key -> [Tag]
        self.generation = 0

    # Files and identifiers

    def scan(self):
        """The project's source files, sorted; hidden directories skipped."""
        if not self.root:
            return []
        found = []
        for directory, subdirs, names in os.walk(self.root):
            subdirs[:] = sorted(d for d in subdirs if not d.startswith("."))
            for name in names:
                if os.path.splitext(name)[1].lower() in SOURCE_SUFFIXES:
                    found.append(os.path.join(directory, name))
        return sorted(found)

    def file_id(self, path):
        """The identifier of a project file ("" when it is not one)."""
        real = os.path.realpath(path)
        with self._lock:
            known = self._ids.get(real)
        if known:
            return known
        if not self._in_project(real) or not os.path.isfile(real):
            return ""
        with self._lock:
            return self._assign_id(real)

    def path_of(self, file_id):
        with self._lock:
            return self._paths.get(file_id)

    def files(self):
        with self._lock:
            return sorted(self._tags)

    def _in_project(self, real):
        return bool(self.root) and (real == self.root or real.startswith(self.root + os.sep)) \
            and os.path.splitext(real)[1].lower() in SOURCE_SUFFIXES

    def _assign_id(self, real):
        known = self._ids.get(real)
        if known:
            return known
        identifier = PIP_PREFIX + os.path.relpath(real, self.root)
        self._ids[real] = identifier
        self._paths[identifier] = real
        return identifier

    # Indexing

    def rebuild(self):
        files = self.scan()
        tags = self._run_ctags(files)
        with self._lock:
            for path in files:
                self._assign_id(path)
            self._tags = {path: tags.get(path, []) for path in files}
            self._reindex_names()
        log.info("indexed %d files, %d tags", len(files),
                 sum(len(t) for t in tags.values()))

    def update_file(self, path):
        """Re-reads one file; a file that is gone leaves the index.  False
        when the path is no project source file."""
        real = os.path.realpath(path)
        if not self._in_project(real):
            return False
        if os.path.isfile(real):
            tags = self._run_ctags([real]).get(real, [])
            with self._lock:
                self._assign_id(real)
                self._tags[real] = tags
                self._reindex_names()
        else:
            with self._lock:
                self._tags.pop(real, None)
                self._reindex_names()
        return True

    def _reindex_names(self):
        by_key = {}
        for path in sorted(self._tags):
            for tag in self._tags[path]:
                by_key.setdefault(tag.key, []).append(tag)
        self._by_key = by_key
        self.generation += 1

    def _run_ctags(self, files):
        if not files:
            return {}
        command = [self.ctags] + list(CTAGS_OPTIONS) + ["-f", "-", "-L", "-"]
        try:
            done = subprocess.run(command, input="\n".join(files) + "\n", capture_output=True,
                                  text=True, timeout=CTAGS_TIMEOUT, cwd=self.root or None)
        except (OSError, subprocess.TimeoutExpired) as error:
            log.error("ctags failed: %s", error)
            return {}
        if done.returncode != 0:
            log.error("ctags exited with %d: %s", done.returncode, done.stderr.strip())
        tags = {}
        for line in done.stdout.splitlines():
            try:
                record = json.loads(line)
            except ValueError:
                continue
            if record.get("_type") != "tag" or "name" not in record or "path" not in record:
                continue
            path = os.path.realpath(os.path.join(self.root or "", record["path"]))
            tags.setdefault(path, []).append(Tag(record, path))
        for path in tags:
            tags[path].sort(key=lambda t: (t.line, t.rank))
        return tags

    # Queries

    def lookup(self, parts, kinds=None):
        """Tags named by `parts` (see parse_symbol): the last part is the
        name, the others must end its scope."""
        if not parts:
            return []
        with self._lock:
            candidates = list(self._by_key.get(parts[-1], ()))
        scope = parts[:-1]
        found = []
        for tag in candidates:
            if kinds is not None and tag.kind not in kinds:
                continue
            if scope:
                tag_scope = [last_component(s) for s in tag.scope.split("::")] if tag.scope else []
                if tag_scope[-len(scope):] != scope:
                    continue
            found.append(tag)
        return found

    def tags_in(self, path):
        with self._lock:
            return list(self._tags.get(os.path.realpath(path), ()))

    def all_tags(self):
        with self._lock:
            return [tag for path in sorted(self._tags) for tag in self._tags[path]]

    def classes(self):
        return [tag for tag in self.all_tags() if tag.is_class]

    def find_class(self, name, scope_hint=""):
        """The class tag for a (possibly qualified) class name as written in
        a base list or a scope."""
        parts = [last_component(p) for p in strip_template(name).split("::") if p.strip()]
        found = self.lookup(parts, CLASS_KINDS)
        if not found:
            return None
        if scope_hint:
            # Prefer the class declared nearest to where it was named.
            hint = scope_hint.split("::")
            found.sort(key=lambda t: -_common_prefix(t.scope.split("::"), hint))
        return found[0]

    def class_of(self, tag):
        """The class that a member tag belongs to."""
        if tag.scope_kind not in CLASS_KINDS:
            return None
        return self.find_class(tag.scope)

    def bases(self, cls):
        found = []
        for base in cls.inherits:
            base_tag = self.find_class(base, cls.scope)
            if base_tag is not None:
                found.append(base_tag)
        return found

    def derived(self, cls):
        found = []
        for tag in self.classes():
            for base in tag.inherits:
                base_tag = self.find_class(base, tag.scope)
                if base_tag is not None and base_tag.qualified == cls.qualified:
                    found.append(tag)
                    break
        return found

    def members(self, cls):
        return [tag for tag in self.all_tags()
                if tag.scope_kind in CLASS_KINDS and tag.scope == cls.qualified]


def _common_prefix(a, b):
    count = 0
    for x, y in zip(a, b):
        if x != y:
            break
        count += 1
    return count


def is_header(path):
    return os.path.splitext(path)[1].lower() in HEADER_SUFFIXES
