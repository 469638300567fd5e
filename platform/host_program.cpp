#include "platform/host_program.h"

namespace nodeguard::host {

int RunOnHost(int, const char* const*, const ProgramBody&) { return 0; }

}  // namespace nodeguard::host
