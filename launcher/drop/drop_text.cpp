/*
 * Brings a drop file's bytes to trimmed code page 437 lines and reads numbers from them. DropLines
 * cuts the text at Ctrl-Z, converts it as a whole and only then splits it; DropFields keeps the
 * lines and hands them out by number. A number that cannot be used is reported as a note, not as a
 * failure, and the caller supplies the default.
 */
#include "launcher/drop/drop_text.h"

#include "common/ascii.h"
#include "platform/base/cp437_glyphs.h"
#include "platform/base/utf8_decoder.h"

namespace nodeguard::launcher {
namespace {

// Nine digits reach 999999999, which fits even a 32-bit long, so DropNumber cannot overflow.
constexpr std::size_t kMostDigits = 9;

// The characters of a UTF-8 text; none when it is not well-formed UTF-8.
std::optional<std::u32string> DecodeUtf8(std::string_view text) {
  std::u32string decoded;
  while (!text.empty()) {
    char32_t code = 0;
    const std::size_t length = host::Utf8SequenceAt(text, code);
    if (length == 0) return std::nullopt;
    decoded += code;
    text.remove_prefix(length);
  }
  return decoded;
}

bool BeyondAscii(std::string_view text) {
  // The cast is needed where char is signed: a byte such as 0x80 would compare as negative.
  for (const char ch : text)
    if (static_cast<unsigned char>(ch) >= 0x80) return true;
  return false;
}

std::string_view Trimmed(std::string_view line) {
  constexpr std::string_view kBlanks = " \t";
  const std::size_t first = line.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return line.substr(first, line.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

std::string ToCp437(std::string_view text) {
  if (!BeyondAscii(text)) return std::string(text);
  const auto characters = DecodeUtf8(text);
  // One malformed sequence leaves the whole text as it was; it is never converted in part.
  if (!characters) return std::string(text);
  std::string bytes;
  for (const char32_t code : *characters) {
    if (code < 0x80) {
      bytes += static_cast<char>(code);
    } else {
      bytes += static_cast<char>(Cp437ByteForGlyph(code).value_or('?'));
    }
  }
  return bytes;
}

std::vector<std::string> DropLines(std::string_view bytes) {
  // Cutting first keeps bytes after Ctrl-Z from deciding whether the text is UTF-8. Without a
  // Ctrl-Z, find gives npos and substr takes everything.
  const std::string text = ToCp437(bytes.substr(0, bytes.find(static_cast<char>(ascii::kCtrlZ))));
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A line end at the very end adds no empty line, but one between two line ends is kept, so later
  // lines keep their numbers: "A\r\n\r\nB" gives "A", "" and "B".
  while (start < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      lines.emplace_back(Trimmed(std::string_view(text).substr(start)));
      break;
    }
    lines.emplace_back(Trimmed(std::string_view(text).substr(start, end - start)));
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

std::optional<long> DropNumber(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // The sign is already off, so it does not count towards the nine digits, and a sign alone is no
  // number.
  if (text.empty() || text.size() > kMostDigits) return std::nullopt;
  long value = 0;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + (ch - '0');
  }
  return negative ? -value : value;
}

const std::string& DropFields::Text(int line) const {
  // Static, so that the reference returned for a line out of range stays valid.
  static const std::string kNone;
  return line >= 1 && line <= Count() ? lines_[static_cast<std::size_t>(line - 1)] : kNone;
}

// `fallback` is only wording for the note. The caller gets none and must put the default in
// itself.
std::optional<long> DropFields::Number(int line, std::string_view what, std::string_view fallback,
                                       std::vector<std::string>& defaulted, long least) const {
  const std::string at = "line " + std::to_string(line) + ": ";
  if (line > Count()) {
    defaulted.push_back(at + "missing; " + std::string(fallback));
    return std::nullopt;
  }
  const std::optional<long> number = DropNumber(Text(line));
  if (number && *number >= least) return number;
  defaulted.push_back(at + std::string(what) + " is \"" + Text(line) + "\", no usable number; " +
                      std::string(fallback));
  return std::nullopt;
}

}  // namespace nodeguard::launcher
