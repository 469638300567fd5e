#pragma once
// The text of a drop file as today's BBSes write it, taken apart into lines.
//
// A line ends at CR LF, at an LF alone or at a CR alone (the same rule lockstamp
// and lockbanr read by), in any mix; the last line may lack its line end; Ctrl-Z
// or the end of the bytes ends the text. Each line loses the blanks and tabs
// around it. A file that decodes as UTF-8 and holds characters beyond ASCII was
// written by a UTF-8 BBS: each character becomes the code page 437 byte of its
// glyph ("?" where code page 437 has none); any other file is code page 437.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nodeguard::launcher {

// The lines of a drop file, in code page 437, trimmed.
std::vector<std::string> DropLines(std::string_view bytes);

// Text from outside (the command line) in code page 437 by the same rule.
std::string ToCp437(std::string_view text);

// A whole number as a drop file writes it: an optional sign and decimal digits,
// nothing else; none when the text is not one or needs more than nine digits.
std::optional<long> DropNumber(std::string_view text);

// A drop file's lines by their numbers, 1 the first; a line past the end is empty.
class DropFields {
 public:
  explicit DropFields(std::string_view bytes) : lines_(DropLines(bytes)) {}

  int Count() const { return static_cast<int>(lines_.size()); }
  const std::string& Text(int line) const;

  // Line `line`'s number, `what` in words; none when the line is missing, no
  // number, or below `least`, and then a note of it and of `fallback` (what is
  // taken instead) goes into `defaulted`.
  std::optional<long> Number(int line, std::string_view what, std::string_view fallback,
                             std::vector<std::string>& defaulted, long least = -999999999) const;

 private:
  std::vector<std::string> lines_;
};

}  // namespace nodeguard::launcher
