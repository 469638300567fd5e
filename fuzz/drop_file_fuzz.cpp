// libFuzzer target: the text reader with the drop-file and marker readers behind it.
#include "fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nodeguard::fuzzing::FuzzDropFile(data, size);
  return 0;
}
