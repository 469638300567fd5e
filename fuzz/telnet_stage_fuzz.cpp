// libFuzzer target: the telnet stage of a caller's line and the codec chain it is in.
#include "fuzz/line_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nodeguard::fuzzing::FuzzTelnetStage(data, size);
  return 0;
}
