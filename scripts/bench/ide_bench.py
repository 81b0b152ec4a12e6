#!/usr/bin/env python3
"""The stand-in IDE on a large tree, read in place (nothing is copied):
how long until "ready" with ctags, what a save costs, how long a jump takes
once indexed.  Prints figures; asserts nothing.

    scripts/bench/ide_bench.py [--tree DIR ...] [--reps N] [--quick]

Default trees: /usr/include (some 7,600 headers, the C++ standard library's
and GoogleTest's among them: about 900,000 tags) and /usr/src/googletest
when present.  For each tree:

- ready: from starting `ide/quarn-ide --project TREE --no-clangd` to its
  ready line (wall time, median of the runs); the IDE answers from then on;
- indexed: from the start until ctags has read the whole tree (requests
  that need the index wait until then);
- save: "PR" "UpdateFiles" with one file's identifier (that file is read
  again) and with an empty identifier when nothing changed (every file's
  modification time is compared; none is read); the answer says how many
  files were read;
- jump: "CallD" "UpdateSymbolSelection" then "@CallD" "EditSymbolEE" as the
  bridge sends them, answered by a stand-in editor on loopback, until the
  answer (the IDE has by then read the selection back and shown the place
  or the listing of choices); median and worst of the repetitions.

Then clangd on a temporary copy of examples/traps with a compilation
database: time to ready, time until clangd's index is ready, and a jump, a
references listing and a hierarchy answered from clangd.

Last, the class commands (base class, overridden function, hierarchy,
relatives, browse class) answered from clangd on a generated tree of 130
files (scripts/bench/gen_tree.py), once clangd's index is ready, by the
name alone and at the name's place in the current file: median and worst
of the repetitions, each from "UpdateSymbolSelection" to the answer, and
the first answer (clangd parses the file asked about then).
With --classes-only, only these.
"""

import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "ide"))

from support import BridgeClient, FakeBridge, IdeProcess  # noqa: E402

import gen_tree  # noqa: E402

START_TIMEOUT = 180.0

# Names to jump to per tree, as a user would select them.
JUMPS = {
    "/usr/include": ["std::vector", "basic_string", "std::basic_string::size",
                     "testing::Test", "EXPECT_EQ", "printf", "size"],
    "/usr/src/googletest": ["testing::Test", "TestInfo", "Run", "InitGoogleTest",
                            "internal::FilePath::RemoveExtension"],
}
SAVED = {
    "/usr/include": "c++/12/bits/stl_vector.h",
    "/usr/src/googletest": "googletest/src/gtest.cc",
}


def measure(action, reps):
    times = []
    result = None
    for _ in range(reps):
        started = time.perf_counter()
        result = action()
        times.append(time.perf_counter() - started)
    return times, result


def ms(seconds):
    return "%.1f ms" % (seconds * 1000.0)


def bench_tree(tree, reps, starts):
    if not os.path.isdir(tree):
        print("%s: not on this machine; skipped" % tree)
        return
    ready_times, indexed_times = [], []
    ide = None
    for number in range(starts):
        started = time.perf_counter()
        ide = IdeProcess(session="bench-%d" % os.getpid(), project=tree,
                         extra_args=["--no-clangd"], start_timeout=START_TIMEOUT)
        ready_times.append(time.perf_counter() - started)
        deadline = time.monotonic() + START_TIMEOUT
        while not ide.control("status")["indexed"] and time.monotonic() < deadline:
            time.sleep(0.02)
        indexed_times.append(time.perf_counter() - started)
        if number < starts - 1:
            ide.close()
    bridge = FakeBridge()
    client = BridgeClient(ide.port)
    try:
        client.call("TANSVC", "RegisterComponent", "ExternalEditor", "|ExternalEditor",
                    bridge.address)
        files = ide.ready.get("files", 0)
        print("%s: %d files, index %s" % (tree, files, ide.ready.get("index")))
        print("  ready (start to ready line)  median %s  of %d: %s"
              % (ms(statistics.median(ready_times)), len(ready_times),
                 ", ".join(ms(t) for t in ready_times)))
        print("  indexed (start to index built) median %s  of %d: %s"
              % (ms(statistics.median(indexed_times)), len(indexed_times),
                 ", ".join(ms(t) for t in indexed_times)))

        saved = SAVED.get(tree)
        identifier = None
        if saved:
            answer = client.call("PR", "GetFileIdentifier", os.path.join(tree, saved))
            identifier = answer["ReturnValues"][1] if answer["ReturnValues"][0] else None
        if identifier:
            times, answer = measure(lambda: client.call("PR", "UpdateFiles", [identifier]), reps)
            print("  save of %-28s median %s  worst %s  (%s)"
                  % (saved, ms(statistics.median(times)), ms(max(times)),
                     answer["ReturnValues"][1]))
        times, answer = measure(lambda: client.call("PR", "UpdateFiles", [""]), reps)
        print("  save, nothing changed          median %s  worst %s  (%s)"
              % (ms(statistics.median(times)), ms(max(times)), answer["ReturnValues"][1]))

        for name in JUMPS.get(tree, []):
            bridge.selection = name

            def jump():
                bridge.reset()
                client.call("TANSVC", "CallD", "UpdateSymbolSelection")
                return client.call("TANSVC", "@CallD", "EditSymbolEE")["ReturnValues"]

            times, answer = measure(jump, reps)
            shown = [a[0] for a in bridge.actions() if a[0] in ("ShowFileAt", "LoadFile")]
            outcome = ("jump" if shown == ["ShowFileAt"] else
                       "choice" if shown == ["LoadFile"] else
                       "miss: %s" % (answer[1] if len(answer) > 1 else "?"))
            print("  jump to %-30s median %s  worst %s  (%s)"
                  % (name, ms(statistics.median(times)), ms(max(times)), outcome))
    finally:
        client.close()
        bridge.close()
        ide.close()


def bench_clangd(reps):
    """clangd on a temporary copy of examples/traps with its compilation
    database: ready does not wait for clangd's index; jumps once it is."""
    if shutil.which("clangd") is None:
        print("clangd: not installed; skipped")
        return
    work = tempfile.mkdtemp(prefix="quarn-ide-bench-")
    try:
        project = os.path.join(work, "traps")
        shutil.copytree(os.path.join(ROOT, "examples", "traps"), project)
        sources = ["main.cc", "db/iterators.cc", "db/table.cc"]
        with open(os.path.join(project, "compile_commands.json"), "w") as stream:
            json.dump([{"directory": project, "file": name,
                        "arguments": ["c++", "-std=c++17", "-Iinclude", "-Idb", "-c", name]}
                       for name in sources], stream)
        started = time.perf_counter()
        ide = IdeProcess(session="bench-clangd-%d" % os.getpid(), project=project,
                         start_timeout=START_TIMEOUT)
        ready = time.perf_counter() - started
        deadline = time.monotonic() + START_TIMEOUT
        while ide.control("status")["clangd"] != "ready" and time.monotonic() < deadline:
            time.sleep(0.02)
        indexed = time.perf_counter() - started
        bridge = FakeBridge()
        client = BridgeClient(ide.port)
        try:
            client.call("TANSVC", "RegisterComponent", "ExternalEditor", "|ExternalEditor",
                        bridge.address)
            print("examples/traps with clangd (index %s)" % ide.ready.get("index"))
            print("  ready %s; clangd's index ready %s" % (ms(ready), ms(indexed)))
            for action, name in [("EditSymbolEE", "Status::Corruption"),
                                 ("ReferedByEE", "BasicIterator::Next"),
                                 ("ShowClassHierarchyEE", "Iterator")]:
                bridge.selection = name

                def run():
                    client.call("TANSVC", "CallD", "UpdateSymbolSelection")
                    return client.call("TANSVC", "@CallD", action)["ReturnValues"]

                times, _ = measure(run, reps)
                print("  %-20s %-22s median %s  worst %s"
                      % (action, name, ms(statistics.median(times)), ms(max(times))))
        finally:
            client.close()
            bridge.close()
            ide.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)


# (action, selection, current file) of the class commands on the generated
# tree: the deepest classes of an iterator chain, a table with members.
CLASS_COMMANDS = [
    ("EditBaseClassEE", "Iter5", "src/mod5.cc"),
    ("EditOverriddenEE", "Iter5::Next", "src/mod5.cc"),
    ("EditOverriddenEE", "Seek", "src/mod4.cc"),
    ("ShowClassHierarchyEE", "Iter9", "src/mod9.cc"),
    ("ShowClassRelativesEE", "Table7", "src/mod7.cc"),
    ("ShowClassRelativesEE", "Iter3", "src/mod3.cc"),
    ("BrowseClassEE", "Iter10::Next", "src/mod10.cc"),
]


def name_place(project, current, selection):
    """The editor's place of the last name of a selection: its first use as
    a word in the current file."""
    name = selection.split("::")[-1]
    with open(os.path.join(project, current), encoding="utf-8") as stream:
        for number, line in enumerate(stream.read().split("\n"), 1):
            found = re.search(r"\b%s\b" % re.escape(name), line)
            if found:
                return {"File": os.path.join(project, current), "Line": number,
                        "Column": found.start() + 1}
    return None


def bench_class_commands(reps):
    if shutil.which("clangd") is None:
        print("class commands: clangd is not installed; skipped")
        return
    work = tempfile.mkdtemp(prefix="quarn-ide-bench-")
    try:
        project = os.path.join(work, "gen")
        files = gen_tree.generate(project, 64)
        started = time.perf_counter()
        ide = IdeProcess(session="bench-classes-%d" % os.getpid(), project=project,
                         start_timeout=START_TIMEOUT)
        deadline = time.monotonic() + 600
        while ide.control("status")["clangd"] != "ready" and time.monotonic() < deadline:
            time.sleep(0.1)
        indexed = time.perf_counter() - started
        bridge = FakeBridge()
        client = BridgeClient(ide.port)
        try:
            client.call("TANSVC", "RegisterComponent", "ExternalEditor", "|ExternalEditor",
                        bridge.address)
            print("class commands on a generated tree of %d files with clangd "
                  "(clangd's index ready after %s)" % (files, ms(indexed)))
            for (action, name, current), at_place in [(c, p) for p in (False, True)
                                                       for c in CLASS_COMMANDS]:
                bridge.selection = name
                bridge.editor_file = "pip:" + current
                # With the place of the name in the current file, as the
                # editor gives it with the selection, or by the name alone.
                bridge.place = name_place(project, current, name) if at_place else None

                def run():
                    bridge.reset()
                    client.call("TANSVC", "CallD", "UpdateSymbolSelection")
                    return client.call("TANSVC", "@CallD", action)["ReturnValues"]

                # The first answer waits for clangd to parse the file asked
                # about; later ones reuse what it parsed.
                first, _ = measure(run, 1)
                times, answer = measure(run, reps)
                outcome = "ok" if answer == [True] else "miss: %s" % answer[1:]
                print("  %-20s %-20s %-8s median %s  worst %s  first %s  (%s)"
                      % (action, name, "at place" if at_place else "by name",
                         ms(statistics.median(times)), ms(max(times)), ms(first[0]), outcome))
        finally:
            client.close()
            bridge.close()
            ide.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tree", action="append", help="a source tree (repeatable)")
    parser.add_argument("--reps", type=int, default=20, help="repetitions of each save and jump")
    parser.add_argument("--starts", type=int, default=3, help="starts measured per tree")
    parser.add_argument("--quick", action="store_true", help="one start and 5 repetitions")
    parser.add_argument("--classes-only", action="store_true",
                        help="only the class commands on the generated tree")
    options = parser.parse_args()
    if options.classes_only:
        bench_class_commands(max(1, options.reps))
        return 0
    if options.quick:
        options.reps, options.starts = 5, 1
    if shutil.which("ctags") is None:
        print("ide bench: ctags is not installed; skipped")
        return 0
    print("== stand-in IDE on large trees (ctags)")
    for tree in options.tree or ["/usr/include", "/usr/src/googletest"]:
        bench_tree(os.path.realpath(tree), max(1, options.reps), max(1, options.starts))
    bench_clangd(max(1, options.reps))
    bench_class_commands(max(1, options.reps))
    return 0


if __name__ == "__main__":
    sys.exit(main())
