"""The guest's NFS server and its client hosts, for tests/hosts/checks.py.

The server is the guest's own network namespace, 10.77.0.1 on the bridge br0; its
kernel's nfsd exports a tmpfs (/srv) as the NFSv4 root. Each host has namespaces of
its own: network (a veth link to the bridge), UTS (its name, and so its own NFS client
identity), process numbers (its own /proc/locks) and mounts (its own NFSv4.2 mount of
the export at /run/hosts/NAME/share); a cgroup holds every process it runs. Its local
directory /run/hosts/NAME (its node's drop file) and the checks' records under /run are
the guest's memory, seen alike by every host. All addresses are inside the guest;
nothing leaves it.

    server = Server(lease=15, grace=15)
    host = Host("hosta", 1, server)
    proc = host.start([LOCKDOOR, ...], env=..., stdout=...)
    host.cut()      # its link goes down: the server no longer hears it
    host.restore()
    host.kill_all() # every process it runs, at once (SIGKILL)
    host.remove()   # the host gone: processes, mount, namespaces
    server.stop()   # nfsd down, as on a crash; server.start() brings it back
"""

import os
import subprocess
import time

SUBNET = "10.77.0"
SERVER_ADDRESS = f"{SUBNET}.1"
EXPORT = "/srv"
# The mount options a sysop gives every host: the lock is the server's (local_lock=none),
# and a request the server does not answer fails after timeo x (retrans + 1) = 6 s
# (soft), so that a host cut off from the server cannot write to the share once another
# host may have the door. Everything else is the kernel's default.
MOUNT_OPTIONS = "vers=4.2,soft,timeo=20,retrans=2,local_lock=none"


def sh(*command, check=True, **options):
    return subprocess.run(list(command), check=check, **options)


def write(path, text):
    with open(path, "w") as out:
        out.write(text)


class Server:
    def __init__(self, lease, grace, log_dir):
        self.lease = lease
        self.grace = grace
        sh("ip", "link", "add", "br0", "type", "bridge")
        sh("ip", "addr", "add", f"{SERVER_ADDRESS}/24", "dev", "br0")
        sh("ip", "link", "set", "br0", "up")
        write("/proc/fs/nfsd/nfsv4leasetime", f"{lease}\n")
        write("/proc/fs/nfsd/nfsv4gracetime", f"{grace}\n")
        os.makedirs(os.path.join(EXPORT, "door"))
        os.chmod(os.path.join(EXPORT, "door"), 0o2770)
        sh("exportfs", "-o", "rw,sync,no_root_squash,no_subtree_check,insecure,fsid=0",
           f"{SUBNET}.0/24:{EXPORT}")
        self.mountd_log = open(os.path.join(log_dir, "mountd.log"), "ab")
        self.mountd = subprocess.Popen(["rpc.mountd", "-F", "-N", "3"],
                                       stdout=self.mountd_log, stderr=subprocess.STDOUT)
        # The clients the server knows, kept across its restarts as a distribution's
        # nfs-server keeps them (nfsdcld): only a client on record may take its locks
        # back in the grace period after a restart.
        os.makedirs("/var/lib/nfs/nfsdcld", exist_ok=True)
        self.cld = subprocess.Popen(["nfsdcld", "-F"], stdout=self.mountd_log,
                                    stderr=subprocess.STDOUT)
        # nfsdcld waits for the pipe that nfsd makes as it starts.
        time.sleep(0.5)
        sh("rpc.nfsd", "-N", "3", "-V", "4.2", "8", stdout=self.mountd_log,
           stderr=subprocess.STDOUT)
        self.started = time.monotonic()

    def stop(self):
        """Every nfsd thread ended: the server forgets its clients, as on a crash."""
        sh("rpc.nfsd", "0", stdout=self.mountd_log, stderr=subprocess.STDOUT)

    def start(self):
        """The server back, in its grace period: clients take their locks back."""
        sh("rpc.nfsd", "-N", "3", "-V", "4.2", "8", stdout=self.mountd_log,
           stderr=subprocess.STDOUT)

    def path(self, *names):
        """A file of the export, as the server's own file system has it."""
        return os.path.join(EXPORT, *names)


class Host:
    def __init__(self, name, number, server, options=None, link=None):
        self.name = name
        options = options or MOUNT_OPTIONS
        self.options = options
        self.server = server
        self.address = f"{SUBNET}.{10 + number}"
        # A second host of the same name keeps apart in everything but the name.
        key = link or name
        self.link = f"v{key}"
        self.netns = f"/run/netns/{key}"
        self.cgroup = f"/sys/fs/cgroup/{key}"
        self.local = f"/run/hosts/{key}"
        self.share = os.path.join(self.local, "share")
        sh("ip", "netns", "add", key)
        sh("ip", "link", "add", self.link, "type", "veth", "peer", "name", "eth0",
           "netns", key)
        sh("ip", "link", "set", self.link, "master", "br0", "up")
        for command in (["ip", "link", "set", "lo", "up"],
                        ["ip", "addr", "add", f"{self.address}/24", "dev", "eth0"],
                        ["ip", "link", "set", "eth0", "up"]):
            sh("ip", "netns", "exec", key, *command)
        os.makedirs(self.cgroup)
        os.makedirs(self.share)
        # The host's own kernel, as far as its processes can tell: its name, its
        # process numbers (and so its own /proc/locks), its mounts, its network. Its
        # first process only keeps them; it is not in the host's cgroup, so a crash of
        # the host's processes leaves the namespaces as a rebooting host's kernel would.
        ready = os.path.join(self.local, ".ready")
        self.keeper = subprocess.Popen(
            ["nsenter", f"--net={self.netns}", "unshare", "--uts", "--pid", "--fork",
             "--mount", "--mount-proc", "sh", "-c",
             f'hostname {name} && mount.nfs4 {SERVER_ADDRESS}:/ {self.share} '
             f'-o {options} && : >{ready} && exec sleep infinity'])
        give_up = time.monotonic() + 120
        while not os.path.exists(ready):
            if self.keeper.poll() is not None or time.monotonic() > give_up:
                raise RuntimeError(f"host {name} did not come up")
            time.sleep(0.05)
        self.keeper_pid = self.find_keeper()

    def find_keeper(self):
        """The first process of the host's process numbers, in its network."""
        network = os.stat(self.netns).st_ino
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/status") as status:
                    numbers = next(line for line in status if line.startswith("NSpid:"))
                if (numbers.split()[1:] == [entry, "1"] and
                        os.stat(f"/proc/{entry}/ns/net").st_ino == network):
                    return int(entry)
            except (OSError, StopIteration):
                continue
        raise RuntimeError(f"no first process for host {self.name}")

    def enter(self):
        return ["nsenter", "-t", str(self.keeper_pid), "--net", "--uts", "--pid", "--mount"]

    def start(self, argv, **popen):
        """A process of this host: in its namespaces and its cgroup."""
        cgroup_procs = os.path.join(self.cgroup, "cgroup.procs")

        def join():
            write(cgroup_procs, f"{os.getpid()}\n")
        return subprocess.Popen([*self.enter(), *argv], preexec_fn=join, **popen)

    def door_dir(self):
        return os.path.join(self.share, "door")

    def cut(self):
        sh("ip", "link", "set", self.link, "down")

    def restore(self):
        sh("ip", "link", "set", self.link, "up")

    def kill_all(self):
        write(os.path.join(self.cgroup, "cgroup.kill"), "1\n")

    def remove(self):
        """The host gone for good: its processes, its mount, its namespaces."""
        self.kill_all()
        self.keeper.kill()
        self.keeper.wait()
        give_up = time.monotonic() + 60
        while self.processes() and time.monotonic() < give_up:
            time.sleep(0.05)
        sh("ip", "link", "del", self.link, check=False)
        sh("ip", "netns", "del", os.path.basename(self.netns), check=False)
        os.rmdir(self.cgroup)

    def processes(self):
        with open(os.path.join(self.cgroup, "cgroup.procs")) as procs:
            return [int(line) for line in procs if line.strip()]
