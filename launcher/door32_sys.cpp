/*
 * Turns the text of a DOOR32.SYS into DropFacts. ParseDoor32Sys splits it into lines, checks the
 * count and then the numeric fields, and refuses at the first bad line with its number; the facts
 * are returned only when all these checks pass.
 */
#include "launcher/door32_sys.h"

#include <vector>

#include "launcher/drop_text.h"

namespace nodeguard::launcher {
namespace {

enum Line : int {
  kHandle = 2,
  kSpeed = 3,
  kBbsId = 4,
  kRealName = 6,
  kAlias = 7,
  kEmulation = 10,
  kNode = 11,
};

// The node line comes after this one and may be absent: a file of 10 lines is accepted and leaves
// node as it was.
constexpr int kLastNeeded = kEmulation;

}  // namespace

DropParse ParseDoor32Sys(std::string_view bytes) {
  const std::vector<std::string> lines = DropLines(bytes);
  if (static_cast<int>(lines.size()) < kLastNeeded)
    return RefuseLine(static_cast<int>(lines.size()) + 1,
                      "missing: the file ends after line " + std::to_string(lines.size()) +
                          " of at least " + std::to_string(kLastNeeded));
  // Line numbers count from 1. The length check above must come first, since the index is not
  // checked here.
  const auto line = [&lines](int number) -> const std::string& { return lines[number - 1]; };
  DropFacts facts;
  facts.format = DropFormat::kDoor32Sys;
  const auto handle = DropNumber(line(kHandle));
  if (!handle) return RefuseLine(kHandle, "the comm handle is not a number");
  const auto speed = DropNumber(line(kSpeed));
  if (!speed || *speed < 0) return RefuseLine(kSpeed, "the speed is not a number");
  const auto emulation = DropNumber(line(kEmulation));
  if (!emulation) return RefuseLine(kEmulation, "the emulation is not a number");
  if (static_cast<int>(lines.size()) >= kNode) {
    const auto node = DropNumber(line(kNode));
    if (!node || *node < 0) return RefuseLine(kNode, "the node is not a number");
    facts.node = node;
  }
  facts.handle = handle;
  facts.speed = *speed;
  facts.ansi = *emulation >= 1;
  // The file gives a handle rather than a COM port, so the port is fixed at 1.
  facts.port = 1;
  facts.bbsName = line(kBbsId);
  facts.caller = SplitCallerName(line(kRealName));
  if (!line(kAlias).empty()) facts.alias = SplitCallerName(line(kAlias));
  return DropParse{facts, 0, {}};
}

}  // namespace nodeguard::launcher
