#!/usr/bin/env bash
# The demo: two nodes of a BBS choose the same single-line door through lockdoor,
# the door command of every node. Node 1's caller takes the door (lockstamp writes
# the marker) and holds it for a few seconds; meanwhile node 2's caller tries the
# same door and gets the busy notice (lockbanr) in this terminal, in local
# operation. Press a key at the notice to end it (or wait two minutes for the
# inactivity timeout).
set -euo pipefail
build=${1:?usage: demo.sh BUILD-DIR}
examples=$(cd "$(dirname "$0")" && pwd)
door=$(mktemp -d)
trap 'rm -rf "$door"' EXIT
export LOCKSTAMP=$build/lockstamp LOCKBANR=$build/lockbanr

# Node 1, in the background: its lockstamp draws nowhere, its door waits a few seconds.
"$build/lockdoor" "$examples/line1" Trade_Wars "$door" sleep 8 </dev/null >/dev/null 2>&1 &
node1=$!
until [[ -f $door/NODELOCK.DAT ]] && (( $(wc -l <"$door/NODELOCK.DAT") >= 2 )); do
  kill -0 "$node1" 2>/dev/null || { echo "node 1 could not take the door" >&2; exit 1; }
  sleep 0.1
done
echo "Node 1 holds the door; NODELOCK.DAT holds:"
sed 's/\r$//; s/^/    /' "$door/NODELOCK.DAT"
sleep 2
# Node 2, in this terminal: the door is busy.
"$build/lockdoor" "$examples/line2" Trade_Wars "$door" true
wait "$node1"
