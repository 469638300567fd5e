#!/usr/bin/env bash
# Runs the README's test command the way a package builder runs it: in a fresh minimal
# Debian (debootstrap, of the release this machine runs, from the mirror its apt uses)
# entered with a plain chroot, as root, with /proc, /sys, /dev and /dev/pts mounted in
# it as sbuild and pbuilder mount them, and nothing else: its / is not a mount point,
# there is no /dev/log, no systemd or inetd running, no terminal, and standard input is
# /dev/null. `./run tests` installs the build and test lists there itself; with
# --no-network they are installed first and the tests run in a network namespace of
# their own whose loopback device is down, as pbuilder runs a build. Every test must
# pass or say why it was skipped: the skips are listed with their reasons. The system
# is removed at the end. Needs root and debootstrap.
#
#   tools/check-chroot-tests.sh [--no-network] [--keep-log FILE]
#                               (FILE: a copy of the test command's whole output)
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd -P)
root=$source/build-chroot-root
usage() {
  echo "usage: tools/check-chroot-tests.sh [--no-network] [--keep-log FILE]" >&2
  exit 2
}
keep_log='' network=1
while (($#)); do
  case $1 in
    --no-network) network=0 ;;
    --keep-log) (($# > 1)) || usage; keep_log=$2; shift ;;
    *) usage ;;
  esac
  shift
done

((EUID == 0)) || { echo "check-chroot-tests: needs root (debootstrap, chroot)"; exit 1; }
command -v debootstrap >/dev/null ||
  { echo "check-chroot-tests: debootstrap is needed (Debian package debootstrap)"; exit 1; }

# As in check-fresh-package.sh, nothing is mounted in this machine's own mount table:
# the chroot's mounts live in a mount namespace of its own and go with its last process.
# What the tests leave running in the chroot is ended by its process id before the
# system is removed.
log=$(mktemp "${TMPDIR:-/tmp}/nodeguard-chroot.XXXXXX")
in_chroot() {  # the process ids whose root is the chroot
  local entry
  for entry in /proc/[0-9]*; do
    [ "$(readlink "$entry/root" 2>/dev/null)" = "$root" ] && echo "${entry#/proc/}"
  done
  return 0
}
end_chroot_processes() {
  local pids _
  for _ in 1 2 3 4 5; do
    pids=$(in_chroot)
    [ -n "$pids" ] || return 0
    # shellcheck disable=SC2086  # one id a word
    kill -KILL $pids 2>/dev/null || true
    sleep 1
  done
}
remove_root() {
  end_chroot_processes
  [ -d "$root" ] && rm -rf --one-file-system "$root"
  rm -f "$log"
  return 0
}
trap remove_root EXIT
trap 'exit 130' INT TERM
remove_root

# shellcheck source=/dev/null
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
# shellcheck disable=SC2016  # apt-get expands the $(FIELD)s itself
mirror=$(apt-get indextargets --format '$(CODENAME) $(RELEASE) $(REPO_URI)' 'Identifier: Packages' |
  awk -v release="$codename" '$1 == release && $2 == release { print $3; exit }')
[ -n "$mirror" ] || { echo "check-chroot-tests: no apt source for $codename"; exit 1; }

start=$SECONDS
echo "check-chroot-tests: debootstrap --variant=minbase $codename from $mirror"
mkdir -p "$root"
unshare --mount debootstrap --variant=minbase "$codename" "$root" "$mirror" >"$log" 2>&1 ||
  { tail -n 40 "$log"; echo "FAIL: debootstrap"; exit 1; }
cp /etc/resolv.conf "$root/etc/resolv.conf"
# As builders do: a package's install starts no service in the chroot.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
mkdir "$root/src"
tar -C "$source" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$root/src" -xf -
echo "check-chroot-tests: a minimal $codename in $((SECONDS - start)) s"

enter() {  # enter COMMAND: a shell command run as root in the chroot, as a builder enters it
  # shellcheck disable=SC2016  # the inner shell expands its own $1 and $@
  unshare --mount --propagation private /bin/sh -ec '
    root=$1
    shift
    mount -t proc proc "$root/proc"
    mount -t sysfs sysfs "$root/sys"
    mount --bind /dev "$root/dev"
    mount --bind /dev/pts "$root/dev/pts"
    exec "$@"
  ' sh "$root" "${cut_off[@]}" chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive /bin/bash -ec "$1" </dev/null
}

cut_off=()
if ((!network)); then
  echo "check-chroot-tests: installing the build and test lists first"
  enter "apt-get update -qq && grep -hv '^#' /src/tools/debian-packages-build.txt \
           /src/tools/debian-packages-tests.txt | xargs apt-get install -y -qq" >"$log" 2>&1 ||
    { tail -n 40 "$log"; echo "FAIL: apt-get install in the chroot"; exit 1; }
  cut_off=(unshare --net)
  echo "check-chroot-tests: no network from here on (the loopback device down too)"
fi
echo "check-chroot-tests: ./run tests in it"
status=0
enter "cd /src && ./run tests" >"$log" 2>&1 || status=$?
[ -z "$keep_log" ] || cp "$log" "$keep_log"

# The test command's own output past the package install, less the lines of tests that
# passed; then, from ctest's record of every test's output, each skip with its reason
# and the count of the end-to-end scripts' test cases that ran and that were skipped.
sed -n '/^Test project/,$p' "$log" | grep -Ev '^ +Start +[0-9]+: |Test +#[0-9]+: .* Passed ' || true
record=$root/src/build/Testing/Temporary/LastTest.log
if [ -f "$record" ]; then
  echo "check-chroot-tests: skipped there (how often, the test, the reason):"
  grep -h " \.\.\. skipped " "$record" | sed 's/^ *//' | sort | uniq -c || echo "  nothing"
  awk '/^Ran [0-9]+ tests? in/ { ran += $2 }
       match($0, /skipped=[0-9]+/) { skipped += substr($0, RSTART + 8, RLENGTH - 8) }
       END { printf "check-chroot-tests: end-to-end test cases: %d ran, %d of them skipped\n",
                    ran, skipped }' "$record"
fi
end_chroot_processes
if ((status != 0)); then
  grep -q '^Test project' "$log" || tail -n 60 "$log"
  echo "FAIL: ./run tests in a chroot (exit $status), in $((SECONDS - start)) s"
  exit 1
fi
echo "check-chroot-tests: ./run tests passed in a chroot of a minimal $codename," \
     "in $((SECONDS - start)) s"
