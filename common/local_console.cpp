#include "common/local_console.h"

#include <string>

#include "common/program_end.h"

namespace nodeguard {

void LocalConsole::SetTextColour(int colour) { screen_.SetTextColour(colour); }

void LocalConsole::SetBackColour(int colour) { screen_.SetBackColour(colour); }

void LocalConsole::ClearWindow() {
  screen_.ClearWindow();
  screen_.Rest();
}

void LocalConsole::MoveCursor(int column, int row) {
  screen_.MoveCursor(column, row);
  screen_.Rest();
}

void LocalConsole::SetWindow(int left, int top, int right, int bottom) {
  screen_.SetWindow(left, top, right, bottom);
  screen_.Rest();
}

void LocalConsole::ConsoleWrite(std::string_view text) {
  CheckBreak();
  screen_.Write(text);
  screen_.Rest();
}

void LocalConsole::ConsoleWrite(long number) { ConsoleWrite(std::to_string(number)); }

void LocalConsole::ConsoleWriteLine(std::string_view text) {
  CheckBreak();
  screen_.Write(text);
  screen_.Write("\r\n");
  screen_.Rest();
}

bool LocalConsole::KeyWaiting() {
  // A noted break counts as a waiting key, so that the read that follows acts on it.
  return keyboard_.KeyWaiting() || keyboard_.BreakPending();
}

std::uint8_t LocalConsole::ReadKeyCode() {
  CheckBreak();
  const auto key = keyboard_.WaitKey();
  if (!key) TakeBreak();
  return *key;
}

void LocalConsole::PauseMs(unsigned milliseconds) {
  if (milliseconds == 0) return;
  clock_.PauseMs(milliseconds);
  // A Ctrl-Break cuts the pause short and takes effect at once: the program ends
  // with 255 also where no write follows the pause (lockstamp's last one).
  CheckBreak();
}

void LocalConsole::CheckBreak() {
  if (keyboard_.BreakPending()) TakeBreak();
}

void LocalConsole::TakeBreak() {
  keyboard_.DropWaitingKeys();
  screen_.Write("^C\r\n");
  screen_.Rest();
  EndProgram(255, EndReason::kBreak);
}

}  // namespace nodeguard
