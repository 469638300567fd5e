#include "launcher/door_sys.h"

#include <vector>

#include "common/dos_names.h"
#include "launcher/drop_text.h"

namespace nodeguard::launcher {
namespace {

// Line numbers of the 52-line form, counted from 1; those after kDteRate may move up by one.
enum Line : int {
  kPort = 1,
  kSpeed = 2,
  kNode = 4,
  kDteRate = 5,
  kName = 10,
  kGraphics = 20,
};

constexpr int kHighestPort = 256;  // the ports the line table serves

bool IsYesOrNo(std::string_view text) { return SameDosName(text, "Y") || SameDosName(text, "N"); }

// GR is ANSI; NG (none) and 7E (7-bit, no graphics) are not, nor is anything
// the layout does not know.
bool GraphicsAreAnsi(std::string_view mode) { return SameDosName(mode, "GR"); }

}  // namespace

// "COM2:" loses "COM" and then the colon, and "2" gives 2. "COM" alone and "COM257" give none.
std::optional<int> ComPortNumber(std::string_view text) {
  if (text.size() < 3 || !SameDosName(text.substr(0, 3), "COM")) return std::nullopt;
  text.remove_prefix(3);
  while (text.starts_with(' ')) text.remove_prefix(1);
  if (text.ends_with(':')) text.remove_suffix(1);
  // Signs are turned away here because the check below has only an upper bound, which -1 would
  // pass.
  if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  const auto number = DropNumber(text);
  if (!number || *number > kHighestPort) return std::nullopt;
  return static_cast<int>(*number);
}

DropParse ParseDoorSys(std::string_view bytes) {
  const std::vector<std::string> lines = DropLines(bytes);
  const int count = static_cast<int>(lines.size());
  // There is no range check: compare `count` with the number before each call.
  const auto line = [&lines](int number) -> const std::string& { return lines[number - 1]; };
  const auto missing = [count](int number) {
    return RefuseLine(number, "missing: the file ends after line " + std::to_string(count));
  };
  if (count < kNode) return missing(count + 1);
  DropFacts facts;
  facts.format = DropFormat::kDoorSys;
  const auto port = ComPortNumber(line(kPort));
  if (!port) return RefuseLine(kPort, "not a port such as COM1: or COM0:");
  const auto speed = DropNumber(line(kSpeed));
  if (!speed || *speed < 0) return RefuseLine(kSpeed, "the speed is not a number");
  const auto node = DropNumber(line(kNode));
  if (!node || *node < 0) return RefuseLine(kNode, "the node is not a number");
  // The 51-line form has no DTE rate: its line 5 is already the screen switch.
  const int shift = count >= kDteRate && IsYesOrNo(line(kDteRate)) ? 1 : 0;
  const int nameLine = kName - shift;
  if (count < nameLine) return missing(nameLine);
  const int graphicsLine = kGraphics - shift;
  facts.port = *port;
  facts.speed = *speed;
  facts.node = node;
  facts.caller = SplitCallerName(line(nameLine));
  // The count is tested first, so a short file is never indexed past its end.
  facts.ansi = count < graphicsLine || GraphicsAreAnsi(line(graphicsLine));
  return DropParse{facts, 0, {}};
}

}  // namespace nodeguard::launcher
