#!/usr/bin/env python3
"""The bridge's hot functions: the ones a unit of work runs (a served call,
an Emacs command), read from a callgrind dump of a running bridge that
covered a known number of units, and where the program places them.

    hot_path.py order PROGRAM DUMP:UNITS...   the linker's ordering of them
                                              (src/app/hot-path.order)
    hot_path.py pages PROGRAM DUMP:UNITS      the 4 KiB code pages they span
    hot_path.py check PROGRAM ORDER           whether PROGRAM was linked in that
                                              order (a test of the build)

A function is hot when its own instructions in the dump are at least one
per unit: run once per call, or often enough to count as such. The dumps are
the ones `bench.py --keep-callgrind DIR` keeps: with its default counts,
callgrind.bridge.3 holds 1,500 kept-alive served calls, .6 1,500 calls on new
connections and .9 30 Emacs commands.
"""

import argparse
import os
import re
import subprocess
import sys

PAGE = 4096

# "  1,234 (5.67%)  file:function [object]" in callgrind_annotate's output.
COST_LINE = re.compile(r"^\s*([\d,]+)\s+\(\s*[\d.]+%\)\s+(?:\S*?:)?(.*?)\s+\[(.*)\]\s*$")


def hot_functions(program, dump, units):
    """The functions of `program` with at least one instruction per unit in
    `dump`, most instructions first, as callgrind names them (demangled)."""
    run = subprocess.run(["callgrind_annotate", "--threshold=100", "--auto=no", dump],
                         capture_output=True, text=True, check=True)
    # By the program's name: the dump may be of another build of it.
    wanted = os.path.basename(program)
    found = []
    for line in run.stdout.splitlines():
        match = COST_LINE.match(line)
        if not match or os.path.basename(match.group(3)) != wanted:
            continue
        cost = int(match.group(1).replace(",", ""))
        # "f'2" is callgrind's name for a second level of recursion of f.
        name = re.sub(r"'\d+$", "", match.group(2))
        if name.startswith("(") or name == "main":
            # "(below main)" is no function of the program's; main lives in
            # a section of start-up code, which no ordering moves.
            continue
        if cost >= units and name not in (n for _, n in found):
            found.append((cost, name))
    found.sort(key=lambda item: -item[0])
    return [name for _, name in found]


def code_symbols(program):
    """{demangled name: [(mangled name, address, size)]} of the functions
    defined in `program`."""
    run = subprocess.run(["nm", "-S", "--defined-only", program], capture_output=True, text=True, check=True)
    symbols = []
    for line in run.stdout.splitlines():
        fields = line.split()
        if len(fields) == 4 and fields[2] in "tTwWi":
            symbols.append((fields[3], int(fields[0], 16), int(fields[1], 16)))
    demangled = subprocess.run(["c++filt"], input="\n".join(s[0] for s in symbols) + "\n",
                               capture_output=True, text=True, check=True).stdout.splitlines()
    table = {}
    for symbol, name in zip(symbols, demangled):
        table.setdefault(name, []).append(symbol)
    return table


def order(program, dumps):
    """Section names for the linker, the functions of the first dump first."""
    table = code_symbols(program)
    sections = []
    for dump, units in dumps:
        for name in hot_functions(program, dump, units):
            for mangled, _, _ in table.get(name, []):
                section = ".text." + mangled
                if section not in sections:
                    sections.append(section)
    return sections


def ordered_symbols(order_file):
    """The function names of an ordering, in its order."""
    names = []
    with open(order_file) as stream:
        for line in stream:
            line = line.strip()
            if line.startswith(".text."):
                names.append(line[len(".text."):])
    return names


def check(program, order_file):
    """Problems with the layout of `program` against `order_file`: its
    functions out of the order's sequence, or most of the order's names
    gone from the program (renamed since the order was made)."""
    addresses = {}
    for symbols in code_symbols(program).values():
        for mangled, address, _ in symbols:
            addresses[mangled] = address
    names = ordered_symbols(order_file)
    present = [(name, addresses[name]) for name in names if name in addresses]
    problems = []
    if len(present) * 2 < len(names):
        problems.append("only %d of the %d functions of %s are in %s: make the order again (hot_path.py order)"
                        % (len(present), len(names), order_file, program))
    misplaced = [(before, name) for (before, low), (name, high) in zip(present, present[1:]) if high < low]
    if misplaced:
        problems.append("%d of the %d functions found are placed before the one ahead of them in the order; "
                        "the first: %s before %s (was the program linked with the order?)"
                        % (len(misplaced), len(present), misplaced[0][1], misplaced[0][0]))
    return problems


def code_pages(program, dump, units):
    """How many 4 KiB pages the hot functions of `dump` span in `program`,
    and how many of its functions were found in the program's symbols."""
    table = code_symbols(program)
    pages = set()
    functions = hot_functions(program, dump, units)
    known = 0
    for name in functions:
        if name in table:
            known += 1
        for _, address, size in table.get(name, []):
            pages.update(range(address // PAGE, (address + max(size, 1) - 1) // PAGE + 1))
    return len(pages), known, len(functions)


def dump_and_units(text):
    dump, _, units = text.rpartition(":")
    if not dump or not units.isdigit():
        sys.exit("%s: expected DUMP:UNITS" % text)
    return dump, int(units)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("what", choices=["order", "pages", "check"])
    parser.add_argument("program")
    parser.add_argument("inputs", nargs="+", metavar="DUMP:UNITS or ORDER")
    args = parser.parse_args()
    if args.what == "check":
        problems = check(args.program, args.inputs[0])
        for problem in problems:
            print(problem)
        return 1 if problems else 0
    args.dumps = [dump_and_units(text) for text in args.inputs]
    if args.what == "order":
        print("# The bridge's hot functions, by section, for the linker (cmake/QuarnHotPath.cmake):")
        print("# made by scripts/bench/hot_path.py order from the callgrind dumps of `make bench`.")
        print("\n".join(order(args.program, args.dumps)))
        return 0
    for dump, units in args.dumps:
        pages, known, functions = code_pages(args.program, dump, units)
        print("%s: %d functions (%d found in the program) on %d code pages" % (dump, functions, known, pages))
    return 0


if __name__ == "__main__":
    sys.exit(main())
