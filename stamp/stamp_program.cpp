/*
 * Stamps a door as in use: RunLockstamp clears the screen, shows the banner, reads the drop file,
 * draws the box with the BBS and caller names and then writes the marker. ShowNotFound leaves the
 * run early when the drop file does not open. The run record is filled along the way, so an early
 * end still leaves what was known by then. The screen steps depend on their order, since ShowBox
 * places the names by fixed rows.
 */
#include "stamp/stamp_program.h"

#include <memory>
#include <string>

#include "common/command_line.h"
#include "common/drop_file.h"
#include "common/marker_file.h"
#include "common/program_end.h"
#include "common/version.h"

namespace nodeguard {
namespace {

// A row between its borders is a 19-character label and 57 blanks, 76 in all. The border takes
// column 1 and the label columns 2 to 20, so names start at column 21. Changing a label's length
// means changing the blanks and kNameColumn too.
constexpr int kBoxInnerWidth = 76;
constexpr int kNameColumn = 21;

void ShowBanner(LocalConsole& console) {
  console.SetTextColour(14);
  console.ConsoleWrite(" Lockstamp");
  console.SetTextColour(3);
  console.ConsoleWrite(" for ");
  console.SetTextColour(14);
  console.ConsoleWrite("Nodeguard");
  console.SetTextColour(3);
  console.ConsoleWriteLine(" v" + std::string(kVersion));
  console.ConsoleWriteLine(" By Vaskorrin/Quillfernery Software");
}

[[noreturn]] void ShowNotFound(LocalConsole& console, const LineText& dropDir) {
  console.ConsoleWriteLine("");
  console.SetTextColour(15);
  std::string message = "\xFE Nodeguard Error: ";
  message += dropDir.view();
  message += "DORINFO1.DEF not found!";
  console.ConsoleWriteLine(message);
  console.ConsoleWriteLine("");
  console.ConsoleWriteLine("\xFE This door was NOT put in use!");
  console.PauseMs(2000);
  // Does not return, so RunLockstamp never goes on to read the missing file. The status is 0
  // although no marker was written.
  EndProgram(0, EndReason::kDropFileNotFound);
}

std::string BoxEdge(char left, char right) {
  return left + std::string(kBoxInnerWidth, '\xC4') + right;
}

void ShowBoxRow(LocalConsole& console, std::string_view label) {
  console.ConsoleWrite("\xBA");
  console.SetTextColour(11);
  console.ConsoleWrite(label);
  console.SetTextColour(9);
  console.ConsoleWriteLine(std::string(57, ' ') + "\xBA");
}

void ShowBox(LocalConsole& console, const NameText& bbsLine, const NameText& callerName) {
  console.SetTextColour(9);
  console.ConsoleWriteLine(BoxEdge('\xD6', '\xB7'));
  ShowBoxRow(console, " Door module for : ");
  ShowBoxRow(console, " Door in use for : ");
  console.ConsoleWriteLine(BoxEdge('\xD3', '\xBD'));
  console.SetTextColour(14);
  // Rows count from the cleared screen: a blank line, two banner lines, the top edge on row 4,
  // then the two label rows 5 and 6. Another banner line would shift the box but not these names.
  console.MoveCursor(kNameColumn, 5);
  console.ConsoleWrite(bbsLine.view());
  console.MoveCursor(kNameColumn, 6);
  console.ConsoleWrite(callerName.view());
}

// Appends a name's first character as it is and every later upper-case letter lowered.
void AppendNormalised(NameText& out, const NameText& name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char ch = name[i];
    // Only ASCII A to Z is lowered, by adding 32, so accented characters stay as they are:
    // McDONALD becomes Mcdonald, and jOHN becomes john with its small first letter kept.
    out.Append(i > 0 && ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch);
  }
}

}  // namespace

ProgramEnd RunLockstamp(LocalConsole& console, DosFileSystem& files, RunRecord& record,
                        const std::vector<std::string>& arguments) {
  console.directWrites = false;
  console.ClearWindow();
  console.ConsoleWriteLine("");
  ShowBanner(console);

  const LineText dropDir = MakeDropDir(arguments.empty() ? std::string_view() : arguments[0]);
  const LineText dropPath = DropFilePath(dropDir);
  // Set before the file is tried, so the record names the path even when nothing is there.
  record.dropFile = dropPath;
  if (!FileOpensForReading(files, dropPath.view())) ShowNotFound(console, dropDir);

  const DropFileLines lines = ReadDropFileLines(files, dropPath.view(), DropFileReader::kStamp);
  const NameText callerName = NormaliseName(lines.firstName, lines.lastName);
  record.caller = callerName;
  record.bbs = LineText(lines.bbsName.view());
  ShowBox(console, lines.bbsName, callerName);

  console.SetTextColour(3);
  // ShowBox leaves the cursor after the caller's name on row 6; row 8 is the first below the box's
  // bottom edge.
  console.MoveCursor(1, 8);
  console.ConsoleWrite(" Putting door in use...");
  WriteMarker(files, callerName, lines.bbsName);
  console.ConsoleWriteLine("");
  console.ConsoleWriteLine("");
  // The normal end is returned, not raised: in a run this short the unwinder's
  // first search would be a large share of the time.
  return ProgramEnd{0, {}, EndReason::kMarkerWritten};
}

// An empty first name leaves the last name alone, normalised, with no blank before it.
NameText NormaliseName(const NameText& firstName, const NameText& lastName) {
  NameText callerName;
  AppendNormalised(callerName, firstName);
  if (lastName.empty()) return callerName;
  if (!firstName.empty()) callerName.Append(' ');
  AppendNormalised(callerName, lastName);
  return callerName;
}

}  // namespace nodeguard
