#pragma once
// The drop file DORINFO1.DEF that the BBS writes for the caller on each line.

#include <cstdint>
#include <string_view>

#include "common/bounded_text.h"
#include "common/dos_files.h"
#include "common/local_console.h"

namespace nodeguard {

struct DropInfo {
  std::int16_t comPort = -1;     // FOSSIL port, COM1 = 0; -1 for local operation
  std::uint16_t lineRate = 0;    // bits per second; 0 when the speed text names none
  bool ansiEnabled = false;
  NameText callerName;
};

// Returns only when `path` (cut to 80 characters) can be opened for reading;
// otherwise writes the missing-drop-file message on the console and ends the
// program with exit code 0.
void CheckDropFile(LocalConsole& console, DosFileSystem& files, std::string_view path);

// Reads the drop file at `path` with every step error-checked.
DropInfo ReadDropFile(DosFileSystem& files, std::string_view path);

// lineRate from the first four characters of drop-file line 5; 0 when no test matches.
std::uint16_t DecodeLineRate(std::string_view speedText);

}  // namespace nodeguard
