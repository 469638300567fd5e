/*
 * Turns one door's StatusFacts into the sysop's text and an exit code, gathering nothing itself
 * and keeping no state. FormatStatus picks one of three shapes: a single line when the facts carry
 * a problem, a report on a holder, or a report on a free door. HolderRecord decides whether the
 * record belongs to the holder, and RecordRemark builds on it to say why not, so the report shows
 * either the record's fields or the remark. StatusRunExitCode reduces the doors' codes to one.
 */
#include "launcher/status/status_report.h"

#include <algorithm>

#include "launcher/base/exit_codes.h"
#include "platform/base/cp437_glyphs.h"
#include "platform/base/printable_text.h"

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
  // Values line up after 24 characters, with at least one blank kept: "since" makes 8 with its
  // indent and colon and gets 16 blanks, while a label of 22 letters would make 25 and get one.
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
    // The marker's texts are CP437, so they become UTF-8 before AddLine passes them through
    // PrintableText.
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
    // Said for a door in use only; a free door without a marker gets no line.
    AddLine(report, "marker", "none");
  }
}

// The node the record names: its drop directory and number, and since when.
void AddRecord(std::string& report, const LockRecord& record) {
  AddLine(report, "drop-file directory", record.dropDir);
  if (record.node) AddLine(report, "node", std::to_string(*record.node));
  AddLine(report, "since", record.started);
}

constexpr std::string_view kNoOwnRecord =
    "none from this holder (not a lockdoor, or the lock file is not writable for it)";

// A holder on another host is known by its record alone.
void AddHolderElsewhere(std::string& report, const StatusFacts& facts) {
  if (!facts.record) {
    AddLine(report, "holder", "a process on another host");
    // The remark is there to dereference: with a holder and no record, HolderRecord gives null and
    // RecordRemark returns a text on each path left.
    AddLine(report, "record", *RecordRemark(facts));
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
  if (const LockRecord* own = HolderRecord(facts)) {
    AddRecord(report, *own);
  } else {
    AddLine(report, "record", *RecordRemark(facts));
  }
}

}  // namespace

std::string FormatStatus(const StatusFacts& facts) {
  const std::string doorDir = PrintableText(facts.doorDir);
  // Tested before the holder, as in StatusExitCode, so that text and code agree even if both are
  // set.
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

const LockRecord* HolderRecord(const StatusFacts& facts) {
  if (!facts.holder || !facts.record) return nullptr;
  // On this host the process numbers must match: a record of process 311 while 412 holds the lock
  // is not the holder's. The pointer leads into `facts` and is good only as long as that lives.
  if (facts.holder->elsewhere || facts.record->pid == facts.holder->pid) return &*facts.record;
  return nullptr;
}

std::optional<std::string> RecordRemark(const StatusFacts& facts) {
  if (!facts.holder || HolderRecord(facts)) return std::nullopt;
  if (facts.record) {
    return "left by process " + std::to_string(facts.record->pid) +
           ", which does not hold the lock";
  }
  if (!facts.recordProblem.empty()) return facts.recordProblem;
  return std::string(kNoOwnRecord);
}

std::string FormatNoAnswer(const std::string& doorDir) {
  return PrintableText(doorDir) + ": cannot tell: " + NoAnswerReason() + "\n";
}

std::string NoAnswerReason() {
  // Whole seconds: 2000 ms prints as 2, and 1500 would print as 1.
  return "the server does not answer (nothing within " +
         std::to_string(kStatusDeadline.count() / 1000) + " s)";
}

// An empty list gives kStatusFree.
int StatusRunExitCode(const std::vector<int>& doorCodes) {
  if (std::ranges::find(doorCodes, kStatusUnknown) != doorCodes.end()) return kStatusUnknown;
  if (std::ranges::find(doorCodes, kStatusHeld) != doorCodes.end()) return kStatusHeld;
  return kStatusFree;
}

}  // namespace nodeguard::launcher
