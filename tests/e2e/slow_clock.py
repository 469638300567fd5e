"""A program's clock slowed down, so that a test has a wide window inside one of the
program's pauses (the one-second pause after lockbanr's banner, lockstamp's last
two-second pause) however busy the machine: libfaketime is preloaded into the program
itself (its process id stays its own, for signals and prlimit), and every pause and
timeout of the program lasts `factor` times as long.

    command = [*slow_clock.prefix(10), LOCKBANR, ...]   # None when libfaketime is missing
"""

import glob
import os

LIBRARY = next(iter(sorted(glob.glob("/usr/lib/*/faketime/libfaketime.so.1"))), None)


def prefix(factor):
    """`env` and the variables that slow the program's clock `factor` times; None when
    libfaketime is not installed."""
    if LIBRARY is None:
        return None
    # A sanitizer runtime wants to be first in the library list; the preload comes first.
    asan = ":".join(filter(None, ["verify_asan_link_order=0", os.environ.get("ASAN_OPTIONS")]))
    return ("env", "LD_PRELOAD=" + LIBRARY, "FAKETIME=+0 x%g" % (1 / factor),
            "ASAN_OPTIONS=" + asan)
