#include "platform/terminal_screen.h"

#include <utility>

#include "platform/host_wait.h"

namespace nodeguard::host {
namespace {

// Changes kept before they are sent without a wait.
constexpr std::size_t kFlushSize = 1 << 16;

// PC colour order (black, blue, green, cyan, red, magenta, brown, light grey) as
// ANSI colour numbers.
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int ForegroundSgr(int colour) { return (colour >= 8 ? 90 : 30) + kPcToAnsi[colour & 7]; }

int BackgroundSgr(int colour) { return 40 + kPcToAnsi[colour & 7]; }

}  // namespace

TerminalScreen::TerminalScreen(const ScreenModel& model, Sink sink, TerminalGlyphs glyphs)
    : model_(model), sink_(std::move(sink)), glyphs_(std::move(glyphs)) {}

TerminalScreen::Sink TerminalScreen::FdSink(int fd) {
  return [fd](std::string_view bytes) { WriteAllWaiting(fd, bytes); };
}

void TerminalScreen::StartAt(int column, int row) {
  column_ = column;
  row_ = row;
}

void TerminalScreen::CellWritten(int column, int row, Cell cell) { Draw(column, row, cell); }

void TerminalScreen::WindowScrolled(const Rect& window, Cell blank) {
  if (window.left != 1 || window.right != kScreenColumns) {
    Redraw(window);
    return;
  }
  ScrollRegionUp(window.top, window.bottom);
  // Terminals differ in the colour they give a scrolled-in row (BCE), so it is
  // painted here in the model's colour.
  for (int c = 1; c <= kScreenColumns; ++c) Draw(c, window.bottom, blank);
}

void TerminalScreen::WindowCleared(const Rect& window, Cell) { Redraw(window); }

void TerminalScreen::Bell() { out_ += '\a'; }

void TerminalScreen::CursorRests(int column, int row) {
  MoveTo(column, row);
  // What changed is sent in one write when the program next waits or ends; a
  // very long run of changes without a wait goes out as it grows.
  if (out_.size() >= kFlushSize) Flush();
}

void TerminalScreen::GiveBack() noexcept {
  try {
    glyphs_.Finish(out_);  // the terminal's normal character set again
    out_ += "\x1b[0m";  // SGR: default colours
    out_ += "\x1b[r";   // DECSTBM: the whole screen scrolls again (and the cursor goes home)
    column_ = row_ = 0;
    scrollTop_ = scrollBottom_ = 0;
    attr_ = -1;
    MoveTo(model_.CursorColumn(), model_.CursorRow());
    out_ += "\x1b[?25h";  // DECTCEM: cursor shown
    Flush();
  } catch (...) {
    out_.clear();
  }
}

std::string TerminalScreen::FaultReset() const {
  std::string bytes = "\x18";  // CAN: a sequence the fault cut short ends here
  bytes += glyphs_.NormalSet();
  bytes += "\x1b[0m";   // SGR: default colours
  bytes += "\x1b" "7";  // DECSC: the cursor kept, as DECSTBM sends it home
  bytes += "\x1b[r";    // DECSTBM: the whole screen scrolls again
  bytes += "\x1b" "8";  // DECRC: the cursor back where it was
  bytes += "\x1b[?25h";  // DECTCEM: cursor shown
  return bytes;
}

void TerminalScreen::Draw(int column, int row, Cell cell) {
  Shown& shown = shown_[row - 1][column - 1];
  if (shown.known && shown.cell == cell) return;
  MoveTo(column, row);
  SetAttr(cell.attr);
  glyphs_.Append(out_, cell.ch);
  shown = Shown{cell, true};
  // After the last column the terminal waits to wrap; where its cursor then is
  // differs between terminals, so the next output moves it explicitly.
  column_ = column < kScreenColumns ? column + 1 : 0;
}

void TerminalScreen::Redraw(const Rect& rect) {
  for (int r = rect.top; r <= rect.bottom; ++r)
    for (int c = rect.left; c <= rect.right; ++c) Draw(c, r, model_.At(c, r));
}

void TerminalScreen::ScrollRegionUp(int top, int bottom) {
  if (scrollTop_ != top || scrollBottom_ != bottom) {
    out_ += "\x1b[" + std::to_string(top) + ';' + std::to_string(bottom) + 'r';  // DECSTBM
    scrollTop_ = top;
    scrollBottom_ = bottom;
    column_ = row_ = 0;
  }
  // LF on the region's bottom row scrolls the region; from column 1 the cursor
  // stays in column 1 whether or not the terminal adds a CR.
  MoveTo(1, bottom);
  out_ += '\n';
  for (int r = top; r < bottom; ++r) shown_[r - 1] = shown_[r];
  shown_[bottom - 1].fill(Shown{});
}

void TerminalScreen::MoveTo(int column, int row) {
  if (column == column_ && row == row_) return;
  out_ += "\x1b[" + std::to_string(row) + ';' + std::to_string(column) + 'H';  // CUP
  column_ = column;
  row_ = row;
}

void TerminalScreen::SetAttr(std::uint8_t attr) {
  attr &= 0x7F;
  if (attr == attr_) return;
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  std::string sgr;
  if (attr_ < 0) {
    sgr = "0;" + std::to_string(ForegroundSgr(fg)) + ';' + std::to_string(BackgroundSgr(bg));
  } else {
    if (fg != (attr_ & 0x0F)) sgr = std::to_string(ForegroundSgr(fg));
    if (bg != ((attr_ >> 4) & 0x07)) {
      if (!sgr.empty()) sgr += ';';
      sgr += std::to_string(BackgroundSgr(bg));
    }
  }
  out_ += "\x1b[" + sgr + 'm';  // SGR
  attr_ = attr;
}

void TerminalScreen::Flush() {
  if (out_.empty()) return;
  sink_(out_);
  out_.clear();
}

}  // namespace nodeguard::host
