#!/usr/bin/env bash
# Builds the Debian package, has lintian check it (any error or warning fails),
# installs it on this machine with dpkg -i, checks the installed programs'
# hardening with hardening-check, runs them from PATH the way a sysop first meets
# them (on a terminal, and headless), and removes the package again. Needs root,
# lintian and devscripts.
#
#   tools/check-package.sh [BUILD-DIR]
#
# Without BUILD-DIR it configures and builds a tree of its own (the default RelWithDebInfo;
# the package strips the binaries).
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/nodeguard-check-package.XXXXXX")
socket=nodeguard-check-package-$$
installed=0
failures=0

cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  if [ "$installed" = 1 ]; then
    dpkg -r nodeguard >/dev/null || echo "check-package: dpkg -r nodeguard failed" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

for tool in lintian:lintian hardening-check:devscripts; do
  command -v "${tool%%:*}" >/dev/null ||
    { echo "check-package: ${tool%%:*} is needed (Debian package ${tool#*:})"; exit 1; }
done

build=${1:-}
if [ -z "$build" ]; then
  build=$work/build
  cmake -S "$source" -B "$build" -G Ninja -DNODEGUARD_TESTS=OFF \
    >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
  cmake --build "$build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
fi
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
deb=$(find "$work/package" -maxdepth 1 -name 'nodeguard_*.deb' | head -n 1)
[ -n "$deb" ] || { cat "$work/cpack.log"; echo "FAIL: cpack made no package"; exit 1; }

# Lintian's errors and warnings fail the check; its notes (I:, P:) are shown only.
echo "check-package: lintian $(basename "$deb")"
lintian --display-info --pedantic --fail-on none "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log"; echo "FAIL: lintian did not run"; exit 1; }
sed 's/^/  /' "$work/lintian.log"
if grep -qE '^[EW]: ' "$work/lintian.log"; then
  fail "lintian reports errors or warnings"
fi

echo "check-package: installing $(basename "$deb")"
dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; echo "FAIL: dpkg -i"; exit 1; }
installed=1

mapfile -t programs < <(dpkg-deb -c "$deb" | awk '$6 ~ /^\.\/usr\/bin\/./ { sub("^\\./usr/bin/", "", $6); print $6 }')
[ "${#programs[@]}" -ge 2 ] || fail "the package holds only these programs: ${programs[*]}"
for program in "${programs[@]}"; do
  found=$(command -v "$program" || true)
  [ "$found" = "/usr/bin/$program" ] || fail "$program from PATH is '$found', not /usr/bin/$program"
  [ "$(man -w "$program" 2>/dev/null)" = "/usr/share/man/man1/$program.1.gz" ] ||
    fail "man -w $program does not find the installed manual page"
  # PIE, the stack protector, _FORTIFY_SOURCE, RELRO and BIND_NOW (-z now) as
  # installed; control-flow protection (-fcf-protection) is not asked for.
  hardening-check --nocfprotection "/usr/bin/$program" | sed 's/^/  /'
  [ "${PIPESTATUS[0]}" -eq 0 ] || fail "/usr/bin/$program lacks hardening"
done

# Runs COMMAND on an 80x25 terminal in DIR; prints the screen with "exit=N" last.
on_terminal() {
  local dir=$1 command=$2 session screen i
  session=run$RANDOM
  tmux -L "$socket" -f /dev/null new-session -d -s "$session" -x 80 -y 25 -c "$dir" \
    "$command; echo exit=\$?; sleep 600"
  for ((i = 0; i < 600; i++)); do
    screen=$(tmux -L "$socket" capture-pane -p -t "$session")
    if grep -q '^exit=' <<<"$screen"; then
      printf '%s\n' "$screen"
      tmux -L "$socket" kill-session -t "$session"
      return
    fi
    sleep 0.1
  done
  printf '%s\nexit=hung\n' "$screen"
}

# program|arguments|text the screen must show
cases=(
  "lockbanr||The syntax to run Lockbanner is:"
  "lockbanr|only-one|LOCKBANR.EXE [Path to DORINFO1.DEF] [Name_Of_Door]"
  "lockstamp||Nodeguard Error: DORINFO1.DEF not found!"
  "lockstamp||This door was NOT put in use!"
)
for row in "${cases[@]}"; do
  IFS='|' read -r program arguments expected <<<"$row"
  empty=$(mktemp -d "$work/run.XXXXXX")
  screen=$(on_terminal "$empty" "$program $arguments")
  exit_line=$(grep '^exit=' <<<"$screen" | tail -n 1)
  [ "$exit_line" = "exit=0" ] || fail "'$program $arguments' on a terminal: $exit_line"
  grep -qF "$expected" <<<"$screen" || fail "'$program $arguments' shows no '$expected':
$screen"
  [ -z "$(ls -A "$empty")" ] || fail "'$program $arguments' left files: $(ls -A "$empty")"
done

# Headless, as a BBS runs them with output to a log.
empty=$(mktemp -d "$work/run.XXXXXX")
(cd "$empty" && lockbanr </dev/null >"$work/headless.out" 2>&1) || fail "headless lockbanr: exit $?"
(cd "$empty" && lockstamp </dev/null >"$work/headless.out" 2>&1) || fail "headless lockstamp: exit $?"
[ ! -e "$empty/NODELOCK.DAT" ] || fail "lockstamp without a drop file wrote a marker"
# lockdoor from PATH runs the installed lockstamp beside it: no drop file, no door.
(cd "$empty" && env -u LOCKSTAMP -u LOCKBANR lockdoor . Door . true </dev/null \
  >"$work/lockdoor.out" 2>&1) || fail "lockdoor without a drop file: exit $?"
grep -qF "wrote no marker" "$work/lockdoor.out" ||
  fail "lockdoor without a drop file: $(cat "$work/lockdoor.out")"

if [ "$failures" -ne 0 ]; then
  echo "check-package: $failures failed"
  exit 1
fi
echo "check-package: nodeguard installs, runs from PATH, and is removed again"
