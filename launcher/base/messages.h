#pragma once
// What lockdoor tells the sysop: one line on standard error per event, prefixed
// "lockdoor: ", so that the BBS's log shows which program said it.

#include <string>
#include <string_view>

namespace nodeguard::launcher {

// Writes "lockdoor: TEXT" and a line end to standard error in one write. The
// text names paths, commands and what files said: it goes out as printable text
// (host::PrintableText), so no control byte of it reaches the sysop's terminal.
void Say(std::string_view text);

// The system's text for an errno value.
std::string ErrorText(int error);

}  // namespace nodeguard::launcher
