#pragma once
// The fuzz entries of lockdoor's readers of outside bytes: the drop files a BBS
// writes (DOOR32.SYS, DOOR.SYS, DORINFOx.DEF) with the DORINFO1.DEF lockdoor
// writes from them, the holder's record in the lock file (any member of the
// door's group may write it), and the host's /proc texts (/proc/locks, a
// process's stat line, whose name its owner chooses). Shared, like
// fuzz_entries.h, by the libFuzzer targets and the replay in the normal build.

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/bounded_text.h"
#include "common/drop_file.h"
#include "common/program_end.h"
#include "common/text_in_memory.h"
#include "fuzz/fuzz_entries.h"
#include "launcher/door/descendants.h"
#include "launcher/drop/door32_sys.h"
#include "launcher/drop/door_sys.h"
#include "launcher/drop/dorinfo_def.h"
#include "launcher/drop/drop_facts.h"
#include "launcher/drop/drop_handover.h"
#include "launcher/lock/lock_record.h"
#include "launcher/lock/proc_locks.h"
#include "platform/base/printable_text.h"

namespace nodeguard::fuzzing {

// ---- Drop files ---------------------------------------------------------------

inline bool SameFacts(const launcher::DropFacts& a, const launcher::DropFacts& b) {
  return a.format == b.format && a.bbsName == b.bbsName && a.caller == b.caller &&
         a.alias == b.alias && a.port == b.port && a.speed == b.speed && a.ansi == b.ansi &&
         a.node == b.node && a.handle == b.handle;
}

inline bool SameParse(const launcher::DropParse& a, const launcher::DropParse& b) {
  if (a.facts.has_value() != b.facts.has_value()) return false;
  if (a.facts && !SameFacts(*a.facts, *b.facts)) return false;
  return a.line == b.line && a.problem == b.problem && a.defaulted == b.defaulted;
}

inline bool IsControl(char ch) {
  const auto byte = static_cast<unsigned char>(ch);
  return byte < 0x20 || byte == 0x7F;
}

// A text as the programs must read it back from the DORINFO1.DEF lockdoor
// writes: its first 35 characters, a control character in them as "?".
inline std::string AsWritten(std::string_view text) {
  std::string cut(text.substr(0, NameText::kMaxLength));
  std::replace_if(cut.begin(), cut.end(), IsControl, '?');
  return cut;
}

// "line N: " with N a line number from 1.
inline bool NamesALine(std::string_view note) {
  if (!note.starts_with("line ")) return false;
  note.remove_prefix(5);
  const std::size_t digits = note.find_first_not_of("0123456789");
  if (digits == 0 || digits == std::string_view::npos || note[0] == '0') return false;
  return note.substr(digits).starts_with(": ");
}

// The DORINFO1.DEF lockdoor writes from `facts`: thirteen lines ended by CR LF,
// no control character inside a line, the texts cut to 35 characters; read back
// by the programs' own reader it gives the same port, ANSI flag and names, and
// lockbanr's own record of it the same port and caller.
inline void CheckWrittenDorinfo(const launcher::DropFacts& facts) {
  const std::string text = launcher::FormatDorinfo(facts);
  std::vector<std::string_view> lines;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = rest.find("\r\n");
    Expect(end != std::string_view::npos, "every line of a written DORINFO1.DEF ends with CR LF");
    lines.push_back(rest.substr(0, end));
    rest.remove_prefix(end + 2);
  }
  Expect(lines.size() == 13, "a written DORINFO1.DEF has thirteen lines");
  for (const std::string_view line : lines)
    Expect(std::none_of(line.begin(), line.end(), IsControl),
           "no line of a written DORINFO1.DEF holds a control character");
  for (const std::size_t index : {0u, 6u, 7u})
    Expect(lines[index].size() <= NameText::kMaxLength,
           "a written DORINFO1.DEF's texts have 35 characters at most");
  Expect(lines[0] == AsWritten(facts.bbsName) && lines[6] == AsWritten(facts.caller.first) &&
             lines[7] == AsWritten(facts.caller.last),
         "a written DORINFO1.DEF holds the BBS's and the caller's names");
  Expect(lines[3] == "COM" + std::to_string(facts.port), "line 4 names the port");
  Expect(lines[9] == (facts.ansi ? "1" : "0"), "line 10 is the ANSI flag");
  Expect(lines[1].empty() && lines[2].empty() && lines[5] == "0" && lines[8].empty() &&
             lines[10] == "0" && lines[11] == "0" && lines[12] == "-1",
         "the lines lockdoor has no value for hold their fixed values");

  const launcher::DropParse back = launcher::ReadDorinfo(text);
  Expect(back.facts.has_value(), "the programs read a written DORINFO1.DEF without an error");
  Expect(back.facts->port == facts.port, "a written DORINFO1.DEF reads back with its port");
  Expect(back.facts->ansi == facts.ansi, "a written DORINFO1.DEF reads back with its ANSI flag");
  // A name written as both first and last name is one name read back, as lockdoor
  // reads a BBS's alias so written.
  const std::string first = AsWritten(facts.caller.first);
  const std::string last = AsWritten(facts.caller.last);
  const std::string lastBack = !first.empty() && first == last ? std::string() : last;
  Expect(back.facts->bbsName == AsWritten(facts.bbsName) && back.facts->caller.first == first &&
             back.facts->caller.last == lastBack,
         "a written DORINFO1.DEF reads back with its names, as cut to 35");

  TextInMemory file(text);
  DropInfo notice;
  try {
    notice = ReadDropFile(file, kDropFileName);
  } catch (const ProgramEnd&) {
    Broken("lockbanr reads a written DORINFO1.DEF without a run-time error");
  }
  Expect(notice.comPort == static_cast<std::int16_t>(facts.port - 1),
         "lockbanr opens the FOSSIL port of the written COM port");
  NameText caller(AsWritten(facts.caller.first));
  caller.Append(' ');
  caller.Append(AsWritten(facts.caller.last));
  Expect(notice.callerName == caller, "lockbanr names the caller of the written file");
}

// A parser's answer: a refusal names a line and a reason; facts are of the
// parser's format, each default a note of its line; the DORINFO1.DEF written from
// the facts, as they are and as the programs are given them, keeps every promise.
inline void CheckDropParse(const launcher::DropParse& parse, launcher::DropFormat format,
                           const launcher::NamesGiven& names, std::string_view hostName) {
  if (!parse.facts) {
    Expect(parse.line >= 1, "a refused drop file names the line that refused it");
    Expect(!parse.problem.empty(), "a refused drop file says why");
    return;
  }
  Expect(parse.problem.empty(), "an accepted drop file carries no refusal");
  const launcher::DropFacts& facts = *parse.facts;
  Expect(facts.format == format, "a parser's facts are of its own format");
  // A DORINFOx.DEF goes to the programs as it is, named or not; the other
  // formats are refused without a name.
  Expect(format == launcher::DropFormat::kDorinfo || !facts.caller.first.empty(),
         "an accepted DOOR32.SYS or DOOR.SYS names the caller");
  Expect(facts.port >= 0 && facts.port <= 256, "the port is local or one of COM1 to COM256");
  Expect(facts.speed >= 0, "a speed is never below 0");
  for (const std::string& note : parse.defaulted)
    Expect(NamesALine(note), "every default taken begins with \"line N: \"");
  CheckWrittenDorinfo(facts);
  const launcher::DropFacts given = launcher::FactsForPrograms(facts, names, hostName);
  Expect(!names.alias || !facts.alias || facts.alias->first.empty() || given.caller == *facts.alias,
         "with --alias the programs get the alias");
  CheckWrittenDorinfo(given);
}

// Command-line names and host names, fair and hostile, that the steering byte picks.
inline constexpr std::string_view kGivenNames[] = {
    "",
    "Night Owl BBS",
    "Caf\xC3\xA9 \xE2\x98\xBA Board",                      // UTF-8, taken to code page 437
    "Two\r\nLines\x1B[2J\x07",                               // line ends and an escape
    "A board whose name is far longer than thirty-five characters",
    "\x1A\x7F\x9B\xFF",
};

// The bytes as a DOOR32.SYS, a DOOR.SYS and a DORINFOx.DEF. Bits of the steering
// byte choose --alias, --bbs and the host's name. Every answer keeps the
// promises of CheckDropParse, and bytes after a Ctrl-Z, where the text ends,
// change none.
inline void FuzzDropForms(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const std::uint8_t steer = data[0];
  const std::string_view content(reinterpret_cast<const char*>(data) + 1, size - 1);
  launcher::NamesGiven names;
  names.alias = (steer & 1) != 0;
  if (steer & 2) names.bbs = std::string(kGivenNames[(steer >> 2) % std::size(kGivenNames)]);
  const std::string_view hostName = kGivenNames[(steer >> 5) % std::size(kGivenNames)];
  const std::string tailed = std::string(content) + "\x1A" "COM9\r\n" + std::string(content);

  struct Parser {
    launcher::DropParse (*parse)(std::string_view);
    launcher::DropFormat format;
  };
  for (const Parser parser : {Parser{launcher::ParseDoor32Sys, launcher::DropFormat::kDoor32Sys},
                              Parser{launcher::ParseDoorSys, launcher::DropFormat::kDoorSys},
                              Parser{launcher::ReadDorinfo, launcher::DropFormat::kDorinfo}}) {
    const launcher::DropParse parse = parser.parse(content);
    CheckDropParse(parse, parser.format, names, hostName);
    if (content.find('\x1A') == std::string_view::npos)
      Expect(SameParse(parse, parser.parse(tailed)), "a drop file's text ends at its Ctrl-Z");
  }
}

// ---- The lock record --------------------------------------------------------

inline bool SameRecord(const launcher::LockRecord& a, const launcher::LockRecord& b) {
  return a.pid == b.pid && a.dropDir == b.dropDir && a.node == b.node && a.started == b.started &&
         a.host == b.host && a.holder == b.holder && a.bbs == b.bbs;
}

// The bytes as the lock file's text. A record it holds, written again, is one
// line for each field, "key value", and reads back as the record, each value as
// printable text (as it was where it was printable already); written from what
// was read back, the text is the same again. Byte 0 is not used: a lock file is
// read whole.
inline void FuzzLockRecord(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::optional<launcher::LockRecord> record = launcher::ParseLockRecord(text);
  if (!record) return;
  Expect(record->pid > 0, "a record names a process");

  const std::string written = launcher::FormatLockRecord(*record);
  std::vector<std::string_view> lines;
  for (std::string_view rest = written; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    Expect(end != std::string_view::npos, "every line of a record ends with a line feed");
    lines.push_back(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
  const bool hasHost = !record->host.empty();
  std::vector<std::string_view> keys = {"pid ", "drop "};
  if (record->node) keys.push_back("node ");
  keys.push_back("started ");
  if (hasHost) keys.push_back("host ");
  const bool hasMarker = !record->holder.empty() || !record->bbs.empty();
  if (hasMarker) {
    keys.push_back("holder ");
    keys.push_back("bbs ");
  }
  Expect(lines.size() == keys.size(), "a record is one line for each field");
  for (std::size_t i = 0; i < lines.size() && i < keys.size(); ++i)
    Expect(lines[i].starts_with(keys[i]), "each line of a record is a key and its value");
  if (record->node)
    Expect(lines[2] == "node " + std::to_string(*record->node), "the node line holds the node");
  Expect(lines[0] == "pid " + std::to_string(record->pid), "the pid line holds the pid");

  const std::optional<launcher::LockRecord> back = launcher::ParseLockRecord(written);
  Expect(back.has_value(), "a written record reads back");
  launcher::LockRecord shown = *record;
  shown.dropDir = host::PrintableText(record->dropDir);
  shown.started = host::PrintableText(record->started);
  shown.host = host::PrintableText(record->host);
  shown.holder = host::PrintableText(record->holder);
  shown.bbs = host::PrintableText(record->bbs);
  Expect(SameRecord(*back, shown), "a written record reads back as its values printed");
  for (const auto& [value, again] : {std::pair{&record->dropDir, &back->dropDir},
                                     std::pair{&record->started, &back->started},
                                     std::pair{&record->host, &back->host},
                                     std::pair{&record->holder, &back->holder},
                                     std::pair{&record->bbs, &back->bbs}})
    Expect(host::PrintableText(*value) != *value || *again == *value,
           "a printable value reads back exactly as it was");
  Expect(launcher::FormatLockRecord(*back) == written,
         "a record read back is written as the same text again");
  if (hasHost) {
    // An empty host is no host line at all; a host that is there stays there.
    Expect(!back->host.empty(), "a record's host reads back");
  }
}

// ---- /proc/locks ------------------------------------------------------------

// One line of /proc/locks as the kernel writes it, in the variations the list
// is read with: extra blanks or a tab, the hex digits in either case, leading
// zeros, a waiter's "->".
inline std::string LockLine(std::uint8_t style, int number, bool waiter, bool exclusive, long pid,
                            unsigned major, unsigned minor, unsigned long long inode) {
  static const char* const kHex[] = {"%02x:%02x:", "%02X:%02X:", "%x:%x:", "%04x:%03x:"};
  char device[40];
  std::snprintf(device, sizeof device, kHex[style % 4], major, minor);
  const char* const gap = (style & 4) ? "\t" : "  ";
  std::string line = std::to_string(number) + ": ";
  if (waiter) line += "-> ";
  line += std::string("FLOCK") + gap + "ADVISORY" + gap + (exclusive ? "WRITE " : "READ  ");
  line += std::to_string(pid) + " " + device + ((style & 8) ? "00" : "") + std::to_string(inode);
  line += (style & 16) ? " 0 EOF" : " 0 EOF  ";
  return line;
}

// The bytes as /proc/locks for a file the first bytes name. No list makes the
// search fail; with every line that could name the file's inode left out, none
// holds it; put back in at places the input picks, an entry on the same device
// and inode is taken before one on the inode alone, a waiter never, and one on
// the inode alone when it is all there is.
inline void FuzzProcLocks(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return;
  const std::uint8_t steer = data[0];
  launcher::LockedFile file;
  file.major = data[1];
  file.minor = data[2];
  file.inode = (static_cast<unsigned long long>(data[3]) << 24 | data[4] << 16 | data[5] << 8 |
                data[6]) *
               ((steer & 0x80) ? 4099u : 1u);
  const std::string_view list(reinterpret_cast<const char*>(data) + 7, size - 7);
  (void)launcher::FindFlockHolder(list, file);

  const std::string inodeDigits = std::to_string(file.inode);
  std::vector<std::string> lines;
  for (std::string_view rest = list; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    if (line.find(inodeDigits) == std::string_view::npos) lines.emplace_back(line);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  const auto joined = [](const std::vector<std::string>& all) {
    std::string text;
    for (const std::string& line : all) text += line + "\n";
    return text;
  };
  Expect(!launcher::FindFlockHolder(joined(lines), file).has_value(),
         "a list with no entry on the file's inode names no holder");

  const long holderPid = 1 + (steer * 7919L) % 4194304;
  const long otherPid = holderPid + 1;
  const long waiterPid = holderPid + 2;
  const bool exclusive = (steer & 0x40) != 0;
  const unsigned otherMinor = (file.minor + 1 + (steer & 3)) & 0xFF;
  const std::string same = LockLine(steer, 7, false, exclusive, holderPid, file.major, file.minor, file.inode);
  const std::string inodeOnly = LockLine(steer >> 1, 8, false, !exclusive, otherPid, file.major, otherMinor, file.inode);
  const std::string waiter = LockLine(steer >> 2, 7, true, !exclusive, waiterPid, file.major, file.minor, file.inode);
  const auto place = [&](std::size_t seed) { return lines.empty() ? 0 : seed % (lines.size() + 1); };

  std::vector<std::string> withOther = lines;
  withOther.insert(withOther.begin() + static_cast<std::ptrdiff_t>(place(data[1] + data[2])), inodeOnly);
  std::vector<std::string> withWaiter = withOther;
  withWaiter.insert(withWaiter.begin() + static_cast<std::ptrdiff_t>(place(data[3])), waiter);
  const auto other = launcher::FindFlockHolder(joined(withWaiter), file);
  Expect(other && other->pid == otherPid && other->exclusive == !exclusive,
         "an entry on the inode alone is taken when no entry matches the device too");

  std::vector<std::string> withBoth = withWaiter;
  withBoth.insert(withBoth.begin() + static_cast<std::ptrdiff_t>(place(data[4] + data[5])), same);
  const auto holder = launcher::FindFlockHolder(joined(withBoth), file);
  Expect(holder && holder->pid == holderPid && holder->exclusive == exclusive,
         "an entry on the device and the inode is taken before one on the inode alone");
}

// ---- /proc/PID/stat and the tree of processes ---------------------------------

// The processes `links` puts below `root`, found apart from DescendantsOf: every
// process with a link from one found already, until none is added.
inline std::set<pid_t> BelowByLinks(pid_t root, const std::vector<launcher::ProcessLink>& links) {
  std::set<pid_t> below{root};
  for (bool grown = true; grown;) {
    grown = false;
    for (const launcher::ProcessLink& link : links)
      if (below.contains(link.parent) && below.insert(link.pid).second) grown = true;
  }
  below.erase(root);
  return below;
}

// The live processes that the links put below `root` as a walk down the children's
// lists finds them: a process's first link is its own, and none is below a zombie.
inline std::set<pid_t> LiveBelowByLinks(pid_t root, const std::map<pid_t, launcher::ProcessLink>& own) {
  std::set<pid_t> below{root};
  for (bool grown = true; grown;) {
    grown = false;
    for (const auto& [pid, link] : own)
      if (!link.zombie && below.contains(link.parent) && below.insert(pid).second) grown = true;
  }
  below.erase(root);
  return below;
}

inline constexpr char kProcStates[] = "RSDZTtWXxKPI";

// The bytes as a stat line, and then as the processes of a host: each record of
// the rest (a pid, a parent, a state and a name of any bytes) written as the
// kernel writes a stat line, which must read back as that link whatever the
// name holds. DescendantsOf over the links (loops, a process twice, the root
// below itself) names each process below the root once, never the root, and
// exactly those that the links put below it.
inline void FuzzProcStat(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const std::uint8_t steer = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  (void)launcher::ParseProcStat(text);

  std::vector<launcher::ProcessLink> links;
  const pid_t spread = (steer & 0x80) ? 4194304 : 40;  // few pids: many loops
  for (std::size_t at = 0; at + 4 <= text.size() && links.size() < 200;) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    launcher::ProcessLink link;
    link.pid = static_cast<pid_t>((byte(0) * 131 + steer) % spread) + ((steer & 0x40) ? 0 : 1);
    link.parent = static_cast<pid_t>((byte(1) * 131 + steer) % spread);
    const char state = kProcStates[byte(2) % (sizeof kProcStates - 1)];
    link.zombie = state == 'Z';
    const std::size_t nameLength = std::min<std::size_t>(byte(3) % 20, text.size() - at - 4);
    const std::string_view name = text.substr(at + 4, nameLength);
    at += 4 + nameLength;

    const std::string stat = std::to_string(link.pid) + " (" + std::string(name) + ") " + state +
                             " " + std::to_string(link.parent) +
                             " 4700 4700 34816 4711 4194560 1082 0 0 0 3 1 0 0 20 0 1 0 38291\n";
    const std::optional<launcher::ProcessLink> read = launcher::ParseProcStat(stat);
    Expect(read && read->pid == link.pid && read->parent == link.parent && read->zombie == link.zombie,
           "a stat line reads as its pid, parent and state whatever the name holds");
    links.push_back(link);
  }
  if (links.empty()) return;

  const pid_t root = (steer & 0x20) ? links.front().parent : links.front().pid;
  const std::vector<pid_t> found = launcher::DescendantsOf(root, links);
  const std::set<pid_t> once(found.begin(), found.end());
  Expect(once.size() == found.size(), "no process is named twice below the root");
  Expect(!once.contains(root), "the root is never below itself");
  Expect(once == BelowByLinks(root, links), "exactly the processes the links put below the root");

  // The same processes as a host whose children's lists name each process under
  // the parent of its first link, and under the others' too (lists read while
  // processes moved): a walk down names each live one below the root once, never
  // the root, and exactly those whose own links lead down from the root.
  std::map<pid_t, launcher::ProcessLink> own;
  std::map<pid_t, std::vector<pid_t>> listed;
  for (const launcher::ProcessLink& link : links) {
    own.emplace(link.pid, link);
    listed[link.parent].push_back(link.pid);
  }
  const launcher::ProcessTree tree{
      [&listed](pid_t pid) -> std::optional<std::vector<pid_t>> {
        const auto children = listed.find(pid);
        return children == listed.end() ? std::vector<pid_t>{} : children->second;
      },
      [&own](pid_t pid) -> std::optional<launcher::ProcessLink> {
        const auto link = own.find(pid);
        if (link == own.end()) return std::nullopt;
        return link->second;
      }};
  const std::optional<std::vector<pid_t>> walked = launcher::WalkDown(root, tree);
  Expect(walked.has_value(), "a host whose children can all be told is walked");
  const std::set<pid_t> walkedOnce(walked->begin(), walked->end());
  Expect(walkedOnce.size() == walked->size(), "no process is walked to twice");
  Expect(!walkedOnce.contains(root), "the walk never takes the root");
  Expect(walkedOnce == LiveBelowByLinks(root, own),
         "exactly the live processes whose own links lead down from the root");

  for (const pid_t pid : launcher::ParseChildrenList(text))
    Expect(pid > 0, "a children's list names no pid below 1");
}

}  // namespace nodeguard::fuzzing
