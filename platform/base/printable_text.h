#pragma once
// Text from outside the programs (a file that other local users may write, the
// name of a process, an environment value) made safe to show on a sysop's
// terminal or to write as one line of a record: no byte of it can move the
// cursor, change the terminal's modes or start a line of its own.
//
// What a terminal would act on is written out instead, in a form that shows
// which byte it was: the C0 controls and DEL as "\x1b", the C1 controls as
// "\x9b" when they come as a raw byte and "\u009b" when they come as UTF-8, and
// every byte that is not part of valid UTF-8 as "\xe9". Printable UTF-8 (the
// glyphs of code page 437 among it) stays as it is. A backslash stays a
// backslash, so text that went through once comes through again unchanged: a
// value escaped into a file reads back as it was written.

#include <string>
#include <string_view>

namespace nodeguard::host {

// The text with every control character and every byte outside valid UTF-8
// written out as an escape.
std::string PrintableText(std::string_view text);

}  // namespace nodeguard::host
