"""What this machine lets an end-to-end test do beyond running the programs: a private
mount namespace, TCP on the loopback address. A normal machine, as root, has them all;
a package builder's chroot, a container or a network namespace of a builder's may lack
one. Each probe does what the tests will do, once per test process, the first time a
test asks, and answers None where it worked, or else what is missing, in words fit for
a test's skip:

    missing = host_probes.private_mounts()
    if missing:
        self.skipTest(missing)

A probe that hangs is no answer: it raises, and the test fails.
"""

import functools
import os
import shutil
import socket
import subprocess
import tempfile

# Long enough for a loaded machine; only a hang reaches it.
PATIENCE = 60


def _root_is_a_mount_point():
    """False where / is not a mount point in this process's view of the mount table,
    as in a chroot into a plain directory; True where it is, or where it cannot be told."""
    try:
        with open("/proc/self/mountinfo", encoding="utf-8", errors="replace") as table:
            return any(line.split()[4:5] == ["/"] for line in table)
    except OSError:
        return True


def _last_line(done):
    said = done.stderr.decode("utf-8", "replace").strip().splitlines()
    return said[-1] if said else "exit code %d" % done.returncode


@functools.cache
def private_mounts():
    """None where a program can be run in a mount namespace of its own whose / is made
    private (so nothing it mounts reaches this machine's table) and a tmpfs mounted there;
    else what is missing."""
    if os.geteuid() != 0:
        return "a mount namespace of the test's own needs root"
    if not shutil.which("unshare"):
        return "a mount namespace of the test's own needs unshare (Debian's util-linux)"
    with tempfile.TemporaryDirectory(prefix="nodeguard-probe-") as directory:
        done = subprocess.run(
            ["unshare", "--mount", "sh", "-c",
             'mount --make-rprivate / && mount -t tmpfs -o size=8k tmpfs "$0"', directory],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            timeout=PATIENCE, check=False)
    if done.returncode == 0:
        return None
    where = "" if _root_is_a_mount_point() else " (/ is not a mount point, as in a chroot)"
    return "no private mount namespace here%s: %s" % (where, _last_line(done))


@functools.cache
def loopback_tcp():
    """None where a TCP connection to a listener on 127.0.0.1 can be made; else what is
    missing (a network namespace whose loopback device is down has no 127.0.0.1)."""
    try:
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as listener:
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            with socket.create_connection(listener.getsockname(), timeout=PATIENCE):
                pass
    except TimeoutError:
        raise
    except OSError as error:
        return "no TCP on the loopback address 127.0.0.1 here: %s" % error
    return None
