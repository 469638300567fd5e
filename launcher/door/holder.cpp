#include "launcher/door/holder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <memory>
#include <vector>

#include "common/marker_file.h"
#include "launcher/base/exit_codes.h"
#include "launcher/base/host_name.h"
#include "launcher/base/messages.h"
#include "launcher/door/child_process.h"
#include "launcher/door/door_group.h"
#include "launcher/door/terminal_handover.h"
#include "launcher/line/hang_up_watch.h"
#include "launcher/lock/lock_watch.h"
#include "launcher/lock/record_holder.h"
#include "launcher/marker/door_marker.h"
#include "platform/base/cp437_glyphs.h"
#include "platform/base/ending_signals.h"

namespace nodeguard::launcher {
namespace {

// The record this run wrote; nothing when it could not be written.
std::optional<LockRecord> WriteRecord(const DoorPlan& plan, DoorLock& lock) {
  LockRecord record;
  record.pid = ::getpid();
  record.dropDir = plan.nodeDropDir;
  record.node = plan.node;
  record.started = FormatStartTime(std::time(nullptr));
  record.host = HostName();
  if (!lock.Writable()) {
    Say(std::string(kLockName) + " is not writable for this user, so the holder's record " +
        "cannot be written; lockdoor --status will not name this node");
    return std::nullopt;
  }
  if (const int error = lock.WriteRecord(record); error != 0) {
    Say("cannot write the holder's record into " + std::string(kLockName) + ": " +
        ErrorText(error));
    return std::nullopt;
  }
  return record;
}

// The marker's two lines added to the record: a node on another host whose client
// cannot see the marker yet names the holder from the record.
void AddMarkerToRecord(DoorLock& lock, LockRecord& record) {
  const MarkerSnapshot marker = MarkerLookup().Snapshot();
  if (marker.state != MarkerState::kRead) return;
  const MarkerInfo info = ReadMarkerText(marker.bytes).info;
  record.holder = Cp437TextToUtf8(std::string(info.holderName.view()));
  record.bbs = Cp437TextToUtf8(std::string(info.bbsLine.view()));
  if (const int error = lock.WriteRecord(record); error != 0)
    Say("cannot add the holder's name to the record in " + std::string(kLockName) + ": " +
        ErrorText(error));
}

// The last holder's record, left in the file when that holder did not give the door
// back: what the sysop should hear of it, and whether its door may still run on a
// host cut off from the server.
bool LeftByAnotherHost(const DoorPlan& plan, const RecordLook& before) {
  if (!plan.fence || !before.record) return false;
  const LockRecord& last = *before.record;
  const std::string host = HostName();
  if (WhoseRecord(last, nullptr, host) == RecordHolder::kNotHere) {
    Say("the door's last record names this host and process " + std::to_string(last.pid) +
        ", which is not a lockdoor of this host: this host restarted while it held the door, "
        "or " + SameNameCause(host));
  }
  return true;
}

// The wait before the door's start when the last holder did not give the door back;
// the cause when the caller, an ending signal or the lock's loss comes first.
std::optional<EndCause> WaitOutTheLastDoor(const DoorPlan& plan, const LockRecord& last,
                                           SignalWatch& signals, HangUpWatch& line,
                                           LockWatch* watch) {
  const auto wait = plan.fence->takeover;
  Say("the door's last holder (" + (last.host.empty() ? std::string("no host named") : last.host) +
      ", lockdoor process " + std::to_string(last.pid) + ", since " + last.started +
      ") did not give it back: the door starts in " +
      std::to_string(std::chrono::ceil<std::chrono::seconds>(wait).count()) +
      " s, when whatever a host cut off from the server ran of that door is surely over");
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (const auto signal = signals.EndSignal()) return EndCause{EndCause::Kind::kSignal, *signal, ""};
    if (auto gone = line.Cause()) return gone;
    if (watch) {
      if (auto lost = watch->Cause()) return lost;
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd entry = line.Entry();
    signals.Wait(static_cast<int>(std::min<long long>(left.count(), kLockLookMs)),
                 std::span(&entry, entry.fd >= 0 ? 1 : 0));
  }
}

// The end of every holder's run: nothing of the door is running any more.
void GiveBack(DoorLock& lock) {
  RemoveMarker();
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
std::optional<int> Stamp(const DoorPlan& plan, DoorLock& lock, SignalWatch& signals,
                         LaunchReport& report) {
  if (const auto changed = DropCopyChanged(plan)) return NotStarted(report, *changed, kExitFailed);
  ChildSetup setup;
  setup.deathSignal = SIGTERM;
  setup.keepOpen = lock.Descriptor();
  setup.quietStandardError = SayingToTheLogOnly();
  const Started stamp = StartProgram({CompanionFor(plan, "lockstamp"), plan.dropDir}, setup, signals);
  if (stamp.pid < 0)
    return NotStarted(report, stamp.what + ": " + ErrorText(stamp.error),
                      StartFailureCode(stamp.error));
  const RunResult result = WaitForProgram(stamp.pid, signals);
  if (result.endSignal) {
    report.notStarted = "lockdoor was ended during lockstamp's run";
    return host::ExitCodeOfSignal(*result.endSignal);
  }
  if (result.exitCode != 0)
    return NotStarted(report, "lockstamp ended with exit code " + std::to_string(result.exitCode),
                      result.exitCode);
  // lockstamp ends with 0 without a marker when it finds no drop file; it has told
  // the local screen "This door was NOT put in use!".
  if (!MarkerWritten())
    return NotStarted(report, "lockstamp wrote no marker (no drop file in " + plan.dropDir + "?)", 0);
  return std::nullopt;
}

// The door's run, and how it ended.
int RunDoor(const DoorPlan& plan, SignalWatch& signals, LockWatch* watch, HangUpWatch& line,
            LaunchReport& report) {
  TerminalHandover terminal;
  ChildSetup setup;
  setup.ownGroup = true;
  setup.takeTerminal = terminal.Active();
  setup.deathSignal = SIGKILL;
  const Started door = StartProgram(plan.door, setup, signals);
  if (door.pid < 0) {
    terminal.TakeBack();
    return NotStarted(report, door.what + ": " + ErrorText(door.error),
                      StartFailureCode(door.error), "");
  }
  report.doorStarted = true;
  DoorGroup group(door.pid);
  std::vector<EndWatch*> watches{&line};
  if (watch) watches.push_back(watch);
  const EndCause end = group.WaitForEnd(signals, watches);
  report.end = end;
  if (end.kind == EndCause::Kind::kLockLost) {
    Say("the door's lock is lost (" + end.why + "): the door is ended as on a hang-up, so " +
        "that it never runs on two hosts");
  } else if (end.kind == EndCause::Kind::kHungUp) {
    Say("the caller hung up: the door is ended as on a modem's hang-up");
  }
  const DoorGroup::Ending ending = group.EndAll(signals, kGracePeriod);
  report.end = CauseOnceEnded(end, signals);
  report.leftBehind = ending.leftBehind;
  report.killedAfterGrace = ending.killed;
  if (ending.killed) {
    Say("processes of the door were still there " +
        std::to_string(kGracePeriod.count() / 1000) + " s after SIGTERM; they got SIGKILL");
  }
  terminal.TakeBack();
  return report.end->ExitCode();
}

}  // namespace

int RunAsHolder(const DoorPlan& plan, DoorLock& lock, SignalWatch& signals, HangUpWatch& line,
                LaunchReport& report) {
  report.role = LaunchReport::Role::kHolder;
  const auto taken = std::chrono::steady_clock::now();
  const auto heldSoFar = [&] {
    report.held = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - taken);
  };
  // On NFS the lock is the server's, and can be lost while the door runs.
  std::unique_ptr<LockWatch> watch =
      LockWatch::Start(lock.Descriptor(), plan.fence ? plan.fence->lease : kShortestLease,
                       kGracePeriod, plan.fence ? plan.fence->mountPoint : std::string());
  const RecordLook before = lock.LookAtRecord();
  const bool waitForTheLast = LeftByAnotherHost(plan, before) && plan.fence->takeover.count() > 0;
  std::optional<LockRecord> record = WriteRecord(plan, lock);
  if (watch && record) watch->Expect(*record);
  // With the lock taken, a marker here was left by a node that crashed; an empty
  // one takes its place, so that the test after lockstamp sees only what
  // lockstamp wrote, and lockstamp writes the name as spelled.
  PrepareMarker();
  std::optional<int> exitCode = Stamp(plan, lock, signals, report);
  if (!exitCode && record) AddMarkerToRecord(lock, *record);
  if (!exitCode && waitForTheLast) {
    if (auto end = WaitOutTheLastDoor(plan, *before.record, signals, line, watch.get())) {
      exitCode = end->ExitCode();
      if (end->kind == EndCause::Kind::kSignal) {
        report.notStarted = "lockdoor was ended before the door's start";
      } else {
        report.end = end;
        report.notStarted = end->kind == EndCause::Kind::kHungUp
                                ? "the caller hung up before the door could start"
                                : "the door's lock was lost before the door's start (" +
                                      end->why + ")";
        Say(report.notStarted);
      }
    }
  }
  if (!exitCode) {
    if (signals.EndSignal()) {
      report.notStarted = "lockdoor was ended before the door's start";
      exitCode = host::ExitCodeOfSignal(*signals.EndSignal());
    } else {
      exitCode = RunDoor(plan, signals, watch.get(), line, report);
    }
  }
  bool lockLost = report.end && report.end->kind == EndCause::Kind::kLockLost;
  if (watch && !lockLost && !watch->ConfirmNow()) {
    lockLost = true;
    report.end = EndCause{EndCause::Kind::kLockLost, 0,
                          watch->Lost().value_or("the server refused it")};
    Say("the door's lock is lost (" + report.end->why + ")");
  }
  watch.reset();
  if (lockLost) {
    // The marker and the record are another host's now.
    Say("the marker and the holder's record are left to the host that holds the door now");
    lock.Release();
    heldSoFar();
    return *exitCode;
  }
  GiveBack(lock);
  heldSoFar();
  return *exitCode;
}

}  // namespace nodeguard::launcher
