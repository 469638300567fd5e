#pragma once
// The busy notice, painted to the local screen and the caller alike, and the
// normal end of the run after it.

#include <cstddef>
#include <string_view>

#include "common/bounded_text.h"
#include "common/local_console.h"
#include "notice/dual_output.h"
#include "notice/fossil_port.h"
#include "notice/key_wait.h"

namespace nodeguard {

// What the notice shows.
struct NoticeTexts {
  LineText bbsLine;
  VersionText versionText;
  LineText doorTitle;
  NameText holderName;
};

// One SendText of a blank for each column that `text` falls short of `width`.
void PadBlanks(DualOutput& output, std::string_view text, std::size_t width);

// Paints the notice and waits for a key; returns when a key has ended the wait.
void ShowBusyNotice(DualOutput& output, KeyWait& keyWait, const NoticeTexts& texts);

// A line end, a second's pause, the line released, exit code 0.
[[noreturn]] void FinishSession(DualOutput& output, LocalConsole& console, FossilPort& port);

}  // namespace nodeguard
