// libFuzzer target: a line-table entry (NODEGUARD_COMn, lockdoor's --line), read and written.
#include "fuzz/line_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nodeguard::fuzzing::FuzzLineEntry(data, size);
  return 0;
}
