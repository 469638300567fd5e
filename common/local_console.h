#pragma once
// The local console both programs draw on: the screen model, the keyboard and the
// timer for pauses, with the PC's Ctrl-Break rule. A Ctrl-Break takes effect at the
// next write, key read or pause: waiting keys are dropped, "^C" CR LF is written
// and the program ends with exit code 255.

#include <cstdint>
#include <string_view>

#include "common/clock.h"
#include "common/keyboard.h"
#include "common/screen_model.h"

namespace nodeguard {

class LocalConsole {
 public:
  LocalConsole(ScreenModel& screen, Keyboard& keyboard, Clock& clock)
      : screen_(screen), keyboard_(keyboard), clock_(clock) {}

  void SetTextColour(int colour);
  void SetBackColour(int colour);
  void ClearWindow();
  void MoveCursor(int column, int row);
  void SetWindow(int left, int top, int right, int bottom);
  void ConsoleWrite(std::string_view text);
  void ConsoleWrite(long number);  // decimal digits, "-" first when negative
  void ConsoleWriteLine(std::string_view text);
  bool KeyWaiting();
  std::uint8_t ReadKeyCode();  // 0 for an extended key; the next call gives its scan code
  void PauseMs(unsigned milliseconds);
  // A pending Ctrl-Break takes effect here; the host calls it between the blocks
  // of a file it reads, so that a huge file never holds a Ctrl-C.
  void CheckBreak();

  // Characters go into screen memory when on, through the display firmware when
  // off; on this platform the picture is the same either way.
  bool directWrites = true;

 private:
  [[noreturn]] void TakeBreak();

  ScreenModel& screen_;
  Keyboard& keyboard_;
  Clock& clock_;
};

}  // namespace nodeguard
