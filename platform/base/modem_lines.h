#pragma once
// A serial line's modem lines, as lockbanr's driver and lockdoor's hang-up watch
// both read them: a terminal with modem lines is a serial device, and its
// carrier is DCD. A poll does not wake when DCD drops on a line set CLOCAL (the
// kernel then leaves the hang-up to the program), so a program that waits on
// such a line looks at DCD every kCarrierCheckMs.

#include <optional>

namespace nodeguard::host {

inline constexpr int kCarrierCheckMs = 200;

// True when `fd` is a terminal with modem lines.
bool HasModemLines(int fd);

// DCD of the line on `fd`; nothing when the modem lines can no longer be read,
// which is a line that has gone.
std::optional<bool> CarrierDetect(int fd);

}  // namespace nodeguard::host
