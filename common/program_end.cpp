/*
 * Throws every end of a run as a ProgramEnd; only RunError fills in the report.
 */
#include "common/program_end.h"

#include <cstdio>

namespace nodeguard {

void EndProgram(int exitCode, EndReason reason) { throw ProgramEnd{exitCode, {}, reason}; }

void RunError(int errorNumber, ErrorSite site) {
  throw ProgramEnd{errorNumber, FormatRunError(errorNumber, site), EndReason::kRunError};
}

std::string FormatRunError(int errorNumber, ErrorSite site) {
  const auto where = static_cast<std::uint32_t>(site);
  char text[48];
  // Error 2 at kMarkerOpen gives "Runtime error 002 at 0002:0010."; the remainder keeps larger
  // numbers to three digits.
  std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.\r\n", errorNumber % 1000,
                static_cast<unsigned>(where >> 16), static_cast<unsigned>(where & 0xFFFF));
  return text;
}

}  // namespace nodeguard
