/*
 * Reads the marker as two lines of text; both entry points first cut the bytes at Ctrl-Z, so
 * nothing after it counts as a line.
 */
#include "launcher/marker_text.h"

#include <algorithm>

#include "common/ascii.h"

namespace nodeguard::launcher {
namespace {

std::string_view TextPart(std::string_view bytes) {
  return bytes.substr(0, bytes.find(static_cast<char>(ascii::kCtrlZ)));
}

// Takes one line off the front of `text`, without its line end.
std::string TakeLine(std::string_view& text) {
  const std::size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  // An unended last line empties `text`, so the next call gives an empty field; npos + 1 would
  // wrap to 0 and give the same line again.
  text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return std::string(line);
}

}  // namespace

bool MarkerComplete(std::string_view bytes) {
  const std::string_view text = TextPart(bytes);
  return std::count(text.begin(), text.end(), '\n') >= 2;
}

MarkerFields ReadMarkerFields(std::string_view bytes) {
  std::string_view text = TextPart(bytes);
  MarkerFields fields;
  fields.holderName = TakeLine(text);
  fields.bbsLine = TakeLine(text);
  return fields;
}

}  // namespace nodeguard::launcher
