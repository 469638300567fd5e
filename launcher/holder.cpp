#include "launcher/holder.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <ctime>
#include <memory>

#include "launcher/child_process.h"
#include "launcher/door_group.h"
#include "launcher/door_marker.h"
#include "launcher/hang_up_watch.h"
#include "launcher/lock_watch.h"
#include "launcher/messages.h"
#include "launcher/terminal_handover.h"

namespace nodeguard::launcher {
namespace {

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

void WriteRecord(const DoorPlan& plan, DoorLock& lock) {
  const LockRecord record{::getpid(), plan.dropDir, FormatStartTime(std::time(nullptr)),
                          HostName()};
  if (!lock.Writable()) {
    Say(std::string(kLockName) + " is not writable for this user, so the holder's record " +
        "cannot be written; lockdoor --status will not name this node");
  } else if (const int error = lock.WriteRecord(record); error != 0) {
    Say("cannot write the holder's record into " + std::string(kLockName) + ": " +
        ErrorText(error));
  }
}

// The end of every holder's run: nothing of the door is running any more.
void GiveBack(DoorLock& lock) {
  RemoveMarkers(AT_FDCWD);
  lock.ClearRecord();
  lock.Release();
}

// lockstamp's run; the door may start when this gives nothing.
//
// lockstamp holds the door's lock with lockdoor: it keeps the lock file's
// descriptor, and flock's lock belongs to the open file, not to a process. So
// when lockdoor is killed with SIGKILL, the lock stays where it is until
// lockstamp, which gets SIGTERM at lockdoor's death, has ended too; no other node
// can take the door meanwhile, and no marker lockstamp writes can land after
// another node's lockstamp has written its own.
std::optional<int> Stamp(const DoorPlan& plan, DoorLock& lock, SignalWatch& signals) {
  ChildSetup setup;
  setup.deathSignal = SIGTERM;
  setup.keepOpen = lock.Descriptor();
  const Started stamp = StartProgram({plan.lockstamp, plan.dropDir}, setup, signals);
  if (stamp.pid < 0) {
    Say(stamp.what + ": " + ErrorText(stamp.error) + "; the door was not started");
    return StartFailureCode(stamp.error);
  }
  const RunResult result = WaitForProgram(stamp.pid, signals);
  if (result.endSignal) return 128 + *result.endSignal;
  if (result.exitCode != 0) {
    Say("lockstamp ended with exit code " + std::to_string(result.exitCode) +
        "; the door was not started");
    return result.exitCode;
  }
  // lockstamp ends with 0 without a marker when it finds no drop file; it has told
  // the local screen "This door was NOT put in use!".
  if (!MarkerPresent(AT_FDCWD)) {
    Say("lockstamp wrote no marker (no drop file in " + plan.dropDir +
        "?); the door was not started");
    return 0;
  }
  return std::nullopt;
}

// The door's run; `lockLost` tells when it was ended because the lock was lost.
int RunDoor(const DoorPlan& plan, SignalWatch& signals, const LockWatch* watch, bool& lockLost) {
  HangUpWatch line(plan.callerLine);
  TerminalHandover terminal;
  ChildSetup setup;
  setup.ownGroup = true;
  setup.takeTerminal = terminal.Active();
  setup.deathSignal = SIGKILL;
  const Started door = StartProgram(plan.door, setup, signals);
  if (door.pid < 0) {
    terminal.TakeBack();
    Say(door.what + ": " + ErrorText(door.error));
    return StartFailureCode(door.error);
  }
  DoorGroup group(door.pid);
  const DoorEnd end = group.WaitForEnd(signals, watch, line);
  if (end.lockLost) {
    lockLost = true;
    Say("the door's lock is lost (" + *end.lockLost + "): the door is ended as on a " +
        "hang-up, so that it never runs on two hosts");
  } else if (end.hungUp) {
    Say("the caller hung up: the door is ended as on a modem's hang-up");
  }
  if (group.EndAll(signals, kGracePeriod)) {
    Say("processes of the door were still there " +
        std::to_string(kGracePeriod.count() / 1000) + " s after SIGTERM; they got SIGKILL");
  }
  terminal.TakeBack();
  return end.exitCode;
}

}  // namespace

int RunAsHolder(const DoorPlan& plan, DoorLock& lock, SignalWatch& signals) {
  // On NFS the lock is the server's, and can be lost while the door runs.
  std::unique_ptr<LockWatch> watch = LockWatch::Start(lock.Descriptor(), kGracePeriod);
  WriteRecord(plan, lock);
  // With the lock taken, a marker here was left by a node that crashed; it goes
  // first, so that the test after lockstamp sees only what lockstamp wrote.
  RemoveMarkers(AT_FDCWD);
  std::optional<int> exitCode = Stamp(plan, lock, signals);
  bool lockLost = false;
  if (!exitCode) {
    exitCode = signals.EndSignal() ? 128 + *signals.EndSignal()
                                   : RunDoor(plan, signals, watch.get(), lockLost);
  }
  if (watch && !lockLost && !watch->ConfirmNow()) {
    lockLost = true;
    Say("the door's lock is lost (" + watch->Lost().value_or("the server refused it") + ")");
  }
  watch.reset();
  if (lockLost) {
    // The marker and the record are another host's now.
    Say("the marker and the holder's record are left to the host that holds the door now");
    lock.Release();
    return *exitCode;
  }
  GiveBack(lock);
  return *exitCode;
}

}  // namespace nodeguard::launcher
