/*
 * Turns the gathered facts into one line of key="value" pairs for programs. The state is chosen
 * first, then the holder and the marker fill their fields, and one function writes them all in a
 * fixed order. Remarks from these steps collect in a single note field.
 */
#include "launcher/status/status_fields.h"

#include "launcher/status/quoted_value.h"
#include "launcher/status/status_report.h"
#include "platform/base/cp437_glyphs.h"

namespace nodeguard::launcher {
namespace {

// A field nobody fills stays empty and is still written, as in pid="", so every line has the same
// keys. A new member also needs its entry in kFieldOrder, or it is never written.
struct DoorFields {
  std::string door, state, holder, host, pid, command, user, node, drop, since, caller, bbs,
      note, reason;
};

// The fields in the order of the line.
constexpr std::pair<const char*, std::string DoorFields::*> kFieldOrder[] = {
    {"door", &DoorFields::door},       {"state", &DoorFields::state},
    {"holder", &DoorFields::holder},   {"host", &DoorFields::host},
    {"pid", &DoorFields::pid},         {"command", &DoorFields::command},
    {"user", &DoorFields::user},       {"node", &DoorFields::node},
    {"drop", &DoorFields::drop},       {"since", &DoorFields::since},
    {"caller", &DoorFields::caller},   {"bbs", &DoorFields::bbs},
    {"note", &DoorFields::note},       {"reason", &DoorFields::reason},
};

std::string Line(const DoorFields& fields) {
  std::string line;
  for (const auto& [key, member] : kFieldOrder) {
    if (!line.empty()) line += ' ';
    line += key;
    line += '=';
    line += QuotedValue(fields.*member);
  }
  return line + '\n';
}

// Remarks are joined in the order they are added: a note "lock file: none" followed by a marker
// remark "x" reads "lock file: none; marker: x".
void AddNote(DoorFields& fields, std::string_view label, std::string_view text) {
  if (!fields.note.empty()) fields.note += "; ";
  fields.note += label;
  fields.note += ": ";
  fields.note += text;
}

// Must be called only with facts.holder set. `elsewhere` is tested before the pid, since a holder
// on another host has pid 0 too and would come out as "unseen".
void TakeHolder(DoorFields& fields, const StatusFacts& facts, std::string_view thisHost) {
  const HolderProcess& holder = *facts.holder;
  if (holder.elsewhere) {
    fields.holder = "other-host";
  } else if (holder.pid == 0) {
    fields.holder = "unseen";
  } else {
    fields.holder = "this-host";
    fields.host = thisHost;
    fields.pid = std::to_string(holder.pid);
    fields.command = holder.command;
    fields.user = holder.user;
  }
  if (const LockRecord* own = HolderRecord(facts)) {
    // For a holder on this host the kernel's pid stands; the record's host and pid serve only
    // where the kernel here cannot name the process.
    if (holder.elsewhere) {
      fields.host = own->host;
      fields.pid = std::to_string(own->pid);
    }
    if (own->node) fields.node = std::to_string(*own->node);
    fields.drop = own->dropDir;
    fields.since = own->started;
  } else {
    // The remark is dereferenced unchecked, so RecordRemark must give one whenever HolderRecord
    // gives no record.
    AddNote(fields, "record", *RecordRemark(facts));
  }
}

void TakeMarker(DoorFields& fields, const StatusFacts& facts) {
  if (facts.marker) {
    // Converted before quoting, as QuotedValue expects UTF-8: a lone code page byte 0x82 would
    // otherwise be written as \x82 instead of its letter.
    fields.caller = Cp437TextToUtf8(std::string(facts.marker->holderName.view()));
    fields.bbs = Cp437TextToUtf8(std::string(facts.marker->bbsLine.view()));
  } else if (!facts.markerProblem.empty()) {
    AddNote(fields, "marker", facts.markerProblem);
  } else if (facts.holder) {
    // A missing marker is worth a remark only while the door is held.
    AddNote(fields, "marker", "none");
  }
}

}  // namespace

std::string FormatStatusFields(const StatusFacts& facts, std::string_view thisHost) {
  DoorFields fields;
  fields.door = facts.doorDir;
  // With a problem set, the other facts may be half gathered, so only the door, the state and the
  // reason are filled.
  if (!facts.problem.empty()) {
    fields.state = "cannot-tell";
    fields.reason = facts.problem;
    return Line(fields);
  }
  if (facts.holder) {
    fields.state = "in-use";
    TakeHolder(fields, facts, thisHost);
  } else {
    fields.state = facts.marker ? "marker-left-behind" : "free";
    if (!facts.lockFileExists) AddNote(fields, "lock file", "none (no node has used the door yet)");
  }
  TakeMarker(fields, facts);
  return Line(fields);
}

std::string FormatNoAnswerFields(const std::string& doorDir) {
  DoorFields fields;
  fields.door = doorDir;
  fields.state = "cannot-tell";
  fields.reason = NoAnswerReason();
  return Line(fields);
}

}  // namespace nodeguard::launcher
