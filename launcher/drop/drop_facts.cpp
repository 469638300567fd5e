/*
 * Small helpers shared by the drop file parsers and their callers: a format's name for messages,
 * the split of a caller's name, and a refusal without facts.
 */
#include "launcher/drop/drop_facts.h"

namespace nodeguard::launcher {

std::string_view DropFormatName(DropFormat format) {
  switch (format) {
    case DropFormat::kDorinfo:
      return "DORINFO";
    case DropFormat::kDoor32Sys:
      return "DOOR32.SYS";
    case DropFormat::kDoorSys:
      return "DOOR.SYS";
  }
  return "drop file";
}

CallerName SplitCallerName(std::string_view whole) {
  const std::size_t blank = whole.find(' ');
  // A single name such as "JANE" becomes the first name, with an empty last name.
  if (blank == std::string_view::npos) return CallerName{std::string(whole), {}};
  std::string_view last = whole.substr(blank + 1);
  while (last.starts_with(' ')) last.remove_prefix(1);
  // Further blanks after the first are dropped.
  return CallerName{std::string(whole.substr(0, blank)), std::string(last)};
}

DropParse RefuseLine(int line, std::string problem) {
  return DropParse{std::nullopt, line, std::move(problem), {}, std::nullopt};
}

}  // namespace nodeguard::launcher
