#include "launcher/drop/door_sys.h"

#include <vector>

#include "common/dos_names.h"
#include "launcher/drop/drop_text.h"

namespace nodeguard::launcher {
namespace {

enum Line : int {
  kPort = 1,
  kSpeed = 2,
  kNode = 4,
  kDteRate = 5,
  kName = 10,
  kGraphics = 20,
  kAlias = 36,
};

constexpr int kHighestPort = 256;  // the ports the line table serves

bool IsYesOrNo(std::string_view text) { return SameDosName(text, "Y") || SameDosName(text, "N"); }

// GR is ANSI; NG (none) and 7E (7-bit, no graphics) are not, nor is anything
// the layout does not know.
bool GraphicsAreAnsi(std::string_view mode) { return SameDosName(mode, "GR"); }

}  // namespace

std::optional<int> ComPortNumber(std::string_view text) {
  if (text.size() < 3 || !SameDosName(text.substr(0, 3), "COM")) return std::nullopt;
  text.remove_prefix(3);
  while (text.starts_with(' ')) text.remove_prefix(1);
  if (text.ends_with(':')) text.remove_suffix(1);
  if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  const auto number = DropNumber(text);
  if (!number || *number > kHighestPort) return std::nullopt;
  return static_cast<int>(*number);
}

DropParse ParseDoorSys(std::string_view bytes) {
  const DropFields lines(bytes);
  // The 51-line form has no DTE rate: its line 5 is already the screen switch.
  const int shift = IsYesOrNo(lines.Text(kDteRate)) ? 1 : 0;
  const int nameLine = kName - shift;
  const int graphicsLine = kGraphics - shift;
  const int aliasLine = kAlias - shift;
  DropParse parse;
  DropFacts& facts = parse.facts.emplace();
  facts.format = DropFormat::kDoorSys;
  facts.caller = SplitCallerName(lines.Text(nameLine));
  if (facts.caller.first.empty()) return RefuseLine(nameLine, "no caller's name");
  if (const auto port = ComPortNumber(lines.Text(kPort))) {
    facts.port = *port;
  } else {
    parse.defaulted.push_back("line 1: \"" + lines.Text(kPort) +
                              "\" is no port such as COM1: or COM0:; COM1 taken");
  }
  facts.speed = lines.Number(kSpeed, "the speed", "0 taken", parse.defaulted, 0).value_or(0);
  facts.node = lines.Number(kNode, "the node", "no node taken", parse.defaulted, 0);
  facts.ansi = lines.Count() < graphicsLine || GraphicsAreAnsi(lines.Text(graphicsLine));
  if (!lines.Text(aliasLine).empty()) facts.alias = SplitCallerName(lines.Text(aliasLine));
  return parse;
}

}  // namespace nodeguard::launcher
