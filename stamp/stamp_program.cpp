#include "stamp/stamp_program.h"

#include "common/program_end.h"

namespace nodeguard {

void RunLockstamp(LocalConsole&, DosFileSystem&, const std::vector<std::string>&) { EndProgram(0); }

NameText NormaliseName(const NameText& firstName, const NameText&) { return firstName; }

}  // namespace nodeguard
