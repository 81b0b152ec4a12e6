"""Browsing the sample project as the editor's commands ask for it: the
IDE reads the selection back from the bridge and answers with ShowFileAt
or with a listing opened through LoadFile."""

import os
import re
import shutil
import tempfile
import unittest

from support import BridgeClient, FakeBridge, IdeProcess, copy_sample_project

COMPONENT = "|ExternalEditor"

IDE = None
BRIDGE = None
PROJECT = None
WORK = None


def setUpModule():
    global IDE, BRIDGE, PROJECT, WORK
    WORK = tempfile.mkdtemp(prefix="quarn-ide-test-")
    PROJECT = copy_sample_project(WORK)
    BRIDGE = FakeBridge()
    IDE = IdeProcess(project=PROJECT)
    client = BridgeClient(IDE.port)
    answer = client.call_once("TANSVC", "RegisterComponent", "ExternalEditor", COMPONENT,
                              BRIDGE.address)
    assert answer["ReturnValues"] == [True], answer


def tearDownModule():
    IDE.close()
    BRIDGE.close()
    shutil.rmtree(WORK, ignore_errors=True)


def line_of(name, text):
    """The number of the line of a project file that contains `text`."""
    with open(os.path.join(PROJECT, name)) as stream:
        for number, line in enumerate(stream, 1):
            if text in line:
                return number
    raise AssertionError("%r not in %s" % (text, name))


def place(name, text):
    return {"PIP": "pip:" + name, "Line": line_of(name, text)}


def listing_entries(path, kind=None):
    """(file name relative to the project, line, text) of a listing's
    `file:line: text` entries; the header lines are left out."""
    entries = []
    with open(path, encoding="utf-8") as stream:
        lines = stream.read().splitlines()
    assert re.fullmatch(r"-\*- mode: quarn-listing; quarn-listing-kind: [a-z-]+ -\*-", lines[0]), lines[0]
    if kind is not None:
        assert lines[0] == "-*- mode: quarn-listing; quarn-listing-kind: %s -*-" % kind, lines[0]
    for line in lines[2:]:
        file_name, number, column, text = line.split(":", 3)
        assert column.isdigit() and int(column) >= 1, line
        entries.append((os.path.relpath(file_name, PROJECT), int(number), text.strip()))
    return entries


def listing_landings(path):
    """(file name, line, the word that each entry's column lands on)."""
    found = []
    with open(path, encoding="utf-8") as stream:
        for line in stream.read().splitlines()[2:]:
            file_name, number, column, _ = line.split(":", 3)
            with open(file_name, encoding="utf-8") as source:
                text = source.read().split("\n")[int(number) - 1]
            word = re.match(r"~?\w*", text[int(column) - 1:]).group(0)
            found.append((os.path.relpath(file_name, PROJECT), int(number), word))
    return found


class BrowsingTestCase(unittest.TestCase):
    def setUp(self):
        self.client = BridgeClient(IDE.port)
        self.addCleanup(self.client.close)

    def run_command(self, action, selection, editor_file=""):
        """What the bridge sends for an Emacs browsing command; the status of
        the action and the editor actions the IDE asked for meanwhile."""
        BRIDGE.selection = selection
        BRIDGE.editor_file = editor_file
        BRIDGE.reset()
        self.client.call("TANSVC", "CallD", "UpdateSymbolSelection")
        answer = self.client.call("TANSVC", "@CallD", action)
        self.last_answer = answer["ReturnValues"]
        return answer["ReturnValues"][0], BRIDGE.shown()

    def assert_goes_to(self, action, selection, expected, editor_file=""):
        status, shown = self.run_command(action, selection, editor_file)
        if expected is None:
            self.assertEqual((status, shown), (False, []))
            # A miss says why.
            self.assertIsInstance(self.last_answer[1], str)
            self.assertTrue(self.last_answer[1])
        else:
            self.assertEqual((status, shown), (True, [("ShowFileAt", expected)]))

    def listing(self, action, selection, editor_file="", kind=None):
        status, shown = self.run_command(action, selection, editor_file)
        self.assertTrue(status)
        self.assertEqual([name for name, _ in shown], ["LoadFile"])
        return listing_entries(shown[0][1], kind)


class EditSymbolTest(BrowsingTestCase):
    def test_edit_symbol_reads_the_selection_and_shows_the_definition(self):
        cases = [
            ("clampLength", place("geometry.cpp", "double clampLength(double length)")),
            ("totalArea(all)", place("geometry.cpp", "double totalArea(")),
            ("shapes::Circle", place("circle.h", "class Circle")),
            ("  Square  ", place("rectangle.h", "class Square")),
            ("Circle::area", place("circle.cpp", "double Circle::area()")),
            ("Rectangle::area", place("rectangle.cpp", "double Rectangle::area()")),
            # Declared only (pure virtual): the declaration is all there is.
            ("Shape::area", place("shape.h", "virtual double area()")),
            ("m_radius", place("circle.h", "double m_radius;")),
            ("noSuchThing", None),
            ("", None),
        ]
        for selection, expected in cases:
            with self.subTest(selection=selection):
                self.assert_goes_to("EditSymbolEE", selection, expected)

    def test_selection_is_read_back_through_the_editor(self):
        self.run_command("EditSymbolEE", "clampLength")
        names = [a[0] for a in BRIDGE.actions()]
        self.assertIn("GetSelectedString", names)
        self.assertLess(names.index("GetSelectedString"), names.index("ShowFileAt"))

    def test_partner_switches_between_declaration_and_definition(self):
        definition = place("circle.cpp", "double Circle::area()")
        declaration = place("circle.h", "double area() const override;")
        cases = [
            ("Circle::area", "pip:circle.cpp", declaration),
            ("Circle::area", "pip:circle.h", definition),
            # Unqualified: the function of the class the current file is about.
            ("area", "pip:circle.h", definition),
            ("area", "pip:rectangle.h", place("rectangle.cpp", "double Rectangle::area()")),
            ("area", "pip:rectangle.cpp", place("rectangle.h", "double area() const override;")),
            ("", "pip:circle.h", {"PIP": "pip:circle.cpp", "Line": 1}),
            ("", "pip:circle.cpp", {"PIP": "pip:circle.h", "Line": 1}),
            ("", "", None),
            ("main", "", place("main.cpp", "int main()")),
        ]
        for selection, editor_file, expected in cases:
            with self.subTest(selection=selection, editor_file=editor_file):
                self.assert_goes_to("EditPartnerSymbolEE", selection, expected, editor_file)

    def test_partner_without_a_known_file_alternates(self):
        definition = place("geometry.cpp", "double totalArea(")
        declaration = place("geometry.h", "double totalArea(")
        shown = [self.run_command("EditPartnerSymbolEE", "totalArea")[1] for _ in range(3)]
        self.assertEqual(shown, [[("ShowFileAt", definition)], [("ShowFileAt", declaration)],
                                 [("ShowFileAt", definition)]])

    def test_base_class_overridden_and_browse_class(self):
        cases = [
            ("EditBaseClassEE", "Square", place("rectangle.h", "class Rectangle")),
            ("EditBaseClassEE", "Circle::area", place("shape.h", "class Shape")),
            ("EditBaseClassEE", "Shape", None),
            ("EditOverriddenEE", "Circle::name", place("shape.cpp", "std::string Shape::name()")),
            ("EditOverriddenEE", "Square::name", place("rectangle.cpp", "std::string Rectangle::name()")),
            ("EditOverriddenEE", "Circle::area", place("shape.h", "virtual double area()")),
            ("EditOverriddenEE", "Shape::name", None),
            ("EditOverriddenEE", "clampLength", None),
            ("BrowseClassEE", "Circle::area", place("circle.h", "class Circle")),
            ("BrowseClassEE", "Rectangle", place("rectangle.h", "class Rectangle")),
            ("BrowseClassEE", "clampLength", None),
        ]
        for action, selection, expected in cases:
            with self.subTest(action=action, selection=selection):
                self.assert_goes_to(action, selection, expected)


class ListingTest(BrowsingTestCase):
    def test_references_list_every_use_but_the_declarations(self):
        entries = self.listing("ReferedByEE", "clampLength", kind="referenced-by")
        self.assertEqual(sorted(entries), sorted([
            ("circle.cpp", line_of("circle.cpp", "clampLength(radius)"), ": m_radius(clampLength(radius))"),
            ("rectangle.cpp", line_of("rectangle.cpp", "clampLength(width)"), ": m_width(clampLength(width))"),
            ("rectangle.cpp", line_of("rectangle.cpp", "clampLength(height)"), ", m_height(clampLength(height))"),
            ("main.cpp", line_of("main.cpp", "clampLength(-4.0)"),
             "shapes::Square square(shapes::clampLength(-4.0) + 2.0);"),
        ]))

    def test_hierarchy_is_the_whole_tree(self):
        entries = self.listing("ShowClassHierarchyEE", "Rectangle", kind="hierarchy")
        self.assertEqual(entries, [
            ("shape.h", line_of("shape.h", "class Shape"), "shapes::Shape"),
            ("circle.h", line_of("circle.h", "class Circle"), "shapes::Circle"),
            ("rectangle.h", line_of("rectangle.h", "class Rectangle"), "shapes::Rectangle   <- selected"),
            ("rectangle.h", line_of("rectangle.h", "class Square"), "shapes::Square"),
        ])

    def test_relatives(self):
        entries = self.listing("ShowClassRelativesEE", "Rectangle", kind="relatives")
        self.assertEqual(entries, [
            ("shape.h", line_of("shape.h", "class Shape"), "base: shapes::Shape"),
            ("rectangle.h", line_of("rectangle.h", "class Square"), "derived: shapes::Square"),
        ])

    def test_entries_land_on_the_name(self):
        """Each place of a listing names its column: the name itself, not
        the start of its line."""
        cases = [
            ("ShowClassHierarchyEE", "Rectangle",
             {"Shape", "Circle", "Rectangle", "Square"}),
            ("ShowClassRelativesEE", "Rectangle", {"Shape", "Square"}),
            ("ReferedByEE", "clampLength", {"clampLength"}),
            ("RefersToEE", "Shape::describe", {"Shape", "name", "area"}),
        ]
        for action, selection, names in cases:
            with self.subTest(action=action):
                _, shown = self.run_command(action, selection)
                landings = listing_landings(shown[0][1])
                self.assertTrue(landings)
                self.assertEqual({word for _, _, word in landings}, names)

    def test_refers_to_lists_what_the_body_uses(self):
        entries = self.listing("RefersToEE", "Shape::describe", kind="references")
        self.assertEqual(sorted(entries), sorted([
            ("shape.h", line_of("shape.h", "class Shape"), "class Shape {"),
            ("shape.cpp", line_of("shape.cpp", "std::string Shape::name()"), "std::string Shape::name() const"),
            ("shape.h", line_of("shape.h", "virtual double area()"), "virtual double area() const = 0;"),
        ]))

    def test_component_listings(self):
        included = self.listing("RefersToComponentEE", "Circle::area", kind="component-references")
        self.assertEqual([(name, line) for name, line, _ in included],
                         [("circle.h", 1), ("geometry.h", 1)])
        including = self.listing("ReferedByComponentEE", "clampLength",
                                 kind="component-referenced-by")
        self.assertEqual(sorted((name, text) for name, _, text in including), [
            ("circle.cpp", '#include "geometry.h"'),
            ("geometry.cpp", '#include "geometry.h"'),
            ("main.cpp", '#include "geometry.h"'),
            ("rectangle.cpp", '#include "geometry.h"'),
        ])

    def test_nothing_found_is_a_miss_with_a_message_and_no_listing(self):
        cases = [
            ("ReferedByEE", "neverUsedAnywhere", "No symbol neverUsedAnywhere found"),
            ("ReferedByEE", "main", "No references to main found"),
            ("ShowClassHierarchyEE", "clampLength", "No class clampLength found"),
            ("RefersToEE", "", "Nothing selected"),
        ]
        for action, selection, message in cases:
            with self.subTest(action=action, selection=selection):
                status, shown = self.run_command(action, selection)
                self.assertEqual((status, shown), (False, []))
                self.assertEqual(self.last_answer, [False, message])

    def test_listing_files_are_named_by_kind_and_titled(self):
        _, shown = self.run_command("ReferedByEE", "clampLength")
        name = os.path.basename(shown[0][1])
        self.assertRegex(name, r"^referenced-by-\d+\.txt$")
        with open(shown[0][1], encoding="utf-8") as stream:
            self.assertEqual(stream.read().splitlines()[1],
                             "References to shapes::clampLength: 4 places")


class ReindexTest(BrowsingTestCase):
    def append(self, name, text):
        with open(os.path.join(PROJECT, name), "a") as stream:
            stream.write(text)

    def test_update_files_reindexes_the_file(self):
        self.assert_goes_to("EditSymbolEE", "addedByUpdate", None)
        self.append("geometry.cpp", "\nnamespace shapes {\ndouble addedByUpdate() { return 1.0; }\n}\n")
        answer = self.client.call("PR", "UpdateFiles", ["pip:geometry.cpp"])
        self.assertEqual(answer["ReturnValues"], [True, "Re-read geometry.cpp"])
        self.assert_goes_to("EditSymbolEE", "addedByUpdate", place("geometry.cpp", "addedByUpdate()"))

    def test_retrievals_reindex(self):
        with open(os.path.join(PROJECT, "extra.cpp"), "w") as stream:
            stream.write("int addedByRetrieve()\n{\n    return 2;\n}\n")
        self.assert_goes_to("EditSymbolEE", "addedByRetrieve", None)
        self.assertEqual(self.run_command("RetrieveAllEE", "")[0], True)
        self.assertRegex(self.last_answer[1], r"^Re-read \d+ files$")
        self.assert_goes_to("EditSymbolEE", "addedByRetrieve", place("extra.cpp", "int addedByRetrieve()"))

        self.append("main.cpp", "\nint addedToCurrentFile() { return 3; }\n")
        self.assert_goes_to("EditSymbolEE", "addedToCurrentFile", None)
        self.assertEqual(self.run_command("RetrieveCurFileEE", "", "pip:main.cpp")[0], True)
        self.assertEqual(self.last_answer, [True, "Re-read main.cpp"])
        self.assert_goes_to("EditSymbolEE", "addedToCurrentFile", place("main.cpp", "addedToCurrentFile"))

    def test_watched_file_change_is_announced_with_do_observe(self):
        url = "http://localhost:%d/QuarnService" % BRIDGE.port
        answer = self.client.call("PR", "AttachObserverToFile", "pip:shape.cpp", url)
        self.assertEqual(answer["ReturnValues"], [True])
        self.addCleanup(self.client.call, "PR", "DetachObserverFromFile", "pip:shape.cpp", url)
        self.assertEqual(IDE.control("status")["watched"], {"pip:shape.cpp": [url]})
        BRIDGE.reset()
        self.append("shape.cpp", "\nint addedWhileWatched() { return 4; }\n")
        notices = BRIDGE.wait_for("DoObserve", timeout=5.0)
        self.assertEqual(notices, [("/QuarnService", "DoObserve", [{"service": "PR", "pip": "pip:shape.cpp"}])])
        # The IDE read the changed file too.
        self.assert_goes_to("EditSymbolEE", "addedWhileWatched", place("shape.cpp", "addedWhileWatched"))


if __name__ == "__main__":
    unittest.main()
