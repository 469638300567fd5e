#include "launcher/launch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>

#include "common/marker_file.h"
#include "common/run_record.h"
#include "launcher/base/exit_codes.h"
#include "launcher/base/messages.h"
#include "launcher/base/signal_watch.h"
#include "launcher/door/door_group.h"
#include "launcher/door/holder.h"
#include "launcher/door/loser.h"
#include "launcher/drop/drop_handover.h"
#include "launcher/line/caller_line.h"
#include "launcher/line/caller_notice.h"
#include "launcher/line/hang_up_watch.h"
#include "launcher/base/mount_facts.h"
#include "launcher/drop/drop_text.h"
#include "launcher/lock/door_lock.h"
#include "launcher/lock/lock_fence.h"
#include "launcher/marker/door_watch.h"
#include "launcher/marker/private_marker.h"
#include "launcher/private/private_dir.h"
#include "platform/base/ending_signals.h"
#include "platform/base/system_calls.h"

namespace nodeguard::launcher {
namespace {

using Clock = std::chrono::steady_clock;

// The starting directory as the BBS named it ($PWD when it names this directory).
std::string StartDirectory() {
  char* name = ::get_current_dir_name();
  if (!name) return ".";
  std::string directory(name);
  std::free(name);
  return directory;
}

DoorPlan MakePlan(const LaunchRequest& request, const std::string& startDir,
                  const std::string& dropDir) {
  DoorPlan plan;
  plan.dropDir = dropDir;
  plan.startDir = startDir;
  plan.doorName = request.doorName;
  plan.door = request.command;
  return plan;
}

// Waits for the next try at the lock: until the door's directory shows the marker
// changed or the lock file closed or removed, or the pause between two tries is over (the
// holder may be on another host, or lockdoor without a watch). False when
// lockdoor is to end instead.
bool WaitForTheHolder(SignalWatch& signals, DoorWatch& watch, MarkerLookup& marker,
                      Clock::time_point giveUp) {
  const Clock::time_point until =
      std::min(giveUp, Clock::now() + std::chrono::milliseconds(kLoserPauseMs));
  for (;;) {
    if (signals.EndSignal()) return false;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return true;
    pollfd entry = watch.Entry();
    signals.Wait(static_cast<int>(left), std::span(&entry, 1));
    if (entry.revents &&
        watch.Take([&marker](std::string_view name) { marker.Appeared(name); }))
      return !signals.EndSignal();
  }
}

// The directory for a loser's copy of the marker; where it cannot be made, the
// notice's start tries again and says why.
std::optional<PrivateMarker> PlaceForTheCopy() {
  std::string notYet;
  return PrivateMarker::Create(notYet);
}

// What a node that lost the lock makes for its wait: the watch first.
struct LoserWait {
  LoserWait() : copy(PlaceForTheCopy()) {}
  DoorWatch watch;
  std::optional<PrivateMarker> copy;
  // Not at once: the holder writes its record just after it took the lock, and a
  // record read before that would be the last holder's.
  Clock::time_point recordLooked = Clock::now();
};

// How often a waiting node reads the holder's record while it cannot see the marker.
constexpr std::chrono::milliseconds kRecordLookPause{250};

// The marker as the holder's record gives it, once the holder has added the
// marker's lines to it: an NFS client may go on seeing no marker for as long as it
// keeps the name's absence in its cache (30 s and more), but the lock file is open
// and its record is read from the server. Nothing when the record names no holder.
std::optional<std::string> MarkerFromRecord(const DoorLock& lock, LoserWait& waiting) {
  const Clock::time_point now = Clock::now();
  if (now - waiting.recordLooked < kRecordLookPause) return std::nullopt;
  waiting.recordLooked = now;
  const RecordLook look = lock.LookAtRecord();
  if (!look.record || look.record->holder.empty()) return std::nullopt;
  return ToCp437(look.record->holder) + "\r\n" + ToCp437(look.record->bbs) + "\r\n";
}

int EnterOrShowNotice(const DoorPlan& plan, DoorLock& lock, SignalWatch& signals,
                      HangUpWatch& line, LaunchReport& report) {
  // A node that takes the lock at once needs neither a watch nor a copy of the marker.
  std::optional<LoserWait> waiting;
  MarkerLookup marker;
  const Clock::time_point giveUp = Clock::now() + std::chrono::milliseconds(kLoserWaitMs);
  for (;;) {
    std::string problem;
    if (lock.TryTake(problem)) {
      // The watch's instance is left to the nodes still waiting.
      waiting.reset();
      // What runs killed with SIGKILL left in the temporary directory (a caller's
      // converted drop file among it) does not outlive the next door's start.
      SweepStalePrivateDirs();
      return RunAsHolder(plan, lock, signals, line, report);
    }
    if (!problem.empty()) return NotStarted(report, problem, kExitFailed, "");
    if (!waiting) {
      // Most nodes that lose find the holder's whole marker at once, as spelled:
      // their callers get the notice with neither a watch nor a directory read.
      if (const MarkerSnapshot first = marker.Snapshot(MarkerLookup::Spellings::kAsSpelled);
          NextLoserStep(first, false) == LoserStep::kShowNotice) {
        lock.Release();
        return RunAsLoser(plan, first.bytes, std::nullopt, nullptr, signals, report);
      }
      // Else watched from before the next look at the marker, and the lock tried
      // again at once, so that no change after the first try is missed.
      waiting.emplace();
      continue;
    }
    const MarkerSnapshot found = marker.Snapshot();
    const LoserStep step = NextLoserStep(found, Clock::now() >= giveUp);
    if (step != LoserStep::kShowNotice) {
      if (const auto fromRecord = MarkerFromRecord(lock, *waiting)) {
        lock.Release();
        return RunAsLoser(plan, *fromRecord, std::move(waiting->copy), &waiting->watch, signals,
                          report);
      }
    }
    switch (step) {
      case LoserStep::kTryAgain:
        if (!WaitForTheHolder(signals, waiting->watch, marker, giveUp)) {
          return host::ExitCodeOfSignal(*signals.EndSignal());
        }
        continue;
      case LoserStep::kShowNotice:
        lock.Release();
        return RunAsLoser(plan, found.bytes, std::move(waiting->copy), &waiting->watch, signals,
                          report);
      case LoserStep::kShowNoticeWithoutHolder:
        Say((found.state == MarkerState::kRefused
                 ? found.problem
                 : "the door is in use and has had no marker for " +
                       std::to_string(kLoserWaitMs / 1000) + " s") +
            "; the caller gets the notice without the holder's name");
        lock.Release();
        return RunAsLoser(plan, "", std::move(waiting->copy), &waiting->watch, signals, report);
    }
  }
}


// What lockstamp and lockbanr are to be told of the node and its line, through
// their environment: the node's drop directory for their records, and the line
// lockdoor chose for the drop file's port.
void TellPrograms(const DropSource& source, const CallerLine& line) {
  ::setenv(kNodeDropDirVariable, source.dropDir.c_str(), 1);
  if (line.setting)
    ::setenv(host::LineVariableName(line.port - 1).c_str(), line.setting->c_str(), 1);
}

NamesGiven NamesOf(const LaunchRequest& request) { return NamesGiven{request.alias, request.bbs}; }

void NoteDropFile(const DropSource& source, const LaunchRequest& request, LaunchReport& report) {
  report.dropDir = source.dropDir;
  report.dropFile = source.file;
  report.node = request.node;
  report.dropDefaults = source.defaulted;
  if (!source.facts) return;
  if (!report.node) report.node = source.facts->node;
  const DropFacts given = FactsForPrograms(*source.facts, NamesOf(request), {});
  std::string caller = given.caller.first + " " + given.caller.last;
  // Read by the programs' rules a name keeps its blanks; the record keeps none.
  caller.erase(caller.find_last_not_of(' ') + 1);
  caller.erase(0, caller.find_first_not_of(' '));
  report.caller = caller;
}

// The caller's line for the drop file's port, checked and watched from before
// anything starts; nothing, with the exit code in `exitCode`, when the door is
// not to start: a line that names nothing usable, or a caller who has gone.
std::optional<HangUpWatch> SettleTheLine(CallerLine& line, host::UniqueFd& connection,
                                         LaunchReport& report, int& exitCode) {
  report.line = line.Words();
  std::string problem;
  if (const auto refused = LineProblem(line, IsSocketOrTerminal)) problem = *refused;
  if (problem.empty()) {
    if (auto connected = ConnectLine(line, connection, problem)) line = std::move(*connected);
  }
  report.line = line.Words();
  SayToTheLogOnly(StandardErrorIsTheLine(line));
  std::optional<HangUpWatch> watch;
  if (problem.empty()) watch = HangUpWatch::For(line, problem);
  if (!watch) {
    exitCode = NotStarted(report, problem, kExitUsage);
    return std::nullopt;
  }
  if (auto gone = watch->Cause()) {
    report.end = *gone;
    Say("the caller hung up before the door could start; the door was not started");
    exitCode = gone->ExitCode();
    return std::nullopt;
  }
  return watch;
}

// Everything up to the lock is settled before it is tried: the drop file and the
// caller's line. The descriptors lockdoor was given are looked at before lockdoor
// opens one of its own.
int Launch(const LaunchRequest& request, LaunchReport& report, CallerLine& line,
           host::UniqueFd& connection, SignalWatch& signals) {
  const std::string startDir = StartDirectory();
  report.door = request.doorName;
  const std::string drop = AbsoluteDropDir(request.dropDir, startDir);
  report.dropDir = drop;
  if (const auto problem = DropDirProblem(drop)) return NotStarted(report, *problem, kExitUsage, "");
  if (request.line) {
    if (const auto problem = LineProblem(line, IsSocketOrTerminal))
      return NotStarted(report, *problem, kExitUsage);
  }
  const DropLoad load = LoadDropFile(drop, request.node);
  // No drop file ends the run as lockstamp's own "not found" always has: with 0,
  // as a BBS expects of a door. A file that is there but unusable is a fault.
  if (!load.source) return NotStarted(report, load.problem, load.missing ? 0 : kExitFailed);
  const DropSource& source = *load.source;
  NoteDropFile(source, request, report);
  if (!source.unread.empty())
    Say(source.unread + "; lockstamp and lockbanr get it as it is");
  for (const std::string& loose : source.defaulted) Say(source.file + " " + loose);
  if (const auto note = PrivateBaseNote()) Say(*note);
  const int port = source.facts ? source.facts->port : 1;
  const std::optional<long> handle = source.facts ? source.facts->handle : std::nullopt;
  line = ChooseCallerLine(port, request.line, std::getenv(host::LineVariableName(port - 1).c_str()),
                          handle, host::StandardStreams::OfThisProcess(), IsSocketOrTerminal);
  int exitCode = 0;
  std::optional<HangUpWatch> watch = SettleTheLine(line, connection, report, exitCode);
  if (!watch) return exitCode;
  TellPrograms(source, line);

  if (!signals.Ready()) return kExitFailed;
  std::string problem;
  const auto handover = HandOverDropFile(source, NamesOf(request), problem);
  if (!handover) return NotStarted(report, problem, kExitFailed);
  DoorPlan plan = MakePlan(request, startDir, handover->dropDir);
  plan.nodeDropDir = source.dropDir;
  plan.node = report.node;
  if (handover->converted) plan.dropCopy = &*handover->converted;
  BecomeSubreaper();
  if (host::Sys().Chdir(request.doorDir.c_str()) != 0)
    return NotStarted(report, "cannot change to the door's directory " + request.doorDir + ": " +
                                  ErrorText(errno), kExitFailed, "");
  auto lock = DoorLock::Open(AT_FDCWD, problem);
  if (!lock) return NotStarted(report, request.doorDir + ": " + problem, kExitFailed, "");
  plan.fence = FenceFor(NfsMountOf(lock->Descriptor()));
  if (plan.fence && plan.fence->problem) {
    if (!request.unfenced) {
      return NotStarted(report,
                        request.doorDir + ": " + *plan.fence->problem +
                            "; mount it soft with a short timeo (the README's \"Several "
                            "hosts\"), or give lockdoor --unfenced to run the door there anyway",
                        kExitUsage);
    }
    Say(request.doorDir + ": " + *plan.fence->problem + "; --unfenced: the door runs anyway");
  }
  return EnterOrShowNotice(plan, *lock, signals, *watch, report);
}

}  // namespace

LoserStep NextLoserStep(const MarkerSnapshot& marker, bool lastLook) {
  if (marker.state == MarkerState::kRefused) return LoserStep::kShowNoticeWithoutHolder;
  if (marker.state == MarkerState::kRead && ReadMarkerText(marker.bytes).complete) {
    return LoserStep::kShowNotice;
  }
  if (!lastLook) return LoserStep::kTryAgain;
  return marker.state == MarkerState::kRead ? LoserStep::kShowNotice
                                            : LoserStep::kShowNoticeWithoutHolder;
}

int RunLaunch(const LaunchRequest& request, LaunchReport& report) {
  // Until the drop file names its port, the caller's line is COM1's.
  CallerLine line = ChooseCallerLine(1, request.line, std::getenv("NODEGUARD_COM1"), std::nullopt,
                                     host::StandardStreams::OfThisProcess(), IsSocketOrTerminal);
  SayToTheLogOnly(StandardErrorIsTheLine(line));
  // A connection lockdoor makes to the BBS's port is the caller's line to the end.
  host::UniqueFd connection;
  SignalWatch signals;
  const int exitCode = Launch(request, report, line, connection, signals);
  // Every run sweeps again at its end, once its own directories are gone. A node
  // that lost the lock sweeps only here: the sweep looks at every live run's
  // directory, and when many nodes start at once it is not to stand between their
  // callers and the notice.
  SweepStalePrivateDirs();
  // Neither the door nor the notice reached the caller, who must not be sent back
  // to the BBS without a word.
  const bool callerGone = report.end && report.end->kind == EndCause::Kind::kHungUp;
  if (!report.doorStarted && !report.noticeStarted && !callerGone) TellCaller(line, signals);
  return exitCode;
}

}  // namespace nodeguard::launcher
