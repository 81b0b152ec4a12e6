"""The project's symbol index, built with Universal Ctags.

Every source file of the project gets an identifier ("pip:" and its path
relative to the project root) under which the editor asks about it.
"""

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

# Tab-separated tags, one a line, with line numbers instead of search
# patterns: much less to read than JSON.
CTAGS_OPTIONS = (
    "--output-format=u-ctags",
    "--excmd=number",
    "--fields=+n+K+S+i+a+s+e+t+z+Z",
    "--kinds-C=+p",
    "--kinds-C++=+p",
    "--fields-C++=+{specialization}",
    "--languages=C,C++",
    "--langmap=C++:+.inl.ipp.tcc",
    "--sort=no",
)
# Large file lists are read by several ctags at once.
CTAGS_CHUNK = 400
CTAGS_JOBS = max(1, min(4, os.cpu_count() or 1))
CTAGS_TIMEOUT = 120.0

CLASS_KINDS = frozenset(("class", "struct", "union"))
TYPE_KINDS = CLASS_KINDS | frozenset(("enum", "typedef"))
SCOPE_KINDS = CLASS_KINDS | frozenset(("namespace", "enum"))
FUNCTION_KINDS = frozenset(("function",))
DECLARATION_KINDS = frozenset(("prototype", "externvar"))
CALLABLE_KINDS = FUNCTION_KINDS | DECLARATION_KINDS

# The name ctags gives an anonymous namespace ("__anon" and a number).
_ANONYMOUS = re.compile(r"__anon[0-9a-f]+")
ANONYMOUS_NAMESPACE = "(anonymous namespace)"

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
                 "signature", "inherits", "typeref", "file_local", "key", "specialized")

    def __init__(self, record, path, header=None):
        self.name = record["name"]
        self.kind = record.get("kind", "")
        self.path = path
        self.line = int(record.get("line", 0))
        self.end = int(record.get("end", self.line))
        self.scope = record.get("scope", "")
        self.scope_kind = record.get("scopeKind", "")
        self.signature = record.get("signature", "")
        inherits = record.get("inherits", "")
        self.inherits = tuple(split_bases(inherits)) if inherits else ()
        self.typeref = record.get("typeref", "")
        # Visible only in its own file: static, or in an anonymous namespace.
        if header is None:
            header = is_header(path)
        self.file_local = self.kind != "namespace" and (
            "file" in record and not header or "__anon" in self.scope and is_anonymous_scope(self.scope))
        self.key = name_key(self.name)
        self.specialized = "specialization" in record

    @classmethod
    def from_fields(cls, fields, path, header):
        """A tag from the tab-separated fields of a ctags line (name, path,
        line number, then "key:value" fields)."""
        tag = cls.__new__(cls)
        name = fields[0]
        tag.name = _unescape(name) if "\\" in name else name
        tag.path = path
        kind = scope = scope_kind = signature = typeref = inherits = ""
        line = end = None
        local = specialized = False
        for field in fields[3:]:
            key, _, value = field.partition(":")
            if key == "kind":
                kind = value
            elif key == "line":
                line = value
            elif key == "scope":
                scope_kind, _, scope = value.partition(":")
            elif key == "end":
                end = value
            elif key == "signature":
                signature = _unescape(value) if "\\" in value else value
            elif key == "typeref":
                typeref = value
            elif key == "inherits":
                inherits = value
            elif key == "file":
                local = True
            elif key == "specialization":
                specialized = True
        tag.kind = kind
        tag.specialized = specialized
        tag.line = int(line) if line else 0
        tag.end = int(end) if end else tag.line
        tag.scope = scope
        tag.scope_kind = scope_kind
        tag.signature = signature
        tag.typeref = typeref
        tag.inherits = tuple(split_bases(inherits)) if inherits else ()
        tag.file_local = kind != "namespace" and (
            local and not header or "__anon" in scope and is_anonymous_scope(scope))
        tag.key = name_key(tag.name)
        return tag

    @property
    def qualified(self):
        return self.scope + "::" + self.name if self.scope else self.name

    @property
    def display(self):
        """The qualified name as a reader writes it."""
        return display_name(self.qualified)

    @property
    def is_type(self):
        return self.kind in TYPE_KINDS

    @property
    def in_class(self):
        return self.scope_kind in CLASS_KINDS

    @property
    def entity(self):
        """What the tag is about: declarations and the definition of one
        function (of one overload) share it."""
        if self.kind in CALLABLE_KINDS:
            return (self.qualified, parameter_types(self.signature))
        return (self.qualified, "")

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


def _unescape(text):
    return re.sub(r"\\(.)", lambda m: {"t": "\t", "n": "\n", "r": "\r"}.get(m.group(1), m.group(1)),
                  text)


def is_anonymous_scope(scope):
    return bool(scope) and any(_ANONYMOUS.fullmatch(p) for p in scope.split("::"))


def display_name(qualified):
    return _ANONYMOUS.sub(ANONYMOUS_NAMESPACE, qualified)


def scope_parts(scope):
    """"ns::__anon12::C" -> ["ns", "C"]: what a name written in C++ can
    name; anonymous namespaces are transparent."""
    if not scope:
        return []
    return [last_component(p) for p in scope.split("::") if p and not _ANONYMOUS.fullmatch(p)]


_BUILTIN_WORDS = frozenset("""
    void bool char wchar_t char8_t char16_t char32_t short int long signed unsigned float double
    auto const volatile
""".split())


def parameter_types(signature):
    """"(const char * text, int n = 0) const" -> "const char*,int|const":
    the parameters without their names or defaults, so a declaration and a
    definition that name them differently still agree."""
    text = (signature or "").strip()
    if not text.startswith("("):
        return ""
    depth, close = 0, -1
    for index, ch in enumerate(text):
        if ch == "(":
            depth += 1
        elif ch == ")":
            depth -= 1
            if depth == 0:
                close = index
                break
    inner, tail = text[1:close], text[close + 1:]
    types = []
    for param in split_bases(inner) if inner.strip() else []:
        param = param.split("=")[0].strip()
        words = re.findall(r"[A-Za-z_]\w*|::|[*&]+|\.\.\.|<[^>]*>|\[[^\]]*\]", param)
        if len(words) > 1 and re.fullmatch(r"[A-Za-z_]\w*", words[-1]) \
                and words[-1] not in _BUILTIN_WORDS and words[-2] != "::":
            words = words[:-1]
        types.append("".join(w if not re.fullmatch(r"\w+", w) else " " + w + " " for w in words))
    normal = ",".join(re.sub(r"\s*(::|<|>|\*|&|,)\s*", r"\1", re.sub(r"\s+", " ", t)).strip()
                      for t in types)
    if normal == "void":
        normal = ""
    return normal + ("|const" if re.search(r"\bconst\b", tail) else "")


def name_key(name):
    """Names compare without blanks, so "operator +" finds "operator+"."""
    return re.sub(r"\s+", "", name) if " " in name or "\t" in name else name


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


class Context:
    """Where a name is looked up from: a file, the scopes it opens or
    defines members of (with every enclosing scope), "" for the global one."""

    def __init__(self, path=None, tags=()):
        self.path = path
        scopes = {""}
        for tag in tags:
            names = [tag.scope] if tag.scope else []
            if tag.kind in SCOPE_KINDS:
                names.append(tag.qualified)
            for name in names:
                parts = name.split("::")
                for count in range(1, len(parts) + 1):
                    scopes.add("::".join(parts[:count]))
        self.scopes = scopes

    def tier(self, tag):
        """How near a tag is to this place; lower is nearer.

        0  in this file, at a level visible here
        1  a member of a class this file is inside (defines or declares)
        2  at namespace level in a namespace this file is in (or global)
        3  at namespace level elsewhere, or a member of another class
        4  a type nested in a class this file is not inside
        5  local to another file (static, anonymous namespace)
        """
        inside = tag.scope in self.scopes
        if tag.path == self.path and (not tag.in_class or inside):
            return 0
        if tag.in_class and inside:
            return 1
        if tag.file_local and tag.path != self.path:
            return 5
        if tag.in_class:
            return 4 if tag.is_type else 3
        return 2 if inside else 3


class ProjectIndex:
    """Tags and file identifiers of one source tree.  Safe to query from
    several threads; updates replace one file's tags at a time."""

    def __init__(self, root=None, ctags="ctags"):
        self.root = os.path.realpath(root) if root else None
        self.ctags = ctags
        self._lock = threading.Lock()
        self._ids = {}          # real path -> identifier, never reused
        self._paths = {}        # identifier -> real path
        self._tags = {}         # real path -> [Tag]
        self._stamps = {}       # real path -> modification time when read
        self._by_key = {}       # name key -> [Tag]
        self._by_scope = {}     # scope as ctags writes it -> [Tag]
        self._derived = (None, {})
        self.generation = 0
        # Set once the whole project has been read the first time.
        self.indexed = threading.Event()
        self._rebuild_lock = threading.Lock()
        self.files_read = 0     # by the last update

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

    def list_files(self):
        """Gives every project file its identifier before anything is read,
        so that files can be named while the index is being built; the
        number of files."""
        files = self.scan()
        with self._lock:
            for path in files:
                self._assign_id(path)
                self._tags.setdefault(path, [])
        return len(files)

    def rebuild(self):
        """Reads every file again; the number of files read."""
        with self._rebuild_lock:
            files = self.scan()
            stamps = {path: _stamp(path) for path in files}
            tags = self._run_ctags(files)
            with self._lock:
                for path in files:
                    self._assign_id(path)
                self._tags = {path: tags.get(path, []) for path in files}
                self._stamps = stamps
                self._by_key, self._by_scope = {}, {}
                for path in files:
                    self._add(self._tags[path])
                self.generation += 1
                self.files_read = len(files)
        self.indexed.set()
        log.info("indexed %d files, %d tags", len(files), sum(len(t) for t in tags.values()))
        return len(files)

    def wait_indexed(self, timeout):
        """True once the first reading of the project is done (waits at most
        `timeout` seconds for it)."""
        return self.indexed.wait(timeout)

    def refresh(self):
        """Reads again only the files whose modification time changed since
        they were read, the new ones, and drops those that are gone; the
        paths read or dropped."""
        files = self.scan()
        with self._lock:
            known = dict(self._stamps)
        present = set(files)
        changed = [path for path in files if known.get(path) != _stamp(path)]
        gone = [path for path in known if path not in present]
        self._replace(changed, gone)
        return changed + gone

    def update_file(self, path):
        """Re-reads one file; a file that is gone leaves the index.  False
        when the path is no project source file."""
        real = os.path.realpath(path)
        if not self._in_project(real):
            return False
        if os.path.isfile(real):
            self._replace([real], [])
        else:
            self._replace([], [real])
        return True

    def _replace(self, paths, gone):
        stamps = {path: _stamp(path) for path in paths}
        tags = self._run_ctags(paths) if paths else {}
        with self._lock:
            for path in list(paths) + list(gone):
                self._remove(path, self._tags.pop(path, []))
                self._stamps.pop(path, None)
            for path in paths:
                self._assign_id(path)
                self._tags[path] = tags.get(path, [])
                self._stamps[path] = stamps[path]
                self._add(self._tags[path])
            self.generation += 1
            self.files_read = len(paths)

    def _add(self, tags):
        for tag in tags:
            self._by_key.setdefault(tag.key, []).append(tag)
            self._by_scope.setdefault(tag.scope, []).append(tag)

    def _remove(self, path, tags):
        for table, names in ((self._by_key, {t.key for t in tags}),
                             (self._by_scope, {t.scope for t in tags})):
            for name in names:
                kept = [t for t in table.get(name, ()) if t.path != path]
                if kept:
                    table[name] = kept
                else:
                    table.pop(name, None)

    def _run_ctags(self, files):
        """{real path: [Tag]} of the files, sorted by line."""
        if not files:
            return {}
        chunks = [files[i:i + CTAGS_CHUNK] for i in range(0, len(files), CTAGS_CHUNK)]
        results = [None] * len(chunks)
        if len(chunks) == 1:
            results[0] = self._run_ctags_once(chunks[0])
        else:
            pending = list(range(len(chunks)))
            lock = threading.Lock()

            def work():
                while True:
                    with lock:
                        if not pending:
                            return
                        number = pending.pop(0)
                    results[number] = self._run_ctags_once(chunks[number])

            workers = [threading.Thread(target=work, name="ctags", daemon=True)
                       for _ in range(min(CTAGS_JOBS, len(chunks)))]
            for worker in workers:
                worker.start()
            for worker in workers:
                worker.join()
        tags = {}
        for result in results:
            tags.update(result or {})
        for path in tags:
            tags[path].sort(key=lambda t: (t.line, t.rank))
        return tags

    def _run_ctags_once(self, files):
        command = [self.ctags] + list(CTAGS_OPTIONS) + ["-f", "-", "-L", "-"]
        try:
            done = subprocess.run(command, input="\n".join(files) + "\n", capture_output=True,
                                  text=True, errors="replace", timeout=CTAGS_TIMEOUT,
                                  cwd=self.root or None)
        except (OSError, subprocess.TimeoutExpired) as error:
            log.error("ctags failed: %s", error)
            return {}
        if done.returncode != 0:
            log.error("ctags exited with %d: %s", done.returncode, done.stderr.strip())
        tags = {}
        files = {}          # path as ctags wrote it -> (real path, header?, its tags)
        for line in done.stdout.split("\n"):
            if not line or line.startswith("!_"):
                continue
            fields = line.split("\t")
            if len(fields) < 3:
                continue
            given = fields[1]
            slot = files.get(given)
            if slot is None:
                path = os.path.realpath(os.path.join(self.root or "", given))
                slot = files[given] = (path, is_header(path), tags.setdefault(path, []))
            slot[2].append(Tag.from_fields(fields, slot[0], slot[1]))
        return tags

    # Queries

    def lookup(self, parts, kinds=None):
        """Tags named by `parts` (see parse_symbol) wherever they are: the
        last part is the name, the others must end its scope."""
        if not parts:
            return []
        with self._lock:
            candidates = list(self._by_key.get(parts[-1], ()))
        scope = parts[:-1]
        found = []
        for tag in candidates:
            if kinds is not None and tag.kind not in kinds:
                continue
            if scope and scope_parts(tag.scope)[-len(scope):] != scope:
                continue
            found.append(tag)
        return found

    def context(self, path):
        return Context(path, self.tags_in(path) if path else ())

    def resolve(self, parts, context=None, kinds=None):
        """What `parts` names as seen from `context` (a Context, or a file
        path), as C++ would find it: a qualified name part by part, an
        unqualified one nearest first.  The entities of the nearest tier,
        each a list of its tags (declarations and definitions)."""
        if not parts:
            return []
        if not isinstance(context, Context):
            context = self.context(context)
        if len(parts) == 1:
            with self._lock:
                candidates = list(self._by_key.get(parts[0], ()))
        else:
            scopes = self._resolve_scopes(parts[:-1], context)
            if scopes is None:
                candidates = self.lookup(parts)
            else:
                candidates = []
                for scope in scopes:
                    candidates.extend(self.members_named(scope, parts[-1]))
        if kinds is not None:
            candidates = [t for t in candidates if t.kind in kinds]
        return self.nearest(candidates, context)

    def nearest(self, candidates, context):
        """The entities of the nearest tier among candidate tags."""
        types = {t.qualified for t in candidates if t.is_type}
        if types:
            # A class's name, not its constructors or deduction guides.
            candidates = [t for t in candidates
                          if not (t.kind in CALLABLE_KINDS and (
                              t.qualified in types
                              or t.in_class and last_component(t.scope) == t.key))]
        groups = {}
        for tag in candidates:
            groups.setdefault(tag.entity, []).append(tag)
        if not groups:
            return []
        tiers = {key: min(context.tier(t) for t in group) for key, group in groups.items()}
        best = min(tiers.values())
        chosen = [sorted(group, key=lambda t: (t.path, t.line))
                  for key, group in groups.items() if tiers[key] == best]
        chosen.sort(key=lambda g: (representative(g).path, representative(g).line))
        return chosen

    def _resolve_scopes(self, parts, context):
        """The scopes (as ctags writes them) that qualifier parts name, or
        None when they name nothing known."""
        with self._lock:
            first = [t for t in self._by_key.get(parts[0], ()) if t.kind in SCOPE_KINDS]
        if not first:
            return None
        scopes = [representative(group).qualified for group in self.nearest(first, context)]
        for part in parts[1:]:
            following = []
            for scope in scopes:
                following.extend(t.qualified for t in self.members_named(scope, part)
                                 if t.kind in SCOPE_KINDS)
            scopes = sorted(set(following))
            if not scopes:
                return None
        return sorted(set(scopes))

    def members_named(self, scope, name):
        """The tags named `name` declared right in `scope` (anonymous
        namespaces in it are transparent); for a class, in its nearest base
        that has such members when it has none itself."""
        with self._lock:
            inside = list(self._by_scope.get(scope, ()))
            for tag in list(inside):
                if tag.kind == "namespace" and _ANONYMOUS.fullmatch(tag.name):
                    inside.extend(self._by_scope.get(tag.qualified, ()))
        found = [t for t in inside if t.key == name]
        if found:
            return found
        classes = [t for t in self.find_classes_named(scope)]
        seen = {scope}
        level = [b for c in classes for b in self.bases(c)]
        while level:
            following = []
            for base in level:
                if base.qualified in seen:
                    continue
                seen.add(base.qualified)
                with self._lock:
                    members = [t for t in self._by_scope.get(base.qualified, ()) if t.key == name]
                if members:
                    found.extend(members)
                else:
                    following.extend(self.bases(base))
            if found:
                return found
            level = following
        return []

    def find_classes_named(self, qualified):
        """Class tags whose qualified name (as ctags writes it) is given."""
        name = qualified.split("::")[-1]
        with self._lock:
            return [t for t in self._by_key.get(name_key(name), ())
                    if t.is_class and t.qualified == qualified]

    def tags_in(self, path):
        with self._lock:
            return list(self._tags.get(os.path.realpath(path), ()))

    def all_tags(self):
        with self._lock:
            return [tag for path in sorted(self._tags) for tag in self._tags[path]]

    def classes(self):
        with self._lock:
            return [t for tags in self._by_key.values() for t in tags if t.is_class]

    def find_class(self, name, scope_hint=""):
        """The class tag for a (possibly qualified) class name as written in
        a base list or a scope, as seen from the scope it was written in."""
        parts = [last_component(p) for p in strip_template(name).split("::") if p.strip()]
        if not parts:
            return None
        if len(parts) == 1 or scope_hint:
            # From the scope the name was written in outwards, as C++ looks.
            hint = scope_hint.split("::") if scope_hint else []
            for count in range(len(hint), -1, -1):
                prefix = "::".join(hint[:count])
                scopes = [prefix] if len(parts) == 1 else self._scopes_below(prefix, parts[:-1])
                for scope in scopes:
                    found = [t for t in self.members_named(scope, parts[-1]) if t.is_class]
                    if found:
                        return min(found, key=lambda t: (t.path, t.line))
        found = self.lookup(parts, CLASS_KINDS)
        return min(found, key=lambda t: (t.path, t.line)) if found else None

    def _scopes_below(self, prefix, parts):
        scopes = [prefix]
        for part in parts:
            following = []
            for scope in scopes:
                following.extend(t.qualified for t in self.members_named(scope, part)
                                 if t.kind in SCOPE_KINDS)
            scopes = sorted(set(following))
        return scopes

    def class_of(self, tag):
        """The class that a member tag belongs to."""
        if not tag.in_class:
            return None
        found = self.find_classes_named(tag.scope)
        return min(found, key=lambda t: (t.path, t.line)) if found else None

    def bases(self, cls):
        found = []
        for base in cls.inherits:
            base_tag = self.find_class(base, cls.scope)
            if base_tag is not None:
                found.append(base_tag)
        return found

    def derived(self, cls):
        """Classes that name `cls` among their bases."""
        with self._lock:
            generation, table = self._derived
            if generation != self.generation:
                table = {}
                for tags in self._by_key.values():
                    for tag in tags:
                        if tag.is_class:
                            for base in tag.inherits:
                                table.setdefault(last_component(base), []).append(tag)
                self._derived = (self.generation, table)
            candidates = list(table.get(cls.key, ()))
        found = []
        for tag in candidates:
            for base in tag.inherits:
                base_tag = self.find_class(base, tag.scope)
                if base_tag is not None and base_tag.qualified == cls.qualified:
                    found.append(tag)
                    break
        return found

    def members(self, cls):
        with self._lock:
            return [t for t in self._by_scope.get(cls.qualified, ()) if t.in_class]


def representative(group):
    """The tag to show for an entity: its definition, else a declaration."""
    return min(group, key=lambda t: (not t.is_definition, t.specialized, t.rank, t.path, t.line))


def _stamp(path):
    try:
        return os.stat(path).st_mtime_ns
    except OSError:
        return None


def _common_prefix(a, b):
    count = 0
    for x, y in zip(a, b):
        if x != y:
            break
        count += 1
    return count


def is_header(path):
    return os.path.splitext(path)[1].lower() in HEADER_SUFFIXES
