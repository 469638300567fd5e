/*
 * Reads a DORINFO file into DropFacts and writes facts of any format back out in the fixed layout.
 * Texts are kept as read when parsing; cutting and replacing characters happens only on writing,
 * in Value.
 */
#include "launcher/dorinfo_def.h"

#include <vector>

#include "common/bounded_text.h"
#include "launcher/door_sys.h"
#include "launcher/drop_text.h"

namespace nodeguard::launcher {
namespace {

enum Line : int {
  kBbsName = 1,
  kPort = 4,
  kSpeed = 5,
  kFirstName = 7,
  kLastName = 8,
  kGraphics = 10,
};

// The speed's leading digits ("2400 BAUD,N,8,1"); 0 when there are none.
long LeadingSpeed(std::string_view text) {
  // "2400 BAUD,N,8,1" stops after four digits and gives 2400. The limit of nine keeps the value at
  // 999999999 or less, which fits a 32-bit long.
  std::size_t digits = 0;
  while (digits < text.size() && digits < 9 && text[digits] >= '0' && text[digits] <= '9')
    ++digits;
  return digits == 0 ? 0 : *DropNumber(text.substr(0, digits));
}

// A value as a DORINFO1.DEF line holds it.
std::string Value(std::string_view text) {
  std::string value(NameText(text).view());
  for (char& ch : value) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and accented
    // letters would turn into "?".
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte == 0x7F) ch = '?';
  }
  return value;
}

}  // namespace

DropParse ParseDorinfo(std::string_view bytes) {
  const std::vector<std::string> lines = DropLines(bytes);
  const int count = static_cast<int>(lines.size());
  if (count < kLastName)
    return RefuseLine(count + 1, "missing: the file ends after line " + std::to_string(count));
  const auto line = [&lines](int number) -> const std::string& { return lines[number - 1]; };
  const auto port = ComPortNumber(line(kPort));
  if (!port) return RefuseLine(kPort, "not a port such as COM1 or COM0");
  DropFacts facts;
  facts.format = DropFormat::kDorinfo;
  if (count >= kGraphics) {
    const auto graphics = DropNumber(line(kGraphics));
    if (!graphics) return RefuseLine(kGraphics, "the graphics mode is not a number");
    // Any other number, 2 as well as 0, means no ANSI.
    facts.ansi = *graphics == 1;
  }
  facts.port = *port;
  facts.bbsName = line(kBbsName);
  facts.speed = LeadingSpeed(line(kSpeed));
  facts.caller = CallerName{line(kFirstName), line(kLastName)};
  return DropParse{facts, 0, {}};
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
