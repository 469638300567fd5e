#!/usr/bin/env bash
# Shows that the Debian package builds on a machine that holds nothing but a minimal
# Debian and the packages tools/debian-packages-build.txt names: debootstrap makes
# such a system (of the release this machine runs, from the mirror its apt uses) in
# build-fresh-root/ of the source tree, the list is installed there with apt-get, and
# the programs are built, packed with cpack -G DEB, installed with dpkg -i and run,
# all inside it. The system is removed at the end. Needs root and debootstrap.
#
#   tools/check-fresh-package.sh
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
root=$source/build-fresh-root
list=$source/tools/debian-packages-build.txt

((EUID == 0)) || { echo "check-fresh-package: needs root (debootstrap, chroot)"; exit 1; }
command -v debootstrap >/dev/null ||
  { echo "check-fresh-package: debootstrap is needed (Debian package debootstrap)"; exit 1; }

# Nothing is ever mounted in this machine's own mount table: debootstrap and the
# chroot run in mount namespaces of their own, so whatever they mount goes with them
# and the removal below cannot reach through a mount into the host's /dev or /proc.
log=$(mktemp "${TMPDIR:-/tmp}/nodeguard-debootstrap.XXXXXX")
remove_root() {
  [ -d "$root" ] && rm -rf --one-file-system "$root"
  rm -f "$log"
  return 0
}
trap remove_root EXIT
remove_root

# shellcheck source=/dev/null
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
# shellcheck disable=SC2016  # apt-get expands the $(FIELD)s itself
mirror=$(apt-get indextargets --format '$(CODENAME) $(RELEASE) $(REPO_URI)' 'Identifier: Packages' |
  awk -v release="$codename" '$1 == release && $2 == release { print $3; exit }')
[ -n "$mirror" ] || { echo "check-fresh-package: no apt source for $codename"; exit 1; }

in_root() {  # in_root COMMAND: a shell command run in the fresh system, with /proc
  unshare --mount --pid --fork --mount-proc="$root/proc" \
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive /bin/sh -ec "$1"
}

start=$SECONDS
echo "check-fresh-package: debootstrap --variant=minbase $codename from $mirror"
mkdir -p "$root"
unshare --mount debootstrap --variant=minbase "$codename" "$root" "$mirror" >"$log" 2>&1 ||
  { tail -n 40 "$log"; echo "FAIL: debootstrap"; exit 1; }
cp /etc/resolv.conf "$root/etc/resolv.conf"
echo "check-fresh-package: a minimal $codename in $((SECONDS - start)) s"

packages=$(grep -v '^#' "$list" | xargs)
echo "check-fresh-package: installing only $packages"
in_root "apt-get update -qq && apt-get install -y -qq --no-install-recommends $packages" \
  >"$root/install.log" 2>&1 || { tail -n 40 "$root/install.log"; echo "FAIL: apt-get install"; exit 1; }

mkdir "$root/src"
tar -C "$source" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$root/src" -xf -
echo "check-fresh-package: building and packing"
if ! in_root "cmake -S /src -B /build -G Ninja -DNODEGUARD_TESTS=OFF >/dev/null &&
              cmake --build /build -j $(nproc) >/dev/null &&
              cd /build && cpack -G DEB" >"$root/cpack.log" 2>&1; then
  cat "$root/cpack.log"
  # cpack hides the cause behind "Problem compressing the directory"; --verbose shows it.
  in_root "cd /build && cpack -G DEB --verbose" 2>&1 | tail -n 30 || true
  echo "FAIL: the package does not build from the listed packages"
  exit 1
fi
deb=$(cd "$root/build" && ls nodeguard_*.deb)
in_root "dpkg -i /build/$deb >/dev/null && lockdoor --version && lockstamp --version &&
         lockbanr --version" >"$root/run.log" 2>&1 ||
  { cat "$root/run.log"; echo "FAIL: the package does not install and run there"; exit 1; }
sed 's/^/  /' "$root/run.log"
echo "check-fresh-package: $deb built, installed and run on a minimal $codename with only" \
     "the build list, in $((SECONDS - start)) s"
