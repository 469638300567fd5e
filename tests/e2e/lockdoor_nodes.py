"""Nodes of a BBS that run one door through lockdoor, with the real lockstamp and
lockbanr: one door directory, a drop-file directory per node, and callers on
socket lines (NODEGUARD_COM1=fd:N) that read the notice and press a key.

    world = World()
    world.add_node("node1", b"JOHN", b"SMITH")
    holder = Launch(world, "node1")                 # lockdoor ... lockdoor_fake_door
    door_pid, marker = world.door_start("node1", holder)
    busy = Launch(world, "node2")
    read_notice(world, busy)                        # the caller's side, to the end
    world.release("node1", 0)                       # the door ends with exit code 0
    holder.wait()
"""

import collections
import ctypes
import os
import selectors
import shutil
import signal
import socket
import subprocess
import tempfile
import time

SOURCE = os.environ.get("NODEGUARD_SOURCE_DIR",
                        os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
BUILD = os.environ.get("NODEGUARD_BUILD_DIR", os.path.join(SOURCE, "build"))
LOCKBANR = os.environ.get("LOCKBANR", os.path.join(BUILD, "lockbanr"))
LOCKSTAMP = os.environ.get("LOCKSTAMP", os.path.join(BUILD, "lockstamp"))
LOCKDOOR = os.path.join(BUILD, "lockdoor")
FAKE_DOOR = os.path.join(SOURCE, "tests", "e2e", "lockdoor_fake_door")
PROGRAMS = (LOCKBANR, LOCKSTAMP, LOCKDOOR, FAKE_DOOR)


class Programs(collections.namedtuple("Programs", "lockdoor lockstamp lockbanr fake_door")):
    """What a node runs: lockdoor, the two programs it starts, and the door."""


BUILT = Programs(LOCKDOOR, LOCKSTAMP, LOCKBANR, FAKE_DOOR)

# Long enough for a sanitizer build on a loaded machine; only a hang reaches it.
PATIENCE = 90
PROMPT = b"Press Any Key..."
# The one line lockdoor tells a caller whose door could not start.
SORRY = b"Sorry, this door could not be started."
BBS_NAME = b"Velkor Station BBS"
LOCK_NAME = ".nodeguard.lock"


def drop_file(first, last, port):
    """DORINFO1.DEF as a BBS writes it: ten CR LF lines."""
    lines = [BBS_NAME, b"SYSOP", b"", port, b"2400 BAUD,N,8,1", b"0", first, last, b"1", b"0"]
    return b"".join(line + b"\r\n" for line in lines)


def marker_of(name):
    """NODELOCK.DAT as lockstamp writes it for a caller of this BBS."""
    return name + b"\r\n" + BBS_NAME + b"\r\n"


class Caller:
    """The caller's end of a socket line; lockdoor's end is descriptor `line_fd` in it."""

    def __init__(self):
        ours, theirs = socket.socketpair()
        self.sock = ours
        self.line_fd = os.dup(theirs.fileno())
        theirs.close()
        self.received = b""
        self.first_at = None  # time.monotonic() when the first byte arrived
        self.answered = False

    def take(self):
        data = self.sock.recv(65536)
        if data and self.first_at is None:
            self.first_at = time.monotonic()
        self.received += data
        return data

    def close(self):
        self.sock.close()


class Launch:
    """One run of lockdoor for one node, in a session of its own like a BBS node.
    The caller's socket is descriptor NODEGUARD_COM1=fd:N, or with `stdio` standard
    input and output, as a BBS that hands its door the connection gives it.
    `programs` says where lockdoor and the rest are (copies another user can run, say);
    `popen` goes to subprocess.Popen as it is (user=, group=, umask= and the like);
    `caller` is a Caller made beforehand (its line_fd named in a drop file)."""

    def __init__(self, world, node, door_options=(), env=None, command=None, programs=BUILT,
                 caller=None, stdio=False, **popen):
        self.node = node
        self.caller = caller or Caller()
        base = dict(os.environ, LOCKBANR=programs.lockbanr, LOCKSTAMP=programs.lockstamp,
                    TMPDIR=world.tmp,
                    NODEGUARD_COM1=f"fd:{self.caller.line_fd}")
        if stdio:
            del base["NODEGUARD_COM1"]
        for key, value in (env or {}).items():
            if value is None:
                base.pop(key, None)
            else:
                base[key] = value
        self.log_path = os.path.join(world.root, f"{node}.{len(world.launches)}.log")
        argv = command or [programs.lockdoor, os.path.join(world.root, node), "Trade_Wars",
                           world.door, programs.fake_door, world.records, node, *door_options]
        with open(self.log_path, "ab") as log:
            self.proc = subprocess.Popen(
                argv, stdin=self.caller.line_fd if stdio else subprocess.DEVNULL,
                stdout=self.caller.line_fd if stdio else log,
                stderr=log if stdio else subprocess.STDOUT, env=base,
                pass_fds=(self.caller.line_fd,), start_new_session=True, **popen)
        os.close(self.caller.line_fd)
        world.launches.append(self)

    def log(self):
        with open(self.log_path, "rb") as log:
            return log.read().decode("utf-8", "replace")

    def wait(self, timeout=PATIENCE):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, signal.SIGKILL)
            raise AssertionError(f"lockdoor of {self.node} hung; its output:\n{self.log()}")

    def wait_answering(self, timeout=PATIENCE):
        """Waits for a lockdoor that starts no door: its caller reads the line lockdoor
        tells it, which stays until a key, and presses one."""
        self.caller.sock.settimeout(timeout)
        while SORRY not in self.caller.received and self.proc.poll() is None:
            try:
                if not self.caller.take():
                    break
            except (socket.timeout, ConnectionResetError):
                break
        if SORRY in self.caller.received:
            try:
                self.caller.sock.sendall(b"k")
            except OSError:
                pass
        return self.wait(timeout)


class World:
    """A door directory, a record directory for the fake door, node directories, and
    the nodes' TMPDIR, where a losing node keeps its copy of the marker."""

    def __init__(self):
        # A short name: a private directory in lockdoor's own directory in the nodes'
        # TMPDIR must fit the programs' first argument (66 characters), or lockdoor
        # makes the converted drop file's under /tmp instead.
        self.root = tempfile.mkdtemp(prefix="ngl-")
        self.door = os.path.join(self.root, "door")
        self.records = os.path.join(self.root, "records")
        self.tmp = os.path.join(self.root, "tmp")
        # lockdoor's own directory in the nodes' TMPDIR, where it makes its private ones.
        self.private = os.path.join(self.tmp, f"nodeguard-lockdoor-{os.geteuid()}")
        self.lock_path = os.path.join(self.door, LOCK_NAME)
        for directory in (self.door, self.records, self.tmp):
            os.mkdir(directory)
        os.chmod(self.tmp, 0o1777)
        self.launches = []

    def private_dirs(self):
        """The private directories that lockdoor has in the nodes' TMPDIR now, those in
        its own directory there by their names, and anything else in the TMPDIR too
        (lockdoor puts nothing else there), sorted."""
        own = os.path.basename(self.private)
        names = [name for name in os.listdir(self.tmp) if name != own]
        if os.path.isdir(self.private):
            names += os.listdir(self.private)
        return sorted(names)

    def add_node(self, node, first, last, port=b"COM1"):
        os.makedirs(os.path.join(self.root, node), exist_ok=True)
        with open(os.path.join(self.root, node, "DORINFO1.DEF"), "wb") as f:
            f.write(drop_file(first, last, port))
        return os.path.join(self.root, node)

    def marker(self):
        try:
            with open(os.path.join(self.door, "NODELOCK.DAT"), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def markers(self):
        """Every entry of the door's directory named NODELOCK.DAT in any case."""
        return [name for name in os.listdir(self.door) if name.upper() == "NODELOCK.DAT"]

    def record(self, node, name):
        try:
            with open(os.path.join(self.records, f"{node}.{name}"), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def started(self, node):
        return os.path.exists(os.path.join(self.records, f"{node}.started"))

    def door_start(self, node, launch):
        """Waits for `node`'s door to start; gives its pid and the marker it found."""
        give_up = time.monotonic() + PATIENCE
        while not self.started(node):
            if launch.proc.poll() is not None or time.monotonic() > give_up:
                raise AssertionError(f"door of {node} did not start (lockdoor exit "
                                     f"{launch.proc.poll()}); output:\n{launch.log()}")
            time.sleep(0.01)
        pid, marker = self.record(node, "started").split(b"\n", 1)
        return int(pid), marker

    def child_pid(self, node):
        return int(self.record(node, "child"))

    def release(self, node, exit_code):
        partial = os.path.join(self.records, f".{node}.release")
        with open(partial, "w") as f:
            f.write(str(exit_code))
        os.rename(partial, os.path.join(self.records, f"{node}.release"))

    def lock_holder(self):
        """The pid that holds the door's lock, by the kernel's list; None when free."""
        return flock_holder(self.lock_path)

    def clean(self):
        for launch in self.launches:
            if launch.proc.poll() is None:
                os.killpg(launch.proc.pid, signal.SIGKILL)
                launch.proc.wait()
            launch.caller.close()
        for name in os.listdir(self.records):
            if name.endswith(".child"):
                kill_quietly(int(self.record(name[:-len(".child")], "child")))
        shutil.rmtree(self.root, ignore_errors=True)


def flock_holder(path):
    """The pid of the flock(2) holder of `path` in /proc/locks; None when not held."""
    try:
        inode = os.stat(path).st_ino
    except FileNotFoundError:
        return None
    with open("/proc/locks") as locks:
        for line in locks:
            words = line.split()
            if len(words) >= 6 and words[1] == "FLOCK" and int(words[5].split(":")[2]) == inode:
                return int(words[4])
    return None


def holds_file(pid, path):
    """True when process `pid` has a descriptor open on the file at `path`."""
    wanted = os.stat(path)
    fd_dir = f"/proc/{pid}/fd"
    for name in os.listdir(fd_dir):
        try:
            found = os.stat(os.path.join(fd_dir, name))
        except FileNotFoundError:
            continue
        if (found.st_dev, found.st_ino) == (wanted.st_dev, wanted.st_ino):
            return True
    return False


def alive(pid):
    """True while `pid` exists and is not a zombie. One reaped between the open and the
    read fails the read with ESRCH."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError):
        return False


def group_alive(pgid):
    try:
        os.killpg(pgid, 0)
        return True
    except ProcessLookupError:
        return False


def kill_quietly(pid):
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def wait_until(condition, what, timeout=PATIENCE):
    give_up = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > give_up:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.01)


def read_notice(world, launch, patience=PATIENCE):
    """Reads the caller's line up to the prompt, presses a key, and waits for the end."""
    give_up = time.monotonic() + patience
    launch.caller.sock.settimeout(0.1)
    while PROMPT not in launch.caller.received:
        if world.started(launch.node):
            raise AssertionError(f"{launch.node} got into a busy door")
        if time.monotonic() > give_up:
            raise AssertionError(f"no prompt for {launch.node}; got {launch.caller.received!r}; "
                                 f"output:\n{launch.log()}")
        try:
            if not launch.caller.take():
                break
        except socket.timeout:
            pass
    launch.caller.sock.sendall(b"k")
    return launch.wait()


def answer_notices(world, launches, done):
    """Plays all callers at once, pressing a key at each prompt, until done() or time runs out."""
    selector = selectors.DefaultSelector()
    for launch in launches:
        launch.caller.sock.setblocking(False)
        selector.register(launch.caller.sock, selectors.EVENT_READ, launch)
    give_up = time.monotonic() + PATIENCE
    while not done() and time.monotonic() < give_up:
        for key, _ in selector.select(0.05):
            launch = key.data
            try:
                if not launch.caller.take():
                    selector.unregister(launch.caller.sock)
                    continue
            except (BlockingIOError, ConnectionResetError):
                continue
            if PROMPT in launch.caller.received and not launch.caller.answered:
                launch.caller.sock.sendall(b"k")
                launch.caller.answered = True
    selector.close()


def reap(pid):
    """Waits until an orphaned door (re-parented to this test) has died."""
    give_up = time.monotonic() + PATIENCE
    while time.monotonic() < give_up:
        try:
            done, _ = os.waitpid(pid, os.WNOHANG)
            if done:
                return
        except ChildProcessError:
            if not alive(pid):
                return
        time.sleep(0.01)
    raise AssertionError(f"door {pid} survived SIGKILL")


def adopt_orphans():
    """Makes this test the reaper of doors whose lockdoor was killed."""
    PR_SET_CHILD_SUBREAPER = 36
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def check_programs():
    """The reason the programs cannot be run, or None."""
    for program in PROGRAMS:
        if not os.access(program, os.X_OK):
            return f"not executable: {program}"
    return None
