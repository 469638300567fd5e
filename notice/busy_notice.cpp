/*
 * Paints the notice from top to bottom as rows of 78 columns, then waits for a key; FinishSession
 * ends the run afterwards. Nothing positions the cursor, so the order of the calls is the layout.
 * Colours stay set from one call to the next, and on the caller's side foregrounds 0 to 7 also
 * reset the background. A row that uses one of them on a coloured background must therefore set
 * that background again.
 */
#include "notice/busy_notice.h"

#include <string>

#include "common/program_end.h"

namespace nodeguard {
namespace {

// Colour codes of the notice: foregrounds, then backgrounds as 16 + colour.
constexpr ColourCode kCyan = 3;
constexpr ColourCode kRed = 4;
constexpr ColourCode kLightCyan = 11;
constexpr ColourCode kLightRed = 12;
constexpr ColourCode kYellow = 14;
constexpr ColourCode kWhite = 15;
constexpr ColourCode kOnBlack = 16;
constexpr ColourCode kOnBlue = 17;
constexpr ColourCode kOnRed = 20;
constexpr ColourCode kOnMagenta = 21;

// Half blocks: the upper one shows red above black, the lower one black above red.
constexpr std::string_view kUpperHalf = "\xDF";
constexpr std::string_view kLowerHalf = "\xDC";

// The output calls cut a text at 80 characters; the runs made here, 67 and 78, stay below that.
std::string Repeat(std::string_view piece, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += piece;
  return text;
}

void HeaderRow(DualOutput& out, const NoticeTexts& texts) {
  out.ClearBoth();
  out.SetColour(kOnBlue);
  out.SetColour(kWhite);
  out.SendText(" ");
  out.SendText(texts.bbsLine.view());
  // The first blank, these 37 columns, 11 for the name, 4 for a version such as "1.00" and 25 for
  // the rest make 78.
  PadBlanks(out, texts.bbsLine.view(), 37);
  out.SetColour(kLightCyan);
  out.SendText("Nodeguard v" + texts.versionText.str());
  // On the caller's side foreground 3 resets the background: blue is set again.
  out.SetColour(kCyan);
  out.SetColour(kOnBlue);
  out.SendText(" - Quillfernery Software ");
  out.SendLine("");
}

void RedBar(DualOutput& out) {
  out.SetColour(kOnRed);
  for (int i = 0; i < 78; ++i) out.SendText(" ");
  out.SendLine("");
}

// A labelled box of magenta with yellow text and its shadow corner.
void BoxRow(DualOutput& out, std::string_view label, std::string_view text, std::size_t width) {
  // Light red is above 7, so the red background set before it survives on the caller's side.
  out.SetColour(kOnRed);
  out.SetColour(kLightRed);
  out.SendText(label);
  out.SetColour(kOnMagenta);
  out.SendText(" ");
  out.SetColour(kYellow);
  out.SendText(text);
  out.SendText(" ");
  out.SetColour(kOnBlack);
  // Plain red resets the caller's background, which does no harm here because black is wanted; the
  // red background has to be set again after the half block.
  out.SetColour(kRed);
  out.SendText(kUpperHalf);
  out.SetColour(kOnRed);
  PadBlanks(out, text, width);
  out.SendLine("");
}

// The lower shadow of a box, one column right of the box's first column.
void BoxShadowRow(DualOutput& out, std::size_t indent, std::string_view text, std::size_t width) {
  out.SetColour(kOnRed);
  out.SendText(std::string(indent, ' '));
  out.SetColour(kOnBlack);
  out.SetColour(kRed);
  // The 2 stands for the blanks on either side of the text. A title of 11 characters at indent 8
  // gives 8 + 13 + 57 = 78 columns.
  for (std::size_t i = 0; i < text.size() + 2; ++i) out.SendText(kLowerHalf);
  out.SetColour(kOnRed);
  PadBlanks(out, text, width);
  out.SendLine("");
}

// The texts are fixed at 67 columns each, so no row is padded: 9 for the label and 2 at the right
// make 78. A changed text must keep that length or the right edge breaks.
void StatusBox(DualOutput& out) {
  out.SetColour(kOnRed);
  out.SetColour(kLightRed);
  out.SendText(" Status: ");
  out.SetColour(kOnMagenta);
  out.SetColour(kYellow);
  out.SendText(" This door is currently in use on another line.  This door is only ");
  out.SetColour(kOnRed);
  out.SendText("  ");
  out.SendLine("");

  const std::string_view lines[] = {
      " capable of being run under one line at a time.  Please be patient ",
      " until the other user has finished what he or she is doing.        ",
  };
  for (const std::string_view line : lines) {
    // These blanks stand under the label and take the red background that the row before left set.
    out.SendText(std::string(9, ' '));
    out.SetColour(kOnMagenta);
    out.SetColour(kYellow);
    out.SendText(line);
    out.SetColour(kOnBlack);
    out.SendText(" ");
    out.SetColour(kOnRed);
    out.SendText(" ");
    out.SendLine("");
  }

  out.SendText(std::string(10, ' '));
  out.SetColour(kOnBlack);
  out.SetColour(kRed);
  out.SendText(Repeat(kLowerHalf, 67));
  out.SetColour(kOnRed);
  out.SendText(" ");
  out.SendLine("");
}

void BottomEdge(DualOutput& out) {
  out.SetColour(kOnBlack);
  out.SetColour(kRed);
  out.SendLine(Repeat(kUpperHalf, 78));
}

}  // namespace

void PadBlanks(DualOutput& output, std::string_view text, std::size_t width) {
  // Counting up instead of subtracting keeps a text longer than the width from wrapping round; it
  // simply gets no blanks. A text of 30 in a width of 37 gets 7.
  for (std::size_t length = text.size(); length < width; ++length) output.SendText(" ");
}

void ShowBusyNotice(DualOutput& output, KeyWait& keyWait, const NoticeTexts& texts) {
  HeaderRow(output, texts);
  RedBar(output);
  // The width is what remains of 78 after the label and 3 more columns, two blanks and the shadow:
  // 7 + 68 + 3 here, 20 + 55 + 3 below. The shadow's indent is the label's length plus one.
  BoxRow(output, " Door: ", texts.doorTitle.view(), 68);
  BoxShadowRow(output, 8, texts.doorTitle.view(), 68);
  BoxRow(output, " Currently used by: ", texts.holderName.view(), 55);
  BoxShadowRow(output, 21, texts.holderName.view(), 55);
  StatusBox(output);
  BottomEdge(output);
  output.SetColour(kWhite);
  // The line stays open while the program waits; FinishSession sends its end.
  output.SendText("Press Any Key...");
  keyWait.WaitForKey();
}

void FinishSession(DualOutput& output, LocalConsole& console, FossilPort& port) {
  output.SendLine("");
  console.PauseMs(1000);
  // The line is tested after the pause, since it may not be open by then. The flush must come
  // before the port is given up.
  if (port.LineOpen()) {
    port.FossilFlushOutput();
    port.FossilDeinit();
  }
  EndProgram(0, EndReason::kEndedByKey);
}

}  // namespace nodeguard
