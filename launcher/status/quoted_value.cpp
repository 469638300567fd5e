#include "launcher/status/quoted_value.h"

#include <cstdint>

#include "platform/base/utf8_decoder.h"

namespace nodeguard::launcher {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendByte(std::string& out, char byte) {
  const auto value = static_cast<std::uint8_t>(byte);
  out += "\\x";
  out += kHexDigits[value >> 4];
  out += kHexDigits[value & 0x0F];
}

// The escape of an ASCII byte, or nothing when it stands for itself.
const char* AsciiEscape(char byte) {
  switch (byte) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: return nullptr;
  }
}

}  // namespace

std::string QuotedValue(std::string_view value) {
  std::string quoted = "\"";
  quoted.reserve(value.size() + 2);
  while (!value.empty()) {
    char32_t codePoint = 0;
    const std::size_t length = host::Utf8SequenceAt(value, codePoint);
    if (length == 0) {
      AppendByte(quoted, value[0]);  // not UTF-8
      value.remove_prefix(1);
      continue;
    }
    if (const char* escape = length == 1 ? AsciiEscape(value[0]) : nullptr) {
      quoted += escape;
    } else if (codePoint < 0x20 || codePoint == 0x7F || (codePoint >= 0x80 && codePoint <= 0x9F) ||
               codePoint == 0x2028 || codePoint == 0x2029) {
      // C0, DEL, C1, and the line and paragraph separators, which some readers
      // (Python's splitlines, JavaScript) take as the end of a line.
      for (const char byte : value.substr(0, length)) AppendByte(quoted, byte);
    } else {
      quoted.append(value.substr(0, length));
    }
    value.remove_prefix(length);
  }
  quoted += '"';
  return quoted;
}

}  // namespace nodeguard::launcher
