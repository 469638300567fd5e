/*
 * Checks the two steps that carry a program's serial settings to a terminal: the rate byte is
 * decoded into speed, data bits, parity and stop bits, and that frame is then written into a
 * termios structure. No device is opened, so only the values are compared.
 */
#include "platform/line_frame.h"

#include <gtest/gtest.h>

namespace nodeguard::host {
namespace {

using Parity = LineFrame::Parity;

TEST(LineFrame, DecodesTheSetRateByte) {
  struct Row {
    std::uint8_t al;
    int bitsPerSecond;
    int dataBits;
    Parity parity;
    int stopBits;
  };
  // The top three bits pick the speed, the next two the parity, then come one stop bit flag and
  // two bits for the data bits, counted from 5. 0xFE is 111 11 1 10: 9600, even, two stop bits, 7
  // data bits.
  const Row rows[] = {
      {0x43, 300, 8, Parity::kNone, 1},   {0x63, 600, 8, Parity::kNone, 1},
      {0x83, 1200, 8, Parity::kNone, 1},  {0xA3, 2400, 8, Parity::kNone, 1},
      {0xC3, 4800, 8, Parity::kNone, 1},  {0xE3, 9600, 8, Parity::kNone, 1},
      {0x03, 19200, 8, Parity::kNone, 1}, {0x23, 38400, 8, Parity::kNone, 1},
      {0xEA, 9600, 7, Parity::kOdd, 1},   {0xFE, 9600, 7, Parity::kEven, 2},
      {0xF4, 9600, 5, Parity::kNone, 2},  {0x41, 300, 6, Parity::kNone, 1},
  };
  for (const Row& row : rows) {
    const LineFrame frame = DecodeRateByte(row.al);
    // Printed through int because a std::uint8_t would go to the stream as a character.
    EXPECT_EQ(frame.bitsPerSecond, row.bitsPerSecond) << "AL " << std::hex << int{row.al};
    EXPECT_EQ(frame.dataBits, row.dataBits) << "AL " << std::hex << int{row.al};
    EXPECT_EQ(frame.parity, row.parity) << "AL " << std::hex << int{row.al};
    EXPECT_EQ(frame.stopBits, row.stopBits) << "AL " << std::hex << int{row.al};
  }
}

TEST(LineFrame, PutsTheFrameIntoTerminalSettings) {
  termios settings{};
  // Starts from CS8 on purpose: the size bits have to be cleared before CS7 is set, since on Linux
  // CS8 already contains the bit of CS7 and would win.
  settings.c_cflag = CS8 | CREAD | CLOCAL;
  ApplyFrame(settings, DecodeRateByte(0xFE));
  EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS7));
  EXPECT_TRUE(settings.c_cflag & PARENB);
  // PARENB without PARODD means even parity.
  EXPECT_FALSE(settings.c_cflag & PARODD);
  EXPECT_TRUE(settings.c_cflag & CSTOPB);
  EXPECT_TRUE(settings.c_cflag & CREAD) << "other flags stay";
  EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B9600));
  EXPECT_EQ(cfgetispeed(&settings), static_cast<speed_t>(B9600));
}

}  // namespace
}  // namespace nodeguard::host
