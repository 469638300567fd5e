#pragma once
// A connection to a TCP port the BBS offers for its caller (a door of a BBS that
// runs doors on a port of its own: the door connects, and the connection is the
// caller's line). The connection is made within a bound, so a port nobody
// answers on costs a start no more than that.

#include <string>

#include "platform/base/retry.h"
#include "platform/base/unique_fd.h"

namespace nodeguard::host {

inline constexpr int kTcpConnectMs = 5000;

// Connects to `host` (a name or an address) on `port`, trying each address the
// name has; the socket is in blocking mode, close-on-exec. Empty, with the reason
// in `why` ("connection refused"), when no address answers within `timeoutMs`.
UniqueFd ConnectTcp(const std::string& host, int port, int timeoutMs, SignalRule rule,
                    std::string& why);

}  // namespace nodeguard::host
