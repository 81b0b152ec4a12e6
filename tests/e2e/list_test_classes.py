#!/usr/bin/python3
"""Prints the test classes of the given unittest modules, one
"module.Class" per line: the build makes one CTest test of each.

usage: list_test_classes.py MODULE..."""

import sys
import unittest


def test_classes(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from test_classes(test)
        else:
            yield type(test)


def main(modules):
    loader = unittest.TestLoader()
    for module in modules:
        names = []
        for cls in test_classes(loader.loadTestsFromName(module)):
            name = f"{cls.__module__}.{cls.__name__}"
            # A class whose module failed to import comes back as a test
            # reporting the failure: the build stops on it.
            if cls.__module__ == "unittest.loader":
                print(f"{module}: cannot be loaded", file=sys.stderr)
                return 1
            if name not in names:
                names.append(name)
        print("\n".join(names))
    return 0


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    sys.exit(main(sys.argv[1:]))
