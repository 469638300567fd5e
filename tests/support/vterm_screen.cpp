/*
 * Feeds bytes to a libvterm terminal and reads its cells back. FeedCaller first turns code page
 * 437 into UTF-8 and then goes through FeedUtf8, so both kinds of input reach the same parser and
 * screen. The readers take 1-based positions and subtract one for libvterm, and colours that are
 * not the terminal's default pass through IndexToPc.
 */
#include "tests/support/vterm_screen.h"

#include <vterm.h>

#include <array>

#include "platform/base/cp437_glyphs.h"

namespace nodeguard::testing {
namespace {

// ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white) to the
// PC's (black, blue, green, cyan, red, magenta, brown, light grey).
constexpr std::array<int, 8> kAnsiToPc = {0, 4, 2, 6, 1, 5, 3, 7};

// An indexed colour 0-15 in PC numbering; -1 for anything else (RGB, 256-colour).
int IndexToPc(const VTermColor& colour, bool bold) {
  if (!VTERM_COLOR_IS_INDEXED(&colour) || colour.indexed.idx > 15) return -1;
  const int index = colour.indexed.idx;
  // Index 1 (ANSI red) with bold gives 4 + 8 = 12, light red. Index 9 gives the same 12, and the
  // mask with 7 keeps the bright step from being added twice when an index is already raised.
  const int bright = index >= 8 || bold ? 8 : 0;
  return kAnsiToPc[index & 7] + bright;
}

}  // namespace

// The screen is obtained from vt_, so vt_ must stay declared before screen_ in the class.
VtermScreen::VtermScreen(int cols, int rows)
    : cols_(cols), rows_(rows), vt_(vterm_new(rows, cols)), screen_(vterm_obtain_screen(vt_)) {
  vterm_set_utf8(vt_, 1);
  // Static because libvterm keeps a pointer to the table and not a copy, so it must outlive the
  // constructor.
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.bell = &VtermScreen::OnBell;
    return c;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_state_set_bold_highbright(vterm_obtain_state(vt_), 1);
  vterm_screen_reset(screen_, 1);
}

// This frees the screen layer too, so screen_ needs no call of its own.
VtermScreen::~VtermScreen() { vterm_free(vt_); }

int VtermScreen::OnBell(void* user) {
  ++static_cast<VtermScreen*>(user)->bells_;
  return 1;
}

void VtermScreen::FeedUtf8(std::string_view bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen_);
}

void VtermScreen::FeedCaller(std::string_view cp437Bytes) {
  std::string utf8;
  for (const char ch : cp437Bytes) {
    const auto byte = static_cast<std::uint8_t>(ch);
    // Escape and the other control bytes lie below 0x80 and must pass unchanged, or the emulator
    // would show them as glyphs instead of obeying them.
    if (byte >= 0x80)
      utf8 += Cp437ToUtf8(byte);
    else if (byte == 0x0C)
      utf8 += "\x1b[2J\x1b[H";
    else
      utf8 += ch;
  }
  FeedUtf8(utf8);
}

std::string VtermScreen::CellText(int column, int row) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  if (cell.chars[0] == 0) return " ";
  std::string out;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
    out += EncodeUtf8(cell.chars[i]);
  return out;
}

std::string VtermScreen::RowText(int row) const {
  std::string out;
  for (int c = 1; c <= cols_; ++c) out += CellText(c, row);
  return out;
}

int VtermScreen::Fg(int column, int row) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  // The default colour is handled before the index lookup: it counts as light grey (7), or white
  // (15) when bold.
  if (VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) return cell.attrs.bold ? 15 : 7;
  return IndexToPc(cell.fg, cell.attrs.bold);
}

int VtermScreen::Bg(int column, int row) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  if (VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) return 0;
  // Bold brightens the foreground only, so it is not passed on here.
  return IndexToPc(cell.bg, false);
}

int VtermScreen::CursorColumn() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

int VtermScreen::CursorRow() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

}  // namespace nodeguard::testing
