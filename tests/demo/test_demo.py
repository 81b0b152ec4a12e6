"""Runs scripts/demo.sh, the scripted tour, as `make demo` does.

The tour with the built bridge must pass, print every step and leave
nothing behind; tours with broken bridges (written here as small shell
scripts) must fail with a clear message, and still stop everything they
started.  Every run has its own TMPDIR and a time limit."""

import hashlib
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
DEMO = os.path.join(ROOT, "scripts", "demo.sh")
SAMPLE_PROJECT = os.path.join(ROOT, "examples", "shapes")
RUN_TIMEOUT = 240

STEP_LINE = re.compile(r"^(\d+)\. (.+?): (.*) (✔|✘)$", re.MULTILINE)


def tree_digest(folder):
    """A digest of every file's name and content under `folder`."""
    digest = hashlib.sha256()
    for base, dirs, files in sorted(os.walk(folder)):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(base, name)
            digest.update(os.path.relpath(path, folder).encode() + b"\0")
            with open(path, "rb") as f:
                digest.update(f.read())
    return digest.hexdigest()


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie has ended; only its parent's wait is missing.
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class DemoRun:
    """One run of the demo script in a private TMPDIR."""

    def __init__(self, test, bin_dir, extra_env=None, cwd=None):
        self.tmpdir = tempfile.mkdtemp(prefix="quarn-demo-test-")
        test.addCleanup(shutil.rmtree, self.tmpdir, True)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("QUARN_") and k != "DEMO"}
        env.update(TMPDIR=self.tmpdir, QUARN_BIN_DIR=bin_dir,
                   PYTHONDONTWRITEBYTECODE="1")
        env.update(extra_env or {})
        done = subprocess.run([DEMO], env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=RUN_TIMEOUT)
        self.status = done.returncode
        self.out = done.stdout
        self.err = done.stderr
        self.steps = [(int(m.group(1)), m.group(2), m.group(3), m.group(4))
                      for m in STEP_LINE.finditer(self.out)]
        match = re.search(r"pid (\d+)", self.out)
        self.ide_pid = int(match.group(1)) if match else None

    def describe(self):
        return "status %d\n--- stdout\n%s--- stderr\n%s" % (self.status, self.out, self.err)

    def leftovers(self):
        """What the run left in its TMPDIR (the test's own files aside)."""
        return sorted(name for name in os.listdir(self.tmpdir) if not name.startswith("test-"))


class DemoTestCase(unittest.TestCase):
    def assert_cleaned_up(self, run):
        self.assertEqual(run.leftovers(), [], run.describe())
        self.assertIsNotNone(run.ide_pid, run.describe())
        # A bounded poll: the IDE is not our child, so it cannot be waited for.
        deadline = time.monotonic() + 5
        while alive(run.ide_pid) and time.monotonic() < deadline:
            time.sleep(0.05)  # between the polls
        self.assertFalse(alive(run.ide_pid), "the stand-in IDE outlived the demo")


class TourTest(DemoTestCase):
    """The tour with the built bridge."""

    def test_tour_passes_and_leaves_nothing_behind(self):
        bin_dir = os.environ.get("QUARN_TEST_BIN_DIR", os.path.join(ROOT, "build", "bin"))
        if not os.access(os.path.join(bin_dir, "quarnemacs"), os.X_OK):
            self.skipTest("no built bridge in %s" % bin_dir)
        before = tree_digest(SAMPLE_PROJECT)
        run = DemoRun(self, bin_dir)
        self.assertEqual(run.status, 0, run.describe())
        self.assertEqual([s[0] for s in run.steps], list(range(1, 8)), run.describe())
        self.assertTrue(all(s[3] == "✔" for s in run.steps), run.describe())
        titles = dict((s[0], s) for s in run.steps)
        # What each step reports comes from what happened, so check it.
        self.assertRegex(titles[2][2], r"^landed in shapes/circle\.h line \d+$")
        self.assertRegex(titles[3][2], r"main\.cpp:\d+")
        self.assertIn("with 8 actions", titles[1][2])
        # A name the IDE cannot find: its answer ends the wait at once.
        self.assertRegex(titles[4][2], r'^Emacs showed ".+" after \d+\.\d\d s; xref: No definitions found')
        self.assertIn("All 7 steps passed.", run.out)
        # The traffic shown for the jump: the command, and the visit it caused.
        self.assertRegex(run.out, r"Emacs -> bridge: gshapes/main\.cpp\\t\d+(:\d+)?\\t(shapes::)?Circle")
        self.assertRegex(run.out, r"bridge -> Emacs: Oshapes/circle\.h\\t\d+\\t1")
        self.assertEqual(tree_digest(SAMPLE_PROJECT), before, "the sample project was changed")
        self.assert_cleaned_up(run)


class FailureTest(DemoTestCase):
    """Broken bridges: the tour says which step failed and why, and exits
    with a status other than 0, having stopped all it started."""

    def fake_bridge(self, script):
        folder = tempfile.mkdtemp(prefix="quarn-demo-bin-")
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, "quarnemacs")
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + script)
        os.chmod(path, 0o755)
        return folder

    def test_bridge_that_does_not_connect_fails_the_first_step(self):
        cases = [
            # the bridge's script, what the failed step must say
            ("printf '|\\t|\\naCannot connect to Quarn\\n'\n",
             "Cannot connect to Quarn"),
            ("echo 'bad option' >&2\nexit 1\n", "it ended with status 1"),
        ]
        for script, reason in cases:
            with self.subTest(reason=reason):
                # Named relative to the current folder, as `make demo` does.
                bin_dir = self.fake_bridge(script)
                run = DemoRun(self, os.path.basename(bin_dir), cwd=os.path.dirname(bin_dir))
                self.assertNotEqual(run.status, 0, run.describe())
                self.assertEqual(len(run.steps), 1, run.describe())
                number, title, outcome, mark = run.steps[0]
                self.assertEqual((number, mark), (1, "✘"))
                self.assertIn("FAILED", outcome)
                self.assertIn(reason, outcome)
                self.assertIn("demo: the tour failed", run.err)
                self.assert_cleaned_up(run)

    def test_silent_bridge_times_out_and_is_stopped(self):
        # Never answers and ignores the quit command and SIGTERM: the step
        # waits its bounded time, and the bridge is ended all the same.
        marker = os.path.join(tempfile.mkdtemp(prefix="quarn-demo-pid-"), "pid")
        self.addCleanup(shutil.rmtree, os.path.dirname(marker), True)
        bin_dir = self.fake_bridge(
            "trap '' TERM\necho $$ > '%s'\nexec sleep 600\n" % marker)
        run = DemoRun(self, bin_dir, {"QUARN_DEMO_TIMEOUT": "2"})
        self.assertNotEqual(run.status, 0, run.describe())
        self.assertEqual([s[0] for s in run.steps], [1], run.describe())
        self.assertIn("within 2 seconds", run.steps[0][2])
        with open(marker) as f:
            pid = int(f.read())
        # A bounded poll, as for the IDE.
        deadline = time.monotonic() + 5
        while alive(pid) and time.monotonic() < deadline:
            time.sleep(0.05)  # between the polls
        self.assertFalse(alive(pid), "the bridge outlived the demo")
        self.assert_cleaned_up(run)

    def test_missing_bridge_is_named(self):
        folder = tempfile.mkdtemp(prefix="quarn-demo-empty-")
        self.addCleanup(shutil.rmtree, folder, True)
        run = DemoRun(self, folder)
        self.assertNotEqual(run.status, 0)
        self.assertIn("no bridge program at %s/quarnemacs" % folder, run.err)
        self.assertEqual(run.leftovers(), [])


if __name__ == "__main__":
    unittest.main()
