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
#            man and clang-format (`make check`, `make test`)
#   demo     Emacs and ctags (`make demo`)
#   install  Emacs, which byte-compiles quarn.el (`make install`)
#   fuzz     clang 16 and its fuzzing and sanitizer run-times (`make fuzz`)
#   bench    Google Benchmark and the anchors and instruments of `make bench`
# Any other word is taken as a package name.
set -eu

set_build="g++ make cmake ninja-build pkg-config python3 libpython3-dev libgtest-dev"
set_test="emacs-nox universal-ctags clangd man-db clang-format"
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

if [ -n "$missing" ]; then
  echo "install-deps: installing:$missing"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
fi
