#include "platform/key_decoder.h"

#include <vector>

#include "common/ascii.h"
#include "platform/base/cp437_glyphs.h"

namespace nodeguard::host {
namespace {

using ascii::kCtrlC;
using ascii::kEscape;
constexpr std::size_t kMaxParams = 32;

// PC scan codes of the extended keys.
enum Scan : std::uint8_t {
  kShiftTab = 15, kF1 = 59, kF5 = 63, kF6 = 64, kF10 = 68, kHome = 71, kUp = 72,
  kPgUp = 73, kLeft = 75, kRight = 77, kEnd = 79, kDown = 80, kPgDn = 81,
  kIns = 82, kDel = 83, kF11 = 133, kF12 = 134,
};

// Numbers separated by ';'; an empty field reads as 0. Empty when a byte is not a
// digit or separator (private parameters such as '<' or '?').
std::vector<int> Numbers(const std::string& params) {
  std::vector<int> numbers{0};
  for (const char ch : params) {
    if (ch == ';') {
      numbers.push_back(0);
    } else if (ch >= '0' && ch <= '9') {
      numbers.back() = numbers.back() * 10 + (ch - '0');
      if (numbers.back() > 9999) return {};
    } else {
      return {};
    }
  }
  return numbers;
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes) {
  for (const char ch : bytes) Put(static_cast<std::uint8_t>(ch));
}

void KeyDecoder::Timeout() {
  if (state_ == State::kEscape) keys_.push_back(kEscape);
  state_ = State::kGround;
}

std::optional<CursorReport> KeyDecoder::TakeCursorReport() {
  auto report = report_;
  report_.reset();
  return report;
}

bool KeyDecoder::TakeBreak() {
  if (breaks_ == 0) return false;
  --breaks_;
  return true;
}

void KeyDecoder::Put(std::uint8_t byte) {
  switch (state_) {
    case State::kGround:
      Ground(byte);
      return;
    case State::kEscape:
      Escape(byte);
      return;
    case State::kCsi:
      Csi(byte);
      return;
    case State::kSs3:
      state_ = State::kGround;
      if (byte >= 0x40 && byte <= 0x7E)
        FinishFinal(byte, true);
      else
        Ground(byte);
      return;
    case State::kLinuxFunction:
      // The Linux console sends F1-F5 as CSI [ A to CSI [ E.
      state_ = State::kGround;
      if (byte >= 'A' && byte <= 'E')
        Extended(static_cast<std::uint8_t>(kF1 + (byte - 'A')));
      else
        Ground(byte);
      return;
    case State::kUtf8:
      Utf8(byte);
      return;
  }
}

void KeyDecoder::Ground(std::uint8_t byte) {
  if (byte == kEscape) {
    state_ = State::kEscape;
  } else if (byte == kCtrlC) {
    ++breaks_;
  } else if (byte == 0x7F) {
    keys_.push_back(0x08);  // the Backspace key of most terminals sends DEL
  } else if (byte < 0x80) {
    keys_.push_back(byte);
  } else {
    utf8_.Put(byte);
    if (utf8_.Pending()) state_ = State::kUtf8;
  }
}

void KeyDecoder::Escape(std::uint8_t byte) {
  params_.clear();
  overlong_ = false;
  if (byte == '[') {
    state_ = State::kCsi;
  } else if (byte == 'O') {
    state_ = State::kSs3;
  } else {
    // ESC then another key within the timeout: Escape pressed, then that key.
    keys_.push_back(kEscape);
    state_ = State::kGround;
    Ground(byte);
  }
}

void KeyDecoder::Csi(std::uint8_t byte) {
  if (byte >= 0x20 && byte <= 0x3F) {
    if (params_.size() < kMaxParams)
      params_ += static_cast<char>(byte);
    else
      overlong_ = true;
    return;
  }
  state_ = State::kGround;
  if (byte >= 0x40 && byte <= 0x7E) {
    if (byte == '[' && params_.empty()) {
      state_ = State::kLinuxFunction;
      return;
    }
    if (!overlong_) FinishCsi(byte);
    return;
  }
  // A control byte cannot be part of the sequence: drop what came so far.
  Ground(byte);
}

void KeyDecoder::Utf8(std::uint8_t byte) {
  if ((byte & 0xC0) != 0x80) {
    utf8_.Reset();
    state_ = State::kGround;
    Ground(byte);
    return;
  }
  const auto codePoint = utf8_.Put(byte);
  if (utf8_.Pending()) return;
  state_ = State::kGround;
  // A key typed as a glyph of code page 437 arrives as its byte; others have none.
  if (codePoint && *codePoint >= 0x80)
    if (const auto code = Cp437ByteForGlyph(*codePoint)) keys_.push_back(*code);
}

void KeyDecoder::FinishCsi(std::uint8_t final) {
  const std::vector<int> numbers = Numbers(params_);
  if (numbers.empty()) return;
  if (final == 'R' && expectReport_ && numbers.size() == 2) {
    expectReport_ = false;
    report_ = CursorReport{numbers[1], numbers[0]};
    return;
  }
  if (final == '~') {
    FinishTilde(numbers[0]);
    return;
  }
  if (final == 'Z') {
    Extended(kShiftTab);
    return;
  }
  // xterm sends a modified key as CSI 1 ; modifier letter: the modifier is ignored.
  if (numbers.size() > 2 || (numbers.size() == 2 && numbers[0] != 1)) return;
  FinishFinal(final, false);
}

void KeyDecoder::FinishFinal(std::uint8_t final, bool ss3) {
  switch (final) {
    case 'A': Extended(kUp); return;
    case 'B': Extended(kDown); return;
    case 'C': Extended(kRight); return;
    case 'D': Extended(kLeft); return;
    case 'H': Extended(kHome); return;
    case 'F': Extended(kEnd); return;
    case 'P': case 'Q': case 'R': case 'S':
      Extended(static_cast<std::uint8_t>(kF1 + (final - 'P')));
      return;
    default: break;
  }
  if (!ss3) return;
  // The keypad in application mode: SS3 M for Enter, SS3 j-y for * + , - . / and the digits.
  if (final == 'M') keys_.push_back(0x0D);
  if (final >= 'j' && final <= 'y')
    keys_.push_back(static_cast<std::uint8_t>('*' + (final - 'j')));
}

void KeyDecoder::FinishTilde(int number) {
  switch (number) {
    case 1: case 7: Extended(kHome); return;
    case 2: Extended(kIns); return;
    case 3: Extended(kDel); return;
    case 4: case 8: Extended(kEnd); return;
    case 5: Extended(kPgUp); return;
    case 6: Extended(kPgDn); return;
    case 23: Extended(kF11); return;
    case 24: Extended(kF12); return;
    default: break;
  }
  if (number >= 11 && number <= 15) Extended(static_cast<std::uint8_t>(kF1 + number - 11));
  if (number >= 17 && number <= 21) Extended(static_cast<std::uint8_t>(kF6 + number - 17));
}

void KeyDecoder::Extended(std::uint8_t scan) {
  keys_.push_back(0);
  keys_.push_back(scan);
}

}  // namespace nodeguard::host
