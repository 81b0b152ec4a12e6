"""Command line of the stand-in IDE.

    quarn-ide [--session NAME] [--port N] [--project DIR] ...
    quarn-ide ctl [--session NAME | --port N] METHOD [ARG ...]
"""

import argparse
import json
import logging
import signal
import sys
import threading

from . import VERSION
from .app import SessionBusy, StandInIde
from .control import control_call
from .session import read_port, session_file_path


def serve_parser():
    parser = argparse.ArgumentParser(
        prog="quarn-ide",
        description="A stand-in IDE session for quarnemacs: serves the IDE's services on "
                    "127.0.0.1 and browses a C or C++ project indexed with ctags.")
    parser.add_argument("-s", "--session", default="default",
                        help="session name: the directory of the session file (default: %(default)s)")
    parser.add_argument("-p", "--port", type=int, default=0,
                        help="port of the server (default: one the system chooses)")
    parser.add_argument("--project", metavar="DIR", help="C or C++ source tree to index and browse")
    parser.add_argument("--poll-interval", type=float, default=0.25, metavar="SECONDS",
                        help="how often watched files are checked (default: %(default)s)")
    parser.add_argument("--bridge-timeout", type=float, default=10.0, metavar="SECONDS",
                        help="longest wait for the editor's answer to a call (default: %(default)s)")
    parser.add_argument("--ctags", default="ctags", help="the Universal Ctags program")
    parser.add_argument("--clangd", default="clangd",
                        help="the clangd program, used when the project has a "
                             "compile_commands.json (default: %(default)s)")
    parser.add_argument("--no-clangd", action="store_true",
                        help="answer from ctags only, even with a compilation database")
    parser.add_argument("-v", "--verbose", action="store_true", help="log every step to stderr")
    parser.add_argument("--version", action="version", version="quarn-ide " + VERSION)
    return parser


def ctl_parser():
    parser = argparse.ArgumentParser(
        prog="quarn-ide ctl",
        description="Calls the control interface of a running stand-in IDE and prints the "
                    "answer as JSON. Each ARG is read as JSON when it parses, else as text.")
    parser.add_argument("-s", "--session", default="default")
    parser.add_argument("-p", "--port", type=int, default=0,
                        help="the IDE's port (default: read from the session file)")
    parser.add_argument("method")
    parser.add_argument("args", nargs="*")
    return parser


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if argv[:1] == ["ctl"]:
        return ctl(argv[1:])
    return serve(argv)


def serve(argv):
    options = serve_parser().parse_args(argv)
    logging.basicConfig(level=logging.INFO if options.verbose else logging.WARNING,
                        format="quarn-ide: %(name)s: %(message)s", stream=sys.stderr)
    if options.poll_interval <= 0 or options.bridge_timeout <= 0:
        print("quarn-ide: intervals and time-outs must be positive", file=sys.stderr)
        return 2
    # A signal that comes while starting stops the IDE once it has started,
    # so that a session file just written is not left behind.
    started = threading.Event()
    pending = []

    def on_signal(signum, frame):
        if started.is_set():
            ide.request_stop(True)
        else:
            pending.append(signum)

    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signum, on_signal)
    try:
        ide = StandInIde(session=options.session, port=options.port, project=options.project,
                         poll_interval=options.poll_interval,
                         bridge_timeout=options.bridge_timeout, ctags=options.ctags,
                         clangd=None if options.no_clangd else options.clangd)
        ide.start()
    except (ValueError, SessionBusy, OSError) as error:
        print("quarn-ide: %s" % error, file=sys.stderr)
        return 1
    started.set()
    if pending:
        ide.stop(True)
        return 0

    # One line for whoever started us: the server is up and the file written.
    # "index" says what answers: "ctags", or "clangd", which answers once its
    # background index is ready and leaves the answers to ctags until then.
    ready = {"event": "ready", "pid": ide.pid, "port": ide.port, "session": options.session,
             "session_file": ide.session_file.path, "index": ide.index_kind,
             "files": len(ide.index.files())}
    if ide.index_kind == "clangd":
        ready["until_indexed"] = "ctags"
    print(json.dumps(ready), flush=True)
    while not ide.done.wait(0.5):
        pass
    return 0


def ctl(argv):
    options = ctl_parser().parse_args(argv)
    port = options.port or read_port(session_file_path(options.session))
    if not port:
        print("quarn-ide ctl: no session %r" % options.session, file=sys.stderr)
        return 1
    args = []
    for text in options.args:
        try:
            args.append(json.loads(text))
        except ValueError:
            args.append(text)
    try:
        answer = control_call(port, options.method, args)
    except Exception as error:
        print("quarn-ide ctl: %s" % error, file=sys.stderr)
        return 1
    print(json.dumps(answer, indent=2, sort_keys=True))
    return 0
