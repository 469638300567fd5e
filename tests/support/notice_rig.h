#pragma once
// Test helpers for the busy-door notice program: a console with a recording
// driver, files that remember the order they were opened in, sample drop files,
// and a way to run a piece of the program up to its end.

#include <functional>
#include <string>
#include <vector>

#include "common/program_end.h"
#include "common/screen_model.h"
#include "tests/support/fake_console.h"
#include "tests/support/memory_files.h"
#include "tests/support/recording_fossil.h"

namespace nodeguard::testing {

// MemoryFiles that also keep the path of every OpenRead, in order.
class OrderedFiles : public MemoryFiles {
 public:
  int OpenRead(std::string_view dosPath, std::unique_ptr<DosFile>& file) override;
  std::vector<std::string> openOrder;
};

// The lines of a drop file that the notice program reads.
struct DropSample {
  std::string port = "COM2";
  std::string speed = "2400";
  std::string firstName = "JANE";
  std::string lastName = "CALLER";
  std::string graphics = "1";
};

// DORINFO1.DEF with CR LF line ends, as a DOS BBS writes it.
std::string DropFileText(const DropSample& sample);

// Runs `body` and gives back the ProgramEnd that ended it; a test failure when
// it returned instead.
ProgramEnd RunToEnd(const std::function<void()>& body);

// The bytes of a screen row, 1-based, with trailing blanks cut off.
std::string ScreenRow(const ScreenModel& screen, int row);

// A console and a recording driver.
struct NoticeRig : ConsoleRig {
  RecordingFossil fossil;
};

}  // namespace nodeguard::testing
