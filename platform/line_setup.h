#pragma once
// Setting up one host line of the FOSSIL driver from its line-table entry: the
// device opened (without waiting for carrier, never as the controlling terminal)
// or the handed-over descriptors checked, or the BBS's TCP port connected to, a
// description of the driver's own in non-blocking mode where one can be had, and
// every terminal of the line set raw.
// A regular file, a directory or a disk named by mistake is never a line.

#include <string>

#include "platform/base/line_table.h"
#include "platform/base/unique_fd.h"
#include "platform/line_io.h"
#include "platform/line_mode.h"

namespace nodeguard::host {

// What a set-up line holds: the descriptors of both directions, the terminals
// whose settings it holds, and what the driver opened itself.
struct LineEnds {
  LineFd in;
  LineFd out;
  int controlIn = -1;  // the descriptors whose terminal settings the line holds
  int controlOut = -1;
  UniqueFd device;  // a device the driver opened itself
  UniqueFd connection;  // a TCP connection the driver made itself
  UniqueFd ownIn;   // descriptions of the driver's own, in non-blocking mode
  UniqueFd ownOut;
  bool modemLines = false;
  LineModeGuard inMode;
  LineModeGuard outMode;
};

// Whether giving the line back must leave DTR up: the driver opened the device
// itself, or the line has modem lines; a close of ours may then be its last.
bool KeepsDtrUp(const LineEnds& ends);

// Sets the entry's line up in `ends`. False when it is not there or not usable;
// `failure` then says why in the sysop's words (empty for an entry with no line).
[[nodiscard]] bool SetUpLine(const LineEntry& entry, LineEnds& ends, std::string& failure);

}  // namespace nodeguard::host
