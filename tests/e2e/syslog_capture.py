"""The sysop's log of a run, caught by the test: the program runs in a mount namespace
of its own whose /dev/log is a datagram socket of the test's, so every record the
program sends to syslog arrives here and nowhere else.

    with SyslogCapture() as log:
        process = subprocess.Popen([*log.prefix, LOCKBANR, ...])
        ...
        records = log.records()   # [(severity, ident, text), ...] since the last call

The namespace needs root, and a / that can be made private (a chroot's often cannot):
`SyslogCapture.missing()` sets one up once, as every run does, and says None where it
worked, else what is missing, for a test's skip; `SyslogCapture.possible()` is its yes.
Inside it /dev is a fresh tmpfs whose entries are links to the real ones (so ptys,
/dev/null and the rest still open), plus /dev/log, the test's socket.
"""

import functools
import os
import re
import shutil
import socket
import subprocess
import tempfile
import time

import host_probes

_SETUP = r'''
real=$1; sock=$2; shift 2
mount --make-rprivate / &&
mount --rbind /dev "$real" &&
mount -t tmpfs -o mode=755 tmpfs /dev || exit 120
for entry in "$real"/* "$real"/.[!.]*; do
  [ -e "$entry" ] || [ -L "$entry" ] || continue
  ln -s "$entry" "/dev/${entry##*/}"
done
rm -f /dev/log
ln -s "$sock" /dev/log
exec "$@"
'''

# <PRI>Mmm dd hh:mm:ss IDENT[PID]: TEXT
_RECORD = re.compile(rb"^<(\d+)>\w{3} [ \d]\d \d\d:\d\d:\d\d ([\w-]+)\[(\d+)\]: (.*)$", re.S)
SEVERITIES = {4: "warning", 6: "info"}
USER_FACILITY = 1


@functools.cache
def _missing():
    missing = host_probes.private_mounts()
    if missing:
        return "catching the log: " + missing
    with SyslogCapture() as log:
        done = subprocess.run([*log.prefix, "true"], stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              timeout=host_probes.PATIENCE, check=False)
    if done.returncode == 0:
        return None
    said = done.stderr.decode("utf-8", "replace").strip().splitlines()
    return "catching the log: the program's own /dev/log cannot be set up here: %s" % (
        said[-1] if said else "exit code %d" % done.returncode)


class SyslogCapture:
    @staticmethod
    def missing():
        """None where a run's own /dev/log can be set up here, else what is missing."""
        return _missing()

    @staticmethod
    def possible():
        return _missing() is None

    def __enter__(self):
        self.dir = tempfile.mkdtemp(prefix="nodeguard-syslog-")
        os.chmod(self.dir, 0o755)
        self.path = os.path.join(self.dir, "log")
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.sock.bind(self.path)
        os.chmod(self.path, 0o666)
        self.sock.setblocking(False)
        real = os.path.join(self.dir, "dev")
        os.mkdir(real)
        self.prefix = ("unshare", "--mount", "sh", "-c", _SETUP, "sh", real, self.path)
        self.received = []
        return self

    def __exit__(self, *exc):
        self.sock.close()
        shutil.rmtree(self.dir, ignore_errors=True)
        return False

    def _take(self):
        while True:
            try:
                data = self.sock.recv(65536)
            except BlockingIOError:
                return
            self.received.append(data)

    def records(self, pid=None, settle=0.2):
        """The records that came since the last call, of process `pid` where given
        (a program run through faketime is a child of it): (severity name, ident,
        text), in order. Nothing but the programs run with `prefix` writes to the
        socket."""
        time.sleep(settle)
        self._take()
        new, self.received = self.received, []
        found = []
        for data in new:
            match = _RECORD.match(data.rstrip(b"\n"))
            assert match, "not a syslog record: %r" % data
            if pid is not None and int(match.group(3)) != pid:
                continue
            priority = int(match.group(1))
            facility, severity = divmod(priority, 8)
            assert facility == USER_FACILITY, "facility %d, not user" % facility
            found.append((SEVERITIES.get(severity, str(severity)), match.group(2).decode(),
                          match.group(4).decode("utf-8")))
        return found
