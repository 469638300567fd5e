#pragma once
// A description of the program's own for a descriptor it was handed (the
// terminal, a line the BBS left open), opened again through /proc in
// non-blocking mode. Writes through it never block, and the description the
// program was handed keeps its mode for whoever shares it.

#include "platform/base/retry.h"
#include "platform/base/unique_fd.h"

namespace nodeguard::host {

// `access` is O_RDONLY, O_WRONLY or O_RDWR; an interrupted open is made again by
// the program's `rule`. Empty when the host gives none (a socket, a closed
// descriptor, no /proc): the handed-over one is used then.
UniqueFd OwnDescription(int fd, int access, SignalRule rule);

}  // namespace nodeguard::host
