/*
 * Turns a settled plan into a companion program's command, and tests the drop file copy before a
 * program gets it.
 */
#include "launcher/door/door_plan.h"

#include <cctype>
#include <cstdlib>

#include "common/drop_file.h"
#include "launcher/door/companion_programs.h"

namespace nodeguard::launcher {

std::string CompanionFor(const DoorPlan& plan, std::string_view name) {
  std::string variable(name);
  // "lockstamp" becomes LOCKSTAMP; toupper is undefined for negative values, hence the unsigned
  // char.
  for (char& letter : variable) letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  return CompanionCommand(name, std::getenv(variable.c_str()), OwnDirectory(), plan.startDir,
                          IsExecutableFile);
}

std::optional<std::string> DropCopyChanged(const DoorPlan& plan) {
  // Without a copy nothing can have changed; the message below needs the pointer non-null.
  if (!plan.dropCopy || plan.dropCopy->StillHolds(kDropFileName)) return std::nullopt;
  return "the drop file lockdoor wrote for the programs, " +
         plan.dropCopy->PathOf(kDropFileName) + ", was changed by someone else";
}

}  // namespace nodeguard::launcher
