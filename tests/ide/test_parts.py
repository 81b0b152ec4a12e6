"""The IDE's parts on their own: reading selections and base lists, the
file watcher, scripted answers and the value encoding."""

import os
import shutil
import tempfile
import unittest
import xmlrpc.client

import support  # noqa: F401  (puts the IDE's package on the path)

from quarnide import wire
from quarnide.bridge import port_of_address, split_observer_url
from quarnide.index import Tag, display_name, parameter_types, parse_symbol, split_bases
from quarnide.recorder import Answer, CallLog, Script
from quarnide.watcher import FileWatcher


class SymbolTest(unittest.TestCase):
    def test_selection_to_name_parts(self):
        cases = [
            ("area", ["area"]),
            ("  area  ", ["area"]),
            ("Circle::area", ["Circle", "area"]),
            ("shapes :: Circle :: area()", ["shapes", "Circle", "area"]),
            ("totalArea(all)", ["totalArea"]),
            ("shape->area", ["area"]),
            ("Shape::~Shape", ["Shape", "~Shape"]),
            ("std::vector<int>::size", ["std", "vector", "size"]),
            ("operator +", ["operator+"]),
            ("V::operator==(const V&)", ["V", "operator=="]),
            ("", []),
            ("   ", []),
            ("42", []),
        ]
        for text, parts in cases:
            with self.subTest(text=text):
                self.assertEqual(parse_symbol(text), parts)

    def test_base_lists(self):
        cases = [
            ("", []),
            ("Shape", ["Shape"]),
            ("B<int,2>,V,ns::Q", ["B<int,2>", "V", "ns::Q"]),
            ("public Shape, virtual private Mixin", ["Shape", "Mixin"]),
        ]
        for text, bases in cases:
            with self.subTest(text=text):
                self.assertEqual(split_bases(text), bases)

    def test_declaration_and_definition_parameters_agree(self):
        # Pairs that must be one overload, then pairs that must not.
        same = [
            ("(const char * text,int length)", "(const char* s, int n = 0)"),
            ("(int)", "(int value)"),
            ("(unsigned int)", "(unsigned int count)"),
            ("()", "(void)"),
            ("() const", "()   const"),
            ("(const std::string & name)", "(const std::string& other)"),
            ("(std::vector<int, A> v)", "(std::vector<int,A>)"),
        ]
        different = [
            ("(int value)", "(const char* text)"),
            ("(const char* text)", "(const char* text, int length)"),
            ("() const", "()"),
            ("(unsigned int)", "(unsigned)"),
        ]
        for first, second in same:
            with self.subTest(same=(first, second)):
                self.assertEqual(parameter_types(first), parameter_types(second))
        for first, second in different:
            with self.subTest(different=(first, second)):
                self.assertNotEqual(parameter_types(first), parameter_types(second))

    def test_tag_lines_and_names(self):
        line = ("Next\tdb/table.cc\t15;\"\tkind:function\tline:15\t"
                "scope:class:traps::__anon179e75560111::EmptyIterator\tsignature:()\t"
                "file:\tend:15")
        tag = Tag.from_fields(line.split("\t"), "/p/db/table.cc", False)
        self.assertEqual((tag.name, tag.kind, tag.line, tag.scope_kind, tag.file_local),
                         ("Next", "function", 15, "class", True))
        self.assertEqual(tag.display, "traps::(anonymous namespace)::EmptyIterator::Next")
        self.assertEqual(display_name("a::__anon12ab::__anonff::b"),
                         "a::(anonymous namespace)::(anonymous namespace)::b")
        # A static function of a header is not local to one file.
        header = Tag.from_fields("f\ta.h\t1;\"\tkind:function\tline:1\tfile:".split("\t"),
                                 "/p/a.h", True)
        self.assertFalse(header.file_local)

    def test_addresses(self):
        self.assertEqual(port_of_address("somehost:4711"), 4711)
        for address in ("somehost", "somehost:", "somehost:x", "h:0", "h:70000"):
            with self.subTest(address=address):
                self.assertIsNone(port_of_address(address))
        self.assertEqual(split_observer_url("http://node:4711/QuarnService"), (4711, "/QuarnService"))
        for url in ("node:4711/QuarnService", "http://node/QuarnService", "ftp://n:1/x", "http://n:z/"):
            with self.subTest(url=url):
                self.assertIsNone(split_observer_url(url))


class WatcherTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quarn-ide-test-")
        self.addCleanup(shutil.rmtree, self.dir)
        self.path = os.path.join(self.dir, "a.cpp")
        self.write("one")
        self.notices = []
        self.watcher = FileWatcher(lambda pip, path, urls: self.notices.append((pip, urls)))
        self.watcher.attach("pip:a.cpp", self.path, "http://h:1/QuarnService")

    def write(self, text):
        with open(self.path, "w") as stream:
            stream.write(text)

    def test_change_removal_and_return_are_each_announced_once(self):
        self.assertEqual(self.watcher.poll(), 0)
        self.write("two!")
        os.remove(self.path)
        self.assertEqual(self.watcher.poll(), 1)
        self.assertEqual(self.watcher.poll(), 0)
        self.write("three")
        self.assertEqual(self.watcher.poll(), 1)
        self.assertEqual(self.notices, [("pip:a.cpp", ["http://h:1/QuarnService"])] * 2)

    def test_settled_change_is_not_announced(self):
        self.write("changed by the editor")
        self.watcher.settle("pip:a.cpp")
        self.assertEqual(self.watcher.poll(), 0)

    def test_observers_are_kept_once_and_detached(self):
        self.watcher.attach("pip:a.cpp", self.path, "http://h:1/QuarnService")
        self.watcher.attach("pip:a.cpp", self.path, "http://h:2/QuarnService")
        self.assertEqual(self.watcher.observers("pip:a.cpp"),
                         ["http://h:1/QuarnService", "http://h:2/QuarnService"])
        self.assertTrue(self.watcher.detach("pip:a.cpp", "http://h:1/QuarnService"))
        self.assertFalse(self.watcher.detach("pip:a.cpp", "http://h:1/QuarnService"))
        self.assertTrue(self.watcher.detach("pip:a.cpp", "http://h:2/QuarnService"))
        self.write("after the last observer left")
        self.assertEqual(self.watcher.poll(), 0)
        self.assertEqual(self.watcher.watched(), {})


class ScriptTest(unittest.TestCase):
    def test_answers_are_taken_the_given_number_of_times(self):
        script = Script()
        script.set("CallD", {"status": False}, times=2)
        script.set("AddAction", {"delay": 0.1})
        taken = [script.take("CallD") is not None for _ in range(3)]
        self.assertEqual(taken, [True, True, False])
        self.assertTrue(all(script.take("AddAction") is not None for _ in range(5)))
        script.clear("AddAction")
        self.assertIsNone(script.take("AddAction"))

    def test_answer_forms(self):
        self.assertFalse(Answer({"delay": 1}).replaces_answer)
        self.assertTrue(Answer({"status": True}).replaces_answer)
        self.assertTrue(Answer({"values": [1]}).replaces_answer)
        self.assertEqual(Answer({"delay": 1e9}).delay, 30.0)
        self.assertEqual(Answer({"fault": [2, "x"]}).fault, (2, "x"))
        for given in ({"colour": 1}, {"fault": [1]}, ["status"]):
            with self.subTest(given=given):
                with self.assertRaises(ValueError):
                    Answer(given)

    def test_waits_are_bounded(self):
        log = CallLog()
        log.record("/PR", "UpdateFiles", [])
        self.assertEqual(len(log.wait_for("UpdateFiles", timeout=0)), 1)
        self.assertEqual(log.wait_for("UpdateFiles", count=2, timeout=0.05), log.entries())
        self.assertEqual(log.wait_for("UpdateFiles", since=1, timeout=-3), [])


class EncodingTest(unittest.TestCase):
    def test_nulls_are_left_out(self):
        value = {"a": None, "b": [1, None, {"c": None, "d": 2}]}
        self.assertEqual(wire.strip_none(value), {"b": [1, {"d": 2}]})
        params, _ = xmlrpc.client.loads(wire.encode_response(wire.result(None, 1)))
        self.assertEqual(params[0], {"_frame_": "IACResult", "ReturnValues": [True, 1]})

    def test_error_frames_travel_as_faults(self):
        body = wire.encode_response(wire.exec_error("Unknown method: X", 1), "X")
        with self.assertRaises(xmlrpc.client.Fault) as caught:
            xmlrpc.client.loads(body)
        self.assertEqual((caught.exception.faultCode, caught.exception.faultString),
                         (1, "X() : Unknown method: X"))

    def test_status(self):
        cases = [
            (wire.result(), True),
            (wire.result("x", status=False), False),
            ({"_frame_": "IACResult", "ReturnValues": []}, False),
            ({"_frame_": "IACResult", "ReturnValues": [1]}, False),
            (wire.exec_error("no"), False),
            (None, False),
        ]
        for value, ok in cases:
            with self.subTest(value=value):
                self.assertIs(wire.is_ok(value), ok)


if __name__ == "__main__":
    unittest.main()
