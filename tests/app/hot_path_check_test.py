#!/usr/bin/env python3
"""scripts/bench/hot_path.py check on small programs linked by gold: it
passes a program linked in the order, and names what is wrong with one
linked otherwise or with an order whose names are gone.

Usage: hot_path_check_test.py CXX_COMPILER"""

import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "scripts", "bench"))
import hot_path  # noqa: E402

COMPILER = sys.argv.pop(1) if len(sys.argv) > 1 else "c++"

# Four functions that the compiler lays out in the order written; noinline
# keeps each a function of its own.
SOURCE = """
#define KEEP __attribute__((noinline, used))
extern "C" KEEP int first(int x) { return x * 3 + 1; }
extern "C" KEEP int second(int x) { return x * 5 + 2; }
extern "C" KEEP int third(int x) { return x * 7 + 3; }
extern "C" KEEP int fourth(int x) { return x * 11 + 4; }
int main(int argc, char**) { return first(argc) + second(argc) + third(argc) + fourth(argc); }
"""


class CheckTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.source = self.path("program.cpp")
        with open(self.source, "w") as stream:
            stream.write(SOURCE)

    def tearDown(self):
        self.folder.cleanup()

    def path(self, name):
        return os.path.join(self.folder.name, name)

    def order_file(self, name, functions):
        path = self.path(name)
        with open(path, "w") as stream:
            stream.write("# a comment line, as the real order has\n")
            stream.write("".join(".text.%s\n" % function for function in functions))
        return path

    def link(self, name, order=None):
        program = self.path(name)
        command = [COMPILER, "-O1", "-ffunction-sections", "-fuse-ld=gold", self.source, "-o", program]
        if order:
            command.append("-Wl,--section-ordering-file," + order)
        subprocess.run(command, check=True, capture_output=True)
        return program

    def test_a_program_linked_in_the_order_passes_and_one_linked_otherwise_does_not(self):
        reversed_order = self.order_file("reversed.order", ["fourth", "third", "second", "first"])
        self.assertEqual(hot_path.check(self.link("ordered", reversed_order), reversed_order), [])

        problems = hot_path.check(self.link("as-compiled"), reversed_order)
        self.assertEqual(len(problems), 1, problems)
        self.assertIn("3 of the 4 functions found are placed before the one ahead of them", problems[0])

    def test_an_order_whose_names_are_mostly_gone_is_reported(self):
        order = self.order_file("stale.order", ["first", "gone1", "gone2", "gone3"])
        program = self.link("program", order)
        problems = hot_path.check(program, order)
        self.assertEqual(len(problems), 1, problems)
        self.assertIn("only 1 of the 4 functions", problems[0])
        # Half of the names still there is enough.
        half = self.order_file("half.order", ["first", "second", "gone1", "gone2"])
        self.assertEqual(hot_path.check(self.link("half", half), half), [])


if __name__ == "__main__":
    unittest.main()
