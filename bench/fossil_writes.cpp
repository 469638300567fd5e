// Sends 2,000 bytes through the FOSSIL driver stand-in, one transmit call (01h)
// per byte as the program's FossilPutChar makes them, then flushes (08h), to a
// socket peer handed over as fd:N; the script around it counts the write calls
// on that descriptor. Exits 0 when the peer got every byte in order.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/fossil_driver.h"

namespace {

constexpr int kBytes = 2000;

nodeguard::FossilRegs Raise(nodeguard::host::FossilDriver& driver, std::uint8_t function,
                            std::uint8_t al = 0) {
  nodeguard::FossilRegs regs;
  regs.ax = static_cast<std::uint16_t>((function << 8) | al);
  regs.dx = 0;
  driver.Int14(regs);
  return regs;
}

std::uint8_t ByteAt(int i) { return static_cast<std::uint8_t>((i * 31 + i / 256) & 0xFF); }

}  // namespace

int main(int argc, char** argv) {
  const int lineFd = argc > 1 ? std::atoi(argv[1]) : 77;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0 || dup2(ends[1], lineFd) < 0) return 2;
  close(ends[1]);
  setenv("NODEGUARD_COM1", ("fd:" + std::to_string(lineFd)).c_str(), 1);
  {
    nodeguard::host::FossilDriver driver;
    if (Raise(driver, 0x04).ax != 0x1954) return 3;
    for (int i = 0; i < kBytes; ++i) Raise(driver, 0x01, ByteAt(i));
    Raise(driver, 0x08);
    Raise(driver, 0x05);
  }
  fcntl(ends[0], F_SETFL, O_NONBLOCK);
  std::string got;
  char chunk[4096];
  for (ssize_t n; (n = read(ends[0], chunk, sizeof chunk)) > 0;) got.append(chunk, n);
  int inOrder = 0;
  while (inOrder < kBytes && inOrder < static_cast<int>(got.size()) &&
         static_cast<std::uint8_t>(got[inOrder]) == ByteAt(inOrder))
    ++inOrder;
  std::fprintf(stderr, "peer got %zu bytes, %d of %d in order\n", got.size(), inOrder, kBytes);
  return got.size() == kBytes && inOrder == kBytes ? 0 : 1;
}
