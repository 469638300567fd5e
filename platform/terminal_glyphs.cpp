#include "platform/terminal_glyphs.h"

#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/base/cp437_glyphs.h"
#include "platform/terminfo_lookup.h"

namespace nodeguard::host {
namespace {

// The VT100 line-drawing character for each byte from 0x80 on ("." for none).
// Double and mixed box lines take the single ones; all three shades the
// checkerboard.
constexpr std::string_view kHighLineDrawing =
    "................"  // 80-8F
    "............}..."  // 90-9F
    "................"  // A0-AF
    "aaaxuuukkuxkjjjk"  // B0-BF
    "mvwtqnttmlvwtqnv"  // C0-CF
    "vwwmmllnnjl0...."  // D0-DF
    "...{............"  // E0-EF
    ".gzy....f~~.....";  // F0-FF

// An ASCII stand-in for each byte from 0x80 on: accented letters as their plain
// letter, box lines as - = | +, shades and blocks as #, the half blocks as _ " |.
constexpr std::string_view kHighAscii =
    "CueaaaaceeeiiiAA"  // 80-8F
    "EaAooouuyOUcLYPf"  // 90-9F
    "aiounNao?--?" "?!<>"  // A0-AF, split where "??!" would be a trigraph
    "###|++++++|+++++"  // B0-BF
    "++++-++++++++=++"  // C0-CF
    "+++++++++++#_||\""  // D0-DF
    "aBGpSsutFOOd8fen"  // E0-EF
    "=+><||/~o..vn2* ";  // F0-FF

// The same for the glyphs the PC shows for bytes 0x00-0x1F.
constexpr std::string_view kLowAscii =
    " oo????*#o#????*"  // 00-0F
    "><|!PS-|^v><L-^v";  // 10-1F

// The locale's codeset, set from the environment (LC_ALL, LC_CTYPE, LANG) here,
// where the console is first drawn on a terminal: a run that draws nowhere never
// loads a locale, and nothing else of the programs depends on one.
bool LocaleIsUtf8() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

}  // namespace

char LineDrawingFor(std::uint8_t byte) {
  switch (byte) {
    case 0x04: return '`';  // diamond
    case 0x07: return '~';  // bullet
    case 0x18: return '-';  // arrow up
    case 0x19: return '.';  // arrow down
    case 0x1A: return '+';  // arrow right
    case 0x1B: return ',';  // arrow left
    default: break;
  }
  if (byte < 0x80) return 0;
  const char key = kHighLineDrawing[byte - 0x80];
  return key == '.' ? 0 : key;
}

char AsciiFor(std::uint8_t byte) {
  if (byte >= 0x20 && byte < 0x7F) return static_cast<char>(byte);
  if (byte < 0x20) return kLowAscii[byte];
  if (byte == 0x7F) return '?';
  return kHighAscii[byte - 0x80];
}

TerminalGlyphs::TerminalGlyphs(std::optional<LineDrawingSet> lineDrawing)
    : utf8_(false), lineDrawing_(std::move(lineDrawing)) {}

TerminalGlyphs TerminalGlyphs::ForThisTerminal() {
  if (LocaleIsUtf8()) return TerminalGlyphs();
  const char* term = std::getenv("TERM");
  return TerminalGlyphs(LookUpLineDrawing(term ? term : ""));
}

void TerminalGlyphs::Append(std::string& out, std::uint8_t byte) {
  if (utf8_) {
    out += Cp437ToUtf8(byte);
    return;
  }
  const char vt100 = LineDrawingFor(byte);
  const char drawn = vt100 && lineDrawing_ ? lineDrawing_->For(vt100) : 0;
  if (drawn) {
    if (!enabled_) {
      out += lineDrawing_->enable;
      enabled_ = true;
    }
    if (!inSet_) out += lineDrawing_->enter;
    inSet_ = true;
    out += drawn;
    return;
  }
  if (inSet_) out += lineDrawing_->exit;
  inSet_ = false;
  out += AsciiFor(byte);
}

void TerminalGlyphs::Finish(std::string& out) {
  if (inSet_) out += lineDrawing_->exit;
  inSet_ = false;
}

std::string TerminalGlyphs::NormalSet() const { return lineDrawing_ ? lineDrawing_->exit : ""; }

}  // namespace nodeguard::host
