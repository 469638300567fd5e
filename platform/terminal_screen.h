#pragma once
// Draws the screen model on a terminal, in its top-left 80x25 cells, as the model
// changes: code page 437 bytes as the terminal's locale can show them (their
// Unicode glyphs in UTF-8, or ASCII and the line-drawing set), PC colours as SGR,
// cursor moves with CUP and full-width scrolling with the terminal's scroll
// region. It remembers what the terminal shows and sends only what changed. Cells
// it has never drawn are unknown: they hold whatever the shell left there, which
// scrolls away as on a PC, where the earlier output stays in screen memory.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/screen_model.h"
#include "platform/terminal_glyphs.h"

namespace nodeguard::host {

class TerminalScreen : public ScreenObserver {
 public:
  using Sink = std::function<void(std::string_view)>;

  // Glyphs in UTF-8 unless told otherwise.
  TerminalScreen(const ScreenModel& model, Sink sink, TerminalGlyphs glyphs = {});

  // A sink that writes everything to the descriptor, waiting while the terminal
  // is slow; output to a terminal that went away is dropped.
  static Sink FdSink(int fd);

  // The terminal's cursor is at this cell when drawing starts.
  void StartAt(int column, int row);

  void CellWritten(int column, int row, Cell cell) override;
  void WindowScrolled(const Rect& window, Cell blank) override;
  void WindowCleared(const Rect& window, Cell blank) override;
  void Bell() override;
  void CursorRests(int column, int row) override;

  // Sends what changed since the last flush, in one write.
  void Flush();

  // Gives the terminal back with the picture kept: colours reset, the scroll
  // region the whole screen, the cursor at the model's cursor and shown. Sends
  // what is still buffered first. Never throws.
  void GiveBack() noexcept;

  // The bytes that give the terminal back when the program cannot go on (a
  // fault): the same modes reset, the cursor left where it is. Written at any
  // point of the output, they first cancel a sequence cut in the middle.
  std::string FaultReset() const;

 private:
  struct Shown {
    Cell cell;
    bool known = false;
  };

  void Draw(int column, int row, Cell cell);
  void Redraw(const Rect& rect);
  void ScrollRegionUp(int top, int bottom);
  void MoveTo(int column, int row);
  void SetAttr(std::uint8_t attr);

  const ScreenModel& model_;
  Sink sink_;
  TerminalGlyphs glyphs_;
  std::array<std::array<Shown, kScreenColumns>, kScreenRows> shown_{};
  int column_ = 0;  // the terminal's cursor; 0 when not known (after column 80)
  int row_ = 0;
  int attr_ = -1;  // the terminal's SGR colours; -1 when not known
  int scrollTop_ = 0;  // the terminal's scroll region; 0 when not known
  int scrollBottom_ = 0;
  std::string out_;
};

}  // namespace nodeguard::host
