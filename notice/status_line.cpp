#include "notice/status_line.h"

#include <string>

namespace nodeguard {
namespace {

// The row numbers are fixed, whatever the size of the terminal.
constexpr int kStatusRow = 25;
constexpr int kLastWindowRow = 24;

std::string RateText(const DropInfo& drop) {
  // lineRate is shown as a signed 16-bit number, as the DOS decimal write gives it.
  return std::to_string(static_cast<std::int16_t>(drop.lineRate)) + " Baud on COM" +
         std::to_string(drop.comPort + 1);
}

}  // namespace

void DrawStatusLine(LocalConsole& console, const VersionText& versionText, const DropInfo& drop) {
  console.SetBackColour(0);
  console.ClearWindow();

  // Columns 2-79 blue; columns 1 and 80 keep the black of the clear.
  console.SetBackColour(1);
  console.MoveCursor(2, kStatusRow);
  for (int i = 0; i < 78; ++i) console.ConsoleWrite(" ");

  console.SetTextColour(15);
  console.SetBackColour(4);
  console.MoveCursor(4, kStatusRow);
  std::string product = " Nodeguard v";
  product += versionText.view();
  product += ' ';
  console.ConsoleWrite(product);

  console.SetBackColour(1);
  console.SetTextColour(15);
  console.ConsoleWrite("  User : ");
  console.ConsoleWrite(drop.callerName.view());

  // Written over the end of a name longer than 30 characters.
  console.MoveCursor(60, kStatusRow);
  console.SetTextColour(15);
  console.ConsoleWrite(drop.comPort == -1 ? std::string("  Local Operation") : RateText(drop));

  console.SetWindow(1, 1, 80, kLastWindowRow);
  console.SetTextColour(15);
}

}  // namespace nodeguard
