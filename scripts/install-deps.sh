#!/bin/sh
# Installs the Debian 12 packages that a make target needs, and only those
# that are missing. `apt-get update` runs only when something is missing.
#
#   scripts/install-deps.sh [SET|PACKAGE]...
#
# Sets (no argument means "build"):
#   build    compiler, CMake, Ninja, pkg-config, the interpreter's embedding
#            files (pkg-config python3-embed) and GoogleTest: `make`
#   test     what the tests run besides the build: Emacs, ctags, clangd,
#            man, clang-format and strace (`make check`, `make test`)
#   demo     Emacs and ctags (`make demo`)
#   install  Emacs, which byte-compiles quarn.el (`make install`)
#   fuzz     clang 16 and its fuzzing and sanitizer run-times (`make fuzz`)
#   bench    Google Benchmark and the anchors and instruments of `make bench`
# Any other word is taken as a package name.
set -eu

set_build="g++ make cmake ninja-build pkg-config python3 libpython3-dev libgtest-dev"
set_test="emacs-nox universal-ctags clangd man-db clang-format strace"
set_demo="emacs-nox universal-ctags"
set_install="emacs-nox"
set_fuzz="clang-16 libclang-rt-16-dev"
set_bench="libbenchmark-dev libxmlrpc-core-c3-dev valgrind strace"

if [ $# -eq 0 ]; then
  set -- build
fi

PACKAGES=""
for word in "$@"; do
  case $word in
    build) PACKAGES="$PACKAGES $set_build" ;;
    test) PACKAGES="$PACKAGES $set_test" ;;
    demo) PACKAGES="$PACKAGES $set_demo" ;;
    install) PACKAGES="$PACKAGES $set_install" ;;
    fuzz) PACKAGES="$PACKAGES $set_fuzz" ;;
    bench) PACKAGES="$PACKAGES $set_bench" ;;
    *) PACKAGES="$PACKAGES $word" ;;
  esac
done

missing=""
for pkg in $PACKAGES; do
  case " $missing " in *" $pkg "*) continue ;; esac
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $pkg"
  fi
done

[ -n "$missing" ] || exit 0

# Installing takes root: as root, or through sudo. Without either, say what
# to install rather than fail on a missing sudo.
if [ "$(id -u)" -eq 0 ]; then
  as_root=""
elif command -v sudo >/dev/null 2>&1; then
  as_root="sudo"
else
  echo "install-deps: these Debian packages are missing:$missing" >&2
  echo "install-deps: installing them needs root, and sudo is not installed; as root, run" >&2
  echo "  apt-get update && apt-get install --no-install-recommends$missing" >&2
  echo "and then this make target again." >&2
  exit 1
fi

echo "install-deps: installing:$missing"
# The package lists of a fresh system may be missing or old: read them anew.
$as_root apt-get update -qq
# sudo drops the environment: the setting goes on apt-get's command line.
$as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
