#!/usr/bin/env bash
# Builds the Debian package, has lintian check it (any error or warning fails),
# installs it with dpkg into a throw-away root (its own file tree and package
# database, under a temporary directory: this machine's own install, and a nodeguard
# package installed on it, are never touched), checks the installed programs'
# hardening with hardening-check, and runs them from PATH the way a sysop first meets
# them (on a terminal, and headless), with the throw-away root's bin directory first
# on PATH and its manual pages on MANPATH. Needs root, lintian and devscripts.
#
#   tools/check-package.sh [BUILD-DIR]
#
# Without BUILD-DIR it configures and builds a tree of its own (the default RelWithDebInfo;
# the package strips the binaries).
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/nodeguard-check-package.XXXXXX")
socket=nodeguard-check-package-$$
failures=0

cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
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

# The throw-away root: an empty package database of its own. The package's
# dependencies (the C and C++ libraries) are this machine's, so dpkg is told not to
# look for them there.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
echo "check-package: installing $(basename "$deb") into a throw-away root"
dpkg --root="$root" --force-depends -i "$deb" >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log"; echo "FAIL: dpkg -i"; exit 1; }
dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}\n' nodeguard | grep -qx 'install ok installed' ||
  fail "dpkg does not count nodeguard as installed in the throw-away root"
bin=$root/usr/bin
export PATH="$bin:$PATH" MANPATH="$root/usr/share/man"

# Control-flow protection (-fcf-protection) on x86: the linker marks a program only
# when every object in it is marked, the C library's start files among them. Where
# those are marked (Debian 13 and later) hardening-check must find it in the
# programs; where they are not (Debian 12), no program linked there can be, and the
# programs' own objects must carry the mark instead.
cf_check=(--nocfprotection)
case $(dpkg --print-architecture) in
  amd64 | i386 | x32)
    startfile=$(cc -print-file-name=Scrt1.o)
    if readelf -n "$startfile" 2>/dev/null | grep -q 'x86 feature: IBT, SHSTK'; then
      cf_check=()
    else
      echo "check-package: $startfile carries no control-flow mark: the programs cannot" \
           "either; their objects must"
      unmarked=0 objects=0
      while IFS= read -r -d '' object; do
        objects=$((objects + 1))
        readelf -n "$object" | grep -q 'x86 feature: IBT, SHSTK' ||
          { unmarked=$((unmarked + 1)); echo "  no control-flow mark: $object"; }
      done < <(find "$build/CMakeFiles" -path '*/CMakeFiles/lock*.dir/*' -name '*.o' -print0 -o \
                 -path '*/CMakeFiles/nodeguard_*.dir/*' -name '*.o' -print0)
      [ "$objects" -gt 0 ] || fail "no object files of the programs under $build"
      [ "$unmarked" -eq 0 ] || fail "$unmarked of $objects objects lack control-flow protection"
      echo "  $objects objects of the programs, all marked for IBT and SHSTK"
    fi
    ;;
esac

mapfile -t programs < <(dpkg-deb -c "$deb" | awk '$6 ~ /^\.\/usr\/bin\/./ { sub("^\\./usr/bin/", "", $6); print $6 }')
[ "${#programs[@]}" -ge 2 ] || fail "the package holds only these programs: ${programs[*]}"
for program in "${programs[@]}"; do
  found=$(command -v "$program" || true)
  [ "$found" = "$bin/$program" ] || fail "$program from PATH is '$found', not $bin/$program"
  [ "$(man -w "$program" 2>/dev/null)" = "$root/usr/share/man/man1/$program.1.gz" ] ||
    fail "man -w $program does not find the installed manual page"
  # PIE, the stack protector, _FORTIFY_SOURCE, RELRO, BIND_NOW (-z now) and, where
  # the system can have it, control-flow protection, as installed.
  hardening-check "${cf_check[@]}" "$bin/$program" | sed 's/^/  /'
  [ "${PIPESTATUS[0]}" -eq 0 ] || fail "$bin/$program lacks hardening"
done

# Runs COMMAND on an 80x25 terminal in DIR; prints the screen (rows that a long text
# wrapped over joined again, trailing blanks cut) with "exit=N" last.
on_terminal() {
  local dir=$1 command=$2 session screen i
  session=run$RANDOM
  tmux -L "$socket" -f /dev/null new-session -d -s "$session" -x 80 -y 25 -c "$dir" \
    "$command; echo exit=\$?; sleep 600"
  for ((i = 0; i < 600; i++)); do
    screen=$(tmux -L "$socket" capture-pane -p -J -t "$session" | sed 's/[[:space:]]*$//')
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
# lockdoor from PATH runs the installed lockstamp beside it: the marker it wrote is
# the door's to read, and gone when the door ends; without a drop file, no door.
node=$(mktemp -d "$work/node.XXXXXX")
cp "$source/examples/line1/DORINFO1.DEF" "$node/"
(cd "$node" && env -u LOCKSTAMP -u LOCKBANR lockdoor . Door . cat NODELOCK.DAT </dev/null \
  >"$work/lockdoor.out" 2>&1) || fail "lockdoor with a drop file: exit $?"
grep -qF "John Smith" "$work/lockdoor.out" ||
  fail "lockdoor's door read no marker: $(cat "$work/lockdoor.out")"
[ ! -e "$node/NODELOCK.DAT" ] || fail "lockdoor left the marker behind"
(cd "$empty" && env -u LOCKSTAMP -u LOCKBANR lockdoor . Door . true </dev/null \
  >"$work/lockdoor.out" 2>&1) || fail "lockdoor without a drop file: exit $?"
grep -qF "no drop file" "$work/lockdoor.out" ||
  fail "lockdoor without a drop file: $(cat "$work/lockdoor.out")"

if [ "$failures" -ne 0 ]; then
  echo "check-package: $failures failed"
  exit 1
fi
echo "check-package: nodeguard installs into a throw-away root and runs from PATH there"
