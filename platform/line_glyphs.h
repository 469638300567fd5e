#pragma once
// The codec stage of a caller whose terminal speaks UTF-8 (",utf8" in the line
// table): bytes from 0x20 on go out as the UTF-8 of their code page 437 glyph
// (the local console's table; 0x7F is U+2302), control bytes keep their meaning,
// and the form feed that clears a BBS terminal becomes ED (clear the screen) and
// CUP (home the cursor), which clear this one. A character the caller types
// arrives as the byte of its glyph; one that code page 437 has no glyph for, and
// malformed UTF-8, are dropped.

#include "platform/base/utf8_decoder.h"
#include "platform/line_codec.h"

namespace nodeguard::host {

class GlyphStage : public LineStage {
 public:
  void Outgoing(std::span<const std::uint8_t> bytes, LineBytes& out) override;
  void Incoming(std::span<const std::uint8_t> bytes, LineBytes& out) override;
  void ResetIncoming() override { decoder_.Reset(); }

 private:
  Utf8Decoder decoder_;
};

}  // namespace nodeguard::host
