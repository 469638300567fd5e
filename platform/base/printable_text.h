#pragma once
// Text from outside the programs (a file that other local users may write, the
// name of a process) made safe to show on a sysop's terminal or to write as one
// line of a record: no byte of it can move the cursor, change the terminal's
// modes or start a line of its own.

#include <string>
#include <string_view>

namespace nodeguard::host {

// The text with every control character (bytes below 0x20, and 0x7F) as "?".
std::string PrintableText(std::string_view text);

}  // namespace nodeguard::host
