#include "platform/line_frame.h"

namespace nodeguard::host {
namespace {

struct SpeedCode {
  speed_t speed;
  int bitsPerSecond;
};

// The FOSSIL speed codes: 010 is 300 and each code up doubles, up to 111 for
// 9600; the two lowest codes wrap round to the fast end, 000 19200 and 001 38400.
constexpr SpeedCode kSpeeds[8] = {
    {B19200, 19200}, {B38400, 38400}, {B300, 300},   {B600, 600},
    {B1200, 1200},   {B2400, 2400},   {B4800, 4800}, {B9600, 9600},
};

LineFrame::Parity ParityOf(std::uint8_t bits) {
  // 00 and 10 are both no parity; 01 odd, 11 even.
  if (bits == 1) return LineFrame::Parity::kOdd;
  if (bits == 3) return LineFrame::Parity::kEven;
  return LineFrame::Parity::kNone;
}

tcflag_t SizeFlag(int dataBits) {
  switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

}  // namespace

LineFrame DecodeRateByte(std::uint8_t al) {
  LineFrame frame;
  const SpeedCode& code = kSpeeds[al >> 5];
  frame.speed = code.speed;
  frame.bitsPerSecond = code.bitsPerSecond;
  frame.parity = ParityOf((al >> 3) & 3);
  frame.stopBits = (al & 4) ? 2 : 1;
  frame.dataBits = 5 + (al & 3);
  return frame;
}

void ApplyFrame(termios& settings, const LineFrame& frame) {
  cfsetispeed(&settings, frame.speed);
  cfsetospeed(&settings, frame.speed);
  settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
  settings.c_cflag |= SizeFlag(frame.dataBits);
  if (frame.parity != LineFrame::Parity::kNone) settings.c_cflag |= PARENB;
  if (frame.parity == LineFrame::Parity::kOdd) settings.c_cflag |= PARODD;
  if (frame.stopBits == 2) settings.c_cflag |= CSTOPB;
}

}  // namespace nodeguard::host
