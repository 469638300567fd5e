#!/usr/bin/env bash
# Shows that every build type builds with GCC and with clang, warnings as errors
# (NODEGUARD_WERROR=ON): Release, RelWithDebInfo, MinSizeRel, Debug, and None with
# the flags Debian's package builds use (dpkg-buildflags, CPPFLAGS added to the
# compiler flags as debhelper does). Only what a user's build makes (the programs,
# the benchmark program, the manual pages), not the tests. Needs gcc, clang, ninja and
# dpkg-dev.
#
#   tools/check-build-types.sh
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/nodeguard-build-types.XXXXXX")
trap 'rm -rf "$work"' EXIT
jobs=$(nproc)

for tool in gcc:gcc clang:clang ninja:ninja-build dpkg-buildflags:dpkg-dev; do
  command -v "${tool%%:*}" >/dev/null ||
    { echo "check-build-types: ${tool%%:*} is needed (Debian package ${tool#*:})"; exit 1; }
done

debian_flags() {  # debian_flags C|CXX: Debian's default flags for that language
  echo "$(dpkg-buildflags --get "${1}FLAGS") $(dpkg-buildflags --get CPPFLAGS)"
}

failures=0
for compiler in gcc:g++ clang:clang++; do
  for type in Release RelWithDebInfo MinSizeRel Debug None; do
    name=${compiler%%:*}-$type
    dir=$work/$name
    start=$SECONDS
    env=(CC="${compiler%%:*}" CXX="${compiler#*:}")
    if [ "$type" = None ]; then
      env+=(CFLAGS="$(debian_flags C)" CXXFLAGS="$(debian_flags CXX)"
            LDFLAGS="$(dpkg-buildflags --get LDFLAGS)")
    fi
    if env "${env[@]}" cmake -S "$source" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" \
         -DNODEGUARD_WERROR=ON -DNODEGUARD_TESTS=OFF >"$dir.log" 2>&1 &&
       cmake --build "$dir" -j "$jobs" >>"$dir.log" 2>&1; then
      echo "check-build-types: $name built in $((SECONDS - start)) s"
    else
      grep -E -A12 'error|FAILED' "$dir.log" | head -n 60
      echo "FAIL: $name (above)"
      failures=$((failures + 1))
    fi
    rm -rf "$dir"
  done
done

if [ "$failures" -ne 0 ]; then
  echo "check-build-types: $failures failed"
  exit 1
fi
echo "check-build-types: every build type builds with gcc and clang, warnings as errors"
