// libFuzzer target: the decoder of the terminal's key bytes, fed in random pieces.
#include "fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nodeguard::fuzzing::FuzzKeyDecoder(data, size);
  return 0;
}
