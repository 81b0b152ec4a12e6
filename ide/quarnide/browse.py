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

from .clangd import source_lines, utf16_length, word_at
from .index import (CALLABLE_KINDS, CLASS_KINDS, FUNCTION_KINDS, SCOPE_KINDS, Tag,
                    display_name, is_header, parse_symbol, representative)

log = logging.getLogger("quarnide.browse")

# A listing's first line: the editor shows it in its listing mode and reads
# the kind from it.  The second line is the title, then one place a line.
LISTING_HEADER = "-*- mode: quarn-listing; quarn-listing-kind: %s -*-"

# The names of types in a declaration's type ("const ns::Table<K>*" gives
# "ns::Table"); template arguments are names of their own.
_TYPE_NAME = re.compile(r"(?<![\w:])(?:::)?([A-Za-z_]\w*(?:\s*::\s*[A-Za-z_]\w*)*)")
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
# The largest file whose text is read to check the editor's place.
MAX_PLACE_FILE = 16 * 1024 * 1024
_NEEDS_NO_INDEX = frozenset(("UpdateSymbolSelection", "ShowTool_ExternalEditor"))


class Miss(Exception):
    """An action that found nothing; the message says what."""


class Place:
    """Where the name the selection ends with is in the editor: a file (its
    real path), a line and a column from 1 counted in characters, and the
    column as the language server counts it (UTF-16 units from 0)."""

    def __init__(self, path, line, column, text):
        self.path = path
        self.line = line
        self.column = column
        self.character = utf16_length(text[:column - 1])

    def __repr__(self):
        return "Place(%s:%d:%d)" % (self.path, self.line, self.column)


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
        self._place = None              # its place, once read for an action
        self._place_read = False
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
            self._place, self._place_read = None, False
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

    def _selection_place(self):
        """The place of the selected name in the editor (see
        BridgeLink.editor_place), read once per action; None when the editor
        gives none, or when the name there is not the selected one (the
        file changed since, say)."""
        if self._place_read:
            return self._place
        self._place_read = True
        parts = parse_symbol(self._selection())
        found = self.bridge.editor_place() if parts else None
        if found is None:
            return None
        path, line, column = found
        path = os.path.realpath(path)
        try:
            if not os.path.isfile(path) or os.path.getsize(path) > MAX_PLACE_FILE:
                return None
        except OSError:
            return None
        lines = source_lines(path)
        if not 0 < line <= len(lines):
            return None
        text = lines[line - 1]
        name = parts[-1]
        if word_at(text, column - 1) != name.lstrip("~"):
            return None
        self._place = Place(path, line, column, text)
        return self._place

    def _clangd_place(self):
        """The place of the selection when clangd serves, else None."""
        return self._selection_place() if self._clangd() is not None else None

    def _at_place(self, method):
        """The project places clangd answers at the selection's place; None
        when there is no place or clangd has no answer there."""
        place = self._clangd_place()
        if place is None:
            return None
        found = self.clangd.locations(method, place)
        found = [p for p in found or [] if self.index.file_id(p[0])]
        return found or None

    def _tag_at_place(self):
        """The tag of what the selection names at its place (clangd's
        definition, else its declaration), or None."""
        for method in ("textDocument/definition", "textDocument/declaration"):
            for found in self._at_place(method) or []:
                tag = self.clangd.tag_of(found)
                if tag is not None:
                    return tag
        return None

    def _show_place(self, place):
        return self._show_file(place[0], place[1])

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
                return self._by_place([self._with_declarations(group) for group in groups])
        if clangd is None:
            groups = self._ctags_at_place(parts, kinds, context)
            if groups:
                return groups
        return self._by_place(self.index.resolve(parts, context, kinds))

    def _by_place(self, groups):
        """Candidates nearest to the selection's place first: those in the
        scopes around it (the innermost first), then those of its file."""
        place = self._selection_place() if len(groups) > 1 else None
        if place is None:
            return groups
        around = set()
        for tag in self._around(place):
            scope = tag.qualified if tag.kind in SCOPE_KINDS else tag.scope
            parts = scope.split("::") if scope else []
            around.update("::".join(parts[:n]) for n in range(1, len(parts) + 1))

        def rank(group):
            tag = representative(group)
            depth = len(tag.scope.split("::")) if tag.scope in around else 0
            return (-depth, not any(t.path == place.path for t in group))

        return sorted(groups, key=rank)

    def _around(self, place):
        """The tags whose extent holds the place: namespaces, classes,
        functions."""
        return [t for t in self.index.tags_in(place.path)
                if t.line <= place.line <= t.end
                and (t.kind in SCOPE_KINDS or t.kind in FUNCTION_KINDS)]

    def _ctags_at_place(self, parts, kinds, context):
        """What a plain name means at its place when the index is ctags's,
        from the text around it: a member of the class of the expression
        before "." or "->" (a member, parameter or local whose declared type
        is a class of the project), or a local variable or parameter of the
        enclosing function declared above.  None when the place tells
        nothing."""
        place = self._selection_place()
        if place is None or len(parts) != 1:
            return None
        lines = source_lines(place.path)
        text = lines[place.line - 1]
        start = place.column - 1
        while start > 0 and (text[start - 1].isalnum() or text[start - 1] == "_"):
            start -= 1
        functions = [t for t in self._around(place) if t.kind in FUNCTION_KINDS]
        function = max(functions, key=lambda t: t.line) if functions else None
        receiver = re.search(r"(\w+)\s*(\([^()]*\))?\s*(?:\.|->)\s*$", text[:start])
        if receiver is not None:
            if receiver.group(2):
                cls = self._class_returned(receiver.group(1), function, context)
            else:
                cls = self._class_of_variable(receiver.group(1), function, place, lines)
            if cls is None:
                return None
            found = self.index.members_named(cls.qualified, parts[0])
            if kinds is not None:
                found = [t for t in found if t.kind in kinds]
            return self.index.nearest(found, context) or None
        if re.search(r"(?:\.|->|::)\s*$", text[:start]) or kinds is not None:
            return None
        local = _local_declaration(parts[0], function, place, lines)
        if local is None:
            return None
        line, _ = local
        return [[Tag({"name": parts[0], "kind": "local", "line": line,
                      "scope": function.qualified, "scopeKind": "function"}, place.path)]]

    def _class_returned(self, name, function, context):
        """The project class that a function called by its plain name from
        inside `function` returns (a member of its class first)."""
        found = []
        if function is not None and function.in_class:
            found = [t for t in self.index.members_named(function.scope, name)
                     if t.kind in CALLABLE_KINDS and t.typeref]
        if not found:
            found = [t for g in self.index.resolve([name], context, CALLABLE_KINDS) for t in g
                     if t.typeref]
        if not found:
            return None
        return self._class_written(found[0].typeref.split(":", 1)[-1], found[0])

    def _class_written(self, written, where):
        """The project class that a written type names, looked up from the
        scope of the tag `where`."""
        for candidate in _TYPE_NAME.findall(written):
            parts = [p.strip() for p in candidate.split("::") if p.strip()]
            if parts and parts[-1] not in _KEYWORDS:
                return self._lookup_class(parts, where)
        return None

    def _class_of_variable(self, name, function, place, lines):
        """The project class that a variable named at a place has as its
        type: `this`, a local or parameter of the enclosing function, or a
        member of its class."""
        if function is None:
            return None
        if name == "this":
            return self.index.class_of(function)
        written = None
        local = _local_declaration(name, function, place, lines)
        if local is not None:
            written = local[1]
        if written is None and function.in_class:
            members = [m for m in self.index.members_named(function.scope, name)
                       if m.kind == "member" and m.typeref]
            if members:
                written = members[0].typeref.split(":", 1)[-1]
        if written is None:
            return None
        return self._class_written(written, function)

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
            entries.append((tag.path, tag.line, "%s \u2014 %s" % (tag.display, tag.kind), None,
                            tag.name))
        self._open_listing(kind, "%d definitions of %s" % (len(entries), name),
                           entries, count=False)
        return None

    # Going to one place

    def edit_symbol(self):
        parts = self._symbol()
        found = self._at_place("textDocument/definition")
        if found:
            return self._show_place(found[0])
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
        # At the place, clangd goes from a definition to its declaration,
        # and from a declaration or a use to the definition.
        found = self._at_place("textDocument/declaration")
        if found:
            return self._show_place(found[0])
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
        tag = self._tag_at_place()
        cls = tag if tag is not None and tag.is_class else (
            self.index.class_of(tag) if tag is not None else None)
        if cls is not None:
            self.clangd.learn_class_at(self._place, cls)
            return cls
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
        tag = self._tag_at_place()
        if tag is not None and tag.kind in CALLABLE_KINDS and tag.in_class:
            cls = self.index.class_of(tag)
            if cls is not None:
                self.clangd.learn_class_at(self._place, cls)
            groups = [[tag]]
        else:
            groups = [g for g in self._resolve(parts, CALLABLE_KINDS)
                      if representative(g).in_class]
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
            entries.append((tag.path, tag.line, "  " * depth + tag.display + mark, None, tag.name))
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
            entries.append((base.path, base.line, "base: " + base.display, None, base.name))
        for child in sorted(self._derived(cls), key=lambda t: t.qualified):
            entries.append((child.path, child.line, "derived: " + child.display, None, child.name))
        name = cls.name
        held = set()
        for member in self.index.members(cls):
            held.update(self._types_named(member, None))
        for other in sorted(self.index.classes(), key=lambda t: t.qualified):
            if other.qualified == cls.qualified:
                continue
            if any(cls.qualified in self._types_named(m, name) for m in self.index.members(other)):
                entries.append((other.path, other.line, "holds a %s: %s" % (name, other.display),
                                None, other.name))
            if other.qualified in held:
                entries.append((other.path, other.line, "held by %s: %s" % (name, other.display),
                                None, other.name))
        if not entries:
            raise Miss("%s has no relatives in the project" % cls.display)
        return self._open_listing("relatives", "Relatives of %s" % cls.display, entries)

    def _types_named(self, member, name):
        """The classes (qualified as ctags writes them) that a member's type
        names, each looked up as C++ does from the member's class outwards;
        with `name`, only the names whose last part is `name`."""
        found = set()
        for written in _TYPE_NAME.findall(member.typeref.split(":", 1)[-1] if member.typeref else ""):
            parts = [p.strip() for p in written.split("::") if p.strip()]
            if not parts or (name is not None and parts[-1] != name) or parts[-1] in _KEYWORDS:
                continue
            cls = self._lookup_class(parts, member)
            if cls is not None:
                found.add(cls.qualified)
        return found

    def _lookup_class(self, parts, member):
        """The class that `parts` names in a member's declaration: from the
        member's class outwards through the enclosing scopes (and the bases
        on the way, as members_named looks); what is local to another file
        is not seen."""
        scope = member.scope.split("::") if member.scope else []
        for count in range(len(scope), -1, -1):
            scopes = ["::".join(scope[:count])]
            for part in parts[:-1]:
                scopes = [t.qualified for s in scopes for t in self.index.members_named(s, part)
                          if t.kind in SCOPE_KINDS]
            found = [t for s in scopes for t in self.index.members_named(s, parts[-1])
                     if t.is_class and (not t.file_local or t.path == member.path)]
            if found:
                return min(found, key=lambda t: (t.path != member.path, t.path, t.line))
        return None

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
                entries.append((target.path, target.line, _line_text(target.path, target.line), None,
                                target.name))
        if not entries:
            raise Miss("%s uses no symbol of the project" % tag.display)
        return self._open_listing("references", "Symbols used by %s" % tag.display, entries)

    def refered_by(self):
        """Every place in the project that uses the selected symbol, apart
        from its own declarations and definitions: clangd's references of
        that symbol when it serves, else each line that names it."""
        parts = self._symbol()
        name = "::".join(parts)
        at_place = self._references_at_place(name)
        if at_place is not None:
            subject, own, places = at_place
        else:
            subject, own, places = self._references_by_name(parts, name)
        texts = _Lines()
        entries = [(path, line, texts.line(path, line), column)
                   for path, line, column in sorted(places) if (path, line) not in own]
        if not entries:
            raise Miss("No references to %s found" % subject)
        return self._open_listing("referenced-by", "References to %s" % subject, entries)

    def _references_at_place(self, name):
        """(subject, own places, uses) from clangd's references at the
        selection's place; None without a place or an answer there."""
        place = self._clangd_place()
        if place is None:
            return None
        uses = self.clangd.locations("textDocument/references", place,
                                     {"context": {"includeDeclaration": False}})
        if uses is None:
            return None
        own = set()
        for method in ("textDocument/definition", "textDocument/declaration"):
            own.update((p[0], p[1]) for p in self._at_place(method) or [])
        tag = self._tag_at_place()
        if tag is not None:
            own.update((t.path, t.line) for t in self.index.lookup([tag.key])
                       if t.entity == tag.entity)
        uses = {p for p in uses if self.index.file_id(p[0])}
        return (tag.display if tag is not None else name), own, uses

    def _references_by_name(self, parts, name):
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
                    match = pattern.search(_code_part(line))
                    if match:
                        places.add((path, number, match.start() + 1))
            # Nor a declaration of anything else of that name.
            own.update((t.path, t.line) for t in self.index.lookup(parts[-1:]))
        return subject, own, places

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
        texts = _Lines()
        # Each place lands on its name: (file, line, text[, column[, name]]);
        # without a column, the name's on the line (else its first word).
        for entry in entries:
            source, number, text = entry[:3]
            column = entry[3] if len(entry) > 3 else None
            if not column:
                column = texts.column(source, number, entry[4] if len(entry) > 4 else "")
            lines.append("%s:%d:%d: %s" % (source, number, column, text))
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

    def _lines(self, path):
        lines = self._files.get(path)
        if lines is None:
            lines = self._files[path] = source_lines(path)
        return lines

    def line(self, path, number):
        lines = self._lines(path)
        return lines[number - 1].strip() if 0 < number <= len(lines) else ""

    def column(self, path, number, name):
        """Where to land on a line (from 1, in characters): on `name` when
        the line holds it as a word, else on the line's first word."""
        lines = self._lines(path)
        text = lines[number - 1] if 0 < number <= len(lines) else ""
        if name:
            match = re.search(r"(?<![\w~])%s(?!\w)" % re.escape(name), text)
            if match:
                return match.start() + 1
        return len(text) - len(text.lstrip()) + 1


def _line_text(path, number):
    lines = _read_lines(path)
    return lines[number - 1].strip() if 0 < number <= len(lines) else ""


def _code_part(line):
    """The line without a trailing // comment and without string literals,
    so that words there are not taken for uses."""
    line = re.sub(r'"(?:\\.|[^"\\])*"', '""', line)
    return line.split("//", 1)[0]


# Words before a name that make it no declaration.
_NOT_TYPES = frozenset("return else case delete throw goto new sizeof co_return co_yield "
                       "co_await typedef using".split())


def _local_declaration(name, function, place, lines):
    """(line, declared type) of the nearest declaration of a local variable
    or parameter `name` in the enclosing function above the place: a type
    at the start of a statement or parameter, then the name.  None when
    there is none."""
    if function is None:
        return None
    pattern = re.compile(r"(?:^|[;{(,])\s*((?:const\s+)?(?:[A-Za-z_][\w:]*)(?:\s*<[^;]*?>)?)"
                         r"\s*[*&]*\s*\b%s\s*(?=[=;,)\[{(:]|$)" % re.escape(name))
    found = None
    for number in range(function.line, min(place.line, len(lines)) + 1):
        text = lines[number - 1]
        if number == place.line:
            text = text[:place.column - 1 + len(name)]
        text = _code_part(text)
        for match in pattern.finditer(text):
            written = match.group(1)
            if written.split()[-1] not in _NOT_TYPES:
                found = (number, written)
    return found


def _word_pattern(name):
    return re.compile(r"(?<![\w~])%s(?!\w)" % r"\s*".join(re.escape(ch) for ch in name))


__all__ = ["Browser", "Miss", "LISTING_HEADER", "display_name"]
