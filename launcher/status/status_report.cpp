#include "launcher/status/status_report.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "launcher/base/exit_codes.h"
#include "platform/base/cp437_glyphs.h"
#include "platform/base/printable_text.h"
#include "platform/base/read_write_all.h"

namespace nodeguard::launcher {
namespace {

using host::PrintableText;

constexpr std::size_t kLabelWidth = 24;

// Every value comes from files and processes that other users may control: it
// reaches the sysop's terminal only as printable text.
void AddLine(std::string& report, std::string_view label, std::string_view value) {
  std::string line = "  ";
  line += label;
  line += ':';
  line.resize(std::max(line.size() + 1, kLabelWidth), ' ');
  report += line;
  report += PrintableText(value);
  report += '\n';
}

std::string HolderText(const HolderProcess& holder) {
  if (holder.pid == 0) return "a process outside this system's view";
  std::string text = holder.command.empty() ? std::string("process") : holder.command;
  text += " (process " + std::to_string(holder.pid);
  if (!holder.user.empty()) text += ", user " + holder.user;
  return text + ")";
}

void AddMarker(std::string& report, const StatusFacts& facts, bool inUse) {
  if (facts.marker) {
    const std::string holder = Cp437TextToUtf8(std::string(facts.marker->holderName.view()));
    const std::string bbs = Cp437TextToUtf8(std::string(facts.marker->bbsLine.view()));
    if (inUse) {
      AddLine(report, "caller", holder);
      AddLine(report, "BBS", bbs);
    } else {
      AddLine(report, "marker left behind",
              holder + ", " + bbs + " (the next holder removes it)");
    }
  } else if (!facts.markerProblem.empty()) {
    AddLine(report, "marker", facts.markerProblem);
  } else if (inUse) {
    AddLine(report, "marker", "none");
  }
}

// The node the record names: its drop directory and number, and since when.
void AddRecord(std::string& report, const LockRecord& record) {
  AddLine(report, "drop-file directory", record.dropDir);
  if (record.node) AddLine(report, "node", std::to_string(*record.node));
  AddLine(report, "since", record.started);
}

// A holder on another host is known by its record alone.
void AddHolderElsewhere(std::string& report, const StatusFacts& facts) {
  if (!facts.record) {
    AddLine(report, "holder", "a process on another host");
    AddLine(report, "record", facts.recordProblem.empty()
                                  ? "none from this holder (not a lockdoor, or the lock file is "
                                    "not writable for it)"
                                  : facts.recordProblem);
    return;
  }
  const LockRecord& record = *facts.record;
  std::string text = "lockdoor (process " + std::to_string(record.pid) + ")";
  text += record.host.empty() ? " on another host" : " on host " + record.host;
  AddLine(report, "holder", text);
  AddRecord(report, record);
}

void AddHolder(std::string& report, const StatusFacts& facts) {
  const HolderProcess& holder = *facts.holder;
  if (holder.elsewhere) {
    AddHolderElsewhere(report, facts);
    return;
  }
  AddLine(report, "holder", HolderText(holder));
  if (facts.record && facts.record->pid == holder.pid) {
    AddRecord(report, *facts.record);
  } else if (facts.record) {
    AddLine(report, "record", "left by process " + std::to_string(facts.record->pid) +
                                  ", which does not hold the lock");
  } else if (!facts.recordProblem.empty()) {
    AddLine(report, "record", facts.recordProblem);
  } else {
    AddLine(report, "record",
            "none from this holder (not a lockdoor, or the lock file is not writable for it)");
  }
}

}  // namespace

std::string FormatStatus(const StatusFacts& facts) {
  const std::string doorDir = PrintableText(facts.doorDir);
  if (!facts.problem.empty()) {
    return doorDir + ": cannot tell whether the door is in use: " + PrintableText(facts.problem) +
           "\n";
  }
  std::string report = doorDir;
  if (facts.holder) {
    report += ": in use\n";
    AddHolder(report, facts);
    AddMarker(report, facts, true);
    return report;
  }
  report += facts.lockFileExists ? ": free\n" : ": free (no node has used it yet)\n";
  AddMarker(report, facts, false);
  return report;
}

int StatusExitCode(const StatusFacts& facts) {
  if (!facts.problem.empty()) return kStatusUnknown;
  return facts.holder ? kStatusHeld : kStatusFree;
}

namespace {

// The facts as a thread of their own gathers them: on NFS each look is a request to
// the server, and a server that does not answer keeps a request waiting (a hard
// mount's for ever).
struct Gathering {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<StatusFacts> facts;
};

// The facts, or nothing when they have not come within `deadline`.
std::optional<StatusFacts> GatherWithin(const std::string& doorDir,
                                        std::chrono::milliseconds deadline) {
  auto gathering = std::make_shared<Gathering>();
  try {
    std::thread([gathering, doorDir] {
      StatusFacts facts = GatherStatusFacts(doorDir);
      std::lock_guard hold(gathering->mutex);
      gathering->facts = std::move(facts);
      gathering->done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return GatherStatusFacts(doorDir);
  }
  std::unique_lock hold(gathering->mutex);
  gathering->done.wait_for(hold, deadline, [&] { return gathering->facts.has_value(); });
  return gathering->facts;
}

}  // namespace

int RunStatus(const std::string& doorDir) {
  const std::optional<StatusFacts> gathered = GatherWithin(doorDir, kStatusDeadline);
  if (!gathered) {
    host::WriteAll(STDERR_FILENO,
                   PrintableText(doorDir) + ": cannot tell: the server does not answer (nothing "
                   "within " + std::to_string(kStatusDeadline.count() / 1000) + " s)\n",
                   host::RetryAtOnce);
    // The question still waits in the kernel, on a thread that only the process's
    // end can take back.
    ::_exit(kStatusUnknown);
  }
  const StatusFacts& facts = *gathered;
  // What cannot be told goes to standard error, like every other failure.
  host::WriteAll(facts.problem.empty() ? STDOUT_FILENO : STDERR_FILENO, FormatStatus(facts),
                 host::RetryAtOnce);
  return StatusExitCode(facts);
}

}  // namespace nodeguard::launcher
