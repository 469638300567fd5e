"""Programs that a test runs as another local user (nobody, as a node of another user
of the BBS's group would run). A clone in a private directory (a home of mode 0700)
keeps the build out of that user's reach, so the test always runs copies of the
programs from a directory of their own under the system's temporary directory, which
every user may enter and run from, and removes it afterwards; where no such directory
can be had, the test is skipped and says why.

    lockstamp, = other_user.reachable_copies(self, [LOCKSTAMP])   # self: the TestCase
"""

import os
import shutil
import subprocess
import tempfile
import unittest

NOBODY = 65534


def runs_as(uid, path):
    """True if user `uid` may run the program at `path`."""
    done = subprocess.run(["/usr/bin/test", "-x", path], user=uid, group=uid, extra_groups=[],
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, check=False)
    return done.returncode == 0


def reachable_copies(test, paths, uid=NOBODY):
    """Copies of the programs at `paths` that user `uid` can run, in a directory that is
    removed when the test ends; skips the test where there is none."""
    for base in dict.fromkeys([tempfile.gettempdir(), "/tmp", "/var/tmp"]):
        try:
            directory = tempfile.mkdtemp(prefix="nodeguard-shared-programs-", dir=base)
        except OSError:
            continue
        test.addCleanup(shutil.rmtree, directory, True)
        os.chmod(directory, 0o755)
        copies = []
        for path in paths:
            copy = os.path.join(directory, os.path.basename(path))
            shutil.copyfile(path, copy)
            os.chmod(copy, 0o755)
            copies.append(copy)
        if all(runs_as(uid, copy) for copy in copies):
            return copies
    raise unittest.SkipTest("user %d can reach neither the programs (%s) nor copies of them "
                            "under %s, /tmp or /var/tmp" % (uid, ", ".join(paths),
                                                            tempfile.gettempdir()))
