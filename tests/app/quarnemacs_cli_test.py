#!/usr/bin/python3
"""Runs the built quarnemacs program: its command line (help, version,
errors and exit statuses) and the per-user directories it makes.

usage: quarnemacs_cli_test.py PATH-TO-quarnemacs
Every run has its own temporary TMPDIR and HOME and a time limit. A run that
gets past the command line waits a few seconds for the IDE, so the checks run
side by side, each in its own folder."""

import os
import pwd
import shutil
import stat
import subprocess
import sys
import tempfile
import traceback
from concurrent.futures import ThreadPoolExecutor

PROGRAM = sys.argv[1]
USAGE = (
    'usage: "quarnemacs" [OPTION]... [FILE]...\n'
    "OPTION can be:\n"
    "  -h,         --help            print this help message\n"
    "  -v,         --version         display program version\n"
    "  -p number  --port=number  specify port number\n"
    "  -s session id  --session=sessionId  specify session id\n"
    "              --line-marks      bracket each command's output lines with [N and ]N\n"
)
VERSION = "quarnemacs Version Apr 13 2001 20:10:26\n"
HINT = "\ntype quarnemacs -h for more information\n"
USER = pwd.getpwuid(os.geteuid()).pw_name
# What a run that gets past start-up writes when no IDE session exists.
NO_IDE = "|\t|\naCannot connect to Quarn (timeout)\n"


def run(args, root, extra_env=None):
    env = {k: v for k, v in os.environ.items() if not k.startswith("QUARN_")}
    env["TMPDIR"] = os.path.join(root, "tmp")
    env["HOME"] = os.path.join(root, "home")
    os.makedirs(env["TMPDIR"], exist_ok=True)
    os.makedirs(env["HOME"], exist_ok=True)
    env.update(extra_env or {})
    done = subprocess.run([PROGRAM] + args, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=30)
    return done.returncode, done.stdout, done.stderr


def mode(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


def check_command_line(root):
    cases = [
        (["--help"], 1, USAGE, ""),
        (["-h"], 1, USAGE, ""),
        (["-v"], 1, VERSION, ""),
        (["--version"], 1, VERSION, ""),
        (["a.c", "-v", "-h"], 1, USAGE, ""),
        (["--nosuch"], 1, "", 'unknown option "nosuch"' + HINT),
        (["-nosuch"], 1, "", "unknown option -nosuch" + HINT),
        (["--port"], 1, "", 'wrong number of arguments for "port"' + HINT),
        (["-p"], 1, "", "wrong number of arguments for -p" + HINT),
        (["--"], 1, "", "unknown option nil" + HINT),
        ([], 0, NO_IDE, ""),
        (["-p", "8000", "--session=S1", "file.c"], 0, NO_IDE, ""),
    ]
    for args, status, out, err in cases:
        got = run(args, root)
        assert got == (status, out, err), f"{args}: got {got!r}"


def check_directories(root):
    status, out, err = run([], root)
    assert (status, out, err) == (0, NO_IDE, ""), (status, out, err)
    server = os.path.join(root, "tmp", ".quarndir4")
    user_dir = os.path.join(server, USER)
    assert os.path.isdir(server), server
    assert mode(server) == 0o1777, oct(mode(server))
    assert os.path.isdir(user_dir) and not os.path.islink(user_dir), user_dir
    assert mode(user_dir) == 0o700, oct(mode(user_dir))
    assert os.path.isdir(os.path.join(root, "home", ".quarnrc"))
    # Made once: a second run leaves the modes alone and says nothing.
    assert run([], root) == (0, NO_IDE, "")


def check_resource_dir_expansion(root):
    status, _, err = run([], root, {"QUARN_TEST_ROOT": root,
                                    "QUARN_RESOURCE_DIR": "${QUARN_TEST_ROOT}/res/$QUARN_TEST_LEAF",
                                    "QUARN_TEST_LEAF": "leaf"})
    assert (status, err) == (0, ""), err
    assert os.path.isdir(os.path.join(root, "res", "leaf"))
    assert not os.path.exists(os.path.join(root, "home", ".quarnrc"))


def check_untrusted_user_directory(root):
    server = os.path.join(root, "tmp", ".quarndir4")
    os.makedirs(server)
    elsewhere = os.path.join(root, "elsewhere")
    os.makedirs(elsewhere)
    user_dir = os.path.join(server, USER)
    os.symlink(elsewhere, user_dir)
    status, out, err = run(["file.c"], root)
    assert (status, out) == (0, NO_IDE), (status, out)
    assert err.startswith("quarnemacs: not using ") and "symbolic link" in err, err
    assert err.count("\n") == 1, err
    os.unlink(user_dir)

    os.makedirs(user_dir)
    os.chmod(user_dir, 0o777)
    status, _, err = run([], root)
    assert status == 0 and "other users may write in it" in err, err
    assert mode(user_dir) == 0o777   # never changed behind the user's back

    os.chmod(user_dir, 0o700)
    os.chmod(server, 0o777)
    status, _, err = run([], root)
    assert status == 0 and "other users may rename it" in err, err
    os.chmod(server, 0o1777)
    assert run([], root) == (0, NO_IDE, "")

    if os.geteuid() == 0:
        os.chown(user_dir, 65534, 65534)
        status, _, err = run([], root)
        assert status == 0 and "belongs to another user" in err, err


def attempt(check):
    root = tempfile.mkdtemp(prefix="quarn-e2e-")
    try:
        check(root)
        return check.__name__, None
    except Exception:
        return check.__name__, traceback.format_exc()
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    checks = [check_command_line, check_directories, check_resource_dir_expansion,
              check_untrusted_user_directory]
    with ThreadPoolExecutor(max_workers=len(checks)) as pool:
        results = list(pool.map(attempt, checks))
    failed = 0
    for name, failure in results:
        if failure:
            failed += 1
            print(f"FAILED {name}\n{failure}")
        else:
            print(f"ok {name}")
    print(f"{len(results) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
