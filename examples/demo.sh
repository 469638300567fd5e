#!/usr/bin/env bash
# The demo: a caller on line 1 takes a single-line door (lockstamp writes the
# marker), then a caller on line 2 tries the same door and gets the busy notice
# (lockbanr), both in local operation in this terminal. Press a key at the notice
# to end it (or wait two minutes for the inactivity timeout).
set -euo pipefail
build=${1:?usage: demo.sh BUILD-DIR}
examples=$(cd "$(dirname "$0")" && pwd)
door=$(mktemp -d)
trap 'rm -rf "$door"' EXIT
cd "$door"   # the door's directory: the marker is written here

"$build/lockstamp" "$examples/line1"
echo "NODELOCK.DAT now holds:"
sed 's/\r$//; s/^/    /' NODELOCK.DAT
sleep 3
"$build/lockbanr" "$examples/line2" Trade_Wars
