/*
 * Plays output bytes into the cells of the text screen. Write hands each byte to Put, which moves
 * the cursor or stores a cell and, past the window's right edge, goes through LineFeed, which
 * scrolls at the bottom row. Cells change before the observer is told. Cursor moves alone are not
 * announced, so Rest has to follow once an operation is complete.
 */
#include "common/screen_model.h"

#include <algorithm>

#include "common/ascii.h"

namespace nodeguard {

ScreenModel::ScreenModel() = default;

void ScreenModel::StartAt(int column, int row, std::uint8_t attr) {
  window_ = Rect{};
  column_ = std::clamp(column, 1, kScreenColumns);
  row_ = std::clamp(row, 1, kScreenRows);
  attr_ = attr & 0x7F;  // blink off
}

void ScreenModel::SetTextColour(int colour) {
  // The mask 0x70 also drops bit 7, so blink stays off: 0x1F with colour 4 becomes 0x14.
  attr_ = static_cast<std::uint8_t>((attr_ & 0x70) | (colour & 0x0F));
}

void ScreenModel::SetBackColour(int colour) {
  attr_ = static_cast<std::uint8_t>((attr_ & 0x0F) | ((colour & 0x07) << 4));
}

void ScreenModel::ClearWindow() {
  const Cell blank = Blank();
  for (int r = window_.top; r <= window_.bottom; ++r)
    for (int c = window_.left; c <= window_.right; ++c) cells_[r - 1][c - 1] = blank;
  column_ = window_.left;
  row_ = window_.top;
  if (observer_) observer_->WindowCleared(window_, blank);
}

void ScreenModel::MoveCursor(int column, int row) {
  // In a window from 10,5 to 70,20, MoveCursor(3, 2) lands on screen column 12, row 6.
  const int x = window_.left + column - 1;
  const int y = window_.top + row - 1;
  if (column < 1 || row < 1 || x > window_.right || y > window_.bottom) return;
  column_ = x;
  row_ = y;
}

void ScreenModel::SetWindow(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kScreenColumns || bottom > kScreenRows || left > right ||
      top > bottom)
    return;
  window_ = Rect{left, top, right, bottom};
  column_ = left;
  row_ = top;
}

void ScreenModel::Write(std::string_view bytes) {
  for (const char ch : bytes) Put(static_cast<std::uint8_t>(ch));
}

void ScreenModel::Rest() {
  if (observer_) observer_->CursorRests(column_, row_);
}

void ScreenModel::Put(std::uint8_t byte) {
  switch (byte) {
    case ascii::kCarriageReturn:
      column_ = window_.left;
      return;
    case ascii::kLineFeed:  // down one row, same column
      LineFeed();
      return;
    case ascii::kBackspace:  // never past the window's left column
      if (column_ > window_.left) --column_;
      return;
    case ascii::kBell:
      if (observer_) observer_->Bell();
      return;
    default:
      break;
  }
  const Cell cell{byte, attr_};
  cells_[row_ - 1][column_ - 1] = cell;
  if (observer_) observer_->CellWritten(column_, row_, cell);
  // The wrap comes at once, not with the next character, so a byte in the window's bottom right
  // cell scrolls it immediately.
  if (++column_ > window_.right) {
    column_ = window_.left;
    LineFeed();
  }
}

void ScreenModel::LineFeed() {
  if (row_ < window_.bottom)
    ++row_;
  else
    ScrollUp();
}

void ScreenModel::ScrollUp() {
  // Goes from the top down, so each row is copied before it is overwritten: with rows 5 to 20,
  // rows 6 to 20 land on 5 to 19.
  for (int r = window_.top; r < window_.bottom; ++r)
    std::copy(cells_[r].begin() + window_.left - 1, cells_[r].begin() + window_.right,
              cells_[r - 1].begin() + window_.left - 1);
  const Cell blank = Blank();
  std::fill(cells_[window_.bottom - 1].begin() + window_.left - 1,
            cells_[window_.bottom - 1].begin() + window_.right, blank);
  if (observer_) observer_->WindowScrolled(window_, blank);
}

}  // namespace nodeguard
