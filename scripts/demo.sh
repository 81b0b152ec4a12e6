#!/usr/bin/env bash
# Shows the bridge at work: starts the stand-in IDE on a copy of the sample
# project, runs Emacs with quarn.el, which starts the bridge, and walks
# through a short tour, printing what happened at each step.
#
#   scripts/demo.sh                    the scripted tour (Emacs in batch mode)
#   DEMO=interactive scripts/demo.sh   an interactive Emacs, already connected
#
# Everything runs in a private temporary folder (the IDE's session files
# included) that is removed at the end; every process started here is
# stopped by its id. The exit status is 0 when the tour passed.
#
# Environment: QUARN_BIN_DIR (where quarnemacs is; default build/bin),
# QUARN_DEMO_TIMEOUT (seconds a step may wait; default 20), EMACS (the
# Emacs program; default emacs).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
bin_dir=${QUARN_BIN_DIR:-$root/build/bin}
bridge=$bin_dir/quarnemacs
emacs=${EMACS:-emacs}
python=/usr/bin/python3
mode=${DEMO:-tour}
step_timeout=${QUARN_DEMO_TIMEOUT:-20}

say() { printf 'demo: %s\n' "$*"; }
die() { printf 'demo: %s\n' "$*" >&2; exit 1; }

# --- What the demo needs -------------------------------------------------

case $mode in
  tour|interactive) ;;
  *) die "DEMO must be 'interactive' or unset, not '$mode'" ;;
esac
[[ $step_timeout =~ ^[1-9][0-9]*$ ]] || die "QUARN_DEMO_TIMEOUT must be a whole number of seconds"
[ -x "$bridge" ] || die "no bridge program at $bridge; 'make demo' builds it first"
# Emacs starts the bridge from folders of its own: the name must not be relative.
bin_dir=$(cd "$bin_dir" && pwd -P)
bridge=$bin_dir/quarnemacs
[ -x "$python" ] || die "$python is missing; 'make demo' installs it"
command -v "$emacs" >/dev/null || die "Emacs ($emacs) is missing; 'make demo' installs emacs-nox"
command -v ctags >/dev/null || die "ctags is missing; 'make demo' installs universal-ctags"
[ -d "$root/examples/shapes" ] || die "the sample project examples/shapes is missing"

if [ "$mode" = interactive ] && ! { [ -t 0 ] && [ -t 1 ]; }; then
  say "DEMO=interactive needs a terminal; running the scripted tour instead"
  mode=tour
fi

# --- A private folder, and clean-up of all that is started ----------------

work=$(mktemp -d "${TMPDIR:-/tmp}/quarn-demo.XXXXXX")
work=$(cd "$work" && pwd -P)
ide_pid=""
emacs_pid=""

# Ends process $1 (started by this script, or by the Emacs it started):
# politely first, then for good; every wait is bounded.
stop_process() {
  local pid=$1 tries
  kill -0 "$pid" 2>/dev/null || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for tries in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
}

cleanup() {
  local status=$?
  # Nothing interrupts the clean-up, which is bounded in time: a closed
  # terminal or a second Ctrl-C must not leave processes behind.
  trap - EXIT
  trap '' INT TERM HUP
  [ -n "$emacs_pid" ] && stop_process "$emacs_pid"
  # The tour leaves the bridge's id behind; the bridge normally ends with
  # Emacs, but a bridge that outlived it is stopped here. The command line
  # is checked so that a reused id is never hit.
  if [ -f "$work/state/bridge.pid" ]; then
    local pid
    pid=$(cat "$work/state/bridge.pid")
    if [[ $pid =~ ^[0-9]+$ ]] && [ -r "/proc/$pid/cmdline" ] &&
       tr '\0' ' ' <"/proc/$pid/cmdline" | grep -qF "$bridge"; then
      stop_process "$pid"
    fi
  fi
  if [ -n "$ide_pid" ]; then
    stop_process "$ide_pid"
    wait "$ide_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

show_ide_log() {
  if [ -s "$work/ide.log" ]; then
    echo "--- the stand-in IDE's log (last lines) ---"
    tail -n 30 "$work/ide.log"
  fi
}

# The sample project is copied, so that the tour's file changes touch only
# the copy; its built program, if any, is left out.
mkdir -p "$work/tmp" "$work/state" "$work/resources"
cp -R "$root/examples/shapes" "$work/shapes"
rm -f "$work/shapes/shapes"

# The IDE and the bridge meet through the session files under $TMPDIR, so
# both get the private one. The bridge's resource folder goes there too,
# to leave the user's home alone; its log lines go to Emacs's *quarn-log*.
export TMPDIR=$work/tmp
export QUARN_RESOURCE_DIR=$work/resources
export QUARN_LOG_STDERR=1
session=demo

# --- The stand-in IDE -------------------------------------------------------

# The files exist before the IDE starts: a background job opens its
# redirections only once it runs, and the loop below reads them at once.
: >"$work/ide.out"
: >"$work/ide.log"
"$python" "$root/ide/quarn-ide" --session "$session" --project "$work/shapes" -v \
  >"$work/ide.out" 2>"$work/ide.log" </dev/null &
ide_pid=$!

ide_port=""
for _ in $(seq 200); do
  ide_port=$(sed -n 's/^{"event": "ready".*"port": \([0-9][0-9]*\).*/\1/p' "$work/ide.out")
  [ -n "$ide_port" ] && break
  kill -0 "$ide_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$ide_port" ]; then
  show_ide_log
  die "the stand-in IDE did not start within 20 seconds"
fi

echo "quarnemacs demo"
echo "  bridge: ${bridge#"$root"/}"
echo "  IDE:    the stand-in ide/quarn-ide, session \"$session\", port $ide_port, pid $ide_pid"
echo "  project: a copy of examples/shapes in a temporary folder"
echo

export QUARN_DEMO_BRIDGE=$bridge
export QUARN_DEMO_PROJECT=$work/shapes
export QUARN_DEMO_IDE=$root/ide/quarn-ide
export QUARN_DEMO_IDE_PORT=$ide_port
export QUARN_DEMO_STATE=$work/state
export QUARN_DEMO_TIMEOUT=$step_timeout

# --- Emacs ------------------------------------------------------------------

if [ "$mode" = interactive ]; then
  # In the foreground, so that it has the terminal; the bridge ends with it.
  "$emacs" -nw -Q -L "$root/emacs" -l "$root/scripts/demo/interactive.el"
  echo
  say "Emacs has ended; stopping the stand-in IDE"
  exit 0
fi

# The whole tour is bounded too: each step waits at most $step_timeout
# seconds, and there are seven of them.
"$emacs" --batch -Q -L "$root/emacs" -l "$root/scripts/demo/tour.el" \
  -f quarn-demo-tour 2>"$work/emacs.log" </dev/null &
emacs_pid=$!
deadline=$(( SECONDS + 8 * step_timeout + 30 ))
while kill -0 "$emacs_pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
  sleep 0.2
done
if kill -0 "$emacs_pid" 2>/dev/null; then
  stop_process "$emacs_pid"
  wait "$emacs_pid" 2>/dev/null || true
  emacs_pid=""
  show_ide_log
  die "the tour did not finish in time"
fi
status=0
wait "$emacs_pid" || status=$?
emacs_pid=""

echo
if [ "$status" -ne 0 ]; then
  if [ -s "$work/emacs.log" ]; then
    echo "--- Emacs's messages (last lines) ---"
    tail -n 30 "$work/emacs.log"
  fi
  show_ide_log
  die "the tour failed (Emacs exited with status $status)"
fi
say "the tour passed; stopping the stand-in IDE and removing the temporary folder"
