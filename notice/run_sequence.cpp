#include "notice/run_sequence.h"

#include "common/program_end.h"

namespace nodeguard {

void RunLockbanner(LocalConsole&, Clock&, DosFileSystem&, FossilInterrupt&,
                   const std::vector<std::string>&) {
  EndProgram(0);
}

}  // namespace nodeguard
