#include "common/text_reader.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "common/ascii.h"

namespace nodeguard {
namespace {

using ascii::kCarriageReturn;
using ascii::kCtrlZ;
using ascii::kLineFeed;

// Only this many characters of a number's run take part; the rest are passed over.
constexpr std::size_t kNumberRunLength = 32;

bool IsSpaceOrControl(int byte) { return byte >= 0 && byte <= 0x20; }

// The index of the first byte of the block that ends a line or the text (CR, LF,
// Ctrl-Z); the block's size when none does. Each search is bounded by the last hit.
std::size_t LineStop(const std::uint8_t* block, std::size_t size) {
  std::size_t stop = size;
  for (const std::uint8_t end : {kCarriageReturn, kLineFeed, kCtrlZ})
    if (const void* hit = std::memchr(block, end, stop))
      stop = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - block);
  return stop;
}

// The first byte that is no blank or control (the start of a number), or Ctrl-Z.
std::size_t NumberStart(const std::uint8_t* block, std::size_t size) {
  std::size_t i = 0;
  while (i < size && IsSpaceOrControl(block[i]) && block[i] != kCtrlZ) ++i;
  return i;
}

// The first blank or control byte, Ctrl-Z among them: the end of a number's run.
std::size_t NumberEnd(const std::uint8_t* block, std::size_t size) {
  std::size_t i = 0;
  while (i < size && !IsSpaceOrControl(block[i])) ++i;
  return i;
}

int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

// The magnitude of a run of digits in `base`; false when empty, malformed or above `limit`.
bool ParseMagnitude(std::string_view digits, unsigned base, std::uint64_t limit,
                    std::uint64_t& magnitude) {
  if (digits.empty()) return false;
  magnitude = 0;
  for (const char ch : digits) {
    const int digit = HexDigit(ch);
    if (digit < 0 || static_cast<unsigned>(digit) >= base) return false;
    magnitude = magnitude * base + static_cast<unsigned>(digit);
    if (magnitude > limit) return false;
  }
  return true;
}

}  // namespace

TextReader::TextReader(DosFile& file, ErrorSite readSite, ErrorSite numberSite)
    : file_(file),
      readSite_(readSite),
      numberSite_(numberSite),
      buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kBlockSize)) {}

template <class Stop>
void TextReader::TakeRun(std::size_t keep, std::string* kept, Stop&& stop) {
  for (;;) {
    if (position_ == length_) Fill();
    if (ended_) return;
    const std::uint8_t* block = buffer_.get() + position_;
    const std::size_t size = length_ - position_;
    const std::size_t run = stop(block, size);
    if (kept && kept->size() < keep)
      kept->append(reinterpret_cast<const char*>(block), std::min(run, keep - kept->size()));
    position_ += run;
    if (run < size) return;
  }
}

void TextReader::SkipLine() { ReadLine(0); }

std::uint8_t TextReader::ReadChar() {
  const int byte = Peek();
  if (byte < 0) return kCtrlZ;
  Advance();
  return static_cast<std::uint8_t>(byte);
}

std::int16_t TextReader::ReadNumber() {
  TakeRun(0, nullptr, NumberStart);
  if (Peek() < 0) return 0;
  std::string run;
  TakeRun(kNumberRunLength, &run, NumberEnd);
  std::int16_t value = 0;
  if (!ParseDosNumber(run, value)) RunError(dos_error::kInvalidNumber, numberSite_);
  return value;
}

bool TextReader::AtEnd() { return Peek() < 0; }

std::string TextReader::ReadLine(std::size_t keep) {
  std::string line;
  TakeRun(keep, &line, LineStop);
  // CR LF is one line end, and so are a lone CR and a lone LF.
  lineEnded_ = true;
  if (Peek() == kCarriageReturn) {
    Advance();
    if (Peek() == kLineFeed) Advance();
  } else if (Peek() == kLineFeed) {
    Advance();
  } else {
    lineEnded_ = false;
  }
  return line;
}

int TextReader::Peek() {
  if (position_ == length_) Fill();
  if (ended_ || buffer_[position_] == kCtrlZ) return -1;
  return buffer_[position_];
}

void TextReader::Advance() { ++position_; }

void TextReader::Fill() {
  if (ended_) return;
  std::size_t got = 0;
  const int error = file_.Read(buffer_.get(), kBlockSize, got);
  if (error != dos_error::kNone) RunError(error, readSite_);
  position_ = 0;
  length_ = got;
  ended_ = got == 0;
}

bool ParseDosNumber(std::string_view run, std::int16_t& value) {
  bool negative = false;
  if (!run.empty() && (run.front() == '+' || run.front() == '-')) {
    negative = run.front() == '-';
    run.remove_prefix(1);
  }
  std::uint64_t magnitude = 0;
  const bool parsed = !run.empty() && run.front() == '$'
                          ? ParseMagnitude(run.substr(1), 16, 0xFFFFFFFFu, magnitude)
                          : ParseMagnitude(run, 10, 0x7FFFFFFFu, magnitude);
  if (!parsed) return false;
  const auto low = static_cast<std::uint16_t>(magnitude & 0xFFFF);
  value = static_cast<std::int16_t>(negative ? static_cast<std::uint16_t>(0u - low) : low);
  return true;
}

}  // namespace nodeguard
