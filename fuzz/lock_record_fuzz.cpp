// libFuzzer target: the holder's record in the lock file, read and written again.
#include "fuzz/launcher_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nodeguard::fuzzing::FuzzLockRecord(data, size);
  return 0;
}
