"""The guest's half of bench/nfs_locks: run by tests/hosts/guest-init in place of the
checks, on the same server and hosts. Each line of its table starts with "hosts: ", so
that the rig shows it; the last line is the rig's result line."""

import json
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "tests", "hosts"))
import checks  # noqa: E402
from checks import PROMPT, Rig, now, say  # noqa: E402

RUNS = 200
CALLS = 500
NOTICES = 20


def lock_times(rig):
    """hyperfine's mean and median for flock -n on the share and on local memory."""
    host = rig.hosts["hostb"]
    local = os.path.join(host.local, "lockfile")
    shared = os.path.join(host.door_dir(), "lockfile")
    open(local, "w").close()
    subprocess.run([*host.enter(), "touch", shared], check=True)
    out = os.path.join(checks.RIG, "hyperfine.json")
    subprocess.run([*host.enter(), "hyperfine", "--style", "none", "-N", "--warmup", "10",
                    "--runs", str(RUNS), "--export-json", out,
                    f"flock -n {local} true", f"flock -n {shared} true"],
                   check=True, stdout=subprocess.DEVNULL)
    with open(out) as results:
        found = json.load(results)["results"]
    return [(result["mean"] * 1000, result["median"] * 1000) for result in found]


def lock_call_times(rig):
    """The lock and unlock calls alone (flock(2) through Python's fcntl module), in one
    process on a host: mean microseconds of a pair, on local memory and over NFS."""
    host = rig.hosts["hostb"]
    code = ("import fcntl, sys, time\n"
            "for path in sys.argv[1:]:\n"
            "    f = open(path, 'r+')\n"
            "    began = time.perf_counter()\n"
            f"    for _ in range({CALLS}):\n"
            "        fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)\n"
            "        fcntl.flock(f, fcntl.LOCK_UN)\n"
            f"    print((time.perf_counter() - began) / {CALLS} * 1e6)\n")
    done = subprocess.run([*host.enter(), "/usr/bin/python3", "-c", code,
                           os.path.join(host.local, "lockfile"),
                           os.path.join(host.door_dir(), "lockfile")],
                          check=True, capture_output=True, text=True)
    local, shared = (float(line) for line in done.stdout.split())
    return local, shared


def notice_times(rig, holder_host, loser_host):
    """Median and worst of lockdoor's start to the whole notice at the caller."""
    holder = rig.run(holder_host)
    rig.wait(holder.door_started, f"door on {holder_host}")
    times = []
    for _ in range(NOTICES):
        loser = rig.run(loser_host)
        rig.wait(lambda: PROMPT in loser.received, "the notice")
        times.append((now() - loser.started_at) * 1000)
        rig.wait(loser.ended, "the loser's end")
    holder.release()
    rig.wait(holder.ended, "the holder's end")
    return statistics.median(times), max(times)


def main():
    rig = Rig()
    wait_grace = rig.server.started + checks.GRACE + 1 - now()
    if wait_grace > 0:
        time.sleep(wait_grace)
    (local_mean, local_median), (nfs_mean, nfs_median) = lock_times(rig)
    call_local, call_nfs = lock_call_times(rig)
    rig.clean()
    across = notice_times(rig, "hosta", "hostb")
    rig.clean()
    same = notice_times(rig, "hostb", "hostb")
    rig.clean()
    say("| measure | result |")
    say("|---|---|")
    say(f"| `flock -n` + `true` on local memory (tmpfs), mean / median of {RUNS} | "
        f"{local_mean:.2f} / {local_median:.2f} ms |")
    say(f"| `flock -n` + `true` over NFSv4.2, mean / median of {RUNS} | "
        f"{nfs_mean:.2f} / {nfs_median:.2f} ms |")
    say(f"| NFS over local | {nfs_median / local_median:.2f} x (+{nfs_median - local_median:.2f} "
        "ms) |")
    say(f"| one lock and unlock, `flock(2)` in one process, mean of {CALLS}: local / NFS | "
        f"{call_local:.0f} / {call_nfs:.0f} µs ({call_nfs / call_local:.0f} x) |")
    say(f"| loser's start to whole notice, holder on another host, median / worst of "
        f"{NOTICES} | {across[0]:.0f} / {across[1]:.0f} ms |")
    say(f"| the same, holder on the same host | {same[0]:.0f} / {same[1]:.0f} ms |")
    say("1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
