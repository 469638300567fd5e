/*
 * Turns the text of one line entry into a LineEntry and back. ParseLineEntry takes the options off
 * the end, picks the kind from what remains and hands the text after "tcp:" or "fd:" to a strict
 * helper. A value it cannot use leaves the kind at kNone, with the reason in origin.
 * FormatLineEntry and LineWords both build on LineName, one for text that parses again, the other
 * for a log. Nothing here opens a line or looks at the host.
 */
#include "platform/base/line_entry.h"

#include <charconv>
#include <string_view>
#include <utility>

namespace nodeguard::host {
namespace {

// PortOfVariable in platform/base/line_table.cpp spells this prefix itself, so the two must change
// together.
constexpr std::string_view kPrefix = "NODEGUARD_COM";
constexpr std::string_view kUtf8Option = ",utf8";
constexpr std::string_view kTelnetOption = ",telnet";

bool ParseDescriptor(std::string_view digits, int& fd) {
  int number = -1;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // from_chars stops at the first character that is no digit, so the test of end refuses "5x". On
  // failure fd is left alone, -1 in a fresh entry.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || number < 0)
    return false;
  fd = number;
  return true;
}

// "HOST:PORT", "[V6ADDRESS]:PORT": the host and the port, 1 to 65535. Brackets
// stand only around an IPv6 address, the port right after them, and nowhere
// else; FormatLineEntry writes them around any host with a colon, so that what it
// writes reads back as the same host.
bool ParseTcp(std::string_view text, std::string& host, int& port) {
  std::string_view name;
  std::string_view digits;
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    // When "]" is the last character, substr(close + 1, 1) is empty rather than out of range, so
    // "[::1]" fails here and close + 2 below stays within the text.
    if (close == std::string_view::npos || text.substr(close + 1, 1) != ":") return false;
    name = text.substr(1, close - 1);
    digits = text.substr(close + 2);
    if (name.find(':') == std::string_view::npos) return false;
  } else {
    // The last colon splits, so an IPv6 host passes without brackets too: "::1:2323" gives host
    // "::1" and port 2323.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return false;
    name = text.substr(0, colon);
    digits = text.substr(colon + 1);
  }
  int number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (name.empty() || name.find_first_of("[]") != std::string_view::npos || digits.empty() ||
      error != std::errc() || end != digits.data() + digits.size() || number < 1 ||
      number > 65535)
    return false;
  host = std::string(name);
  port = number;
  return true;
}

}  // namespace

std::string LineVariableName(int port) { return std::string(kPrefix) + std::to_string(port + 1); }

LineEntry ParseLineEntry(const char* value, int port) {
  LineEntry entry;
  const std::string name = LineVariableName(port);
  if (value == nullptr) {
    entry.origin = name + " is not set";
    return entry;
  }
  entry.origin = name + "=" + value;
  std::string_view text(value);
  // The options come off the end, each once, in whichever order they stand.
  for (bool more = true; more;) {
    // "stdio,utf8,telnet" needs a second round: the first takes ",telnet", the next ",utf8". A
    // repeated option stays in the text, so "stdio,utf8,utf8" ends as the device path
    // "stdio,utf8".
    more = false;
    for (auto [option, flag] : {std::pair{kUtf8Option, &entry.utf8},
                                std::pair{kTelnetOption, &entry.telnet}}) {
      if (!*flag && text.ends_with(option)) {
        *flag = true;
        text.remove_suffix(option.size());
        more = true;
      }
    }
  }
  if (text == "stdio") {
    entry.kind = LineEntry::Kind::kStdio;
  } else if (text.starts_with("tcp:")) {
    if (ParseTcp(text.substr(4), entry.path, entry.tcpPort))
      entry.kind = LineEntry::Kind::kTcp;
    else
      entry.origin += " names no TCP port (tcp:HOST:PORT)";
  } else if (text.starts_with("fd:")) {
    if (ParseDescriptor(text.substr(3), entry.fd))
      entry.kind = LineEntry::Kind::kDescriptor;
    else
      entry.origin += " names no descriptor";
  } else if (!text.empty()) {
    entry.kind = LineEntry::Kind::kDevice;
    entry.path = std::string(text);
  } else {
    entry.origin += " names no line";
  }
  return entry;
}

namespace {

// The line itself, without its options.
std::string LineName(const LineEntry& entry) {
  switch (entry.kind) {
    case LineEntry::Kind::kNone:
      return {};
    case LineEntry::Kind::kDevice:
      return entry.path;
    case LineEntry::Kind::kDescriptor:
      return "fd:" + std::to_string(entry.fd);
    case LineEntry::Kind::kStdio:
      return "stdio";
    case LineEntry::Kind::kTcp:
      return "tcp:" + (entry.path.find(':') == std::string::npos ? entry.path
                                                                 : "[" + entry.path + "]") +
             ":" + std::to_string(entry.tcpPort);
  }
  return {};
}

}  // namespace

std::string FormatLineEntry(const LineEntry& entry) {
  std::string value = LineName(entry);
  // An entry with no line may still carry options, as "fd:x,utf8" does; without this return it
  // would be written as ",utf8".
  if (value.empty()) return value;
  if (entry.utf8) value += kUtf8Option;
  if (entry.telnet) value += kTelnetOption;
  return value;
}

std::string LineWords(const LineEntry& entry) {
  std::string words = LineName(entry);
  if (words.empty()) return words;
  if (entry.utf8) words += ", utf8";
  if (entry.telnet) words += ", telnet";
  // ParseLineEntry leaves kAsWritten; ResolveLine sets the other rules, for an unset port before
  // it calls this to extend origin.
  switch (entry.rule) {
    case LineEntry::Rule::kAsWritten:
      break;
    case LineEntry::Rule::kSocketsAreStdio:
      words += ": standard input and output are sockets";
      break;
    case LineEntry::Rule::kTerminalIsStdio:
      words += ": standard input and output are a terminal";
      break;
    case LineEntry::Rule::kTerminalAndSocketAreStdio:
      words += ": standard input and output are a terminal and a socket";
      break;
    case LineEntry::Rule::kConsoleTerminal:
      words += ": the console's own terminal";
      break;
  }
  return words;
}

}  // namespace nodeguard::host
