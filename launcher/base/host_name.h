#pragma once
// This host's name, as the lock record names the holder's host and as a
// converted drop file names the BBS when nothing else does.

#include <string>

namespace nodeguard::launcher {

// Empty when the host has none.
std::string HostName();

}  // namespace nodeguard::launcher
