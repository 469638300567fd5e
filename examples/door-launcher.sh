#!/bin/sh
# The command a BBS runs for a door that can serve only one line at a time:
#
#   door-launcher.sh DROP-FILE-DIR DOOR_NAME DOOR-DIR DOOR-COMMAND [ARGUMENT...]
#
#   DROP-FILE-DIR  this node's directory with DORINFO1.DEF (e.g. /bbs/node2)
#   DOOR_NAME      the door's name with underscores for blanks (Trade_Wars)
#   DOOR-DIR       the door's directory; NODELOCK.DAT and the lock file live here
#   DOOR-COMMAND   the door and its arguments, run in DOOR-DIR (e.g. ./tw2002)
#
# The launcher cd's into the door's directory and takes the lock file
# .nodeguard.lock there with `flock -n`. That one atomic step decides: two nodes
# that choose the door at the same moment never both get in.
#
#   - Lock taken by another node: it runs lockbanr with this node's drop-file
#     directory and the door's name (the caller sees who is inside) and exits with
#     lockbanr's exit code.
#   - Lock won: it runs lockstamp (which writes NODELOCK.DAT with this caller's
#     name), starts the door, and when the door ends, normally or failing, removes
#     NODELOCK.DAT and exits with the door's exit code. SIGHUP or SIGTERM to the
#     launcher is passed on to the door; when the door has ended the marker is
#     removed and the launcher exits with 128 + the signal number.
#
# The lock is held on descriptor 9, which the door inherits, so the door stays
# locked for as long as the door runs, even if the launcher itself is killed; and
# the kernel drops the lock when the processes end, so a node that crashes or
# loses power leaves no lock behind. It may leave NODELOCK.DAT behind; that is
# harmless, since lockbanr only runs while the lock is held, and the next
# lockstamp here rewrites it. To clear such a marker by hand, remove it while no
# launcher holds the lock:
#
#   cd DOOR-DIR && flock -n .nodeguard.lock rm -f NODELOCK.DAT
#
# lockbanr and lockstamp are taken from PATH, or from the environment variables
# LOCKBANR and LOCKSTAMP. The caller's line for lockbanr comes from the line
# table NODEGUARD_COM<n> in the environment (see lockbanr(1)); descriptors 8 and
# 9 are the launcher's own, so hand a caller's socket over on another one.
#
# A relative DROP-FILE-DIR is taken from the directory the BBS started the
# launcher in and made absolute (one of fewer than two characters is that
# directory itself, as the programs take it); the programs read at most 66
# characters of it.
#
# Like every background command of a non-interactive sh, the door starts with
# SIGINT and SIGQUIT ignored; doors put their line in raw mode and read Ctrl-C
# as a key anyway.

set -u

if [ "$#" -lt 4 ]; then
  echo "usage: door-launcher.sh DROP-FILE-DIR DOOR_NAME DOOR-DIR DOOR-COMMAND [ARGUMENT...]" >&2
  exit 2
fi
drop_dir=$1
door_name=$2
door_dir=$3
shift 3
lockbanr=${LOCKBANR:-lockbanr}
lockstamp=${LOCKSTAMP:-lockstamp}
lock_file=.nodeguard.lock

# The drop-file directory as it must be named once the launcher is in DOOR-DIR.
drop_directory() {
  case $1 in
    /*) printf '%s\n' "$1" ;;
    ? | '') printf '%s\n' "$PWD" ;;
    *) printf '%s/%s\n' "$PWD" "$1" ;;
  esac
}

# A program named by a relative path keeps working after the cd; a bare name is
# looked up in PATH.
program_path() {
  case $1 in
    /*) printf '%s\n' "$1" ;;
    */*) printf '%s/%s\n' "$PWD" "$1" ;;
    *) printf '%s\n' "$1" ;;
  esac
}

# The programs find NODELOCK.DAT whatever the case of its name, and so must we.
remove_marker() {
  rm -f -- ./[Nn][Oo][Dd][Ee][Ll][Oo][Cc][Kk].[Dd][Aa][Tt]
}

marker_present() {
  for entry in ./[Nn][Oo][Dd][Ee][Ll][Oo][Cc][Kk].[Dd][Aa][Tt]; do
    [ -f "$entry" ] && return 0
  done
  return 1
}

drop_dir=$(drop_directory "$drop_dir")
lockbanr=$(program_path "$lockbanr")
lockstamp=$(program_path "$lockstamp")

cd "$door_dir" || exit 1
exec 9>>"$lock_file" || exit 1

if ! flock -n 9; then
  exec 9>&-
  exec "$lockbanr" "$drop_dir" "$door_name"
fi

door_pid=

# Passes the signal on to the door, waits for it to end, removes the marker.
# shellcheck disable=SC2317  # reached only through the traps below
on_signal() {
  trap '' HUP TERM
  if [ -n "$door_pid" ]; then
    kill -s "$1" "$door_pid" 2>/dev/null
    wait "$door_pid"
  fi
  remove_marker
  exit $((128 + $2))
}
trap 'on_signal HUP 1' HUP
trap 'on_signal TERM 15' TERM

# We hold the lock, so a marker here now was left by a node that crashed; it goes
# first, so that the test below sees only what this lockstamp wrote.
remove_marker
"$lockstamp" "$drop_dir"
stamp_status=$?
if [ "$stamp_status" -ne 0 ]; then
  remove_marker
  exit "$stamp_status"
fi
# lockstamp ends with 0 and writes no marker when it finds no drop file; it has
# told the sysop "This door was NOT put in use!", and the door is not started.
marker_present || exit 0

# A background command of a non-interactive sh reads /dev/null unless told
# otherwise, so the door gets the launcher's standard input through descriptor 8.
# The launcher runs the door in the background because sh defers traps while a
# foreground command runs; only so can it pass a signal on at once.
exec 8<&0
trap '' INT QUIT
"$@" <&8 8<&- &
door_pid=$!
wait "$door_pid"
door_status=$?
remove_marker
exit "$door_status"
