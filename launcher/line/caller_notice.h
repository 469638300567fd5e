#pragma once
// The one line a caller gets when the door could not be started: neither the door
// nor lockbanr's notice reached the caller, who would otherwise be back at the BBS
// without a word. The write is bounded: a caller whose terminal takes nothing
// (a frozen telnet client) costs lockdoor at most kCallerNoticeMs.

#include <string_view>

#include "launcher/line/caller_line.h"

namespace nodeguard::launcher {

inline constexpr int kCallerNoticeMs = 2000;

// What the caller reads: ASCII alone, fit for a code page 437, UTF-8 or telnet line.
inline constexpr std::string_view kCallerNotice =
    "\r\nSorry, this door could not be started. The sysop's log tells why.\r\n";

// Writes the line to the caller's line, if there is one: the descriptor or device
// the entry names, or standard output for stdio and for the default when standard
// input and output are sockets. Never waits longer than kCallerNoticeMs.
void TellCaller(const CallerLine& line);

}  // namespace nodeguard::launcher
