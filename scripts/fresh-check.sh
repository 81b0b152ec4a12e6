#!/usr/bin/env bash
# Runs the README's two commands as a new user would, on a bare Debian 12:
# makes a minimal bookworm system with debootstrap from this machine's own
# Debian package sources, adds only git and make, clones the current commit
# there and runs `make test`, then `make demo`, as root. Prints each step's
# time and result; the exit status is 0 when both passed.
#
#   scripts/fresh-check.sh        (make fresh-check)
#
# Needs root (debootstrap, chroot, mounts) and about 8 GB free under
# FRESH_CHECK_DIR (default /var/tmp); takes about 25 minutes on 2 free cores,
# well over an hour on 2 cores that other builds share.
# FRESH_CHECK_MIRROR names a Debian mirror instead of the one read from
# /etc/apt.
#
# Only the committed state is checked: changes not committed are not in the
# clone. Every step runs in a mount and process namespace of its own: what
# it mounted goes and every process it left is ended when the step ends, and
# the system made here is removed at the end, whatever happened (short of
# this script being killed with SIGKILL).
set -euo pipefail

# The whole script is one block, read before it runs: a run takes long,
# and the file may be edited meanwhile.
{

say() { printf 'fresh-check: %s\n' "$*"; }
die() { printf 'fresh-check: %s\n' "$*" >&2; exit 2; }

[ "$(id -u)" -eq 0 ] || die "needs root: debootstrap, chroot and mounts"
command -v debootstrap >/dev/null || die "debootstrap is missing (apt-get install debootstrap)"
command -v unshare >/dev/null || die "unshare is missing (Debian package util-linux)"

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
commit=$(git -C "$repo" rev-parse HEAD)
if [ -n "$(git -C "$repo" status --porcelain --untracked-files=no)" ]; then
  say "the work tree has changes not committed: they are not checked"
fi

# --- The machine's Debian 12 sources --------------------------------------

# Prints "URI SUITE" for every bookworm suite (bookworm, bookworm-updates,
# bookworm-security) of the apt sources, one-line and deb822 formats.
debian_sources() {
  local files=() f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && files+=("$f")
  done
  if [ ${#files[@]} -gt 0 ]; then
    awk '$1 == "deb" {
           i = 2
           if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
           if ($(i + 1) ~ /^bookworm(-updates|-security)?$/) print $i, $(i + 1)
         }' "${files[@]}"
  fi
  files=()
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && files+=("$f")
  done
  if [ ${#files[@]} -gt 0 ]; then
    awk 'BEGIN { RS = ""; FS = "\n" }
         {
           types = ""; uris = ""; suites = ""; enabled = "yes"
           for (i = 1; i <= NF; i++) {
             if ($i ~ /^#/ || $i !~ /:/) continue
             key = tolower(substr($i, 1, index($i, ":") - 1))
             value = substr($i, index($i, ":") + 1)
             if (key == "types") types = value
             else if (key == "uris") uris = value
             else if (key == "suites") suites = value
             else if (key == "enabled") enabled = value
           }
           if (types !~ /(^| )deb( |$)/ || enabled ~ /no/) next
           n = split(uris, u, " "); m = split(suites, s, " ")
           if (n == 0) next
           for (j = 1; j <= m; j++)
             if (s[j] ~ /^bookworm(-updates|-security)?$/) print u[1], s[j]
         }' "${files[@]}"
  fi
}

sources=$(debian_sources | awk '!seen[$2]++')
mirror=${FRESH_CHECK_MIRROR:-$(awk '$2 == "bookworm" { print $1; exit }' <<<"$sources")}
[ -n "$mirror" ] || die "no Debian 12 (bookworm) source in /etc/apt; set FRESH_CHECK_MIRROR"
[ -n "$sources" ] || sources="$mirror bookworm"
# apt reaches an https mirror only with the certificates.
include=git,make
case $mirror in https:*) include=$include,ca-certificates ;; esac

# --- The place, and the clean-up of all that is made -----------------------

work=$(mktemp -d "${FRESH_CHECK_DIR:-/var/tmp}/quarn-fresh-check.XXXXXX")
target=$work/root
step_pid=""

cleanup() {
  local status=$?
  trap - EXIT
  trap '' INT TERM HUP
  if [ -n "$step_pid" ] && kill -0 "$step_pid" 2>/dev/null; then
    say "stopping the step that runs (process $step_pid)"
    kill -TERM "$step_pid" 2>/dev/null || true
    wait "$step_pid" 2>/dev/null || true
  fi
  # The steps mount in namespaces of their own, so nothing should be mounted
  # here; should something be, it is unmounted, and the tree is never
  # removed across a mount.
  local mounts
  mounts=$(awk -v w="$work" 'index($5, w "/") == 1 { print $5 }' /proc/self/mountinfo | sort -r)
  if [ -n "$mounts" ]; then
    while read -r m; do umount -l "$m" || true; done <<<"$mounts"
  fi
  if awk -v w="$work" 'index($5, w "/") == 1 { found = 1 } END { exit !found }' /proc/self/mountinfo; then
    say "still mounted below $work: left in place"
  else
    rm -rf --one-file-system "$work"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# Runs the command given in the background, as the step's process, and
# waits for it: the clean-up stops it by its id.
run_step_process() {
  "$@" </dev/null &
  step_pid=$!
  local status=0
  wait "$step_pid" || status=$?
  step_pid=""
  return "$status"
}

# Runs a shell command in the system made here, as root, in a mount and
# process namespace of its own: /proc, /sys and a /dev with pseudo-terminals
# and /dev/shm are mounted for it alone, and everything it started ends
# with it. Only what a login shell of a bare system has is in the
# environment.
in_system() {
  run_step_process unshare --mount --pid --fork --kill-child=KILL --propagation private \
    bash -euc '
      t=$1; shift
      mount -t proc proc "$t/proc"
      mount -t sysfs -o ro sysfs "$t/sys"
      mount -t tmpfs -o mode=755,nosuid dev "$t/dev"
      for node in null zero full random urandom tty; do
        touch "$t/dev/$node"
        mount --bind "/dev/$node" "$t/dev/$node"
      done
      mkdir "$t/dev/pts" "$t/dev/shm"
      mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$t/dev/pts"
      ln -s pts/ptmx "$t/dev/ptmx"
      mount -t tmpfs -o mode=1777,nosuid,nodev shm "$t/dev/shm"
      ln -s /proc/self/fd "$t/dev/fd"
      ln -s /proc/self/fd/0 "$t/dev/stdin"
      ln -s /proc/self/fd/1 "$t/dev/stdout"
      ln -s /proc/self/fd/2 "$t/dev/stderr"
      exec chroot "$t" /usr/bin/env -i HOME=/root TERM=dumb \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        /bin/bash -o pipefail -euc "$1"
    ' in-system "$target" "$1"
}

# --- The steps -------------------------------------------------------------

names=()
results=()
times=()

# Runs step $1 (its name): the rest of the arguments.
step() {
  local name=$1 start status=0
  shift
  say "== $name"
  start=$SECONDS
  "$@" 2>&1 || status=$?
  names+=("$name")
  times+=("$((SECONDS - start))")
  if [ "$status" -eq 0 ]; then results+=(passed); else results+=("failed (status $status)"); fi
  return "$status"
}

summary() {
  say "== summary (commit ${commit:0:12}, $(nproc) cores)"
  local i
  for i in "${!names[@]}"; do
    printf 'fresh-check: %-50s %3d min %02d s  %s\n' "${names[$i]}" \
      $((times[i] / 60)) $((times[i] % 60)) "${results[$i]}"
  done
}

# debootstrap mounts in the new system while it works: in a mount namespace
# of its own, which goes with it.
make_system() {
  run_step_process unshare --mount --pid --fork --kill-child=KILL --propagation private \
    debootstrap --variant=minbase --include="$include" bookworm "$target" "$mirror"
  awk '{ print "deb", $1, $2, "main" }' <<<"$sources" >"$target/etc/apt/sources.list"
  cp /etc/resolv.conf "$target/etc/resolv.conf"
  # debootstrap leaves out /etc/hosts, which every installed system has
  # (without it "localhost" is left to the name server): written as the
  # Debian installer writes it, for the name this machine has.
  printf '127.0.0.1\tlocalhost\n127.0.1.1\t%s\n\n::1\tlocalhost ip6-localhost ip6-loopback\nff02::1\tip6-allnodes\nff02::2\tip6-allrouters\n' \
    "$(uname -n)" >"$target/etc/hosts"
  git -C "$repo" bundle create "$target/srv/quarnemacs.bundle" HEAD
}

say "commit $commit; Debian sources:"
sed 's/^/  /' <<<"$sources"
say "building in $work"

step "a minimal Debian 12 with git and make (debootstrap)" make_system || { summary; exit 1; }
step "git clone" in_system "cd /srv && git -c advice.detachedHead=false clone quarnemacs.bundle quarnemacs && cd quarnemacs
  git checkout -q --detach $commit && git log -1 --format='%h %s'" || { summary; exit 1; }
failed=0
step "make test" in_system "cd /srv/quarnemacs && make test" || failed=1
step "make demo" in_system 'cd /srv/quarnemacs && make demo | tee /tmp/demo.log
  grep -q "All 7 steps passed" /tmp/demo.log || { echo "fresh-check: the demo did not print \"All 7 steps passed\""; exit 1; }' || failed=1
summary
exit "$failed"
}
