/*
 * Makes the door's title from its argument and writes the banner and the syntax help to the local
 * console. Each function stands alone and keeps no state of its own, but the two that write change
 * the console's text colour as they go.
 */
#include "notice/door_title.h"

#include "common/command_line.h"

#include <string>

namespace nodeguard {

LineText MakeDoorTitle(const LineText& doorArg) { return LineText(DoorTitleText(doorArg.view())); }

void ShowBanner(LocalConsole& console, const VersionText& versionText) {
  console.ConsoleWriteLine("");
  console.ConsoleWriteLine("");
  console.SetTextColour(14);
  console.ConsoleWrite("Lockbanner");
  console.SetTextColour(3);
  console.ConsoleWrite(" for ");
  // The colour is set before each piece that needs another one, and neither this function nor
  // ShowUsage puts back the colour it found.
  console.SetTextColour(14);
  console.ConsoleWrite("Nodeguard");
  console.SetTextColour(3);
  console.ConsoleWriteLine(" v" + versionText.str());
}

void ShowUsage(LocalConsole& console) {
  console.ConsoleWriteLine("");
  console.SetTextColour(11);
  console.ConsoleWriteLine("The syntax to run Lockbanner is:");
  console.ConsoleWriteLine("");
  console.SetTextColour(14);
  console.ConsoleWriteLine("LOCKBANR.EXE [Path to DORINFO1.DEF] [Name_Of_Door]");
  console.ConsoleWriteLine("");
  console.SetTextColour(11);
  console.ConsoleWriteLine("example:");
  console.ConsoleWriteLine("");
  console.SetTextColour(14);
  console.ConsoleWriteLine("LOCKBANR.EXE C:\\VELK\\LINE1 Trade_Wars");
  console.ConsoleWriteLine("");
}

}  // namespace nodeguard
