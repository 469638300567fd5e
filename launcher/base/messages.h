#pragma once
// What lockdoor tells the sysop: one line on standard error per event, prefixed
// "lockdoor: ", so that the BBS's log shows which program said it. Where standard
// error is the caller's line (a BBS that runs its doors on the caller's terminal
// or socket gives them one descriptor for all three), the lines go to the
// sysop's log alone: the caller must never read the sysop's paths and causes.

#include <string>
#include <string_view>

namespace nodeguard::launcher {

// Writes "lockdoor: TEXT" and a line end to standard error in one write. The
// text names paths, commands and what files said: it goes out as printable text
// (host::PrintableText), so no control byte of it reaches the sysop's terminal.
void Say(std::string_view text);

// From now on Say's lines go to the log alone (`logOnly`), or to standard error.
void SayToTheLogOnly(bool logOnly);

// True while Say's lines go to the log alone: standard error is the caller's.
bool SayingToTheLogOnly();

// The system's text for an errno value.
std::string ErrorText(int error);

}  // namespace nodeguard::launcher
