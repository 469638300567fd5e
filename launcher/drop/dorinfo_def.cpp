#include "launcher/drop/dorinfo_def.h"

#include <cstdint>
#include <vector>

#include "common/bounded_text.h"
#include "common/drop_file.h"
#include "common/program_end.h"
#include "common/text_in_memory.h"
#include "launcher/drop/drop_text.h"

namespace nodeguard::launcher {
namespace {

// The COM port lockbanr's driver is asked for: the low byte of the port less one
// is the FOSSIL port; 0 is local operation.
int FossilPortOf(std::int16_t portNumber) {
  if (portNumber == 0) return 0;
  return ((static_cast<std::uint16_t>(portNumber) - 1u) & 0xFFu) + 1;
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
    facts.ansi = notice.graphicsMode == 1;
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
