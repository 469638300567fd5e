// libFuzzer target: the search of /proc/locks for the door lock's holder.
#include "fuzz/launcher_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nodeguard::fuzzing::FuzzProcLocks(data, size);
  return 0;
}
