"""The browsing actions that the editor's commands ask for by name.

Each action reads what it needs from the editor (the selected string, the
current file) through the bridge, answers from the project index (and from
clangd when it serves), and shows the result in the editor: a single place
with "ShowFileAt", a list of places as a listing file opened with
"LoadFile".  An action that finds nothing says why, in one line.
"""

import logging
import os
import re
import threading

from .index import (CALLABLE_KINDS, CLASS_KINDS, display_name, is_header, parse_symbol,
                    representative)

log = logging.getLogger("quarnide.browse")

# A listing's first line: the editor shows it in its listing mode and reads
# the kind from it.  The second line is the title, then one place a line.
LISTING_HEADER = "-*- mode: quarn-listing; quarn-listing-kind: %s -*-"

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


# The longest a request waits for the project's first index.
INDEX_WAIT = 120.0
_NEEDS_NO_INDEX = frozenset(("UpdateSymbolSelection", "ShowTool_ExternalEditor"))


class Miss(Exception):
    """An action that found nothing; the message says what."""


class Browser:
    def __init__(self, index, bridge, listing_dir, clangd=None):
        self.index = index
        self.bridge = bridge
        self.listing_dir = listing_dir
        self.clangd = clangd
        self._lock = threading.Lock()
        self._editor_file = ""          # as of the last UpdateSymbolSelection
        self._partner_went_to = {}      # qualified name -> "definition"/"declaration"
        self._listings = 0
        self._selected = None           # the selection, once read for an action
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
        """Runs a browsing action: (status, message or None).  The status is
        false, with a message saying why, when the action is unknown, finds
        nothing or cannot show what it found."""
        handler = self.actions.get(action)
        if handler is None:
            return False, "Unknown action %s" % action
        if action not in _NEEDS_NO_INDEX and not self.index.wait_indexed(INDEX_WAIT):
            return False, "The project is still being indexed; try again in a moment"
        with self._lock:
            self._selected = None
            try:
                outcome = handler()
            except Miss as miss:
                return False, str(miss)
            except OSError as error:
                log.warning("%s failed: %s", action, error)
                return False, "%s failed: %s" % (action, error)
        if isinstance(outcome, str):
            return True, outcome
        if outcome:
            return True, None
        return False, "The editor did not take the answer"

    # The editor's state

    def update_selection(self):
        selection = self.bridge.selected_string()
        current = self.bridge.editor_file()
        self._editor_file = current or ""
        if selection is None:
            raise Miss("The editor did not answer")
        return True

    def _selection(self):
        """The editor's selection, read once per action."""
        if self._selected is None:
            self._selected = (self.bridge.selected_string() or "").strip()
        return self._selected

    def _symbol(self):
        """The name parts of the selection; a Miss when nothing usable is
        selected."""
        text = self._selection()
        parts = parse_symbol(text)
        if not parts:
            raise Miss("Nothing selected" if not text else "No name in %r" % text)
        return parts

    def _context_path(self):
        return self.index.path_of(self._editor_file) if self._editor_file else None

    def _show(self, tag):
        pip = self.index.file_id(tag.path)
        return bool(pip) and self.bridge.show_file_at(pip, tag.line)

    def _show_file(self, path, line=1):
        pip = self.index.file_id(path)
        return bool(pip) and self.bridge.show_file_at(pip, line)

    # Finding what a name means

    def _clangd(self):
        """The clangd backend when its index is ready, else None."""
        return self.clangd if self.clangd is not None and self.clangd.ready() else None

    def _resolve(self, parts, kinds=None):
        """The entities the name means here, nearest first (see
        ProjectIndex.resolve); each a list of tags."""
        context = self.index.context(self._context_path())
        clangd = self._clangd()
        if clangd is not None:
            candidates = clangd.symbols(parts)
            if kinds is not None:
                candidates = [t for t in candidates if t.kind in kinds]
            if candidates:
                groups = self.index.nearest(candidates, context)
                # The declarations ctags knows of the same entities come along.
                return [self._with_declarations(group) for group in groups]
        return self.index.resolve(parts, context, kinds)

    def _with_declarations(self, group):
        entity = group[0].entity
        more = [t for t in self.index.lookup([group[0].key])
                if t.entity == entity and t not in group]
        return group + more

    def _choose(self, groups, what, name, kind="definitions"):
        """The one entity meant, or None after showing the candidates as a
        listing of `kind`; a Miss when there are none."""
        if not groups:
            raise Miss("No %s %s found" % (what, name))
        if len(groups) == 1:
            return groups[0]
        entries = []
        for group in groups:
            tag = representative(group)
            entries.append((tag.path, tag.line, "%s \u2014 %s" % (tag.display, tag.kind)))
        self._open_listing(kind, "%d definitions of %s" % (len(entries), name),
                           entries, count=False)
        return None

    # Going to one place

    def edit_symbol(self):
        parts = self._symbol()
        group = self._choose(self._resolve(parts), "definition of", "::".join(parts))
        return True if group is None else self._show(representative(group))

    def edit_partner(self):
        """Between a function's declaration and its definition; with nothing
        selected, between a header and its source file."""
        context = self._context_path()
        if not parse_symbol(self._selection()):
            if not context:
                raise Miss("Nothing selected and no current file known")
            partner = self._partner_file(context)
            if partner is None:
                raise Miss("No %s paired with %s" % ("source file" if is_header(context) else "header",
                                                     os.path.basename(context)))
            return self._show_file(partner)
        parts = self._symbol()
        groups = self.index.resolve(parts, context, CALLABLE_KINDS | {"variable"})
        if not groups:
            groups = self._resolve(parts)
            group = self._choose(groups, "declaration or definition of", "::".join(parts))
            return True if group is None else self._show(representative(group))
        # The function meant is the one seen in the current file, if any.
        in_file = [g for g in groups if any(t.path == context for t in g)]
        if len(in_file) == 1:
            group = in_file[0]
        else:
            group = self._choose(groups, "declaration or definition of", "::".join(parts))
            if group is None:
                return True
        chosen = group[0].entity
        definitions = [t for t in group if t.is_definition]
        declarations = [t for t in group if not t.is_definition]
        if not definitions or not declarations:
            return self._show(representative(group))
        if context and any(t.path == context for t in definitions):
            target = "declaration"
        elif context and any(t.path == context for t in declarations):
            target = "definition"
        elif self._partner_went_to.get(chosen) == "definition":
            target = "declaration"
        else:
            target = "definition"
        self._partner_went_to[chosen] = target
        targets = definitions if target == "definition" else declarations
        return self._show(min(targets, key=lambda t: (t.path, t.line)))

    def _partner_file(self, path):
        stem, _ = os.path.splitext(path)
        wanted_header = not is_header(path)
        for candidate in self.index.files():
            if os.path.splitext(candidate)[0] == stem and is_header(candidate) == wanted_header:
                return candidate
        return None

    def _selected_class(self, kind="definitions"):
        """The class selected, or the class of the member selected; None
        after a listing of candidates (of `kind`); a Miss when there is
        none."""
        parts = self._symbol()
        name = "::".join(parts)
        classes = self._resolve(parts, CLASS_KINDS)
        if classes:
            group = self._choose(classes, "class", name, kind)
            return None if group is None else representative(group)
        members = [g for g in self._resolve(parts) if representative(g).in_class]
        owners = {}
        for group in members:
            cls = self.index.class_of(representative(group))
            if cls is not None:
                owners.setdefault(cls.qualified, [cls])
        group = self._choose(list(owners.values()), "class", name, kind)
        return None if group is None else group[0]

    def _bases(self, cls):
        clangd = self._clangd()
        if clangd is not None:
            found = clangd.supertypes(cls)
            if found is not None:
                return found
        return self.index.bases(cls)

    def _derived(self, cls):
        clangd = self._clangd()
        if clangd is not None:
            found = clangd.subtypes(cls)
            if found is not None:
                return found
        return self.index.derived(cls)

    def edit_base_class(self):
        cls = self._selected_class()
        if cls is None:
            return True
        bases = self._bases(cls)
        if not bases:
            raise Miss("%s has no base class in the project" % cls.display)
        return self._show(bases[0])

    def edit_overridden(self):
        """From a member function to the one it overrides in the nearest base
        class that has it (its definition when there is one)."""
        parts = self._symbol()
        name = "::".join(parts)
        groups = [g for g in self._resolve(parts, CALLABLE_KINDS) if representative(g).in_class]
        if not groups:
            raise Miss("No member function %s found" % name)
        found = []
        for group in groups:
            overridden = self._overridden(representative(group))
            if overridden:
                found.append(overridden)
        if not found:
            raise Miss("%s overrides no function of a base class" % name)
        group = self._choose(found, "overridden function", name)
        return True if group is None else self._show(representative(group))

    def _overridden(self, tag):
        cls = self.index.class_of(tag)
        if cls is None:
            return []
        seen = {cls.qualified}
        level = self._bases(cls)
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
                following.extend(self._bases(base))
            level = following
        return []

    def browse_class(self):
        cls = self._selected_class("class")
        return True if cls is None else self._show(cls)

    # Lists of places

    def show_hierarchy(self):
        """The whole inheritance tree that the selected class belongs to."""
        cls = self._selected_class()
        if cls is None:
            return True
        roots, seen, level = [], set(), [cls]
        while level:
            following = []
            for tag in level:
                if tag.qualified in seen:
                    continue
                seen.add(tag.qualified)
                bases = self._bases(tag)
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
            entries.append((tag.path, tag.line, "  " * depth + tag.display + mark))
            for child in sorted(self._derived(tag), key=lambda t: t.qualified):
                draw(child, depth + 1)

        for root in sorted(roots, key=lambda t: t.qualified):
            draw(root, 0)
        return self._open_listing("hierarchy", "Class hierarchy of %s" % cls.display, entries)

    def show_relatives(self):
        """Direct bases and derived classes, and the classes that hold members
        of the selected class's type or whose type it holds."""
        cls = self._selected_class()
        if cls is None:
            return True
        entries = []
        for base in self._bases(cls):
            entries.append((base.path, base.line, "base: " + base.display))
        for child in sorted(self._derived(cls), key=lambda t: t.qualified):
            entries.append((child.path, child.line, "derived: " + child.display))
        name = cls.name
        for other in sorted(self.index.classes(), key=lambda t: t.qualified):
            if other.qualified == cls.qualified:
                continue
            if any(_mentions(m.typeref, name) for m in self.index.members(other)):
                entries.append((other.path, other.line, "holds a %s: %s" % (name, other.display)))
            if any(_mentions(m.typeref, other.name) for m in self.index.members(cls)):
                entries.append((other.path, other.line, "held by %s: %s" % (name, other.display)))
        if not entries:
            raise Miss("%s has no relatives in the project" % cls.display)
        return self._open_listing("relatives", "Relatives of %s" % cls.display, entries)

    def refers_to(self):
        """What the selected function or class uses: every project symbol
        named in its body, at its definition."""
        parts = self._symbol()
        name = "::".join(parts)
        groups = [g for g in self._resolve(parts)
                  if any(t.is_definition and t.end > t.line for t in g)]
        group = self._choose(groups, "definition with a body of", name)
        if group is None:
            return True
        tag = min((t for t in group if t.is_definition and t.end > t.line),
                  key=lambda t: (t.path, t.line))
        lines = _read_lines(tag.path)[tag.line - 1:tag.end]
        own_class = tag.scope if tag.in_class else (tag.qualified if tag.is_class else "")
        context = self.index.context(tag.path)
        entries, seen = [], {tag.key}
        for line in lines:
            for word in _IDENTIFIER.findall(_code_part(line)):
                if word in seen or word in _KEYWORDS:
                    continue
                seen.add(word)
                targets = [g for g in self.index.resolve([word], context)
                           if representative(g).kind != "namespace"]
                if not targets:
                    continue
                target = min((representative(g) for g in targets),
                             key=lambda t: (t.scope != own_class, t.rank, t.path, t.line))
                entries.append((target.path, target.line, _line_text(target.path, target.line)))
        if not entries:
            raise Miss("%s uses no symbol of the project" % tag.display)
        return self._open_listing("references", "Symbols used by %s" % tag.display, entries)

    def refered_by(self):
        """Every place in the project that uses the selected symbol, apart
        from its own declarations and definitions: clangd's references of
        that symbol when it serves, else each line that names it."""
        parts = self._symbol()
        name = "::".join(parts)
        groups = self._resolve(parts)
        if not groups:
            raise Miss("No symbol %s found" % name)
        subject = representative(groups[0]).display if len(groups) == 1 else name
        own = {(t.path, t.line) for g in groups for t in g}
        clangd = self._clangd()
        places = None
        if clangd is not None:
            places = set()
            for group in groups:
                found = clangd.references(representative(group))
                if found is None:
                    places = None
                    break
                places.update(found)
        if places is None:
            pattern = _word_pattern(parts[-1])
            places = set()
            for path in self.index.files():
                for number, line in enumerate(_read_lines(path), 1):
                    if pattern.search(_code_part(line)):
                        places.add((path, number))
            # Nor a declaration of anything else of that name.
            own.update((t.path, t.line) for t in self.index.lookup(parts[-1:]))
        texts = _Lines()
        entries = [(path, line, texts.line(path, line))
                   for path, line in sorted(places) if (path, line) not in own]
        if not entries:
            raise Miss("No references to %s found" % subject)
        return self._open_listing("referenced-by", "References to %s" % subject, entries)

    def refers_to_component(self):
        """The files that the selected symbol's file (or the current file)
        includes."""
        component = self._component()
        entries = []
        for number, target in self._includes(component):
            entries.append((target, 1, "included by %s line %d" % (self._relative(component), number)))
        if not entries:
            raise Miss("%s includes no file of the project" % self._relative(component))
        return self._open_listing("component-references",
                                  "Files included by %s" % self._relative(component), entries)

    def refered_by_component(self):
        """The #include lines that bring in the selected symbol's file (or the
        current file), or the header of that source file."""
        component = self._component()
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
        if not entries:
            raise Miss("No file of the project includes %s" % self._relative(component))
        return self._open_listing("component-referenced-by",
                                  "Files including %s" % self._relative(component), entries)

    def _component(self):
        parts = parse_symbol(self._selection())
        if parts:
            groups = self.index.resolve(parts, self._context_path())
            if groups:
                return representative(groups[0]).path
        context = self._context_path()
        if context is None:
            if parts:
                raise Miss("No symbol %s found" % "::".join(parts))
            raise Miss("Nothing selected and no current file known")
        return context

    def _includes(self, path):
        """(line number, included project file) for each #include of a file
        that names a project file."""
        found = []
        files = self.index.files()
        known = set(files)
        for number, line in enumerate(_read_lines(path), 1):
            match = _INCLUDE.match(line)
            if not match:
                continue
            name = match.group(1)
            beside = os.path.realpath(os.path.join(os.path.dirname(path), name))
            if beside in known:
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
        self.index.update_file(path)
        if self.clangd is not None:
            self.clangd.files_changed([path])
        return "Re-read %s" % self._relative(path)

    def retrieve_all(self):
        count = self.index.rebuild()
        if self.clangd is not None:
            self.clangd.files_changed(self.index.files())
        return "Re-read %d file%s" % (count, "" if count == 1 else "s")

    def _open_listing(self, kind, title, entries, count=True):
        os.makedirs(self.listing_dir, exist_ok=True)
        # A new name each time: an editor that still shows an earlier listing
        # under the same name would ask before reading the file again.
        self._listings += 1
        path = os.path.join(self.listing_dir, "%s-%d.txt" % (kind, self._listings))
        if count:
            title = "%s: %d place%s" % (title, len(entries), "" if len(entries) == 1 else "s")
        lines = [LISTING_HEADER % kind, title]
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


class _Lines:
    """Lines of files read once for the time of one action."""

    def __init__(self):
        self._files = {}

    def line(self, path, number):
        lines = self._files.get(path)
        if lines is None:
            lines = self._files[path] = _read_lines(path)
        return lines[number - 1].strip() if 0 < number <= len(lines) else ""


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


__all__ = ["Browser", "Miss", "LISTING_HEADER", "display_name"]
