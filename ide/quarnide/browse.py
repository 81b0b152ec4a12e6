"""The browsing actions that the editor's commands ask for by name.

Each action reads what it needs from the editor (the selected string, the
current file) through the bridge, answers from the project index, and shows
the result in the editor: a single place with "ShowFileAt", a list of places
as a `file:line: text` listing opened with "LoadFile".
"""

import logging
import os
import re
import threading

from .index import CLASS_KINDS, DECLARATION_KINDS, FUNCTION_KINDS, is_header, parse_symbol

log = logging.getLogger("quarnide.browse")

# The first line makes Emacs show a listing in its grep mode, in which each
# `file:line:` entry visits its place.
LISTING_HEADER = "-*- mode: grep -*-"

CALLABLE_KINDS = FUNCTION_KINDS | DECLARATION_KINDS
_INCLUDE = re.compile(r'^\s*#\s*include\s*["<]([^">]+)[">]')
_IDENTIFIER = re.compile(r"~?[A-Za-z_]\w*")
_KEYWORDS = frozenset("""
    alignas alignof and asm auto bool break case catch char char16_t char32_t char8_t
    class const const_cast consteval constexpr constinit continue co_await co_return
    co_yield decltype default delete do double dynamic_cast else enum explicit export
    extern false float for friend goto if inline int long mutable namespace new noexcept
    not nullptr operator or override private protected public register reinterpret_cast
    requires return short signed sizeof static static_assert static_cast struct switch
    template this thread_local throw true try typedef typeid typename union unsigned
    using virtual void volatile wchar_t while final std
""".split())


class Browser:
    def __init__(self, index, bridge, listing_dir):
        self.index = index
        self.bridge = bridge
        self.listing_dir = listing_dir
        self._lock = threading.Lock()
        self._editor_file = ""          # as of the last UpdateSymbolSelection
        self._partner_went_to = {}      # qualified name -> "definition"/"declaration"
        self._listings = 0
        self.actions = {
            "UpdateSymbolSelection": self.update_selection,
            "EditSymbolEE": self.edit_symbol,
            "EditPartnerSymbolEE": self.edit_partner,
            "EditBaseClassEE": self.edit_base_class,
            "EditOverriddenEE": self.edit_overridden,
            "BrowseClassEE": self.browse_class,
            "ShowClassHierarchyEE": self.show_hierarchy,
            "ShowClassRelativesEE": self.show_relatives,
            "RefersToEE": self.refers_to,
            "ReferedByEE": self.refered_by,
            "RefersToComponentEE": self.refers_to_component,
            "ReferedByComponentEE": self.refered_by_component,
            "RetrieveCurFileEE": self.retrieve_current_file,
            "RetrieveMarkedProjsEE": self.retrieve_all,
            "RetrieveAllEE": self.retrieve_all,
            "RetrieveCurProjectEE": self.retrieve_all,
            "ShowTool_ExternalEditor": lambda: True,
        }

    def knows(self, action):
        return action in self.actions

    def run(self, action):
        """Runs a browsing action; its status (False also when the action is
        unknown or finds nothing)."""
        handler = self.actions.get(action)
        if handler is None:
            return False
        with self._lock:
            try:
                return bool(handler())
            except OSError as error:
                log.warning("%s failed: %s", action, error)
                return False

    # The editor's state

    def update_selection(self):
        selection = self.bridge.selected_string()
        current = self.bridge.editor_file()
        self._editor_file = current or ""
        return selection is not None

    def _symbol(self):
        return parse_symbol(self.bridge.selected_string() or "")

    def _context_path(self):
        return self.index.path_of(self._editor_file) if self._editor_file else None

    def _best(self, tags):
        context = self._context_path()
        return min(tags, key=lambda t: (t.rank, t.path != context, t.path, t.line))

    def _show(self, tag):
        pip = self.index.file_id(tag.path)
        return bool(pip) and self.bridge.show_file_at(pip, tag.line)

    def _show_file(self, path, line=1):
        pip = self.index.file_id(path)
        return bool(pip) and self.bridge.show_file_at(pip, line)

    # Going to one place

    def edit_symbol(self):
        return self._edit(self._symbol())

    def _edit(self, parts):
        tags = self.index.lookup(parts)
        return bool(tags) and self._show(self._best(tags))

    def edit_partner(self):
        """Between a function's declaration and its definition; with nothing
        selected, between a header and its source file."""
        parts = self._symbol()
        context = self._context_path()
        if not parts:
            partner = self._partner_file(context) if context else None
            return partner is not None and self._show_file(partner)
        tags = self.index.lookup(parts, CALLABLE_KINDS | {"variable"})
        if not tags:
            return self._edit(parts)
        # The function meant is the one seen in the current file, if any.
        chosen = min(tags, key=lambda t: (t.path != context, t.rank, t.path, t.line)).qualified
        group = [t for t in tags if t.qualified == chosen]
        definitions = [t for t in group if t.is_definition]
        declarations = [t for t in group if not t.is_definition]
        if not definitions or not declarations:
            return self._show(self._best(group))
        if context and any(t.path == context for t in definitions):
            target = "declaration"
        elif context and any(t.path == context for t in declarations):
            target = "definition"
        elif self._partner_went_to.get(chosen) == "definition":
            target = "declaration"
        else:
            target = "definition"
        self._partner_went_to[chosen] = target
        return self._show(self._best(definitions if target == "definition" else declarations))

    def _partner_file(self, path):
        stem, _ = os.path.splitext(path)
        wanted_header = not is_header(path)
        for candidate in self.index.files():
            if os.path.splitext(candidate)[0] == stem and is_header(candidate) == wanted_header:
                return candidate
        return None

    def _selected_class(self):
        """The class selected, or the class of the member selected."""
        tags = self.index.lookup(self._symbol())
        if not tags:
            return None
        classes = [t for t in tags if t.is_class]
        if classes:
            return self._best(classes)
        for tag in sorted(tags, key=lambda t: (t.rank, t.path, t.line)):
            cls = self.index.class_of(tag)
            if cls is not None:
                return cls
        return None

    def edit_base_class(self):
        cls = self._selected_class()
        bases = self.index.bases(cls) if cls is not None else []
        return bool(bases) and self._show(bases[0])

    def edit_overridden(self):
        """From a member function to the one it overrides in the nearest base
        class that has it (its definition when there is one)."""
        tags = [t for t in self.index.lookup(self._symbol(), CALLABLE_KINDS)
                if t.scope_kind in CLASS_KINDS]
        context = self._context_path()
        tags.sort(key=lambda t: (t.path != context, t.path, t.line))
        for tag in tags:
            overridden = self._overridden(tag)
            if overridden:
                return self._show(min(overridden, key=lambda t: (not t.is_definition, t.path, t.line)))
        return False

    def _overridden(self, tag):
        cls = self.index.class_of(tag)
        if cls is None:
            return []
        seen = {cls.qualified}
        level = self.index.bases(cls)
        while level:
            following = []
            for base in level:
                if base.qualified in seen:
                    continue
                seen.add(base.qualified)
                found = [m for m in self.index.members(base)
                         if m.key == tag.key and m.kind in CALLABLE_KINDS]
                if found:
                    return found
                following.extend(self.index.bases(base))
            level = following
        return []

    def browse_class(self):
        cls = self._selected_class()
        return cls is not None and self._show(cls)

    # Lists of places

    def show_hierarchy(self):
        """The whole inheritance tree that the selected class belongs to."""
        cls = self._selected_class()
        if cls is None:
            return False
        roots, seen, level = [], set(), [cls]
        while level:
            following = []
            for tag in level:
                if tag.qualified in seen:
                    continue
                seen.add(tag.qualified)
                bases = self.index.bases(tag)
                if bases:
                    following.extend(bases)
                else:
                    roots.append(tag)
            level = following
        entries, drawn = [], set()

        def draw(tag, depth):
            if tag.qualified in drawn:
                return
            drawn.add(tag.qualified)
            mark = "   <- selected" if tag.qualified == cls.qualified else ""
            entries.append((tag.path, tag.line, "  " * depth + tag.qualified + mark))
            for child in sorted(self.index.derived(tag), key=lambda t: t.qualified):
                draw(child, depth + 1)

        for root in sorted(roots, key=lambda t: t.qualified):
            draw(root, 0)
        return self._open_listing("ShowClassHierarchy", cls.qualified,
                                  "Class hierarchy of %s" % cls.qualified, entries)

    def show_relatives(self):
        """Direct bases and derived classes, and the classes that hold members
        of the selected class's type or whose type it holds."""
        cls = self._selected_class()
        if cls is None:
            return False
        entries = []
        for base in self.index.bases(cls):
            entries.append((base.path, base.line, "base: " + base.qualified))
        for child in sorted(self.index.derived(cls), key=lambda t: t.qualified):
            entries.append((child.path, child.line, "derived: " + child.qualified))
        name = cls.name
        for other in sorted(self.index.classes(), key=lambda t: t.qualified):
            if other.qualified == cls.qualified:
                continue
            if any(_mentions(m.typeref, name) for m in self.index.members(other)):
                entries.append((other.path, other.line, "holds a %s: %s" % (name, other.qualified)))
            if any(_mentions(m.typeref, other.name) for m in self.index.members(cls)):
                entries.append((other.path, other.line, "held by %s: %s" % (name, other.qualified)))
        return self._open_listing("ShowClassRelatives", cls.qualified,
                                  "Relatives of %s" % cls.qualified, entries)

    def refers_to(self):
        """What the selected function or class uses: every project symbol
        named in its body, at its definition."""
        parts = self._symbol()
        tags = [t for t in self.index.lookup(parts) if t.is_definition and t.end > t.line]
        if not tags:
            return False
        tag = self._best(tags)
        lines = _read_lines(tag.path)[tag.line - 1:tag.end]
        own_class = tag.scope if tag.scope_kind in CLASS_KINDS else (
            tag.qualified if tag.is_class else "")
        entries, seen = [], {tag.key}
        for line in lines:
            for word in _IDENTIFIER.findall(_code_part(line)):
                if word in seen or word in _KEYWORDS:
                    continue
                seen.add(word)
                targets = [t for t in self.index.lookup([word]) if t.kind != "namespace"]
                if not targets:
                    continue
                target = min(targets, key=lambda t: (t.scope != own_class, t.rank, t.path, t.line))
                entries.append((target.path, target.line, _line_text(target.path, target.line)))
        return self._open_listing("RefersTo", tag.qualified,
                                  "Symbols used by %s" % tag.qualified, entries)

    def refered_by(self):
        """Every place in the project that names the selected symbol, apart
        from its own declarations and definitions."""
        parts = self._symbol()
        if not parts:
            return False
        name = parts[-1]
        own = {(t.path, t.line) for t in self.index.lookup(parts)}
        pattern = _word_pattern(name)
        entries = []
        for path in self.index.files():
            for number, line in enumerate(_read_lines(path), 1):
                if (path, number) not in own and pattern.search(_code_part(line)):
                    entries.append((path, number, line.strip()))
        return self._open_listing("ReferedBy", "::".join(parts),
                                  "References to %s" % "::".join(parts), entries)

    def refers_to_component(self):
        """The files that the selected symbol's file (or the current file)
        includes."""
        component = self._component()
        if component is None:
            return False
        entries = []
        for number, target in self._includes(component):
            entries.append((target, 1, "included by %s line %d" % (self._relative(component), number)))
        return self._open_listing("RefersToComponent", self._relative(component),
                                  "Files included by %s" % self._relative(component), entries)

    def refered_by_component(self):
        """The #include lines that bring in the selected symbol's file (or the
        current file), or the header of that source file."""
        component = self._component()
        if component is None:
            return False
        wanted = {component}
        if not is_header(component):
            partner = self._partner_file(component)
            if partner:
                wanted.add(partner)
        entries = []
        for path in self.index.files():
            for number, target in self._includes(path):
                if target in wanted:
                    entries.append((path, number, _line_text(path, number)))
        return self._open_listing("ReferedByComponent", self._relative(component),
                                  "Files including %s" % self._relative(component), entries)

    def _component(self):
        tags = self.index.lookup(self._symbol())
        if tags:
            return self._best(tags).path
        return self._context_path()

    def _includes(self, path):
        """(line number, included project file) for each #include of a file
        that names a project file."""
        found = []
        files = self.index.files()
        for number, line in enumerate(_read_lines(path), 1):
            match = _INCLUDE.match(line)
            if not match:
                continue
            name = match.group(1)
            beside = os.path.realpath(os.path.join(os.path.dirname(path), name))
            if beside in files:
                found.append((number, beside))
                continue
            for candidate in files:
                if candidate.endswith(os.sep + name):
                    found.append((number, candidate))
                    break
        return found

    def _relative(self, path):
        return os.path.relpath(path, self.index.root) if self.index.root else path

    # Re-reading the project

    def retrieve_current_file(self):
        pip = self.bridge.editor_file() or self._editor_file
        path = self.index.path_of(pip) if pip else None
        if path is None:
            return self.retrieve_all()
        return self.index.update_file(path)

    def retrieve_all(self):
        self.index.rebuild()
        return True

    def _open_listing(self, kind, subject, title, entries):
        os.makedirs(self.listing_dir, exist_ok=True)
        safe = re.sub(r"[^\w.+-]+", "_", subject).strip("_") or "listing"
        # A new name each time: an editor that still shows an earlier listing
        # under the same name would ask before reading the file again.
        self._listings += 1
        path = os.path.join(self.listing_dir, "%s-%s-%d.txt" % (kind, safe, self._listings))
        lines = [LISTING_HEADER, "%s: %d place%s" % (title, len(entries), "" if len(entries) == 1 else "s")]
        lines += ["%s:%d: %s" % entry for entry in entries]
        with open(path, "w", encoding="utf-8") as stream:
            stream.write("\n".join(lines) + "\n")
        return self.bridge.load_file(path)


def _read_lines(path):
    try:
        with open(path, "r", encoding="utf-8", errors="replace") as stream:
            return stream.read().splitlines()
    except OSError:
        return []


def _line_text(path, number):
    lines = _read_lines(path)
    return lines[number - 1].strip() if 0 < number <= len(lines) else ""


def _code_part(line):
    """The line without a trailing // comment and without string literals,
    so that words there are not taken for uses."""
    line = re.sub(r'"(?:\\.|[^"\\])*"', '""', line)
    return line.split("//", 1)[0]


def _word_pattern(name):
    return re.compile(r"(?<![\w~])%s(?!\w)" % r"\s*".join(re.escape(ch) for ch in name))


def _mentions(typeref, name):
    if not typeref:
        return False
    return re.search(r"(?<!\w)%s(?!\w)" % re.escape(name), typeref.split(":", 1)[-1]) is not None
