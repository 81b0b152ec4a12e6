"""Browsing a tree of C++ names that a name-only index gets wrong
(examples/traps): a nested class with a namespace-level namesake, a
qualified static call, an overload set, overriding through two levels, an
anonymous namespace.  Every action must land on the right place with the
ctags index, and with clangd when it is installed.  Also: several
candidates give a choice, a save of a file the IDE never showed is read,
files the editor opened itself get identifiers, one editor per session."""

import json
import os
import shutil
import signal
import tempfile
import time
import unittest

from support import ROOT, BridgeClient, FakeBridge, IdeProcess

FIXTURE = os.path.join(ROOT, "examples", "traps")
COMPONENT = "|ExternalEditor"
SOURCES = ["main.cc", "db/iterators.cc", "db/table.cc", "db/version_set.cc"]
CLANGD_INDEX_TIMEOUT = 90.0


def copy_fixture(into):
    target = os.path.join(into, "traps")
    shutil.copytree(FIXTURE, target)
    return target


def write_compilation_database(project):
    entries = [{"directory": project, "file": name,
                "arguments": ["c++", "-std=c++17", "-Iinclude", "-Idb", "-c", name]}
               for name in SOURCES]
    with open(os.path.join(project, "compile_commands.json"), "w") as stream:
        json.dump(entries, stream)


def line_of(project, name, text):
    with open(os.path.join(project, name)) as stream:
        for number, line in enumerate(stream, 1):
            if text in line:
                return number
    raise AssertionError("%r not in %s" % (text, name))


def listing_lines(path):
    with open(path, encoding="utf-8") as stream:
        return stream.read().splitlines()


# (action, selection, current file, what must happen).  What must happen is
# ("at", file, text of the line), ("choice", [(file, text), ...]) for a
# listing of candidates (("ranked", ...) in that order), or ("miss", message).
CASES = [
    # The public class, not the nested one, from a file of its namespace...
    ("EditSymbolEE", "Iterator", "db/table.cc", ("at", "include/traps/iterator.h", "class Iterator {")),
    ("EditSymbolEE", "Iterator", "main.cc", ("at", "include/traps/iterator.h", "class Iterator {")),
    # ... and the nested one from inside its class.
    ("EditSymbolEE", "Iterator", "db/skiplist.h", ("at", "db/skiplist.h", "class Iterator {")),
    ("EditSymbolEE", "SkipList::Iterator", "main.cc", ("at", "db/skiplist.h", "class Iterator {")),
    ("EditSymbolEE", "traps::Iterator", "", ("at", "include/traps/iterator.h", "class Iterator {")),
    # A qualified static call: Status's, not Reporter's.
    ("EditSymbolEE", "Status::Corruption", "main.cc",
     ("at", "db/table.cc", "Status Status::Corruption(")),
    ("EditSymbolEE", "traps::Status::Corruption", "db/iterators.cc",
     ("at", "db/table.cc", "Status Status::Corruption(")),
    ("EditPartnerSymbolEE", "Status::Corruption", "db/table.cc",
     ("at", "include/traps/status.h", "static Status Corruption(")),
    ("EditPartnerSymbolEE", "Status::Corruption", "include/traps/status.h",
     ("at", "db/table.cc", "Status Status::Corruption(")),
    # The overload set is a choice.
    ("EditSymbolEE", "Encode", "main.cc", ("choice", [
        ("db/table.cc", "int Encode(int value)"),
        ("db/table.cc", "int Encode(const char* text) {"),
        ("db/table.cc", "int Encode(const char* text, int length)")])),
    # So is a member function of several classes; the one in another
    # file's anonymous namespace is not among them.
    ("EditSymbolEE", "Next", "main.cc", ("choice", [
        ("db/iterators.cc", "void BasicIterator::Next()"),
        ("db/iterators.cc", "void MergingIterator::Next()"),
        ("db/skiplist.h", "void Next() { ++at_; }"),
        ("db/version_set.h", "void Next() { ++level_; }"),
        ("include/traps/iterator.h", "virtual void Next() = 0;")])),
    # The anonymous namespace is seen from its own file.
    ("EditSymbolEE", "Next", "db/table.cc", ("at", "db/table.cc", "void Next() override {}")),
    ("EditSymbolEE", "Clamp", "db/table.cc", ("at", "db/table.cc", "int Clamp(int value)")),
    ("EditSymbolEE", "NoSuchName", "main.cc", ("miss", "No definition of NoSuchName found")),
    # A typedef that names its own struct is the struct.
    ("EditSymbolEE", "traps_options_t", "main.cc",
     ("at", "include/traps/status.h", "struct traps_options_t {")),
    # Bases, overridden functions, classes.
    ("EditBaseClassEE", "MergingIterator", "main.cc", ("at", "db/iterators.h", "class BasicIterator")),
    ("EditBaseClassEE", "BasicIterator", "db/iterators.cc",
     ("at", "include/traps/iterator.h", "class Iterator {")),
    ("EditBaseClassEE", "EmptyIterator", "db/table.cc",
     ("at", "include/traps/iterator.h", "class Iterator {")),
    ("EditBaseClassEE", "Iterator", "db/table.cc",
     ("miss", "traps::Iterator has no base class in the project")),
    ("EditOverriddenEE", "MergingIterator::Next", "db/iterators.cc",
     ("at", "db/iterators.cc", "void BasicIterator::Next()")),
    ("EditOverriddenEE", "MergingIterator::SeekToFirst", "db/iterators.cc",
     ("at", "include/traps/iterator.h", "virtual void SeekToFirst()")),
    ("EditOverriddenEE", "BasicIterator::Seek", "main.cc",
     ("at", "include/traps/iterator.h", "virtual void Seek(int target) = 0;")),
    ("EditOverriddenEE", "Status::Corruption", "main.cc",
     ("miss", "Status::Corruption overrides no function of a base class")),
    ("BrowseClassEE", "MergingIterator::merged", "main.cc",
     ("at", "db/iterators.h", "class MergingIterator")),
    ("BrowseClassEE", "Iterator", "db/table.cc", ("at", "include/traps/iterator.h", "class Iterator {")),
]


# The same names asked for at their place in the editor (our extension
# "GetEditorPlace"): (action, selection, place, with clangd, with ctags).
# The place is (file, text of its line, which occurrence of the selected
# name on that line[, the name there when it is another]); what must happen is as in CASES (None: not checked).
# clangd knows what each name means there; ctags reads the type of the
# expression before "." or "->" and the locals above from the text.
VERSION_SET = "db/version_set.cc"
NEXT_CHOICE = ("choice", [
    ("db/iterators.cc", "void BasicIterator::Next()"),
    ("db/iterators.cc", "void MergingIterator::Next()"),
    ("db/skiplist.h", "void Next() { ++at_; }"),
    ("db/version_set.h", "void Next() { ++level_; }"),
    ("include/traps/iterator.h", "virtual void Next() = 0;")])
PLACE_CASES = [
    # Through "->" and "." to members whose names other classes have too.
    ("EditSymbolEE", "current", (VERSION_SET, "versions_->current()", 1),
     ("at", "db/version_set.h", "Version* current() const"),
     ("at", "db/version_set.h", "Version* current() const")),
    ("EditSymbolEE", "current", (VERSION_SET, "current()->current()", 2),
     ("at", "db/version_set.h", "int current() const"),
     ("at", "db/version_set.h", "int current() const")),
    ("EditSymbolEE", "Next", (VERSION_SET, "base_.Next()", 1),
     ("at", "db/version_set.h", "void Next() { ++level_; }"),
     ("at", "db/version_set.h", "void Next() { ++level_; }")),
    ("EditSymbolEE", "input->Next", (VERSION_SET, "input->Next()", 1),
     ("at", "include/traps/iterator.h", "virtual void Next() = 0;"),
     ("at", "include/traps/iterator.h", "virtual void Next() = 0;")),
    # A data member named like another class's, through a local pointer
    # and through a member.
    ("EditSymbolEE", "level_", (VERSION_SET, "v->level_", 1),
     ("at", "db/version_set.h", "int level_ = 0;"),
     ("at", "db/version_set.h", "int level_ = 0;")),
    ("EditSymbolEE", "base_.level_", (VERSION_SET, "base_.level_", 1),
     ("at", "db/version_set.h", "int level_ = 0;"),
     ("at", "db/version_set.h", "int level_ = 0;")),
    # A local that hides the member.
    ("EditSymbolEE", "level_", (VERSION_SET, "return level_ + current()", 1),
     ("at", VERSION_SET, "int level_ = level + 1;"),
     ("at", VERSION_SET, "int level_ = level + 1;")),
    # The class of what is named at the place; the function overridden by
    # the one a call reaches.
    ("BrowseClassEE", "level_", (VERSION_SET, "v->level_", 1),
     ("at", "db/version_set.h", "class Version {"),
     ("at", "db/version_set.h", "class Version {")),
    ("EditOverriddenEE", "Next", ("main.cc", "merging.Next();", 1),
     ("at", "db/iterators.cc", "void BasicIterator::Next()"),
     ("at", "db/iterators.cc", "void BasicIterator::Next()")),
    ("EditBaseClassEE", "MergingIterator", ("main.cc", "traps::MergingIterator merging;", 1),
     ("at", "db/iterators.h", "class BasicIterator"),
     ("at", "db/iterators.h", "class BasicIterator")),
    # The place names another name than the selection (the file changed
    # since, say): the name alone counts.
    ("EditSymbolEE", "Next", (VERSION_SET, "versions_->current()", 1, "current"),
     NEXT_CHOICE, NEXT_CHOICE),
    # At a definition: clangd goes to the declaration; ctags offers both
    # functions of that name defined in the file, the one around the place
    # first.
    ("EditSymbolEE", "Corruption", ("db/table.cc", "Status Status::Corruption(", 1),
     ("at", "include/traps/status.h", "static Status Corruption("),
     ("ranked", [("db/table.cc", "Status Status::Corruption("),
                 ("db/table.cc", "void Reporter::Corruption(")])),
    # From a definition to its declaration and back.
    ("EditPartnerSymbolEE", "Walk", (VERSION_SET, "int VersionSet::Walk(", 1),
     ("at", "db/version_set.h", "int Walk(Iterator* input);"),
     ("at", "db/version_set.h", "int Walk(Iterator* input);")),
]


def place_of(project, name, text, occurrence, word):
    """The place (as the editor gives it) of the occurrence-th `word` on the
    line of `name` that holds `text`."""
    number = line_of(project, name, text)
    with open(os.path.join(project, name)) as stream:
        line = stream.read().split("\n")[number - 1]
    column = -1
    for _ in range(occurrence):
        column = line.index(word, column + 1)
    return {"File": os.path.join(project, name), "Line": number, "Column": column + 1}


class TrapsMixin:
    """The table of cases, run against the IDE of the subclass."""

    project = None
    ide = None
    bridge = None

    @classmethod
    def start_ide(cls, with_database):
        cls.work = tempfile.mkdtemp(prefix="quarn-ide-traps-")
        cls.project = copy_fixture(cls.work)
        if with_database:
            write_compilation_database(cls.project)
        cls.bridge = FakeBridge()
        cls.ide = IdeProcess(project=cls.project)
        answer = BridgeClient(cls.ide.port).call_once(
            "TANSVC", "RegisterComponent", "ExternalEditor", COMPONENT, cls.bridge.address)
        assert answer["ReturnValues"] == [True], answer

    @classmethod
    def tearDownClass(cls):
        if cls.ide is not None:
            cls.ide.close()
        if cls.bridge is not None:
            cls.bridge.close()
        shutil.rmtree(cls.work, ignore_errors=True)

    def setUp(self):
        self.client = BridgeClient(self.ide.port)
        self.addCleanup(self.client.close)

    def run_command(self, action, selection, editor_file=""):
        """As the bridge sends a browsing command: the answer's return
        values and the editor actions asked for meanwhile."""
        self.bridge.selection = selection
        self.bridge.editor_file = editor_file and "pip:" + editor_file
        self.bridge.reset()
        self.client.call("TANSVC", "CallD", "UpdateSymbolSelection")
        answer = self.client.call("TANSVC", "@CallD", action)["ReturnValues"]
        shown = self.bridge.shown()
        return answer, shown

    def place(self, name, text):
        return {"PIP": "pip:" + name, "Line": line_of(self.project, name, text)}

    def check(self, action, selection, editor_file, expected):
        answer, shown = self.run_command(action, selection, editor_file)
        how = expected[0]
        if how == "at":
            self.assertEqual((answer, shown), ([True], [("ShowFileAt", self.place(*expected[1:]))]))
        elif how == "miss":
            self.assertEqual((answer, shown), ([False, expected[1]], []))
        else:
            self.assertEqual(answer, [True])
            self.assertEqual([name for name, _ in shown], ["LoadFile"], shown)
            lines = listing_lines(shown[0][1])
            self.assertEqual(lines[0], "-*- mode: quarn-listing; quarn-listing-kind: definitions -*-")
            self.assertEqual(lines[1], "%d definitions of %s" % (len(expected[1]), selection))
            places = []
            for line in lines[2:]:
                path, number, _, text = line.split(":", 3)
                self.assertTrue(os.path.isabs(path))
                self.assertIn(" \u2014 ", text)
                places.append((os.path.relpath(path, self.project), int(number)))
            wanted = [(name, line_of(self.project, name, text)) for name, text in expected[1]]
            if how == "ranked":
                self.assertEqual(places, wanted)
            else:
                self.assertEqual(sorted(places), sorted(wanted))

    def test_each_action_lands_on_the_right_place(self):
        for action, selection, editor_file, expected in CASES:
            with self.subTest(action=action, selection=selection, editor_file=editor_file):
                self.check(action, selection, editor_file, expected)

    def test_the_place_of_the_selection_decides(self):
        which = 0 if self.ide.ready["index"] == "clangd" else 1
        for action, selection, where, *expected in PLACE_CASES:
            if expected[which] is None:
                continue
            name, text, occurrence = where[:3]
            word = where[3] if len(where) > 3 else \
                selection.replace("->", ".").split(".")[-1].split("::")[-1]
            self.bridge.place = place_of(self.project, name, text, occurrence, word)
            try:
                with self.subTest(action=action, selection=selection, place=where):
                    self.check(action, selection, name, expected[which])
            finally:
                self.bridge.place = None

    def test_relatives_are_the_classes_the_members_name(self):
        """Members count by the class their type names as seen from where
        they are declared: SkipList's Iterator member is its nested class,
        not traps::Iterator."""
        cases = [
            ("Iterator", "db/table.cc", [
                "derived: traps::BasicIterator",
                "derived: traps::(anonymous namespace)::EmptyIterator"]),
            ("SkipList::Iterator", "main.cc", [
                "holds a Iterator: traps::SkipList", "held by Iterator: traps::SkipList"]),
            ("Version", "db/version_set.cc", ["holds a Version: traps::VersionSet"]),
        ]
        for selection, editor_file, expected in cases:
            with self.subTest(selection=selection):
                answer, shown = self.run_command("ShowClassRelativesEE", selection, editor_file)
                self.assertEqual(answer, [True])
                lines = listing_lines(shown[0][1])
                self.assertEqual(sorted(line.split(":", 3)[3].strip() for line in lines[2:]),
                                 sorted(expected))

    def test_hierarchy_is_the_public_classes_tree(self):
        answer, shown = self.run_command("ShowClassHierarchyEE", "Iterator", "db/table.cc")
        self.assertEqual(answer, [True])
        lines = listing_lines(shown[0][1])
        self.assertEqual(lines[0], "-*- mode: quarn-listing; quarn-listing-kind: hierarchy -*-")
        self.assertEqual(lines[1], "Class hierarchy of traps::Iterator: 4 places")
        entries = [line.split(":", 3)[3].strip() for line in lines[2:]]
        self.assertEqual(entries[0], "traps::Iterator   <- selected")
        self.assertEqual(sorted(entries[1:]), sorted([
            "traps::BasicIterator", "traps::MergingIterator",
            "traps::(anonymous namespace)::EmptyIterator"]))
        self.assertNotIn("__anon", "\n".join(lines))

    def test_references_of_a_qualified_static_function(self):
        answer, shown = self.run_command("ReferedByEE", "Status::Corruption", "main.cc")
        self.assertEqual(answer, [True])
        lines = listing_lines(shown[0][1])
        self.assertEqual(lines[0], "-*- mode: quarn-listing; quarn-listing-kind: referenced-by -*-")
        self.assertEqual(lines[1], "References to traps::Status::Corruption: 1 place")
        table = os.path.join(self.project, "db", "table.cc")
        self.assertEqual(lines[2:], ["%s:%d:20: return Status::Corruption(\"short list\");"
                                     % (table, line_of(self.project, "db/table.cc", "short list"))])


class CtagsTrapsTest(TrapsMixin, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.start_ide(with_database=False)

    def test_ready_line_names_the_index(self):
        self.assertEqual(self.ide.ready["index"], "ctags")
        self.assertNotIn("until_indexed", self.ide.ready)


@unittest.skipUnless(shutil.which("clangd"), "clangd is not installed (Debian package clangd)")
class ClangdTrapsTest(TrapsMixin, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.start_ide(with_database=True)
        # A bounded poll on the IDE's status.
        deadline = time.monotonic() + CLANGD_INDEX_TIMEOUT
        while cls.ide.control("status")["clangd"] != "ready":
            if time.monotonic() > deadline:
                cls.tearDownClass()
                raise AssertionError("clangd's index was not ready in %d s" % CLANGD_INDEX_TIMEOUT)
            time.sleep(0.1)  # between the polls

    def test_ready_line_names_the_index(self):
        self.assertEqual(self.ide.ready["index"], "clangd")
        self.assertEqual(self.ide.ready["until_indexed"], "ctags")

    def test_references_of_a_member_function_are_its_own_uses(self):
        answer, shown = self.run_command("ReferedByEE", "BasicIterator::Next", "main.cc")
        self.assertEqual(answer, [True])
        places = set()
        for line in listing_lines(shown[0][1])[2:]:
            path, number, _ = line.split(":", 2)
            places.add((os.path.relpath(path, self.project), int(number)))
        # The two qualified calls in MergingIterator::Next...
        calls = {("db/iterators.cc", line_of(self.project, "db/iterators.cc", "void MergingIterator::Next()") + n)
                 for n in (1, 2)}
        self.assertLessEqual(calls, places)
        # ... and none of the other functions named Next.
        for name, text in [("main.cc", "merging.Next();"), ("db/skiplist.h", "it.Next();"),
                           ("db/skiplist.h", "void Next() { ++at_; }"),
                           ("db/table.cc", "void Next() override {}"),
                           ("db/iterators.h", "void Next() override;")]:
            self.assertNotIn((name, line_of(self.project, name, text)), places)

    def test_references_follow_a_saved_file(self):
        path = os.path.join(self.project, "db", "iterators.cc")
        with open(path, "a") as stream:
            stream.write("\nnamespace traps {\n"
                         "struct Other { int merged() const { return 1; } };\n"
                         "int UsesOther(const Other& o) { return o.merged(); }\n"
                         "int UsesMerged(const MergingIterator& m) { return m.merged(); }\n}\n")
        stamp = os.stat(path).st_mtime_ns + 5_000_000
        os.utime(path, ns=(stamp, stamp))
        self.assertEqual(self.client.call("PR", "UpdateFiles", [""])["ReturnValues"],
                         [True, "Re-read db/iterators.cc"])
        added = ("db/iterators.cc", line_of(self.project, "db/iterators.cc", "int UsesMerged("))
        # clangd reads the saved file on its own time: ask until it has (a
        # bounded poll).
        deadline = time.monotonic() + 30
        while True:
            answer, shown = self.run_command("ReferedByEE", "MergingIterator::merged", "main.cc")
            self.assertEqual(answer, [True])
            places = [(os.path.relpath(p, self.project), int(n))
                      for p, n, _, _ in (l.split(":", 3) for l in listing_lines(shown[0][1])[2:])]
            if added in places or time.monotonic() > deadline:
                break
            time.sleep(0.2)  # between the polls
        self.assertEqual(sorted(places), sorted([
            added, ("main.cc", line_of(self.project, "main.cc", "merging.merged()"))]))

    def test_clangd_is_a_child_stopped_with_the_ide(self):
        work = tempfile.mkdtemp(prefix="quarn-ide-traps-")
        self.addCleanup(shutil.rmtree, work, True)
        project = copy_fixture(work)
        write_compilation_database(project)
        ide = IdeProcess(project=project)
        self.addCleanup(ide.close)
        pid = ide.control("status")["clangd_pid"]
        self.assertGreater(pid, 0)
        os.kill(pid, 0)
        ide.signal(signal.SIGTERM)
        self.assertEqual(ide.wait(), 0)
        # A bounded poll: clangd is not our child, so it cannot be waited for.
        deadline = time.monotonic() + 10
        while _running(pid) and time.monotonic() < deadline:
            time.sleep(0.05)  # between the polls
        self.assertFalse(_running(pid))


def _running(pid):
    """True while the process exists and is not a zombie."""
    try:
        with open("/proc/%d/stat" % pid) as stream:
            return stream.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class FilesTest(unittest.TestCase):
    """Files the IDE never showed: saves announced with an empty identifier,
    and identifiers asked for by full name."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="quarn-ide-traps-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.project = copy_fixture(self.work)
        self.bridge = FakeBridge()
        self.addCleanup(self.bridge.close)
        self.ide = IdeProcess(project=self.project)
        self.addCleanup(self.ide.close)
        self.client = BridgeClient(self.ide.port)
        self.addCleanup(self.client.close)
        answer = self.client.call("TANSVC", "RegisterComponent", "ExternalEditor", COMPONENT,
                                  self.bridge.address)
        self.assertEqual(answer["ReturnValues"], [True])

    def edit_symbol(self, selection):
        self.bridge.selection = selection
        self.bridge.reset()
        self.client.call("TANSVC", "CallD", "UpdateSymbolSelection")
        answer = self.client.call("TANSVC", "@CallD", "EditSymbolEE")["ReturnValues"]
        return answer, self.bridge.actions("ShowFileAt")

    def test_empty_identifier_rereads_only_what_changed_on_disk(self):
        self.assertEqual(self.edit_symbol("AddedBySave"),
                         ([False, "No definition of AddedBySave found"], []))
        path = os.path.join(self.project, "db", "iterators.cc")
        with open(path, "a") as stream:
            stream.write("\nnamespace traps {\nint AddedBySave() { return 7; }\n}\n")
        # A save within the same clock tick still counts as a change.
        stamp = os.stat(path).st_mtime_ns + 5_000_000
        os.utime(path, ns=(stamp, stamp))
        answer = self.client.call("PR", "UpdateFiles", [""])
        self.assertEqual(answer["ReturnValues"], [True, "Re-read db/iterators.cc"])
        line = line_of(self.project, "db/iterators.cc", "int AddedBySave()")
        self.assertEqual(self.edit_symbol("AddedBySave"),
                         ([True], [("ShowFileAt", {"PIP": "pip:db/iterators.cc", "Line": line})]))
        self.assertEqual(self.client.call("PR", "UpdateFiles", [""])["ReturnValues"],
                         [True, "Nothing changed"])

    def test_new_and_removed_files_are_noticed_too(self):
        added = os.path.join(self.project, "db", "added.cc")
        with open(added, "w") as stream:
            stream.write("int InAddedFile() { return 1; }\n")
        os.remove(os.path.join(self.project, "main.cc"))
        answer = self.client.call("PR", "UpdateFiles", [""])
        self.assertEqual(answer["ReturnValues"], [True, "Re-read 2 files"])
        self.assertEqual(self.edit_symbol("InAddedFile")[0], [True])
        self.assertEqual(self.edit_symbol("main")[0], [False, "No definition of main found"])

    def test_file_identifier_by_full_name(self):
        source = os.path.join(self.project, "db", "iterators.cc")
        outside = os.path.join(self.work, "elsewhere.cc")
        with open(outside, "w") as stream:
            stream.write("int x;\n")
        cases = [
            ([source], [True, "pip:db/iterators.cc"]),
            ([os.path.join(self.project, "db", "..", "db", "iterators.h")], [True, "pip:db/iterators.h"]),
            ([outside], [False, "%s is not a source file of the project" % outside]),
            ([os.path.join(self.project, "Makefile")],
             [False, "%s is not a source file of the project" % os.path.join(self.project, "Makefile")]),
            ([""], [False, "GetFileIdentifier needs a file's full name"]),
            ([], [False, "GetFileIdentifier needs a file's full name"]),
        ]
        for params, expected in cases:
            with self.subTest(params=params):
                self.assertEqual(self.client.call("PR", "GetFileIdentifier", *params)["ReturnValues"],
                                 expected)

    def test_header_and_source_from_a_file_the_editor_opened(self):
        identifier = self.client.call("PR", "GetFileIdentifier",
                                      os.path.join(self.project, "db", "iterators.cc"))["ReturnValues"][1]
        self.bridge.selection = ""
        self.bridge.editor_file = identifier
        self.bridge.reset()
        self.client.call("TANSVC", "CallD", "UpdateSymbolSelection")
        answer = self.client.call("TANSVC", "@CallD", "EditPartnerSymbolEE")["ReturnValues"]
        self.assertEqual((answer, self.bridge.actions("ShowFileAt")),
                         ([True], [("ShowFileAt", {"PIP": "pip:db/iterators.h", "Line": 1})]))

    def test_retrieval_and_update_confirm_or_say_why(self):
        cases = [
            (("TANSVC", "@CallD", "RetrieveAllEE"), [True, "Re-read 10 files"]),
            (("PR", "UpdateFiles", ["pip:db/table.cc"]), [True, "Re-read db/table.cc"]),
            (("PR", "UpdateFiles", ["pip:db/table.cc", "pip:main.cc"]), [True, "Re-read 2 files"]),
            (("PR", "UpdateFiles", ["pip:nothing.cc"]), [False, "Unknown file pip:nothing.cc"]),
            (("TANSVC", "@CallD", "NoSuchAction"), [False, "Unknown action NoSuchAction"]),
        ]
        for call, expected in cases:
            with self.subTest(call=call):
                self.assertEqual(self.client.call(*call)["ReturnValues"], expected)


class OneEditorTest(unittest.TestCase):
    def setUp(self):
        self.ide = IdeProcess(session="solo")
        self.addCleanup(self.ide.close)

    def register(self, bridge, component=COMPONENT):
        return BridgeClient(self.ide.port).call_once(
            "TANSVC", "RegisterComponent", "ExternalEditor", component, bridge.address)["ReturnValues"]

    def bridge(self):
        bridge = FakeBridge()
        self.addCleanup(bridge.close)
        return bridge

    def test_second_editor_is_refused_while_the_first_lives(self):
        first, second = self.bridge(), self.bridge()
        self.assertEqual(self.register(first), [True])
        refused = [False, "Another editor is registered with session solo"]
        self.assertEqual(self.register(second), refused)
        # Under another component name too; the session still answers.
        self.assertEqual(self.register(second, "|Other"), refused)
        self.assertEqual(BridgeClient(self.ide.port).call_once("IAC", "GetPid")["ReturnValues"],
                         [True, self.ide.process.pid])
        components = self.ide.control("status")["components"]
        self.assertEqual([c["address"] for c in components], [first.address])
        # The first asked whether it is still there, on its session control.
        self.assertIn(("/IAC", "GetPid", []), first.calls)
        # The same editor registering again is not refused.
        self.assertEqual(self.register(first), [True])
        # Once the first leaves, the second gets in.
        BridgeClient(self.ide.port).call_once("TANSVC", "UnregisterComponent", COMPONENT)
        self.assertEqual(self.register(second), [True])
        self.assertEqual([c["address"] for c in self.ide.control("status")["components"]],
                         [second.address])

    def test_a_refused_editor_taking_back_its_registration_leaves_the_first(self):
        # A refused bridge cleans up as if it had registered: it unregisters
        # the component name it asked for, the first editor's name too.
        first, second = self.bridge(), self.bridge()
        self.assertEqual(self.register(first), [True])
        refused = BridgeClient(self.ide.port)
        self.addCleanup(refused.close)
        answer = refused.call("TANSVC", "RegisterComponent", "ExternalEditor", COMPONENT,
                              second.address)
        self.assertEqual(answer["ReturnValues"],
                         [False, "Another editor is registered with session solo"])
        answer = refused.call("TANSVC", "UnregisterComponent", COMPONENT)
        self.assertEqual(answer["ReturnValues"],
                         [False, "%s was not registered by this editor" % COMPONENT])
        self.assertEqual([c["address"] for c in self.ide.control("status")["components"]],
                         [first.address])
        # The first editor's own unregistration still counts.
        self.assertEqual(BridgeClient(self.ide.port).call_once(
            "TANSVC", "UnregisterComponent", COMPONENT)["ReturnValues"], [True])
        self.assertEqual(self.ide.control("status")["components"], [])

    def test_an_editor_that_is_gone_does_not_block_the_next(self):
        first, second = FakeBridge(), self.bridge()
        self.assertEqual(self.register(first), [True])
        first.close()
        self.assertEqual(self.register(second), [True])
        self.assertEqual([c["address"] for c in self.ide.control("status")["components"]],
                         [second.address])


if __name__ == "__main__":
    unittest.main()
