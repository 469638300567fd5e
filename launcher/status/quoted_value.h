#pragma once
// A value of lockdoor --status --fields, written so that a program reads it back
// byte for byte and nothing in it can end the line, end the value or reach a
// terminal as a control: between double quotes, with
//
//   \"  \\  \n  \r  \t   the quote, the backslash, line feed, carriage return, tab
//   \xHH                 any other C0 control or DEL; every byte that is not part
//                        of valid UTF-8; and each byte of a C1 control's UTF-8
//                        (U+0080 to U+009F: \xc2\x9b) and of U+2028 and U+2029,
//                        which some readers take for a line end
//
// and every other byte as it is (printable ASCII, printable UTF-8). These are the
// escapes of a C string (and of Python's codecs.escape_decode), so the value reads
// back with any of their readers; the quotes make the empty value one too.

#include <string>
#include <string_view>

namespace nodeguard::launcher {

// The value between double quotes, escaped as above.
std::string QuotedValue(std::string_view value);

}  // namespace nodeguard::launcher
