#!/usr/bin/env python3
"""The side-by-side benchmark of `make bench`: one run measures the bridge
and its anchors and prints one table.

    scripts/bench/bench.py BUILD_DIR [--reps N] [--calls N] [--idle SECONDS]
                           [--json FILE] [--quick]

Server path: one client (pinned to one CPU) on one kept-alive connection
calls "CallAction" "GetSelectedString" at "/QuarnService" of each server
(pinned to the other CPU): a raw TCP ping-pong with the bridge's request and
answer sizes (the floor), the same ping-pong waiting in poll() before each
read (what an event loop's wait costs on this machine), the bridge connected
to the stand-in IDE, an xmlrpc-c Abyss server and Python's xmlrpc.server,
both answering with the bridge's own answer value. Every repetition measures
all five; the table shows medians and each rate as a ratio to the ping-pong
of its repetition.

Client path: an Emacs line written to the bridge's standard input until the
bridge's call arrives at the IDE's socket (perf_stamp_proxy, a C++ forwarder
pinned to the client CPU, stands in front of the stand-in IDE; a thread
blocked in recv stamps the arrival), beside its floor: the same line written
to perf_pipe_relay (reads its standard input, writes it to a socket; pinned
like the bridge) until it arrives at another perf_stamp_proxy. Also an IDE
"ShowFileAt" call until the Emacs line appears on the bridge's standard
output. All times are CLOCK_MONOTONIC in this one machine.

Codecs: our XML-RPC reader and writer, xmlrpc-c and Python's xmlrpc.client
on the typical call, the typical answer and a ~100 KB answer: MB/s (median
of timed runs) and instructions per document (callgrind, the difference of
two iteration counts divided by their difference).

Start-up and footprint: exec until "Connecting to Quarn... Done", resident
memory once connected, CPU used while idle, and while 300 connections that
send nothing are open (the bridge takes them all in and keeps some).
"""

import argparse
import json
import os
import re
import select
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import xmlrpc.client

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(ROOT, "ide"))
from quarnide import control  # noqa: E402  (the stand-in IDE's control client)
import hot_path  # noqa: E402  (the hot functions' code pages; beside this file)

KEEP_ALIVE_AGENT = "quarn-bench Brackwell-Systems-HTTP/0.1"
CLOSING_AGENT = "quarn-bench"  # without the token: the server closes after each answer
SESSION = "bench"
PROXY_SESSION = "benchproxy"
SELECTION = "Circle::area"
WAIT = 20.0  # the longest any single step may wait, in seconds

SERVER_CPU = 0
CLIENT_CPU = 1


def log(text):
    print("bench: " + text, file=sys.stderr, flush=True)


def cpus():
    try:
        return sorted(os.sched_getaffinity(0))
    except AttributeError:
        return list(range(os.cpu_count() or 1))


def pinned(cmd, cpu):
    """The command run on one CPU, when the machine has that CPU."""
    if cpu in cpus() and shutil.which("taskset"):
        return ["taskset", "-c", str(cpu)] + cmd
    return cmd


def median(values):
    return statistics.median(values) if values else float("nan")


# --- Documents ------------------------------------------------------------------

def http_request(path, body, agent=KEEP_ALIVE_AGENT):
    head = ("POST %s HTTP/1.0\r\n"
            "Host: 127.0.0.1\r\n"
            "User-Agent: %s\r\n"
            "Connection: keep-alive\r\n"
            "Content-Type: text/xml\r\n"
            "Content-Length: %d\r\n"
            "\r\n" % (path, agent, len(body)))
    return head.encode("ascii") + body


def call_body(method, params):
    # The stand-in IDE's own encoding of a call.
    return xmlrpc.client.dumps(tuple(params), methodname=method).encode("utf-8")


def big_answer():
    """A ~100 KB answer: an IACResult whose values list file records, the
    size of a large listing."""
    records = []
    for i in range(190):
        records.append({"_frame_": "FileAttributes",
                        "FullName": "/home/user/src/project/module%03d/source_file_%04d.cpp" % (i % 40, i),
                        "Writable": bool(i % 3),
                        "Line": i * 7 + 1,
                        "Text": "  return area() * factor<%d> && x > 0;" % i})
    value = {"_frame_": "IACResult", "ReturnValues": [True, records]}
    return xmlrpc.client.dumps((value,), methodresponse=True).encode("utf-8")


# --- Processes --------------------------------------------------------------------

class Processes:
    """Every process this run started, ended by its own id at the end."""

    def __init__(self):
        self.started = []

    def popen(self, cmd, **kwargs):
        process = subprocess.Popen(cmd, **kwargs)
        self.started.append(process)
        return process

    def end(self, process, grace=3.0):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(grace)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait(grace)

    def end_all(self):
        for process in reversed(self.started):
            self.end(process)


def first_line(process, timeout=WAIT):
    """The first line of a child's standard output, within `timeout`."""
    fd = process.stdout.fileno()
    data = b""
    deadline = time.monotonic() + timeout
    while b"\n" not in data:
        remaining = deadline - time.monotonic()
        if remaining <= 0 or not select.select([fd], [], [], remaining)[0]:
            raise RuntimeError("no output from %s in time" % process.args)
        chunk = os.read(fd, 4096)
        if not chunk:
            raise RuntimeError("%s ended before its first line" % process.args)
        data += chunk
    return data.split(b"\n", 1)[0].decode()


class LineReader:
    """Lines of a child's standard output, read without buffering, each with
    the CLOCK_MONOTONIC time at which it was read."""

    def __init__(self, fd):
        self.fd = fd
        self.pending = b""

    def next_line(self, timeout=WAIT):
        deadline = time.monotonic() + timeout
        while b"\n" not in self.pending:
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not select.select([self.fd], [], [], remaining)[0]:
                return None, None
            chunk = os.read(self.fd, 65536)
            if not chunk:
                return None, None
            self.pending += chunk
        stamp = time.monotonic_ns()
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode("utf-8", "replace"), stamp

    def wait_for(self, text, timeout=WAIT):
        deadline = time.monotonic() + timeout
        while True:
            line, stamp = self.next_line(max(0.0, deadline - time.monotonic()))
            if line is None:
                return None
            if text in line:
                return stamp

    def drain(self, quiet=0.02):
        while select.select([self.fd], [], [], quiet)[0]:
            if not os.read(self.fd, 65536):
                return
        self.pending = b""


def monotonic_ns():
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC)


class StampProxy:
    """perf_stamp_proxy in front of 127.0.0.1:upstream_port (0: a sink),
    pinned to `cpu`. It stamps, with CLOCK_MONOTONIC, each read of an
    accepted connection as soon as the read returns, and reports the stamps
    on its standard output; a thread here collects them (late reading does
    not move a stamp, and keeps the proxy from blocking on a full pipe)."""

    def __init__(self, processes, tool, upstream_port, cpu):
        cmd = [tool, str(upstream_port)] + ([str(cpu)] if cpu in cpus() else [])
        self.process = processes.popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
        self.lines = LineReader(self.process.stdout.fileno())
        line, _ = self.lines.next_line(WAIT)
        if line is None:
            raise RuntimeError("perf_stamp_proxy did not start")
        self.port = int(line)
        self.arrivals = []
        self.ready = threading.Condition()
        self.reader = threading.Thread(target=self.collect, daemon=True)
        self.reader.start()

    def collect(self):
        while True:
            line, _ = self.lines.next_line(3600.0)
            if line is None:
                return
            fields = line.split(" ", 4)
            if len(fields) < 4 or fields[0] != "STAMP":
                continue
            with self.ready:
                self.arrivals.append((int(fields[1]), fields[4] if len(fields) > 4 else ""))
                self.ready.notify_all()

    def arrival_after(self, since, prefix, timeout=WAIT):
        """The first stamp at or after `since` of a read starting with `prefix`."""
        deadline = time.monotonic() + timeout
        with self.ready:
            while True:
                for stamp, text in self.arrivals:
                    if stamp >= since and text.startswith(prefix):
                        self.arrivals = [a for a in self.arrivals if a[0] > stamp]
                        return stamp
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    return None
                self.ready.wait(remaining)

    def stop(self):
        try:
            self.process.stdin.close()
            self.process.wait(WAIT)
        except (OSError, subprocess.TimeoutExpired):
            pass


def proc_status(pid, field):
    with open("/proc/%d/status" % pid) as stream:
        for line in stream:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def accept_queue_length(port):
    """Connections waiting in the accept queue of the socket listening on
    `port`; None when no socket listens there."""
    with open("/proc/net/tcp") as stream:
        next(stream)
        for line in stream:
            fields = line.split()
            if int(fields[1].rsplit(":", 1)[1], 16) == port and fields[3] == "0A":  # LISTEN
                return int(fields[4].split(":")[1], 16)
    return None


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stream:
        fields = stream.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks


# --- The run ----------------------------------------------------------------------

class Bench:
    def __init__(self, args):
        self.args = args
        self.bin = os.path.join(os.path.abspath(args.build), "bin")
        self.processes = Processes()
        self.work = tempfile.mkdtemp(prefix="quarn-bench.")
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("QUARN_")}
        self.env.update(TMPDIR=os.path.join(self.work, "tmp"), HOME=os.path.join(self.work, "home"))
        os.makedirs(self.env["TMPDIR"])
        os.makedirs(self.env["HOME"])
        self.results = {"server": {}, "client": {}, "codecs": {}, "startup": {}, "checks": {}, "instructions": {}}
        self.notes = []
        self.dumps = {}  # callgrind dumps made so far, by output file

    def path(self, name):
        return os.path.join(self.work, name)

    def tool(self, name):
        path = os.path.join(self.bin, name)
        return path if os.access(path, os.X_OK) else None

    def write(self, name, data):
        with open(self.path(name), "wb") as stream:
            stream.write(data)
        return self.path(name)

    # The stand-in IDE and the bridge -------------------------------------------

    def start_ide(self):
        project = os.path.join(ROOT, "examples", "shapes")
        cmd = pinned([sys.executable, os.path.join(ROOT, "ide", "quarn-ide"), "--session", SESSION,
                      "--project", project], SERVER_CPU)
        self.ide = self.processes.popen(cmd, env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=open(self.path("ide.log"), "wb"))
        ready = json.loads(first_line(self.ide))
        self.ide_port = ready["port"]
        self.session_dir = os.path.dirname(os.path.dirname(ready["session_file"]))
        self.project = project

    def start_bridge(self, session, strace=None, wrapper=None, timeout=WAIT):
        cmd = [os.path.join(self.bin, "quarnemacs"), "-s", session]
        if strace:
            cmd = ["strace", "-f", "-qq", "-o", strace, "-e",
                   "trace=socket,connect,accept,accept4,setsockopt,write,sendto,sendmsg,writev,close"] + cmd
        if wrapper:
            cmd = wrapper + cmd
        cmd = pinned(cmd, SERVER_CPU)
        start = time.monotonic_ns()
        bridge = self.processes.popen(cmd, env=self.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      stderr=open(self.path("bridge.log"), "ab"), bufsize=0)
        lines = LineReader(bridge.stdout.fileno())
        done = lines.wait_for("Connecting to Quarn... Done", timeout)
        if done is None:
            raise RuntimeError("the bridge did not connect (see %s)" % self.path("bridge.log"))
        return bridge, lines, (done - start) / 1e3

    def quit_bridge(self, bridge):
        try:
            bridge.stdin.write(b"q\n")
            bridge.stdin.close()
            bridge.wait(WAIT)
        except (OSError, subprocess.TimeoutExpired):
            self.processes.end(bridge)

    def bridge_port(self):
        status = control.control_call(self.ide_port, "status", [])
        for component in reversed(status.get("components", [])):
            match = re.search(r":(\d+)", str(component.get("address", "")))
            if match:
                return int(match.group(1))
        raise RuntimeError("the bridge registered no address with the IDE")

    def source_file(self):
        return os.path.join(self.project, "circle.cpp")

    def select(self, bridge):
        """Gives the bridge a current file and a selection, as Emacs does with
        every command line (the "f" command does nothing further)."""
        os.write(bridge.stdin.fileno(), ("f %s 0 %s\n" % (self.source_file(), SELECTION)).encode())
        time.sleep(0.1)

    # Start-up and footprint ------------------------------------------------------

    def measure_startup(self):
        times = []
        for _ in range(self.args.startups):
            bridge, _, micros = self.start_bridge(SESSION)
            times.append(micros / 1e3)
            self.quit_bridge(bridge)
        self.results["startup"]["connect_ms"] = median(times)
        self.results["startup"]["connect_ms_all"] = times

    # Server path -------------------------------------------------------------------

    def client(self, port, request_file, calls, expect=None, fixed=None, save=None, reconnect=False):
        cmd = [self.tool("perf_rpc_client"), "--port", str(port), "--request", request_file,
               "--calls", str(calls), "--warmup", str(max(50, calls // 10))]
        if reconnect:
            cmd += ["--reconnect", "1"]
        if CLIENT_CPU in cpus():
            cmd += ["--cpu", str(CLIENT_CPU)]
        if fixed:
            cmd += ["--fixed-response", str(fixed)]
        if expect:
            cmd += ["--expect", expect]
        if save:
            cmd += ["--save-response", save]
        out = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
        if out.returncode != 0:
            raise RuntimeError("client: %s" % out.stderr.strip())
        return json.loads(out.stdout)

    def start_server(self, cmd):
        process = self.processes.popen(pinned(cmd, SERVER_CPU), stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                       stderr=open(self.path("servers.log"), "ab"))
        return process, int(first_line(process))

    def write_requests(self):
        body = call_body("CallAction", ["GetSelectedString", "|Quarn", "", [""]])
        self.write("request-close.http", http_request("/QuarnService", body, CLOSING_AGENT))
        self.write("call.xml", body)
        return self.write("request.http", http_request("/QuarnService", body))

    def measure_server_path(self, bridge_port):
        request = self.write_requests()
        closing = self.path("request-close.http")
        answer_file = self.path("answer.xml")
        first = self.client(bridge_port, request, 1, expect=SELECTION, save=answer_file)
        request_bytes, response_bytes = first["request_bytes"], first["response_bytes"]

        servers = {}
        if self.tool("perf_abyss_server"):
            servers["xmlrpc-c Abyss"] = self.start_server([self.tool("perf_abyss_server"), answer_file])
        else:
            self.notes.append("xmlrpc-c anchors not built (libxmlrpc-core-c3-dev missing)")
        servers["Python xmlrpc.server"] = self.start_server([sys.executable, os.path.join(HERE, "py_server.py"),
                                                              answer_file])
        rows = {name: [] for name in ["raw TCP ping-pong", "ping-pong through poll", "quarnemacs"] + list(servers)
                + ["raw connect-per-call", "quarnemacs reconnect"]}
        calls = self.args.calls
        reconnect_calls = max(200, calls // 2)
        closing_first = self.client(bridge_port, closing, 1, expect=SELECTION, reconnect=True)
        closing_bytes, closing_response_bytes = closing_first["request_bytes"], closing_first["response_bytes"]
        for rep in range(self.args.reps):
            pong, pong_port = self.start_server([self.tool("perf_pingpong_server"), str(request_bytes),
                                                 str(response_bytes)])
            floor = self.client(pong_port, request, calls, fixed=response_bytes)
            pong.wait(WAIT)
            floor["ratio"] = 1.0
            rows["raw TCP ping-pong"].append(floor)
            # The same floor with the wait of an event loop before each read.
            pong, pong_port = self.start_server([self.tool("perf_pingpong_server"), str(request_bytes),
                                                 str(response_bytes), str(SERVER_CPU), "--poll"])
            polled = self.client(pong_port, request, calls, fixed=response_bytes)
            pong.wait(WAIT)
            polled["ratio"] = polled["calls_per_s"] / floor["calls_per_s"]
            rows["ping-pong through poll"].append(polled)
            measured = [("quarnemacs", bridge_port)] + [(name, port) for name, (_, port) in servers.items()]
            for name, port in measured:
                result = self.client(port, request, calls, expect=SELECTION)
                result["ratio"] = result["calls_per_s"] / floor["calls_per_s"]
                rows[name].append(result)

            # A new connection for every call: the bridge closes after each
            # answer (no keep-alive token), the floor is a raw ping-pong that
            # accepts, answers and closes.
            pong, pong_port = self.start_server([self.tool("perf_pingpong_server"), str(closing_bytes),
                                                 str(closing_response_bytes), str(SERVER_CPU), "--per-connection"])
            floor = self.client(pong_port, closing, reconnect_calls, fixed=closing_response_bytes, reconnect=True)
            self.processes.end(pong)
            floor["ratio"] = 1.0
            rows["raw connect-per-call"].append(floor)
            result = self.client(bridge_port, closing, reconnect_calls, expect=SELECTION, reconnect=True)
            result["ratio"] = result["calls_per_s"] / floor["calls_per_s"]
            rows["quarnemacs reconnect"].append(result)
            log("server path repetition %d/%d done" % (rep + 1, self.args.reps))
        for process, _ in servers.values():
            self.processes.end(process)
        self.results["server"] = {
            name: {
                "calls_per_s": median([r["calls_per_s"] for r in runs]),
                "p50_us": median([r["p50_us"] for r in runs]),
                "p99_us": median([r["p99_us"] for r in runs]),
                "ratio": median([r["ratio"] for r in runs]),
                "request_bytes": runs[0]["request_bytes"],
                "response_bytes": runs[0]["response_bytes"],
                "runs": runs,
            } for name, runs in rows.items()}
        self.results["server"]["_pinned"] = CLIENT_CPU in cpus() and SERVER_CPU in cpus()

    # Client path -------------------------------------------------------------------

    def start_floor(self):
        """The floor of the Emacs line's way to the IDE: perf_pipe_relay
        (pinned like the bridge) between a pipe and a sink perf_stamp_proxy."""
        sink = StampProxy(self.processes, self.tool("perf_stamp_proxy"), 0, CLIENT_CPU)
        cmd = [self.tool("perf_pipe_relay"), str(sink.port)] + ([str(SERVER_CPU)] if SERVER_CPU in cpus() else [])
        relay = self.processes.popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
        if first_line(relay) != "ready":
            raise RuntimeError("perf_pipe_relay did not connect")
        return sink, relay

    def measure_client_path(self, bridge, lines, bridge_port):
        source = self.source_file()
        line = ("g %s 0 %s\n" % (source, SELECTION)).encode()
        sink, relay = self.start_floor()
        to_ide, floor = [], []
        for _ in range(self.args.lines):
            # The floor and the bridge alternate, so that both meet the same load.
            time.sleep(0.01)
            before = monotonic_ns()
            os.write(relay.stdin.fileno(), line)
            stamp = sink.arrival_after(before, "g ")
            if stamp is None:
                raise RuntimeError("the relayed line did not arrive")
            floor.append((stamp - before) / 1e3)

            lines.drain()
            time.sleep(0.01)
            before = monotonic_ns()
            os.write(bridge.stdin.fileno(), line)
            stamp = self.proxy.arrival_after(before, "POST ")
            if stamp is None:
                raise RuntimeError("the bridge's call did not reach the IDE")
            to_ide.append((stamp - before) / 1e3)
            # The navigation ends with a line for Emacs (the file to show).
            lines.next_line(WAIT)
            lines.drain(0.05)
        relay.stdin.close()
        relay.wait(WAIT)
        sink.stop()

        pip = control.control_call(self.ide_port, "file_id", [source])
        body = call_body("CallAction", ["ShowFileAt", "|Quarn", "", [{"PIP": pip, "Line": 12}]])
        request = http_request("/QuarnService", body)
        to_emacs = []
        sock = socket.create_connection(("127.0.0.1", bridge_port), timeout=WAIT)
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        for _ in range(self.args.lines):
            lines.drain()
            before = monotonic_ns()
            sock.sendall(request)
            text, stamp = lines.next_line(WAIT)
            if text is None:
                raise RuntimeError("no Emacs line after ShowFileAt")
            to_emacs.append((stamp - before) / 1e3)
            read_http_answer(sock)
        sock.close()
        self.results["client"] = {
            "line_to_ide_us": median(to_ide), "line_to_ide_p99_us": percentile(to_ide, 0.99),
            "floor_us": median(floor), "floor_p99_us": percentile(floor, 0.99),
            "showfileat_to_line_us": median(to_emacs), "showfileat_to_line_p99_us": percentile(to_emacs, 0.99),
            "samples": len(to_ide),
        }

    # Codecs --------------------------------------------------------------------------

    def codec_command(self, impl, op, document, mode, amount):
        if impl == "quarnemacs":
            return [self.tool("perf_codec_quarn"), op, document, mode, str(amount)]
        if impl == "xmlrpc-c":
            return [self.tool("perf_codec_xmlrpcc"), op, document, mode, str(amount)]
        return [sys.executable, os.path.join(HERE, "py_codec.py"), op, document, mode, str(amount)]

    def instructions(self, impl, op, document, size):
        if not shutil.which("valgrind"):
            return float("nan")
        base = max(2, int((200000 if impl == "python" else 2000000) / size))
        counts = []
        for iterations in (base, 3 * base):
            out = self.path("callgrind.out")
            cmd = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + \
                self.codec_command(impl, op, document, "--iterations", iterations)
            run = subprocess.run(cmd, capture_output=True, text=True, timeout=600)
            if run.returncode != 0:
                raise RuntimeError("callgrind %s %s: %s" % (impl, op, run.stderr[-500:]))
            with open(out) as stream:
                total = next(int(l.split()[1]) for l in stream if l.startswith("summary:") or l.startswith("totals:"))
            counts.append(total)
        return (counts[1] - counts[0]) / (2 * base)

    def measure_codecs(self):
        documents = {"call": self.path("call.xml"), "answer": self.path("answer.xml"),
                     "answer 100 KB": self.write("big.xml", big_answer())}
        impls = ["quarnemacs", "xmlrpc-c", "python"]
        if not self.tool("perf_codec_xmlrpcc"):
            impls.remove("xmlrpc-c")
        for doc_name, document in documents.items():
            size = os.path.getsize(document)
            for op in ("decode", "encode"):
                for impl in impls:
                    speeds = []
                    for _ in range(self.args.codec_reps):
                        run = subprocess.run(pinned(self.codec_command(impl, op, document, "--seconds", 0.2),
                                                    CLIENT_CPU), capture_output=True, text=True, timeout=120)
                        if run.returncode != 0:
                            raise RuntimeError("codec %s %s %s: %s" % (impl, op, doc_name, run.stderr))
                        speeds.append(json.loads(run.stdout)["mb_per_s"])
                    self.results["codecs"][(doc_name, op, impl)] = {
                        "bytes": size, "mb_per_s": median(speeds),
                        "instructions": self.instructions(impl, op, document, size)}
            log("codecs: %s done" % doc_name)

    # Socket checks --------------------------------------------------------------------

    def check_sockets(self, bridge_port_unused=None):
        """Runs one bridge under strace through a connection, served calls and
        a navigation command, and checks TCP_NODELAY on every TCP socket and
        one write per message."""
        if not shutil.which("strace"):
            self.notes.append("strace missing: the socket checks did not run")
            return
        trace = self.path("strace.txt")
        bridge, lines, _ = self.start_bridge(SESSION, strace=trace)
        port = self.bridge_port()
        request = self.path("request.http")
        self.select(bridge)
        self.client(port, request, 50, expect=SELECTION)
        os.write(bridge.stdin.fileno(), ("g %s 0 %s\n" % (self.source_file(), SELECTION)).encode())
        lines.next_line(WAIT)
        self.quit_bridge(bridge)
        self.results["checks"] = analyse_strace(trace)

    # Instructions per served call and per Emacs command -------------------------------

    def callgrind_bridge(self, out, extra=()):
        """The bridge under callgrind, connected to the stand-in IDE, with a
        current file and a selection."""
        wrapper = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + list(extra)
        bridge, lines, _ = self.start_bridge(SESSION, wrapper=wrapper, timeout=10 * WAIT)
        os.write(bridge.stdin.fileno(), ("f %s 0 %s\n" % (self.source_file(), SELECTION)).encode())
        return bridge, lines

    def callgrind_dump(self, pid, out, number):
        """Dumps the counts gathered since the last dump; returns the total."""
        # The bridge's TMPDIR, where valgrind keeps the pipes of its control.
        run = subprocess.run(["callgrind_control", "-d", str(pid)], capture_output=True, text=True, timeout=120,
                             env=self.env)
        if run.returncode != 0:
            raise RuntimeError("callgrind_control: %s" % (run.stderr or run.stdout))
        path = "%s.%d" % (out, number)
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            if os.path.exists(path):
                with open(path) as stream:
                    for line in stream:
                        if line.startswith("summary:") or line.startswith("totals:"):
                            return int(line.split()[1])
            time.sleep(0.05)
        raise RuntimeError("no callgrind dump %s" % path)

    def per_unit(self, bridge, out, run_units, counts):
        """Instructions of one unit of work: the bridge's counts over
        counts[0] and counts[1] units, dumped after each, their difference
        divided by the difference of the counts (start-up, connecting and
        whatever else both runs share cancel out)."""
        self.dumps[out] = self.dumps.get(out, 0) + 1
        self.callgrind_dump(bridge.pid, out, self.dumps[out])
        totals = []
        for units in counts:
            run_units(units)
            self.dumps[out] += 1
            totals.append(self.callgrind_dump(bridge.pid, out, self.dumps[out]))
        self.last_unit_dump = ("%s.%d" % (out, self.dumps[out]), counts[1])
        return (totals[1] - totals[0]) / (counts[1] - counts[0])

    def served_calls(self, port, request, calls, reconnect=False):
        cmd = [self.tool("perf_rpc_client"), "--port", str(port), "--request", request, "--calls", str(calls),
               "--warmup", "0"]
        if reconnect:
            cmd += ["--reconnect", "1"]
        run = subprocess.run(cmd, capture_output=True, text=True, timeout=600)
        if run.returncode != 0:
            raise RuntimeError("client under callgrind: %s" % run.stderr.strip())

    def emacs_commands(self, bridge, lines, count):
        line = ("g %s 0 %s\n" % (self.source_file(), SELECTION)).encode()
        for _ in range(count):
            lines.drain()
            os.write(bridge.stdin.fileno(), line)
            # The navigation ends with a line for Emacs (the file to show).
            if lines.next_line(10 * WAIT)[0] is None:
                raise RuntimeError("no Emacs line for a command under callgrind")
            lines.drain(0.2)

    def measure_instructions(self):
        if not shutil.which("valgrind") or not shutil.which("callgrind_control"):
            self.notes.append("valgrind missing: no instruction counts")
            return
        counts = self.results["instructions"]
        calls = (self.args.instr_calls, 3 * self.args.instr_calls)
        commands = (self.args.instr_lines, 3 * self.args.instr_lines)
        request = self.path("request.http")
        closing = self.path("request-close.http")

        out = self.path("callgrind.bridge")
        bridge, lines = self.callgrind_bridge(out)
        port = self.bridge_port()
        self.served_calls(port, request, 5)
        counts["served_call"] = self.per_unit(bridge, out, lambda n: self.served_calls(port, request, n), calls)
        served_dump = self.last_unit_dump
        counts["served_call_reconnect"] = self.per_unit(
            bridge, out, lambda n: self.served_calls(port, closing, n, reconnect=True), calls)
        self.emacs_commands(bridge, lines, 2)
        counts["emacs_command"] = self.per_unit(bridge, out, lambda n: self.emacs_commands(bridge, lines, n),
                                                commands)
        command_dump = self.last_unit_dump
        self.quit_bridge(bridge)
        program = os.path.join(self.bin, "quarnemacs")
        for key, (dump, units) in (("served_call_pages", served_dump), ("emacs_command_pages", command_dump)):
            counts[key] = hot_path.code_pages(program, dump, units)[0]

        # The command's own work: collection is on while the bridge handles
        # standard input and off while a call of the bridge waits for its
        # answer (the IDE's calls served meanwhile, the answer's arrival).
        out = self.path("callgrind.client")
        bridge, lines = self.callgrind_bridge(out, ["--collect-atstart=no",
                                                    "--toggle-collect=quarn::QuarnEmacsPlugin::update*",
                                                    "--toggle-collect=quarn::HTTPConnection::runNestedPass*"])
        self.emacs_commands(bridge, lines, 2)
        counts["emacs_command_own"] = self.per_unit(bridge, out, lambda n: self.emacs_commands(bridge, lines, n),
                                                    commands)
        self.quit_bridge(bridge)
        log("instructions: %s" % ", ".join("%s %.0f" % item for item in counts.items()))
        if self.args.keep_callgrind:
            for name in os.listdir(self.work):
                if name.startswith("callgrind."):
                    shutil.copy(os.path.join(self.work, name), os.path.join(self.args.keep_callgrind, name))

    # Idle CPU -----------------------------------------------------------------------

    def measure_idle(self, bridge):
        self.results["startup"]["rss_kb"] = proc_status(bridge.pid, "VmRSS")
        before = cpu_seconds(bridge.pid)
        time.sleep(self.args.idle)
        self.results["startup"]["idle_cpu_percent"] = 100.0 * (cpu_seconds(bridge.pid) - before) / self.args.idle
        self.results["startup"]["idle_seconds"] = self.args.idle

    def measure_idle_connections(self, bridge, port, count=300):
        idle = []
        try:
            for _ in range(count):
                idle.append(socket.create_connection(("127.0.0.1", port), timeout=WAIT))
            # All taken in once none waits in the listening queue (a
            # bounded poll).
            deadline = time.monotonic() + WAIT
            while accept_queue_length(port) and time.monotonic() < deadline:
                time.sleep(0.02)
            before = cpu_seconds(bridge.pid)
            time.sleep(self.args.idle)
            used = cpu_seconds(bridge.pid) - before
            self.results["startup"]["idle_connections_cpu_percent"] = 100.0 * used / self.args.idle
            self.results["startup"]["idle_connections"] = count
        finally:
            for connection in idle:
                connection.close()

    def run(self):
        if self.args.only == "instructions":
            try:
                self.start_ide()
                self.write_requests()
                self.measure_instructions()
            finally:
                self.processes.end_all()
            return self.results
        if self.args.only == "server":
            # The served call's rates alone, for a run in a quiet moment of
            # a shared machine (the whole table takes several minutes).
            try:
                self.start_ide()
                bridge, _, _ = self.start_bridge(SESSION)
                self.select(bridge)
                self.measure_server_path(self.bridge_port())
                self.quit_bridge(bridge)
            finally:
                self.processes.end_all()
            return self.results
        try:
            self.start_ide()
            self.measure_startup()
            # The long-lived bridge reaches the IDE through the stamping proxy.
            self.proxy = StampProxy(self.processes, self.tool("perf_stamp_proxy"), self.ide_port, CLIENT_CPU)
            proxy_dir = os.path.join(self.session_dir, PROXY_SESSION)
            os.makedirs(proxy_dir, exist_ok=True)
            with open(os.path.join(proxy_dir, "quarn"), "w") as stream:
                stream.write("%d\n" % self.proxy.port)
            bridge, lines, _ = self.start_bridge(PROXY_SESSION)
            self.results["startup"]["rss_kb"] = proc_status(bridge.pid, "VmRSS")
            self.select(bridge)
            port = self.bridge_port()
            self.measure_server_path(port)
            self.measure_client_path(bridge, lines, port)
            self.measure_idle(bridge)
            self.measure_idle_connections(bridge, port)
            self.quit_bridge(bridge)
            self.proxy.stop()
            self.check_sockets()
            self.measure_instructions()
            self.measure_codecs()
        finally:
            self.processes.end_all()
        return self.results


def percentile(values, q):
    ordered = sorted(values)
    return ordered[int(q * (len(ordered) - 1))] if ordered else float("nan")


def read_http_answer(sock):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            raise RuntimeError("the bridge closed the connection")
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    length = int(re.search(rb"(?i)content-length:\s*(\d+)", head).group(1))
    while len(rest) < length:
        rest += sock.recv(65536)


def analyse_strace(path):
    """The bridge's connected and accepted TCP sockets, how many of them got
    TCP_NODELAY, the HTTP messages written and any write that continued a
    message (a message in more than one write)."""
    sockets, nodelay = set(), set()
    messages = continued = 0
    with open(path) as stream:
        for line in stream:
            pid = line.split()[0]
            m = re.search(r"\bconnect\((\d+), \{sa_family=AF_INET", line)
            if m:
                sockets.add((pid, m.group(1)))
            m = re.search(r"\baccept4?\(\d+, .*\) = (\d+)", line)
            if m:
                sockets.add((pid, m.group(1)))
            m = re.search(r"setsockopt\((\d+), SOL_TCP, TCP_NODELAY, \[1\]", line)
            if m:
                nodelay.add((pid, m.group(1)))
            m = re.search(r"\b(?:write|sendto|sendmsg|writev)\((\d+), (?:\[\{iov_base=)?\"(.{0,5})", line)
            if m and (pid, m.group(1)) in sockets:
                if m.group(2).startswith(("POST ", "HTTP/")):
                    messages += 1
                else:
                    continued += 1
    return {"tcp_sockets": len(sockets), "nodelay_sockets": len(sockets & nodelay),
            "http_messages": messages, "extra_writes": continued}


# --- The table --------------------------------------------------------------------

def fmt(value, form):
    try:
        if value != value:  # NaN
            return "n/a"
    except TypeError:
        return str(value)
    return format(value, form)


def table(results, notes, args):
    out = []
    add = out.append
    server = results["server"]
    add("quarnemacs benchmark: %d repetitions of %d calls each (medians); client on CPU %d, servers on CPU %d%s"
        % (args.reps, args.calls, CLIENT_CPU, SERVER_CPU, "" if server.get("_pinned") else " (NOT pinned: too few CPUs)"))
    add("")
    add("Server path: CallAction GetSelectedString on one kept-alive loopback connection")
    add("  %-22s %10s %9s %9s %13s %9s" % ("server", "calls/s", "p50 us", "p99 us", "x ping-pong", "bytes"))
    floor = server.get("raw TCP ping-pong", {})
    for name in ["raw TCP ping-pong", "ping-pong through poll", "quarnemacs", "xmlrpc-c Abyss", "Python xmlrpc.server"]:
        row = server.get(name)
        if not row:
            continue
        add("  %-22s %10s %9s %9s %13s %9s" % (name, fmt(row["calls_per_s"], ".0f"), fmt(row["p50_us"], ".1f"),
                                              fmt(row["p99_us"], ".1f"), fmt(row["ratio"], ".2f"),
                                              "%d/%d" % (row["request_bytes"], row["response_bytes"])))
    bridge = server.get("quarnemacs")
    targets = []
    if bridge and floor:
        targets.append(("server path >= 0.85 x ping-pong", bridge["ratio"] >= 0.85, "%.2f" % bridge["ratio"]))
        gap = bridge["p50_us"] - floor["p50_us"]
        targets.append(("server p50 within 6 us of ping-pong", gap <= 6.0, "%+.1f us" % gap))
    if server.get("quarnemacs reconnect"):
        add("")
        add("Server path: the same call on a new connection each (no keep-alive token)")
        for name in ["raw connect-per-call", "quarnemacs reconnect"]:
            row = server.get(name)
            add("  %-22s %10s %9s %9s %13s %9s" % (name, fmt(row["calls_per_s"], ".0f"), fmt(row["p50_us"], ".1f"),
                                                  fmt(row["p99_us"], ".1f"), fmt(row["ratio"], ".2f"),
                                                  "%d/%d" % (row["request_bytes"], row["response_bytes"])))
        ratio = server["quarnemacs reconnect"]["ratio"]
        targets.append(("reconnect >= 0.8 x connect-per-call", ratio >= 0.8, "%.2f" % ratio))
    add("")
    instructions = results.get("instructions", {})
    if instructions:
        add("Instructions of the bridge (callgrind on a running bridge: the difference of two counts of calls")
        add("or commands divided by their difference)")
        names = [("served_call", "per served CallAction (keep-alive)"),
                 ("served_call_reconnect", "per served CallAction (new connection each)"),
                 ("emacs_command", "per Emacs \"g\" command, IDE calls it brings included"),
                 ("emacs_command_own", "per Emacs \"g\" command, its own work only")]
        for key, label in names:
            if key in instructions:
                add("  %-52s %10s" % (label, fmt(instructions[key], ",.0f")))
        pages = [("served_call_pages", "served CallAction (keep-alive)"),
                 ("emacs_command_pages", "Emacs \"g\" command")]
        if any(key in instructions for key, _ in pages):
            add("Code pages that the bridge's own functions of one unit span (each system call empties the TLB here)")
            for key, label in pages:
                if key in instructions:
                    add("  %-52s %10s" % (label, fmt(instructions[key], ",.0f")))
        if "served_call" in instructions:
            targets.append(("instructions per served call <= 20,000", instructions["served_call"] <= 20000,
                            "%.0f" % instructions["served_call"]))
        add("")
    client = results.get("client", {})
    if client:
        add("Client path (CLOCK_MONOTONIC across processes, %d samples, median / p99)" % client["samples"])
        add("  Emacs line on stdin -> call at the IDE's socket    %8s / %8s us   %5s x floor"
            % (fmt(client["line_to_ide_us"], ".1f"), fmt(client["line_to_ide_p99_us"], ".1f"),
               fmt(client["line_to_ide_us"] / client["floor_us"], ".2f")))
        add("  floor: line on stdin -> relay -> socket            %8s / %8s us    1.00 x floor"
            % (fmt(client["floor_us"], ".1f"), fmt(client["floor_p99_us"], ".1f")))
        add("  IDE ShowFileAt sent -> Emacs line on stdout        %8s / %8s us"
            % (fmt(client["showfileat_to_line_us"], ".1f"), fmt(client["showfileat_to_line_p99_us"], ".1f")))
        targets.append(("Emacs line to the IDE within 100 us", client["line_to_ide_us"] <= 100.0,
                        "%.1f us" % client["line_to_ide_us"]))
        add("")
    codecs = results.get("codecs", {})
    if codecs:
        add("Codecs (MB/s of the document: median of %d timed runs; instructions per document: callgrind)"
            % args.codec_reps)
        add("  %-15s %-7s %-12s %8s %10s %14s %10s" % ("document", "op", "codec", "bytes", "MB/s",
                                                       "instr/doc", "x xmlrpc-c"))
        for (doc, op, impl), row in codecs.items():
            ref = codecs.get((doc, op, "xmlrpc-c"), {}).get("instructions", float("nan"))
            ratio = row["instructions"] / ref if ref == ref and ref else float("nan")
            add("  %-15s %-7s %-12s %8d %10s %14s %10s" % (doc, op, impl, row["bytes"], fmt(row["mb_per_s"], ".1f"),
                                                          fmt(row["instructions"], ",.0f"), fmt(ratio, ".2f")))
        for doc in ("answer", "answer 100 KB"):
            ours, ref = codecs.get((doc, "decode", "quarnemacs")), codecs.get((doc, "decode", "xmlrpc-c"))
            if ours and ref:
                ratio = ours["instructions"] / ref["instructions"]
                targets.append(("decode %s <= 0.5 x xmlrpc-c instr" % doc, ratio <= 0.5, "%.2f" % ratio))
        for doc in ("call", "answer", "answer 100 KB"):
            ours, ref = codecs.get((doc, "encode", "quarnemacs")), codecs.get((doc, "encode", "xmlrpc-c"))
            if ours and ref:
                targets.append(("encode %s no slower than xmlrpc-c" % doc, ours["mb_per_s"] >= ref["mb_per_s"],
                                "%.2f x MB/s" % (ours["mb_per_s"] / ref["mb_per_s"])))
        add("")
    startup = results.get("startup", {})
    if startup:
        add("Start-up and footprint")
        add("  exec -> \"Connecting to Quarn... Done\"   %8s ms (median of %d)"
            % (fmt(startup.get("connect_ms", float("nan")), ".1f"), len(startup.get("connect_ms_all", []))))
        add("  resident memory once connected          %8s MB" % fmt(startup.get("rss_kb", 0) / 1024, ".1f"))
        add("  CPU while idle for %d s                 %8s %%" % (startup.get("idle_seconds", 0),
                                                                 fmt(startup.get("idle_cpu_percent", float("nan")), ".3f")))
        add("  CPU for %d s with %d idle connections  %8s %%"
            % (startup.get("idle_seconds", 0), startup.get("idle_connections", 0),
               fmt(startup.get("idle_connections_cpu_percent", float("nan")), ".3f")))
        targets.append(("start-up to connected < 50 ms", startup.get("connect_ms", 1e9) < 50.0,
                        "%.1f ms" % startup.get("connect_ms", float("nan"))))
        targets.append(("resident memory < 20 MB", startup.get("rss_kb", 1e9) < 20 * 1024,
                        "%.1f MB" % (startup.get("rss_kb", 0) / 1024)))
        targets.append(("idle CPU < 0.1 %", startup.get("idle_cpu_percent", 1e9) < 0.1,
                        "%.3f %%" % startup.get("idle_cpu_percent", float("nan"))))
        add("")
    checks = results.get("checks", {})
    if checks:
        add("Sockets (strace of one bridge: connecting, 50 served calls, one navigation)")
        add("  connected/accepted TCP sockets with TCP_NODELAY: %d of %d; HTTP messages: %d, writes that split one: %d"
            % (checks["nodelay_sockets"], checks["tcp_sockets"], checks["http_messages"], checks["extra_writes"]))
        targets.append(("TCP_NODELAY on every connection", checks["nodelay_sockets"] == checks["tcp_sockets"],
                        "%d/%d" % (checks["nodelay_sockets"], checks["tcp_sockets"])))
        targets.append(("every message in one write", checks["extra_writes"] == 0 and checks["http_messages"] > 0,
                        "%d split" % checks["extra_writes"]))
        add("")
    add("Targets")
    for name, met, value in targets:
        add("  %-42s %-12s %s" % (name, value, "met" if met else "NOT met"))
    for note in notes:
        add("note: " + note)
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--reps", type=int, default=5)
    parser.add_argument("--calls", type=int, default=5000)
    parser.add_argument("--lines", type=int, default=50, help="samples of each client-path measure")
    parser.add_argument("--startups", type=int, default=5)
    parser.add_argument("--codec-reps", type=int, default=3)
    parser.add_argument("--idle", type=float, default=30.0, help="seconds of idle CPU measure")
    parser.add_argument("--json", help="also write the results here")
    parser.add_argument("--instr-calls", type=int, default=500,
                        help="served calls of the smaller callgrind count (the larger is 3 times as many)")
    parser.add_argument("--instr-lines", type=int, default=10,
                        help="Emacs commands of the smaller callgrind count (the larger is 3 times as many)")
    parser.add_argument("--only", choices=["instructions", "server"],
                        help="run only this part (after the IDE starts)")
    parser.add_argument("--keep-callgrind", metavar="DIR", help="copy the callgrind dumps into DIR")
    parser.add_argument("--quick", action="store_true", help="fewer repetitions (a smoke run)")
    args = parser.parse_args()
    if args.quick:
        args.reps, args.calls, args.lines, args.startups, args.codec_reps, args.idle = 2, 1000, 10, 2, 1, 3.0
    bench = Bench(args)
    results = bench.run()
    print(table(results, bench.notes, args))
    if args.json:
        serialisable = dict(results)
        serialisable["codecs"] = {" / ".join(k): v for k, v in results["codecs"].items()}
        with open(args.json, "w") as stream:
            json.dump(serialisable, stream, indent=1)
    shutil.rmtree(bench.work, ignore_errors=True)


if __name__ == "__main__":
    main()
