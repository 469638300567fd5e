"""The checks of nodes on several hosts, run inside the guest by tests/hosts/guest-init:
the built lockdoor, lockstamp and lockbanr on three hosts that share the door's
directory over NFSv4.2, with the guest's kernel nfsd as the server.

Each check prints "hosts: ok NAME: figures" or "hosts: FAIL NAME: why"; the last line is
"hosts: N passed, M failed". Every wait is bounded. Between checks every process of
every host is killed and the door's directory emptied."""

import os
import selectors
import shutil
import signal
import socket
import subprocess
import sys
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))
from guest_hosts import MOUNT_OPTIONS, Host, Server  # noqa: E402
from lockdoor_nodes import PROMPT, drop_file, marker_of  # noqa: E402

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

    def __init__(self, rig, host, tag):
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
        argv = [LOCKDOOR, os.path.join(host.local, "node"), "Trade_Wars", host.door_dir(),
                DOOR, RECORDS, tag]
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
        return self.proc.poll() is not None

    def log(self):
        with open(self.log_path, "rb") as log:
            return log.read().decode("utf-8", "replace")

    def local_beats(self):
        return beats(os.path.join(RECORDS, f"{self.tag}.beats"))


def beats(path):
    try:
        with open(path, "rb") as listing:
            return [int(line) for line in listing.read().split(b"\n") if line.strip()]
    except FileNotFoundError:
        return []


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

    def run(self, name):
        self.serial += 1
        return Run(self, self.hosts[name], f"{name}-{self.serial}")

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
    """A holder killed with SIGKILL gives the door to another host at once."""
    holder = rig.run("hosta")
    rig.wait(holder.door_started, "door on hosta")
    killed_at = now()
    os.killpg(holder.proc.pid, signal.SIGKILL)
    taker, notices = rig.take_door("hostb", QUICK)
    took = taker.start_time() / 1e9 - killed_at
    _, marker = taker.door_record()
    require(marker == marker_of(NAMES["hostb"]), f"the new holder found marker {marker!r}")
    return (f"hostb's door started {took:.2f} s after hosta's holder got SIGKILL "
            f"({notices} notices before)")


def check_crashed_host(rig):
    """A host that crashes while it holds the door (its link cut, every process of it
    killed) loses the door once the server's lease for it has run out."""
    holder = rig.run("hostc")
    rig.wait(holder.door_started, "door on hostc")
    host = rig.hosts["hostc"]
    host.cut()
    host.kill_all()
    crashed_at = now()
    taker, notices = rig.take_door("hostb", SLOW)
    took = taker.start_time() / 1e9 - crashed_at
    require(took >= LEASE - 1, f"the door was free {took:.1f} s after the crash, before the "
            f"lease of {LEASE} s ran out")
    return (f"hostb's door started {took:.1f} s after hostc crashed (lease {LEASE} s, "
            f"grace {GRACE} s); each of the {notices} tries before was refused and showed "
            f"the notice, the longest in {rig.longest_attempt:.1f} s")


def check_partition(rig):
    """A holder cut off from the server for longer than the lease: another host gets the
    door, and the first door has ended before the second started, and never writes
    after it."""
    holder = rig.run("hosta")
    rig.wait(holder.door_started, "door on hosta")
    rig.wait(lambda: len(holder.local_beats()) >= 3, "beats of hosta's door")
    host = rig.hosts["hosta"]
    host.cut()
    cut_at = now()
    taker, notices = rig.take_door("hostb", SLOW)
    second_start = taker.start_time()
    rig.wait(lambda: now() > cut_at + LEASE + 5, "the partition's end", bound=SLOW)
    host.restore()
    restored_at = now()
    rig.wait(holder.ended, "the end of hosta's lockdoor", bound=SLOW)
    ended = holder.ended_at - cut_at
    local = holder.local_beats()
    require(local, "hosta's door never beat")
    last_local = local[-1]
    require(last_local < second_start,
            f"hosta's door still ran {(last_local - second_start) / 1e9:.2f} s after hostb's "
            "started")
    log = holder.log()
    require("lock" in log and "lost" in log, f"hosta's lockdoor did not say the lock was "
            f"lost:\n{log}")
    # What hosta's client had kept to write lands by now; none of it is from after.
    time.sleep(3)
    shared = beats(rig.server.path("door", f"beats.{holder.tag}"))
    require(all(beat < second_start for beat in shared),
            "a beat of hosta's door reached the share from after hostb's start")
    _, marker = taker.door_record()
    require(marker == marker_of(NAMES["hostb"]), f"hostb found marker {marker!r}")
    with open(rig.server.path("door", "NODELOCK.DAT"), "rb") as current:
        require(current.read() == marker_of(NAMES["hostb"]), "hostb's marker was touched")
    code, report = rig.status("hostc")
    require(code == 0 and "/run/hosts/hostb/node" in report,
            f"--status on hostc after the partition:\n{report}")
    require(not taker.ended(), "hostb's door ended")
    gap = (second_start - last_local) / 1e9
    return (f"hosta cut off for {restored_at - cut_at:.0f} s; its door ended "
            f"{(last_local / 1e9) - cut_at:.1f} s after the cut, {gap:.1f} s before "
            f"hostb's started ({(second_start / 1e9) - cut_at:.1f} s after the cut); its "
            f"lockdoor ended {ended:.1f} s after the cut")


CHECKS = [check_races, check_status, check_killed_holder, check_partition, check_crashed_host]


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
