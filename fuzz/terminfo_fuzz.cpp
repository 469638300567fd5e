// libFuzzer target: the compiled terminfo entry, which the console reads from a
// file that anybody who sets TERMINFO or HOME may have written.
#include "fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nodeguard::fuzzing::FuzzTerminfo(data, size);
  return 0;
}
