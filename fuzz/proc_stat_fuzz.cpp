// libFuzzer target: /proc/PID/stat lines and the tree of processes below lockdoor.
#include "fuzz/launcher_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nodeguard::fuzzing::FuzzProcStat(data, size);
  return 0;
}
