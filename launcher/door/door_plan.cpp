#include "launcher/door/door_plan.h"

#include "common/drop_file.h"

namespace nodeguard::launcher {

std::optional<std::string> DropCopyChanged(const DoorPlan& plan) {
  if (!plan.dropCopy || plan.dropCopy->StillHolds(kDropFileName)) return std::nullopt;
  return "the drop file lockdoor wrote for the programs, " +
         plan.dropCopy->PathOf(kDropFileName) + ", was changed by someone else";
}

}  // namespace nodeguard::launcher
