#pragma once
// The 80x25 PC text screen: cells of a code page 437 byte and a colour, a window
// that output, clears and scrolling stay in, a cursor and the current colour.
// The model is the single source of truth for the local picture; it never touches
// a descriptor. A renderer that follows it registers as its observer.

#include <array>
#include <cstdint>
#include <string_view>

namespace nodeguard {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;  // background << 4 | foreground, PC numbering
  friend bool operator==(const Cell&, const Cell&) = default;
};

// A rectangle on the screen, 1-based and inclusive.
struct Rect {
  int left = 1, top = 1, right = kScreenColumns, bottom = kScreenRows;
  friend bool operator==(const Rect&, const Rect&) = default;
};

class ScreenObserver {
 public:
  virtual ~ScreenObserver() = default;
  virtual void CellWritten(int column, int row, Cell cell) = 0;
  // The window moved up one row; its bottom row is now all `blank`.
  virtual void WindowScrolled(const Rect& window, Cell blank) = 0;
  virtual void WindowCleared(const Rect& window, Cell blank) = 0;
  virtual void Bell() = 0;
  // Called when an operation is complete: the cursor rests at this cell.
  virtual void CursorRests(int column, int row) = 0;
};

class ScreenModel {
 public:
  ScreenModel();

  // Start-up state: the cursor where the terminal has it, the colour of the cell
  // under it, the window the whole screen.
  void StartAt(int column, int row, std::uint8_t attr);

  void SetObserver(ScreenObserver* observer) { observer_ = observer; }

  void SetTextColour(int colour);  // 0-15, background kept
  void SetBackColour(int colour);  // 0-7, foreground kept
  void ClearWindow();
  void MoveCursor(int column, int row);  // 1-based in the window; outside is ignored
  void SetWindow(int left, int top, int right, int bottom);  // screen coordinates
  void Write(std::string_view bytes);
  void Rest();  // tells the observer where the cursor rests

  const Cell& At(int column, int row) const { return cells_[row - 1][column - 1]; }
  int CursorColumn() const { return column_; }  // screen coordinates, 1-based
  int CursorRow() const { return row_; }
  int WhereX() const { return column_ - window_.left + 1; }  // in the window
  int WhereY() const { return row_ - window_.top + 1; }
  const Rect& Window() const { return window_; }
  std::uint8_t Attr() const { return attr_; }
  Cell Blank() const { return Cell{' ', attr_}; }

 private:
  void Put(std::uint8_t byte);
  void LineFeed();
  void ScrollUp();

  std::array<std::array<Cell, kScreenColumns>, kScreenRows> cells_{};
  Rect window_{};
  int column_ = 1;
  int row_ = 1;
  std::uint8_t attr_ = 0x07;
  ScreenObserver* observer_ = nullptr;
};

}  // namespace nodeguard
