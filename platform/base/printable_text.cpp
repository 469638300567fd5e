#include "platform/base/printable_text.h"

namespace nodeguard::host {

std::string PrintableText(std::string_view text) {
  std::string shown(text);
  for (char& ch : shown) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte == 0x7F) ch = '?';
  }
  return shown;
}

}  // namespace nodeguard::host
