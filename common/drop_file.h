#pragma once
// The drop file DORINFO1.DEF that the BBS writes for the caller on each line:
// its name, its layout as the two programs read it, and the record each of
// them keeps.

#include <cstdint>
#include <string_view>

#include "common/bounded_text.h"
#include "common/dos_files.h"
#include "common/local_console.h"
#include "common/program_end.h"

namespace nodeguard {

inline constexpr std::string_view kDropFileName = "DORINFO1.DEF";

// The longest drop-file directory whose drop file the programs open whole: a
// file name keeps kMaxFileNameLength characters, and a backslash and the drop
// file's name come after the directory.
inline constexpr std::size_t kMostDropDirLength = kMaxFileNameLength - 1 - kDropFileName.size();
static_assert(kMostDropDirLength == 66);

// The drop file's path in a drop-file directory prefix, cut to 80 characters.
LineText DropFilePath(const LineText& dropDir);

// The values the programs read from the drop file, by line. Each program reads
// the lines it needs and skips the others unread, so a line it does not need
// can never fail its run.
struct DropFileLines {
  NameText bbsName;             // line 1
  std::int16_t portNumber = 0;  // line 4, after three characters that are not examined
  BoundedText<4> speedText;     // line 5
  NameText firstName;           // line 7
  NameText lastName;            // line 8
  std::int16_t graphicsMode = 0;  // line 10
};

// Which program reads, and so which lines are read and where a failure is reported.
enum class DropFileReader {
  kNotice,  // lockbanr: lines 4, 5, 7, 8 and 10
  kStamp,   // lockstamp: lines 1, 7 and 8
};

// Reads the drop file at `path` with every step error-checked.
DropFileLines ReadDropFileLines(DosFileSystem& files, std::string_view path, DropFileReader reader);

// What the busy-notice program keeps of the drop file for the whole run.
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

// Reads the drop file at `path` for the busy-notice program.
DropInfo ReadDropFile(DosFileSystem& files, std::string_view path);

// lineRate from the first four characters of drop-file line 5; 0 when no test matches.
std::uint16_t DecodeLineRate(std::string_view speedText);

}  // namespace nodeguard
