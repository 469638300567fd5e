#pragma once
// Giving a host line back: a serial device's output queue drained for a bounded
// time, the terminal settings given back with HUPCL cleared where a close of ours
// may be the line's last, so that DTR stays up, and what the driver opened closed.

#include <chrono>

#include "platform/line_setup.h"

namespace nodeguard::host {

// Waits until the device on fd has sent its queue, at most until `deadline`, and
// drops the rest: closing a serial device would otherwise wait for its queue for
// up to the driver's closing wait. A Ctrl-Break, or a signal once the end is
// hurried, cuts the wait short.
void DrainQueueBriefly(int fd, std::chrono::steady_clock::time_point deadline);

// Gives the terminal settings back and closes what the set-up opened.
void GiveBackLine(LineEnds& ends);

}  // namespace nodeguard::host
