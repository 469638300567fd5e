// libFuzzer target: lockdoor's drop-file readers and the DORINFO1.DEF it writes from them.
#include "fuzz/launcher_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nodeguard::fuzzing::FuzzDropForms(data, size);
  return 0;
}
