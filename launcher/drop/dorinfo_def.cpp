#include "launcher/drop/dorinfo_def.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "common/bounded_text.h"
#include "common/drop_file.h"
#include "common/program_end.h"
#include "common/text_in_memory.h"
#include "launcher/drop/drop_text.h"

namespace nodeguard::launcher {
namespace {

enum Line : std::size_t { kFirstName = 7, kLastName = 8, kGraphics = 10 };

// The COM port lockbanr's driver is asked for: the low byte of the port less one
// is the FOSSIL port; 0 is local operation.
int FossilPortOf(std::int16_t portNumber) {
  if (portNumber == 0) return 0;
  return ((static_cast<std::uint16_t>(portNumber) - 1u) & 0xFFu) + 1;
}

// Where the programs' reader (common/text_reader.h) finds a DORINFO file's values,
// as byte offsets: each line's text (a line ends at CR LF, CR or LF; Ctrl-Z or
// the end ends the text), and line 10's number, which the reader takes after
// skipping every blank and control byte, line ends included.
struct DorinfoSpans {
  std::vector<std::pair<std::size_t, std::size_t>> lines;  // lines 1 to 9 found
  std::optional<std::pair<std::size_t, std::size_t>> graphics;
};

DorinfoSpans SpansOf(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\x1A'));
  DorinfoSpans spans;
  std::size_t at = 0;
  while (spans.lines.size() < kGraphics - 1 && at < bytes.size()) {
    const std::size_t end = std::min(bytes.find_first_of("\r\n", at), bytes.size());
    spans.lines.emplace_back(at, end);
    at = end;
    if (at < bytes.size() && bytes[at] == '\r') ++at;
    if (at < bytes.size() && bytes[at] == '\n' && (at == end || bytes[at - 1] == '\r')) ++at;
  }
  if (spans.lines.size() < kGraphics - 1) return spans;
  while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) <= 0x20) ++at;
  std::size_t end = at;
  while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) > 0x20) ++end;
  if (end > at) spans.graphics.emplace(at, end);
  return spans;
}

// One change to a file's bytes: the bytes from `from` up to `to` become `with`.
struct Edit {
  std::size_t from;
  std::size_t to;
  std::string_view with;
};

// `bytes` with `edits` made, edits that do not overlap. The result is put
// together from the pieces rather than changed in place, so that no edit moves
// the bytes another one names.
std::string WithEdits(std::string_view bytes, std::vector<Edit> edits) {
  std::ranges::sort(edits, {}, &Edit::from);
  std::string edited;
  edited.reserve(bytes.size() + edits.size());
  std::size_t at = 0;
  for (const Edit& edit : edits) {
    edited.append(bytes.substr(at, edit.from - at)).append(edit.with);
    at = edit.to;
  }
  edited.append(bytes.substr(at));
  return edited;
}

// The file with its values as its writer means them, as the programs read them:
// graphics mode 2 (ANSI colour, as RBBS and ENiGMA write it) as 1, which is ANSI
// to lockbanr; an alias written as both first and last name once. Nothing when
// no value needs it.
std::optional<std::string> AsTheWriterMeansIt(std::string_view bytes, const DropFileLines& read,
                                              CallerName& caller,
                                              std::vector<std::string>& notes) {
  const DorinfoSpans spans = SpansOf(bytes);
  std::vector<Edit> edits;
  if (read.graphicsMode == 2 && spans.graphics) {
    edits.push_back({.from = spans.graphics->first, .to = spans.graphics->second, .with = "1"});
    notes.push_back("line 10: graphics mode 2, ANSI colour as RBBS and ENiGMA write it; 1 "
                    "(ANSI) handed on");
  }
  if (!read.firstName.empty() && read.firstName == read.lastName.view() &&
      spans.lines.size() >= kLastName) {
    const auto [from, to] = spans.lines[kLastName - 1];
    edits.push_back({.from = from, .to = to, .with = ""});
    caller.last.clear();
    notes.push_back("line 8: the first name again, as a BBS writes an alias; the name "
                    "handed on once");
  }
  if (edits.empty()) return std::nullopt;
  return WithEdits(bytes, std::move(edits));
}

// A value as a DORINFO1.DEF line holds it.
std::string Value(std::string_view text) {
  std::string value(NameText(text).view());
  for (char& ch : value) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte == 0x7F) ch = '?';
  }
  return value;
}

}  // namespace

DropParse ReadDorinfo(std::string_view bytes) {
  TextInMemory file(bytes);
  DropParse parse;
  DropFacts& facts = parse.facts.emplace();
  facts.format = DropFormat::kDorinfo;
  const DropFileLines stamped = ReadDropFileLines(file, kDropFileName, DropFileReader::kStamp);
  facts.bbsName = stamped.bbsName.view();
  facts.caller = CallerName{std::string(stamped.firstName.view()), std::string(stamped.lastName.view())};
  try {
    const DropFileLines notice = ReadDropFileLines(file, kDropFileName, DropFileReader::kNotice);
    facts.port = FossilPortOf(notice.portNumber);
    facts.speed = DecodeLineRate(notice.speedText.view());
    facts.ansi = notice.graphicsMode == 1 || notice.graphicsMode == 2;
    parse.handedOn = AsTheWriterMeansIt(bytes, notice, facts.caller, parse.defaulted);
  } catch (const ProgramEnd& end) {
    return RefuseLine(4, "line 4 or line 10 holds a malformed number: lockbanr would end with "
                         "run-time error " + std::to_string(end.exitCode));
  }
  return parse;
}

std::string FormatDorinfo(const DropFacts& facts) {
  const std::string lines[] = {
      Value(facts.bbsName),
      "",
      "",
      "COM" + std::to_string(facts.port),
      std::to_string(facts.speed) + " BAUD,N,8,1",
      "0",
      Value(facts.caller.first),
      Value(facts.caller.last),
      "",
      facts.ansi ? "1" : "0",
      "0",
      "0",
      "-1",
  };
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace nodeguard::launcher
