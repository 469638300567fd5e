/*
 * Captures what a run does from the outside: file opens are logged, the exception that ends a
 * program becomes a return value, and screen rows come back as plain strings.
 */
#include "tests/support/notice_rig.h"

#include <gtest/gtest.h>

namespace nodeguard::testing {

int OrderedFiles::OpenRead(std::string_view dosPath, std::unique_ptr<DosFile>& file) {
  // Logged before the base class is asked, so the attempt is in the list whatever the open
  // returns.
  openOrder.emplace_back(dosPath);
  return MemoryFiles::OpenRead(dosPath, file);
}

std::string DropFileText(const DropSample& sample) {
  const std::string lines[] = {"QUILL BBS",      "SYSOP",         "",
                               sample.port,      sample.speed,    "0",
                               sample.firstName, sample.lastName, "SPRINGFIELD",
                               sample.graphics,  "45",            "30"};
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

ProgramEnd RunToEnd(const std::function<void()>& body) {
  try {
    body();
  } catch (const ProgramEnd& end) {
    return end;
  }
  // ADD_FAILURE does not leave the function, so a value must still follow; -1 also fails a
  // caller's check for exit code 0.
  ADD_FAILURE() << "the program did not end";
  return ProgramEnd{-1, {}};
}

std::string ScreenRow(const ScreenModel& screen, int row) {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column)
    text += static_cast<char>(screen.At(column, row).ch);
  // On an all-blank row npos + 1 wraps to 0, which gives an empty string.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

}  // namespace nodeguard::testing
