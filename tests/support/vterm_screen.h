#pragma once
// A terminal emulator in memory (libvterm) for tests: bytes that a program sends
// to a terminal go in, and the picture comes out as text, PC colour numbers and
// the cursor, so tests can compare what a terminal or a caller would see.

#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace nodeguard::testing {

class VtermScreen {
 public:
  explicit VtermScreen(int cols = 80, int rows = 25);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  // Bytes as a UTF-8 terminal receives them.
  void FeedUtf8(std::string_view bytes);
  // Bytes as a BBS caller's ANSI terminal receives them: code page 437 text,
  // form feed as clear-and-home, control bytes and escape sequences as they are.
  void FeedCaller(std::string_view cp437Bytes);

  // The row's text in UTF-8, every column, 1-based row.
  std::string RowText(int row) const;
  // The glyph of one cell in UTF-8 (a blank for an empty cell), 1-based.
  std::string CellText(int column, int row) const;
  // Colours of a cell in PC numbering: foreground 0-15, background 0-15.
  int Fg(int column, int row) const;
  int Bg(int column, int row) const;
  // The cursor, 1-based.
  int CursorColumn() const;
  int CursorRow() const;
  // How many BEL bytes rang.
  int Bells() const { return bells_; }

  int Columns() const { return cols_; }
  int Rows() const { return rows_; }

 private:
  static int OnBell(void* user);

  int cols_;
  int rows_;
  int bells_ = 0;
  VTerm* vt_;
  VTermScreen* screen_;
};

}  // namespace nodeguard::testing
