#include "platform/line_release.h"

#include <sys/ioctl.h>
#include <termios.h>

#include "platform/base/system_calls.h"
#include "platform/host_wait.h"

namespace nodeguard::host {
namespace {

// How often the release looks whether a serial line has sent its queue.
constexpr int kQueueCheckMs = 10;

}  // namespace

void DrainQueueBriefly(int fd, std::chrono::steady_clock::time_point deadline) {
  int queued = 0;
  while (Sys().Ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0 &&
         std::chrono::steady_clock::now() < deadline && !WaitCutShort()) {
    WaitForEvents(nullptr, 0, kQueueCheckMs);
  }
  if (Sys().Ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0) Sys().TcFlush(fd, TCOFLUSH);
}

void GiveBackLine(LineEnds& ends) {
  // HUPCL goes back cleared where a close of ours may be the line's last: the
  // device we opened ourselves, and any line with a DTR, since the process's
  // copy of a handed-over descriptor is closed when it exits.
  const bool keepDtrUp = KeepsDtrUp(ends);
  ends.inMode.Restore(keepDtrUp);
  ends.outMode.Restore(keepDtrUp);
  ends.ownIn.Reset();
  ends.ownOut.Reset();
  ends.device.Reset();
}

}  // namespace nodeguard::host
