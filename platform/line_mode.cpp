#include "platform/line_mode.h"

#include "platform/base/system_calls.h"
#include "platform/base/terminal_settings.h"

namespace nodeguard::host {
termios RawLineSettings(const termios& original) {
  termios raw = original;
  // A caller's bytes are data: no CR/LF mapping, no XON/XOFF, no stripping, and
  // a break or parity error does not turn into a signal or marker bytes.
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_oflag &= ~OPOST;
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | HUPCL);
  // CLOCAL: the kernel must not hang the line up itself when DCD drops; the
  // driver reads DCD and the program takes its own carrier-lost path.
  raw.c_cflag |= CS8 | CREAD | CLOCAL;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

LineModeGuard::~LineModeGuard() { Restore(true); }

bool LineModeGuard::Take(int fd, bool keepDtrUp) {
  termios original{};
  if (Sys().TcGetAttr(fd, &original) != 0) return false;
  termios giveBack = original;
  if (keepDtrUp) giveBack.c_cflag &= ~HUPCL;
  fault_.KeepSettings(fd, giveBack);
  if (!SetTerminalSettings(fd, RawLineSettings(original))) {
    fault_.Drop();
    return false;
  }
  fd_ = fd;
  original_ = original;
  return true;
}

bool LineModeGuard::SetFrame(const LineFrame& frame) {
  termios settings{};
  if (fd_ < 0 || Sys().TcGetAttr(fd_, &settings) != 0) return false;
  ApplyFrame(settings, frame);
  return SetTerminalSettings(fd_, settings);
}

void LineModeGuard::Restore(bool keepDtrUp) {
  if (fd_ < 0) return;
  termios settings = original_;
  if (keepDtrUp) settings.c_cflag &= ~HUPCL;
  GiveBackTerminalSettings(fd_, settings);
  fault_.Drop();
  fd_ = -1;
}

}  // namespace nodeguard::host
