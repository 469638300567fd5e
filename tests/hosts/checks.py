"""The checks of nodes on several hosts, run inside the guest by tests/hosts/guest-init:
the built lockdoor, lockstamp and lockbanr on three hosts that share the door's
directory over NFSv4.2, with the guest's kernel nfsd as the server.

Each check prints "hosts: ok NAME: figures" or "hosts: FAIL NAME: why"; the last line is
"hosts: N passed, M failed". Every wait is bounded. Between checks every process of
every host is killed and the door's directory emptied."""

import os
import re
import selectors
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))
from guest_hosts import MOUNT_OPTIONS, SERVER_ADDRESS, Host, Server  # noqa: E402
from lockdoor_nodes import PROMPT, SORRY, drop_file, marker_of  # noqa: E402

BUILD = os.environ["RIG_BUILD"]
LEASE = int(os.environ["RIG_LEASE"])
GRACE = int(os.environ["RIG_GRACE"])
LOCKDOOR = os.path.join(BUILD, "lockdoor")
DOOR = os.path.join(HERE, "beating_door")
RIG = "/run/rig"
RECORDS = os.path.join(RIG, "records")
# Bounds for what is quick (a lock, a notice) and for what waits on the lease.
QUICK = 60
SLOW = 6 * LEASE + GRACE + 60
RACES = 20
# What the mount's requests wait before they fail (timeo x (retrans + 1)), and what a
# new holder waits for the last door when the last holder did not give it back.
REQUEST_TIME = 6
TAKEOVER = 2 * REQUEST_TIME + 15
# How long the holder's watch lets the lock go unconfirmed: the lease less the door's
# 5 s between SIGTERM and SIGKILL and 2 s for a confirmation on its way.
UNCONFIRMED = LEASE - 7
DATA = "door.dat"
RECORD = re.compile(rb"^\S+ \d{8} \d+$")
CALLERS = {"hosta": (b"JOHN", b"SMITH"), "hostb": (b"MARY", b"O'BRIEN"),
           "hostc": (b"ANN", b"LEE")}
NAMES = {"hosta": b"John Smith", "hostb": b"Mary O'brien", "hostc": b"Ann Lee"}


def now():
    return time.monotonic()


def say(text):
    """Every line of `text` as a line of the rig's report."""
    for line in text.rstrip("\n").split("\n"):
        print(f"hosts: {line}", flush=True)


class Run:
    """One run of lockdoor for the node of `host`, with a caller on a socket line."""

    def __init__(self, rig, host, tag, options=(), door_dir=None):
        self.rig = rig
        self.host = host
        self.tag = tag
        ours, theirs = socket.socketpair()
        self.caller = ours
        self.caller.setblocking(False)
        self.received = b""
        self.answered = False
        self.log_path = os.path.join(RIG, f"{tag}.log")
        env = dict(os.environ, TMPDIR=os.path.join(host.local, "tmp"),
                   NODEGUARD_COM1=f"fd:{theirs.fileno()}")
        argv = [LOCKDOOR, *options, os.path.join(host.local, "node"), "Trade_Wars",
                door_dir or host.door_dir(), DOOR, RECORDS, tag]
        with open(self.log_path, "wb") as log:
            self.proc = host.start(argv, stdin=subprocess.DEVNULL, stdout=log,
                                   stderr=subprocess.STDOUT, env=env,
                                   pass_fds=(theirs.fileno(),), start_new_session=True)
        theirs.close()
        self.started_at = now()
        self.ended_at = None
        rig.runs.append(self)

    def pump(self):
        """Reads what the caller got; presses a key at the notice's prompt."""
        try:
            while True:
                data = self.caller.recv(65536)
                if not data:
                    break
                self.received += data
        except (BlockingIOError, ConnectionResetError):
            pass
        if PROMPT in self.received and not self.answered:
            try:
                self.caller.sendall(b"k")
            except OSError:
                pass
            self.answered = True
        if self.ended_at is None and self.proc.poll() is not None:
            self.ended_at = now()

    def door_started(self):
        return os.path.exists(os.path.join(RECORDS, f"{self.tag}.started"))

    def door_record(self):
        with open(os.path.join(RECORDS, f"{self.tag}.started"), "rb") as record:
            pid, marker = record.read().split(b"\n", 1)
        return int(pid), marker

    def start_time(self):
        """When the door started, in CLOCK_MONOTONIC nanoseconds of the guest's one clock."""
        with open(os.path.join(RECORDS, f"{self.tag}.began"), "rb") as record:
            return int(record.read())

    def release(self, code=0):
        partial = os.path.join(RECORDS, f".{self.tag}.release")
        with open(partial, "w") as out:
            out.write(str(code))
        os.rename(partial, os.path.join(RECORDS, f"{self.tag}.release"))

    def ended(self):
        self.pump()
        if self.proc.poll() is None:
            return False
        if self.ended_at is None:
            self.ended_at = now()
        return True

    def log(self):
        with open(self.log_path, "rb") as log:
            return log.read().decode("utf-8", "replace")

    def local_beats(self):
        return beats(os.path.join(RECORDS, f"{self.tag}.beats"))

    def wrote(self):
        """The records of door.dat whose writes the door saw succeed, and its failed writes."""
        try:
            with open(os.path.join(RECORDS, f"{self.tag}.wrote"), "rb") as log:
                lines = log.read().split(b"\n")[:-1]
        except FileNotFoundError:
            return [], []
        return ([line for line in lines if not line.startswith(b"error")],
                [line for line in lines if line.startswith(b"error")])


def beats(path):
    try:
        with open(path, "rb") as listing:
            return [int(line) for line in listing.read().split(b"\n") if line.strip()]
    except FileNotFoundError:
        return []


class ShareLog:
    """What reaches door.dat on the server, seen from the server's own file system every
    50 ms: when each record first got there, and each one that was there once and then
    was not (written over). Only whole records count: the last line may be half there."""

    def __init__(self, server):
        self.path = server.path("door", DATA)
        self.lock_path = server.path("door", ".nodeguard.lock")
        self.recorded = {}  # a node's drop directory: when a record first named it
        self.first_seen = {}
        self.vanished = {}
        self.last = []
        self.stopping = False
        self.thread = threading.Thread(target=self._watch, daemon=True)
        self.thread.start()

    def _look(self):
        try:
            with open(self.path, "rb") as data:
                lines = data.read().split(b"\n")[:-1]
        except FileNotFoundError:
            lines = []
        return [line for line in lines if RECORD.match(line)]

    def _watch(self):
        previous = set()
        while not self.stopping:
            lines = self._look()
            seen = now()
            for line in lines:
                self.first_seen.setdefault(line, seen)
            current = set(lines)
            for line in previous - current:
                self.vanished.setdefault(line, seen)
            previous = current
            self.last = lines
            try:
                with open(self.lock_path, "rb") as lock:
                    for line in lock.read().split(b"\n"):
                        if line.startswith(b"drop "):
                            self.recorded.setdefault(line[5:].decode(), seen)
            except FileNotFoundError:
                pass
            time.sleep(0.05)

    def stop(self):
        self.stopping = True
        self.thread.join()
        return set(self._look())

    def of(self, run, records):
        return [line for line in records if line.split(b" ", 1)[0] == run.tag.encode()]


class DoorProcesses:
    """The processes of a run's door, as the guest's own /proc shows them (every host's
    processes are there): found by the tag on their command line, gone once each has
    left or is a zombie. When the last went, as a thread sees it every 20 ms."""

    def __init__(self, run):
        self.pids = []
        give_up = now() + QUICK
        while not self.pids and now() < give_up:
            self.pids = self._find(run.tag)
            time.sleep(0.02)
        require(self.pids, f"no process of {run.tag}'s door")
        self.gone_at = None
        threading.Thread(target=self._watch, daemon=True).start()

    @staticmethod
    def _find(tag):
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                    argv = cmdline.read().split(b"\0")
            except OSError:
                continue
            # The door itself, not the nsenter that runs its host's lockdoor (whose
            # command line holds the door's) nor lockdoor.
            if (tag.encode() in argv and any(arg.endswith(b"beating_door") for arg in argv) and
                    not any(arg.endswith(b"lockdoor") for arg in argv)):
                found.append(entry)
        return found

    def alive(self):
        """Whether a thread of the door is still there: a process whose first thread
        has ended (a zombie) lives on while another waits in the kernel."""
        for pid in self.pids:
            try:
                tasks = os.listdir(f"/proc/{pid}/task")
            except OSError:
                continue
            for task in tasks:
                try:
                    with open(f"/proc/{pid}/task/{task}/stat") as stat:
                        if stat.read().rsplit(")", 1)[1].split()[0] != "Z":
                            return True
                except OSError:
                    continue
        return False

    def _watch(self):
        while self.alive():
            time.sleep(0.02)
        self.gone_at = now()


class CheckFailed(Exception):
    pass


def require(condition, why):
    if not condition:
        raise CheckFailed(why)


class Rig:
    def __init__(self):
        os.makedirs(RECORDS)
        self.server = Server(LEASE, GRACE, RIG)
        self.hosts = {}
        for number, name in enumerate(["hosta", "hostb", "hostc"], 1):
            host = Host(name, number, self.server)
            os.makedirs(os.path.join(host.local, "node"))
            os.makedirs(os.path.join(host.local, "tmp"))
            first, last = CALLERS[name]
            with open(os.path.join(host.local, "node", "DORINFO1.DEF"), "wb") as drop:
                drop.write(drop_file(first, last, b"COM1"))
            self.hosts[name] = host
        self.runs = []
        self.serial = 0

    def run(self, name, **how):
        self.serial += 1
        return Run(self, self.hosts[name], f"{name}-{self.serial}", **how)

    def pump(self):
        for run in self.runs:
            run.pump()

    def wait(self, condition, what, bound=QUICK):
        give_up = now() + bound
        while True:
            self.pump()
            if condition():
                return
            if now() > give_up:
                raise CheckFailed(f"no {what} within {bound} s")
            time.sleep(0.02)

    def status(self, name):
        """lockdoor --status on a host: its exit code and report."""
        host = self.hosts[name]
        done = subprocess.run([*host.enter(), LOCKDOOR, "--status", host.door_dir()],
                              capture_output=True, timeout=QUICK, check=False)
        return done.returncode, (done.stdout + done.stderr).decode("utf-8", "replace")

    def take_door(self, name, bound):
        """Runs lockdoor on a host again and again, as its callers would, until one run
        gets the door; that run and the number of notices before it."""
        notices = 0
        self.longest_attempt = 0.0
        give_up = now() + bound
        while True:
            attempt = self.run(name)
            self.wait(lambda: attempt.door_started() or attempt.ended(),
                      f"end of an attempt on {name}", bound=max(1, give_up - now()))
            if attempt.door_started():
                return attempt, notices
            notices += 1
            self.longest_attempt = max(self.longest_attempt, attempt.ended_at - attempt.started_at)
            require(b"Currently used by:" in attempt.received,
                    f"an attempt on {name} ended without the notice: {attempt.log()}")
            if now() > give_up:
                raise CheckFailed(f"{name} did not get the door in {bound} s "
                                  f"({notices} notices)")
            time.sleep(0.2)

    def clean(self):
        """Nothing left running on any host, and an empty door directory. A host cut off
        gets its link back first: a process killed while its host cannot reach the
        server stays in the kernel until the server answers its unlock."""
        for host in self.hosts.values():
            host.restore()
            host.kill_all()
        give_up = now() + QUICK
        while any(host.processes() for host in self.hosts.values()) and now() < give_up:
            time.sleep(0.05)
        stuck = [run.tag for run in self.runs if run.proc.poll() is None]
        if stuck:
            say(f"  (still there {QUICK} s after SIGKILL, in the kernel: {', '.join(stuck)})")
        for run in self.runs:
            run.caller.close()
        self.runs = []
        for name in os.listdir(self.server.path("door")):
            os.unlink(self.server.path("door", name))
        shutil.rmtree(RECORDS)
        os.makedirs(RECORDS)


def check_races(rig):
    """Two hosts choose the door at the same moment: exactly one gets it, and the other's
    caller sees the holder's name."""
    pairs = [("hosta", "hostb"), ("hostb", "hosta")]
    wins = {"hosta": 0, "hostb": 0}
    for round_number in range(RACES):
        first, second = pairs[round_number % 2]
        runs = [rig.run(first), rig.run(second)]
        rig.wait(lambda: sum(run.door_started() for run in runs) == 1 and
                 any(run.ended() for run in runs), "door and notice")
        holders = [run for run in runs if run.door_started()]
        loser = next(run for run in runs if not run.door_started())
        require(loser.proc.returncode == 0, f"the loser ended with {loser.proc.returncode}: "
                f"{loser.log()}")
        require(len(holders) == 1, f"round {round_number}: {len(holders)} doors")
        holder = holders[0]
        require(NAMES[holder.host.name] in loser.received,
                f"round {round_number}: the loser on {loser.host.name} did not see "
                f"{NAMES[holder.host.name]!r}: {loser.received[-300:]!r}")
        _, marker = holder.door_record()
        require(marker == marker_of(NAMES[holder.host.name]), f"marker {marker!r}")
        wins[holder.host.name] += 1
        holder.release()
        rig.wait(holder.ended, "the holder's end")
        require(holder.proc.returncode == 0, f"holder ended with {holder.proc.returncode}")
        require(not any(name.upper() == "NODELOCK.DAT"
                        for name in os.listdir(rig.server.path("door"))),
                "the marker stayed after the door ended")
        require(not any(run.door_started() for run in runs if run is not holder),
                "a second door started")
    return (f"{RACES} races between two hosts, exactly one door each time "
            f"(hosta {wins['hosta']}, hostb {wins['hostb']}); every loser saw the holder's name")


def check_status(rig):
    """--status on every host names the holder while the door is held, and says free
    once it is given back."""
    holder = rig.run("hosta")
    rig.wait(holder.door_started, "door on hosta")
    reports = {}
    for name in rig.hosts:
        code, report = rig.status(name)
        reports[name] = report
        require(code == 0, f"--status on {name} ended with {code}:\n{report}")
        require(": in use" in report, f"--status on {name}:\n{report}")
        require("John Smith" in report, f"--status on {name} names no caller:\n{report}")
        require("left behind" not in report, f"--status on {name}:\n{report}")
        require("/run/hosts/hosta/node" in report,
                f"--status on {name} lacks the holder's record:\n{report}")
    holder.release()
    rig.wait(holder.ended, "the holder's end")
    for name in rig.hosts:
        code, report = rig.status(name)
        require(code == 1 and ": free" in report, f"--status on {name} after the end:\n{report}")
    say("  --status on hostb while hosta holds the door:")
    say("".join(f"    {line}\n" for line in reports["hostb"].splitlines()))
    return "--status on each host shows the holder on hosta, then free"


def check_killed_holder(rig):
    """A holder killed with SIGKILL gives the door to another host, which waits for
    the last door before its own starts: its record was left in the lock file."""
    holder = rig.run("hosta")
    rig.wait(holder.door_started, "door on hosta")
    killed_at = now()
    os.killpg(holder.proc.pid, signal.SIGKILL)
    taker, notices = rig.take_door("hostb", SLOW)
    took = taker.start_time() / 1e9 - killed_at
    _, marker = taker.door_record()
    require(marker == marker_of(NAMES["hostb"]), f"the new holder found marker {marker!r}")
    require("did not give it back" in taker.log(), f"hostb did not wait:\n{taker.log()}")
    require(took >= TAKEOVER, f"hostb's door started {took:.1f} s after, before its wait")
    return (f"hostb's door started {took:.1f} s after hosta's holder got SIGKILL, "
            f"{TAKEOVER} s of it the wait for the last door ({notices} notices before)")


def check_crashed_host(rig):
    """A host that crashes while it holds the door (its link cut, every process of it
    killed) loses the door once the server's lease for it has run out; the next
    holder waits for the last door before its own starts."""
    holder = rig.run("hostc")
    rig.wait(holder.door_started, "door on hostc")
    host = rig.hosts["hostc"]
    host.cut()
    host.kill_all()
    crashed_at = now()
    taker, notices = rig.take_door("hostb", SLOW)
    took = taker.start_time() / 1e9 - crashed_at
    require(took >= LEASE - 1 + TAKEOVER, f"the door started {took:.1f} s after the crash, "
            f"before the lease of {LEASE} s and the wait of {TAKEOVER} s")
    return (f"hostb's door started {took:.1f} s after hostc crashed (lease {LEASE} s, "
            f"then the wait of {TAKEOVER} s for the last door); each of the {notices} tries "
            f"before was refused and showed the notice, the longest in "
            f"{rig.longest_attempt:.1f} s")


def start_writing_holder(rig, name):
    """A holder on `name` whose door has written its first records to door.dat, the
    share watched from the server's side, and its door's processes."""
    share = ShareLog(rig.server)
    holder = rig.run(name)
    rig.wait(holder.door_started, f"door on {name}")
    rig.wait(lambda: len(holder.wrote()[0]) >= 10, f"the first records of {name}'s door")
    return share, holder, DoorProcesses(holder)


def compare_doors(rig, share, holder, doors, taker, cut_at):
    """After a takeover: the old door gone before the new one started, nothing of it on
    the share from after that start, and all of the new door's records there, none of
    them written over. Figures of it."""
    new_start = taker.start_time() / 1e9
    taken = share.recorded.get(os.path.join(taker.host.local, "node"))
    rig.wait(lambda: doors.gone_at is not None, "the end of the old door's processes",
             bound=SLOW)
    # What the old host kept would have landed by now.
    time.sleep(2 * REQUEST_TIME)
    taker.release()
    rig.wait(taker.ended, "the new holder's end")
    time.sleep(1)
    final = share.stop()
    old_seen = share.of(holder, share.first_seen)
    late = [line for line in old_seen if share.first_seen[line] >= new_start]
    after_take = [share.first_seen[line] for line in old_seen
                  if taken is not None and share.first_seen[line] >= taken]
    old_wrote, old_failed = holder.wrote()
    new_wrote, _ = taker.wrote()
    missing = [line for line in new_wrote if line not in final]
    overwritten = share.of(taker, share.vanished)
    require(doors.gone_at < new_start,
            f"both doors existed for {doors.gone_at - new_start:.1f} s: the old door went "
            f"{doors.gone_at - cut_at:.1f} s after the cut, the new one started "
            f"{new_start - cut_at:.1f} s after it")
    if late:
        raise CheckFailed(f"{len(late)} records of the old door reached the share after the "
                          f"new door's start, the first "
                          f"{min(share.first_seen[line] for line in late) - cut_at:.1f} s "
                          "after the cut")
    require(not missing and not overwritten,
            f"of the new door's {len(new_wrote)} records, {len(missing)} are not on the share "
            f"and {len(overwritten)} were written over")
    require(new_wrote, "the new door wrote nothing")
    return (f"old door gone {doors.gone_at - cut_at:.1f} s after the cut, "
            f"{new_start - doors.gone_at:.1f} s before the new door's start "
            f"({new_start - cut_at:.1f} s after the cut); the old door wrote "
            f"{len(old_wrote)} records ({len(old_failed)} writes failed), "
            f"{len(old_seen)} reached the share, 0 after the new start ("
            f"{len(after_take)} after the new holder's record, "
            + (f"the last {max(after_take) - cut_at:.1f} s after the cut" if after_take else
               "none") + ", "
            f"the record {taken - cut_at if taken else float('nan'):.1f} s after the cut); "
            f"the new door's "
            f"{len(new_wrote)} all there, none written over")


def partition_check(length):
    """A holder cut off from the server for `length` seconds, its door writing without
    fsync. Shorter than the lock may go unconfirmed: the door goes on, and nothing it
    wrote is lost. Longer: another host gets the door, the first door is gone before
    the second starts, and nothing it wrote reaches the share after that start."""

    def check(rig):
        share, holder, doors = start_writing_holder(rig, "hosta")
        host = rig.hosts["hosta"]
        host.cut()
        cut_at = now()
        # The link comes back on time whatever the check waits for meanwhile.
        restore = threading.Timer(length, host.restore)
        restore.start()
        if length < UNCONFIRMED:
            attempt = rig.run("hostb")
            rig.wait(attempt.ended, "hostb's attempt")
            require(NAMES["hosta"] in attempt.received,
                    f"hostb's caller did not see hosta's holder: {attempt.received[-200:]!r}")
            restore.join()
            time.sleep(2 * REQUEST_TIME)
            require(not holder.ended() and doors.alive(),
                    f"hosta's door ended after a cut of {length} s:\n{holder.log()}")
            holder.release()
            rig.wait(holder.ended, "the holder's end")
            require(holder.proc.returncode == 0, f"hosta ended with {holder.proc.returncode}")
            final = share.stop()
            wrote, failed = holder.wrote()
            missing = [line for line in wrote if line not in final]
            require(not missing and not failed,
                    f"of {len(wrote)} records, {len(missing)} missing; {len(failed)} failed")
            return (f"hosta cut off for {length} s kept its door; hostb's caller saw it busy "
                    f"and named; all {len(wrote)} records its door wrote reached the share")
        taker, notices = rig.take_door("hostb", SLOW + length)
        restore.join()
        rig.wait(holder.ended, "the end of hosta's lockdoor", bound=SLOW)
        ended = holder.ended_at - cut_at
        log = holder.log()
        require("lock" in log and "lost" in log,
                f"hosta's lockdoor did not say the lock was lost:\n{log}")
        require("did not give it back" in taker.log(), f"hostb did not wait:\n{taker.log()}")
        figures = compare_doors(rig, share, holder, doors, taker, cut_at)
        code, report = rig.status("hostc")
        require(code == 1, f"--status on hostc after the partition:\n{report}")
        return f"cut off for {length} s: {figures}; hosta's lockdoor ended {ended:.1f} s after the cut"

    check.__name__ = f"check_partition_{length}"
    return check


def check_server_down(rig):
    """The server down for 60 s while a door writes: --status answers within 2 s, the
    holder ends its door, and the next holder's door starts only after it is gone,
    with nothing of the old door written after that start."""
    share, holder, doors = start_writing_holder(rig, "hosta")
    rig.server.stop()
    down_at = now()
    time.sleep(1)
    asked = now()
    code, report = rig.status("hostb")
    answered = now() - asked
    require(code == 3 and "cannot tell: the server does not answer" in report and answered < 3,
            f"--status on hostb ended with {code} after {answered:.1f} s:\n{report}")
    rig.wait(lambda: now() > down_at + 60, "the server's minute down", bound=90)
    rig.server.start()
    taker, notices = rig.take_door("hostb", SLOW)
    rig.wait(holder.ended, "the end of hosta's lockdoor", bound=SLOW)
    require("lost" in holder.log(), f"hosta did not say the lock was lost:\n{holder.log()}")
    figures = compare_doors(rig, share, holder, doors, taker, down_at)
    return (f"--status answered in {answered:.1f} s; server down 60 s: {figures}; hosta's "
            f"lockdoor ended {holder.ended_at - down_at:.1f} s after the server went")


def check_server_restart(rig):
    """An nfsd restart while the holder's host is loaded: the holder takes its lock back
    in the server's grace period and keeps its door; another host's caller is told the
    door is busy meanwhile."""
    holder = rig.run("hosta")
    rig.wait(holder.door_started, "door on hosta")
    host = rig.hosts["hosta"]
    load = [host.start(["/usr/bin/python3", "-c", "while True: pass"]) for _ in range(3)]
    try:
        time.sleep(2)
        rig.server.stop()
        rig.server.start()
        restarted_at = now()
        attempt = rig.run("hostb")
        rig.wait(lambda: attempt.ended() or attempt.door_started(), "hostb's attempt",
                 bound=SLOW)
        require(not attempt.door_started(), f"hostb got the door; hostb's lockdoor said:\n"
                f"{attempt.log()}\nhosta's:\n{holder.log()}")
        require(NAMES["hosta"] in attempt.received,
                f"hostb's caller did not see hosta's holder: {attempt.received[-200:]!r}")
        told = attempt.ended_at - restarted_at
        rig.wait(lambda: now() > restarted_at + GRACE + LEASE + 5, "a lease past the grace")
        require(not holder.ended(), f"hosta's door ended:\n{holder.log()}")
        require("lost" not in holder.log(), f"hosta's lockdoor:\n{holder.log()}")
    finally:
        for process in load:
            process.kill()
            process.wait()
    holder.release()
    rig.wait(holder.ended, "the holder's end")
    require(holder.proc.returncode == 0, f"hosta ended with {holder.proc.returncode}")
    return (f"hosta loaded with 3 busy processes kept its door through the restart, its "
            f"grace of {GRACE} s and a lease more; hostb's caller was told it was busy, by "
            f"name, {told:.1f} s after the restart")


def check_losers_name_the_holder(rig):
    """Twenty nodes on each of the three hosts choose the door at once, three times:
    one door each time, and every loser's caller sees the holder's name."""
    nameless = 0
    for round_number in range(3):
        runs = [rig.run(name) for _ in range(20) for name in ("hosta", "hostb", "hostc")]
        rig.wait(lambda: sum(run.door_started() for run in runs) == 1 and
                 all(run.ended() for run in runs if not run.door_started()),
                 "one door and 59 notices", bound=SLOW)
        holders = [run for run in runs if run.door_started()]
        require(len(holders) == 1, f"round {round_number}: {len(holders)} doors")
        holder = holders[0]
        name = NAMES[holder.host.name]
        losers = [run for run in runs if run is not holder]
        unnamed = [run for run in losers if name not in run.received]
        nameless += len(unnamed)
        require(all(b"Currently used by:" in run.received for run in losers),
                f"round {round_number}: a loser without the notice")
        holder.release()
        rig.wait(holder.ended, "the holder's end")
        for run in runs:
            run.caller.close()
        rig.runs = [run for run in rig.runs if run not in runs]
    require(nameless == 0, f"{nameless} of 177 losers did not see the holder's name")
    return "3 rounds of 60 nodes on 3 hosts: one door each time, all 177 losers named the holder"


def check_same_name(rig):
    """A second host that mounts the share under the holder's host name: the server
    takes the two for one client, and each one's talk to it drops the other's state.
    The holder's lock is dropped without a word at the newcomer's mount; the holder
    finds out within 2 s of it, naming the cause, and ends its door; no two doors
    ever run. The
    newcomer gets the lock in turn, or loses it again to the holder's client before
    its door starts; where its record reached the server, it said that the last
    record named its own host."""
    share, holder, doors = start_writing_holder(rig, "hosta")
    twin = Host("hosta", 4, rig.server, link="hostd")
    mounted_at = now()
    try:
        for place in ("node", "tmp"):
            os.makedirs(os.path.join(twin.local, place))
        with open(os.path.join(twin.local, "node", "DORINFO1.DEF"), "wb") as drop:
            drop.write(drop_file(*CALLERS["hosta"], b"COM1"))
        record_path = rig.server.path("door", ".nodeguard.lock")
        with open(record_path, "rb") as record:
            first = record.read()
        changed = []

        def watch_record():
            # When the newcomer's record reached the server: the lock file as it changed.
            give_up = now() + SLOW
            while now() < give_up and not changed:
                with open(record_path, "rb") as record:
                    if record.read() != first:
                        changed.append(now())
                        return
                time.sleep(0.02)
        heard = []

        def watch_holder():
            # When the holder said its lock was lost: the moment it found out.
            give_up = now() + SLOW
            while now() < give_up and not heard:
                if "lock is lost" in holder.log():
                    heard.append(now())
                    return
                time.sleep(0.02)
        threading.Thread(target=watch_record, daemon=True).start()
        threading.Thread(target=watch_holder, daemon=True).start()
        newcomer = Run(rig, twin, "hostd-1")
        rig.wait(lambda: doors.gone_at is not None, "the end of hosta's door", bound=SLOW)
        rig.wait(lambda: heard, "hosta's word of the lost lock")
        log = holder.log()
        require("another host mounts the share with this host's name, hosta" in log,
                f"hosta's lockdoor:\n{log}")
        found_after = heard[0] - mounted_at
        ended_after = doors.gone_at - mounted_at
        require(found_after <= 2.0, f"hosta found out {found_after:.1f} s after the "
                "newcomer's mount")
        rig.wait(lambda: newcomer.door_started() or newcomer.ended(), "the newcomer's door",
                 bound=SLOW)
        if changed:
            require("which is not a lockdoor of this host" in newcomer.log(),
                    f"the newcomer:\n{newcomer.log()}")
        if newcomer.door_started():
            require(doors.gone_at < newcomer.start_time() / 1e9, "both doors ran")
            newcomer.release()
            rig.wait(newcomer.ended, "the newcomer's end")
        else:
            require("lock" in newcomer.log() and "lost" in newcomer.log(),
                    f"the newcomer neither ran its door nor lost the lock:\n{newcomer.log()}")
        outcome = ("started its door" if newcomer.door_started() else
                   "lost the lock in its turn before its door started")
    finally:
        share.stop()
        twin.remove()
    record = (f"its record reached the server {changed[0] - mounted_at:.1f} s after its mount "
              "and it said its host's name was in the last record" if changed else
              "it lost the lock before its record reached the server")
    return (f"hosta found its lock lost {found_after:.1f} s after the newcomer's mount, saying "
            f"why, and its door was gone {ended_after:.1f} s after it; "
            f"{record}; it {outcome}")


def check_hard_mount(rig):
    """A door whose directory is on a hard mount cannot be fenced: lockdoor refuses it,
    saying why, and tells the caller in one line; with --unfenced it runs the door."""
    host = rig.hosts["hostc"]
    hard = os.path.join(host.local, "hard")
    os.makedirs(hard, exist_ok=True)
    subprocess.run([*host.enter(), "mount.nfs4", f"{SERVER_ADDRESS}:/", hard, "-o",
                    "vers=4.2,hard,local_lock=none,nosharecache"], check=True, timeout=QUICK)
    try:
        refused = rig.run("hostc", door_dir=os.path.join(hard, "door"))
        rig.wait(refused.ended, "the refusal")
        log = refused.log()
        require(refused.proc.returncode == 2, f"ended with {refused.proc.returncode}:\n{log}")
        require("is hard" in log and "--unfenced" in log and not refused.door_started(),
                f"lockdoor on the hard mount:\n{log}")
        require(SORRY in refused.received, f"the caller got {refused.received!r}")
        unfenced = rig.run("hostc", options=("--unfenced",), door_dir=os.path.join(hard, "door"))
        rig.wait(unfenced.door_started, "the door with --unfenced")
        unfenced.release()
        rig.wait(unfenced.ended, "the end of the door with --unfenced")
        require(unfenced.proc.returncode == 0, f"--unfenced ended with "
                f"{unfenced.proc.returncode}:\n{unfenced.log()}")
    finally:
        subprocess.run([*host.enter(), "umount", hard], check=False, timeout=QUICK)
    return ("refused on a hard mount with exit status 2, the reason and the caller's one line; "
            "run with --unfenced")


CHECKS = [check_races, check_status, check_killed_holder, partition_check(5),
          partition_check(20), partition_check(60), partition_check(300), check_crashed_host,
          check_hard_mount, check_server_down, check_server_restart, check_losers_name_the_holder,
          check_same_name]


def main():
    began = now()
    passed = failed = 0
    try:
        rig = Rig()
    except Exception:  # noqa: BLE001 - the set-up's failure is the one result
        say("FAIL set-up: " + traceback.format_exc())
        say("0 passed, 1 failed")
        return 1
    # The server's grace period after its start refuses new locks; the checks start
    # after it.
    wait_grace = rig.server.started + GRACE + 1 - now()
    if wait_grace > 0:
        time.sleep(wait_grace)
    say(f"the server and three hosts are up after {now() - began:.1f} s "
           f"(lease {LEASE} s, grace {GRACE} s; mounted {MOUNT_OPTIONS})")
    only = [name for name in os.environ.get("RIG_ONLY", "").split(",") if name]
    for check in CHECKS:
        name = check.__name__[len("check_"):]
        if only and name not in only:
            continue
        started = now()
        try:
            figures = check(rig)
            passed += 1
            say(f"ok {name} ({now() - started:.0f} s): {figures}")
        except CheckFailed as failure:
            failed += 1
            say(f"FAIL {name}: {failure}")
        except Exception:  # noqa: BLE001 - any error is this check's failure
            failed += 1
            say(f"FAIL {name}: {traceback.format_exc()}")
        rig.clean()
    say(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
