"""Installs the build into a scratch folder, as `make install` does (a
prefix, and DESTDIR in front of it), then runs what was installed: the
bridge against the stand-in IDE, quarn.el in Emacs and the manual page.
Every process started here is waited for with a time limit and ended by its
pid."""

import json
import os
import shutil
import subprocess
import tempfile
import threading
import unittest

BUILD = os.environ.get("QUARN_TEST_BUILD_DIR", "")
CMAKE = os.environ.get("QUARN_TEST_CMAKE", "cmake")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PREFIX = "/opt/quarnemacs"
TIMEOUT = 30


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith("QUARN_")}
    env.update(extra)
    return env


class InstalledTreeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not BUILD:
            raise unittest.SkipTest("QUARN_TEST_BUILD_DIR names no build")
        cls.scratch = tempfile.mkdtemp(prefix="quarn-install-test-")
        stage = os.path.join(cls.scratch, "stage")
        done = subprocess.run([CMAKE, "--install", BUILD, "--prefix", PREFIX],
                              env=dict(os.environ, DESTDIR=stage), capture_output=True,
                              text=True, timeout=120)
        if done.returncode != 0:
            raise AssertionError("cmake --install failed:\n" + done.stdout + done.stderr)
        cls.root = stage + PREFIX
        cls.lisp = os.path.join(cls.root, "share", "emacs", "site-lisp", "quarn")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def test_the_tree_holds_every_part(self):
        for name in ["bin/quarnemacs", "bin/quarn-ide", "share/quarnemacs/ide/quarn-ide",
                     "share/quarnemacs/ide/quarnide/main.py", "share/man/man1/quarnemacs.1",
                     "share/emacs/site-lisp/quarn/quarn.el"]:
            with self.subTest(name=name):
                self.assertTrue(os.path.isfile(self.path(name)), name)
        for program in ["bin/quarnemacs", "bin/quarn-ide"]:
            self.assertTrue(os.access(self.path(program), os.X_OK), program)
        # The launcher is a relative link, so the tree works wherever it is.
        self.assertFalse(os.path.isabs(os.readlink(self.path("bin/quarn-ide"))))
        # Nothing is left of the build or the source tree's byte code.
        for folder, _, files in os.walk(self.root):
            self.assertNotIn("__pycache__", folder)

    def test_the_installed_bridge_joins_the_installed_ide(self):
        tmpdir = os.path.join(self.scratch, "session-tmp")
        project = os.path.join(self.scratch, "shapes")
        os.makedirs(tmpdir, exist_ok=True)
        shutil.copytree(os.path.join(SOURCE, "examples", "shapes"), project, dirs_exist_ok=True)
        env = clean_env(TMPDIR=tmpdir, HOME=self.scratch, PYTHONDONTWRITEBYTECODE="1")

        ide = subprocess.Popen([self.path("bin/quarn-ide"), "--session", "installed",
                                "--project", project],
                               env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            ready = self.read_line(ide.stdout)
            self.assertTrue(ready, "the installed IDE did not start: " + self.rest(ide))
            self.assertEqual(json.loads(ready)["event"], "ready")

            bridge = subprocess.run([self.path("bin/quarnemacs"), "--session=installed"],
                                    env=env, input=b"q\n", capture_output=True,
                                    timeout=TIMEOUT)
            lines = bridge.stdout.decode("latin-1").splitlines()
            self.assertEqual(bridge.returncode, 0, bridge.stderr)
            self.assertIn("AConnecting to Quarn... Done", lines)
            self.assertIn("ADisconnected from Quarn", lines)
        finally:
            if ide.poll() is None:
                ide.terminate()
            try:
                ide.wait(TIMEOUT)
            except subprocess.TimeoutExpired:
                ide.kill()
                ide.wait(TIMEOUT)
            ide.stdout.close()
            ide.stderr.close()

    def test_emacs_loads_the_compiled_package_through_its_autoloads(self):
        emacs = shutil.which("emacs")
        if not emacs:
            self.skipTest("emacs is not installed (Debian package emacs-nox)")
        self.assertTrue(os.path.isfile(os.path.join(self.lisp, "quarn.elc")))
        self.assertTrue(os.path.isfile(os.path.join(self.lisp, "quarn-autoloads.el")))
        check = """(progn
          (require 'quarn-autoloads)
          (unless (autoloadp (symbol-function 'quarn-mode)) (kill-emacs 2))
          (unless (autoloadp (symbol-function 'quarn-command-map)) (kill-emacs 3))
          (require 'quarn)
          (unless (string-suffix-p ".elc" (symbol-file 'quarn-mode)) (kill-emacs 4))
          (unless (keymapp (symbol-function 'quarn-command-map)) (kill-emacs 5)))"""
        done = subprocess.run([emacs, "--batch", "-Q", "-L", self.lisp, "--eval", check],
                              env=clean_env(HOME=self.scratch), capture_output=True, text=True,
                              timeout=TIMEOUT)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_package_install_file_installs_quarn_el(self):
        emacs = shutil.which("emacs")
        if not emacs:
            self.skipTest("emacs is not installed (Debian package emacs-nox)")
        packages = os.path.join(self.scratch, "elpa")
        source = os.path.join(self.lisp, "quarn.el")
        check = f"""(progn
          (require 'package)
          (setq package-user-dir {json.dumps(packages)} package-archives nil)
          (package-initialize)
          (package-install-file {json.dumps(source)})
          (unless (package-installed-p 'quarn) (kill-emacs 2))
          (require 'quarn)
          (unless (string-prefix-p package-user-dir (symbol-file 'quarn-mode)) (kill-emacs 3)))"""
        done = subprocess.run([emacs, "--batch", "-Q", "--eval", check],
                              env=clean_env(HOME=self.scratch), capture_output=True, text=True,
                              timeout=TIMEOUT)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertTrue(any(name.startswith("quarn-") for name in os.listdir(packages)))

    def test_man_renders_the_manual_page(self):
        man = shutil.which("man")
        if not man:
            self.skipTest("man is not installed (Debian package man-db)")
        done = subprocess.run([man, "-l", self.path("share/man/man1/quarnemacs.1")],
                              env=clean_env(MANPAGER="cat", PAGER="cat", MANWIDTH="80",
                                            HOME=self.scratch),
                              capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(done.returncode, 0, done.stderr)
        page = done.stdout
        for heading in ["NAME", "SYNOPSIS", "OPTIONS", "ENVIRONMENT", "FILES", "EXIT STATUS"]:
            self.assertIn("\n" + heading, page)
        for name in ["--session", "QUARN_LOG_STDERR", "QUARN_DIR4", "QUARN_RESOURCE_DIR",
                     "QUARN_CALL_TIME_LIMIT", "QUARN_CREATE_CORE", "QUARN_NO_STRING_SHARE",
                     ".quarndir4"]:
            self.assertIn(name, page)
        self.assertNotIn("warning", done.stderr)

    @staticmethod
    def read_line(stream, timeout=TIMEOUT):
        line = []
        reader = threading.Thread(target=lambda: line.append(stream.readline()), daemon=True)
        reader.start()
        reader.join(timeout)
        return line[0] if line else ""

    @staticmethod
    def rest(process):
        if process.poll() is None:
            return "(still running)"
        return process.stderr.read()


if __name__ == "__main__":
    unittest.main()
