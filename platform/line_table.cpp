#include "platform/line_table.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

extern char** environ;

namespace nodeguard::host {
namespace {

constexpr std::string_view kPrefix = "NODEGUARD_COM";

LineEntry DescriptorEntry(std::string_view digits) {
  LineEntry entry;
  int fd = -1;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || fd < 0)
    return entry;
  entry.kind = LineEntry::Kind::kDescriptor;
  entry.fd = fd;
  return entry;
}

}  // namespace

LineEntry ParseLineEntry(const char* value, int port) {
  LineEntry entry;
  if (value == nullptr) {
    entry.kind = LineEntry::Kind::kDevice;
    entry.path = "/dev/ttyS" + std::to_string(port);
    return entry;
  }
  const std::string_view text(value);
  if (text == "stdio") {
    entry.kind = LineEntry::Kind::kStdio;
  } else if (text.starts_with("fd:")) {
    entry = DescriptorEntry(text.substr(3));
  } else if (!text.empty()) {
    entry.kind = LineEntry::Kind::kDevice;
    entry.path = std::string(text);
  }
  return entry;
}

LineEntry LookUpLine(int port) {
  const std::string name = std::string(kPrefix) + std::to_string(port + 1);
  return ParseLineEntry(std::getenv(name.c_str()), port);
}

bool AnyLineIsStdio() {
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (!text.starts_with(kPrefix)) continue;
    const auto equals = text.find('=');
    if (equals == std::string_view::npos || text.substr(equals + 1) != "stdio") continue;
    const std::string_view number = text.substr(kPrefix.size(), equals - kPrefix.size());
    int n = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), n);
    if (!number.empty() && error == std::errc() &&
        end == number.data() + number.size() && n >= 1 && n <= 256)
      return true;
  }
  return false;
}

}  // namespace nodeguard::host
