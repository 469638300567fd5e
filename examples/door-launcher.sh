#!/bin/sh
# The door command of set-ups made before lockdoor(1) took this script's place:
#
#   door-launcher.sh DROP-FILE-DIR DOOR_NAME DOOR-DIR DOOR-COMMAND [ARGUMENT...]
#
# It is lockdoor under its old name, with the same arguments; name lockdoor itself
# as the door's command in new set-ups. lockdoor is taken from PATH, or from the
# environment variable LOCKDOOR.
exec "${LOCKDOOR:-lockdoor}" "$@"
