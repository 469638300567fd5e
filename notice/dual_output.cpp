#include "notice/dual_output.h"

#include <array>

#include "common/ascii.h"

namespace nodeguard {
namespace {

using ascii::kBell;
using ascii::kCarriageReturn;
using ascii::kFormFeed;
using ascii::kLineFeed;

constexpr std::size_t kMaxSentLength = 80;

// SGR sequences by colour code. Codes 0-7 begin with attribute 0, which on the
// caller's terminal also resets bold and the background; 8-15 set bold for the
// bright colours. The PC numbers red 4 and blue 1, ANSI the other way round.
constexpr std::array<std::string_view, 24> kSequences = {
    "\x1B[0;30m", "\x1B[0;34m", "\x1B[0;32m", "\x1B[0;36m",  // black blue green cyan
    "\x1B[0;31m", "\x1B[0;35m", "\x1B[0;33m", "\x1B[0;37m",  // red magenta brown grey
    "\x1B[1;30m", "\x1B[1;34m", "\x1B[1;32m", "\x1B[1;36m",  // the bright forms
    "\x1B[1;31m", "\x1B[1;35m", "\x1B[1;33m", "\x1B[1;37m",
    "\x1B[40m",   "\x1B[44m",   "\x1B[42m",   "\x1B[46m",    // backgrounds
    "\x1B[41m",   "\x1B[45m",   "\x1B[43m",   "\x1B[47m",
};

std::string_view Cut(std::string_view text) { return text.substr(0, kMaxSentLength); }

}  // namespace

std::string_view AnsiColourSequence(ColourCode code) {
  if (code < 0 || code >= static_cast<ColourCode>(kSequences.size())) return {};
  return kSequences[static_cast<std::size_t>(code)];
}

void DualOutput::SendText(std::string_view text) {
  const std::string_view cut = Cut(text);
  port_.WatchCarrier();
  console_.ConsoleWrite(cut);
  // One read takes one key code: of an extended key only its leading 0.
  if (console_.KeyWaiting()) console_.ReadKeyCode();
  if (port_.LineOpen()) port_.FossilPutString(cut);
}

void DualOutput::SendLine(std::string_view text) {
  const std::string_view cut = Cut(text);
  port_.WatchCarrier();
  console_.ConsoleWriteLine(cut);
  if (port_.LineOpen()) {
    // BBS callers get LF before CR.
    port_.FossilPutString(cut);
    port_.FossilPutChar(kLineFeed);
    port_.FossilPutChar(kCarriageReturn);
  }
}

void DualOutput::SendBell() {
  port_.WatchCarrier();
  if (port_.LineOpen()) port_.FossilPutChar(kBell);
}

void DualOutput::ClearBoth() {
  console_.ClearWindow();
  port_.WatchCarrier();
  if (port_.LineOpen()) port_.FossilPutChar(kFormFeed);
}

void DualOutput::SetColour(ColourCode code) {
  if (code < 16 && ansiEnabled_) console_.SetTextColour(code);
  if (code > 15 && ansiEnabled_) console_.SetBackColour(code - 16);
  port_.WatchCarrier();
  if (!port_.LineOpen() || !ansiEnabled_) return;
  port_.FossilPutString(AnsiColourSequence(code));
}

}  // namespace nodeguard
