#pragma once
// What goes between the program's code page 437 bytes and the bytes on a caller's
// line, pure: no descriptor, no clock. The codec is a chain of stages, listed from
// the program's side to the line's: a byte the program sends passes them in that
// order, a byte from the caller in the other. A line that speaks code page 437
// has none and passes every byte as it is; a UTF-8 caller's line has the glyph
// stage (line_glyphs.h); a telnet session's stage (line_telnet.h) goes on the
// line's side of it, so it is the first on the way in and the last on the way out.

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "platform/base/line_table.h"

namespace nodeguard::host {

using LineBytes = std::vector<std::uint8_t>;

// One stage of a line's codec. A stage keeps what it needs between calls (a
// sequence cut between two reads), so it may give nothing back for a byte now
// and more than one byte later.
class LineStage {
 public:
  virtual ~LineStage() = default;
  // Appends to `out` what `bytes`, coming from the program's side, become towards the line.
  virtual void Outgoing(std::span<const std::uint8_t> bytes, LineBytes& out) = 0;
  // Appends to `out` what `bytes`, coming from the line, become towards the program.
  virtual void Incoming(std::span<const std::uint8_t> bytes, LineBytes& out) = 0;
  // Forgets what it keeps of the input (the program dropped what had arrived).
  virtual void ResetIncoming() {}
};

class LineCodec {
 public:
  // Every byte as it is, both ways.
  LineCodec() = default;

  // Adds a stage on the line's side of those there are.
  void Add(std::unique_ptr<LineStage> stage);

  // Appends to `line` what the program's byte becomes on the line.
  void Encode(std::uint8_t byte, LineBytes& line);
  // Appends to `program` what the bytes from the line become for the program.
  void Decode(std::span<const std::uint8_t> bytes, std::deque<std::uint8_t>& program);
  // Forgets what the stages keep of the input.
  void ResetIncoming();

 private:
  std::vector<std::unique_ptr<LineStage>> stages_;
  LineBytes scratch_[2];
};

// The codec of a line-table entry: with ",utf8", the glyph stage; with ",telnet",
// the telnet stage on the line's side of it.
LineCodec MakeLineCodec(const LineEntry& entry);

}  // namespace nodeguard::host
