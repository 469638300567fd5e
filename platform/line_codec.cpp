/*
 * Passes bytes through a chain of stages, the output of one being the input of the next. Encode
 * walks the list forwards for one program byte, Decode walks it backwards for a block from the
 * line. Both work in the codec's two scratch vectors, so their capacity is reused and two calls on
 * one codec must not overlap.
 */
#include "platform/line_codec.h"

#include <utility>

#include "platform/line_glyphs.h"
#include "platform/line_telnet.h"

namespace nodeguard::host {

void LineCodec::Add(std::unique_ptr<LineStage> stage) { stages_.push_back(std::move(stage)); }

void LineCodec::Encode(std::uint8_t byte, LineBytes& line) {
  if (stages_.empty()) {
    line.push_back(byte);
    return;
  }
  LineBytes* from = &scratch_[0];
  LineBytes* to = &scratch_[1];
  from->assign(1, byte);
  for (const auto& stage : stages_) {
    to->clear();
    stage->Outgoing(*from, *to);
    std::swap(from, to);
  }
  // The last swap left the newest output in `from`, whatever the number of stages.
  line.insert(line.end(), from->begin(), from->end());
}

void LineCodec::Decode(std::span<const std::uint8_t> bytes, std::deque<std::uint8_t>& program) {
  if (stages_.empty()) {
    program.insert(program.end(), bytes.begin(), bytes.end());
    return;
  }
  LineBytes* from = &scratch_[0];
  LineBytes* to = &scratch_[1];
  from->assign(bytes.begin(), bytes.end());
  for (auto stage = stages_.rbegin(); stage != stages_.rend(); ++stage) {
    to->clear();
    (*stage)->Incoming(*from, *to);
    std::swap(from, to);
  }
  program.insert(program.end(), from->begin(), from->end());
}

void LineCodec::ResetIncoming() {
  for (const auto& stage : stages_) stage->ResetIncoming();
}

LineCodec MakeLineCodec(const LineEntry& entry) {
  LineCodec codec;
  if (entry.utf8) codec.Add(std::make_unique<GlyphStage>());
  if (entry.telnet) codec.Add(std::make_unique<TelnetStage>());
  return codec;
}

}  // namespace nodeguard::host
