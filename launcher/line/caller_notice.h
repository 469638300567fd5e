#pragma once
// The one line a caller gets when the door could not be started: neither the door
// nor lockbanr's notice reached the caller, who would otherwise be back at the BBS
// without a word. A BBS redraws its menu the moment the door command ends, so the
// line stays until the caller presses a key, hangs up, or kCallerWaitMs pass. The
// writes are bounded: a caller whose terminal takes nothing (a frozen telnet
// client) costs lockdoor at most kCallerNoticeMs.

#include <string_view>

#include "launcher/base/signal_watch.h"
#include "launcher/line/caller_line.h"

namespace nodeguard::launcher {

inline constexpr int kCallerNoticeMs = 2000;
inline constexpr int kCallerWaitMs = 10000;

// What the caller reads: ASCII alone, fit for a code page 437, UTF-8 or telnet line.
inline constexpr std::string_view kCallerNotice =
    "\r\nSorry, this door could not be started. The sysop's log tells why.\r\n";

// Writes the line to the caller's line, if there is one (the descriptor or device
// the entry names, or standard output for stdio), and waits for the caller as
// said above; an ending signal through `signals` cuts the wait short. A terminal
// is read without line editing or echo for the wait, its settings given back.
void TellCaller(const CallerLine& line, SignalWatch& signals);

}  // namespace nodeguard::launcher
