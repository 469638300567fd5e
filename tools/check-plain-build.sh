#!/usr/bin/env bash
# Shows that the programs need nothing but a compiler and CMake: a plain
#   cmake -S . -B DIR && cmake --build DIR
# with GoogleTest, pkg-config and so libvterm hidden from CMake builds both
# programs, without the tests, and they run; and that asking for the tests there
# stops at configure time with a message that names the Debian packages to install.
#
#   tools/check-plain-build.sh
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/nodeguard-plain-build.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The test libraries as a bare machine has them: not there.
hidden() {
  env PKG_CONFIG_LIBDIR= PKG_CONFIG_PATH= "$@"
}

build=$work/build
hidden cmake -S "$source" -B "$build" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; echo "FAIL: the plain configure"; exit 1; }
hidden cmake --build "$build" -j "$(nproc)" >"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; echo "FAIL: the plain build"; exit 1; }
[ ! -e "$build/tests" ] || fail "the plain build configured the tests"

empty=$(mktemp -d "$work/run.XXXXXX")
for program in lockbanr lockstamp; do
  if [ ! -x "$build/$program" ]; then
    fail "the plain build made no $program"
    continue
  fi
  (cd "$empty" && "$build/$program" </dev/null >"$work/$program.out" 2>&1) ||
    fail "$program from the plain build ended with exit code $?: $(cat "$work/$program.out")"
done

# With the tests asked for, the configure stops and says what to install.
if hidden cmake -S "$source" -B "$work/tests" -DNODEGUARD_TESTS=ON \
     -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$work/tests.log" 2>&1; then
  fail "the tests configured without GoogleTest and libvterm"
else
  for package in libgtest-dev libgmock-dev libvterm-dev; do
    grep -qw -- "$package" "$work/tests.log" || fail "the configure message names no $package:
$(cat "$work/tests.log")"
  done
fi

if [ "$failures" -ne 0 ]; then
  echo "check-plain-build: $failures failed"
  exit 1
fi
echo "check-plain-build: both programs build and run with the test libraries hidden;" \
     "the tests ask for libgtest-dev libgmock-dev libvterm-dev"
