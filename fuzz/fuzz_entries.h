#pragma once
// What the fuzz targets do with one input, shared by the libFuzzer entry points
// and by the unit test that replays the corpus and every kept crash input in a
// normal build. Each entry aborts when the code under test breaks a promise of its
// own, so that a wrong result is found like a crash.
//
// Input of every entry: byte 0 steers how the rest is handed over (the sizes of
// the file reads, the pieces a terminal sends, the bytes after a terminfo entry),
// bytes 1.. are the content.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bounded_text.h"
#include "common/dos_files.h"
#include "common/drop_file.h"
#include "common/marker_file.h"
#include "common/program_end.h"
#include "platform/key_decoder.h"
#include "platform/terminfo.h"

namespace nodeguard::fuzzing {

// Stops the run so that libFuzzer keeps the input; the message names the promise.
[[noreturn]] inline void Broken(const char* promise) {
  std::fputs(promise, stderr);
  std::fputc('\n', stderr);
  std::abort();
}

inline void Expect(bool held, const char* promise) {
  if (!held) Broken(promise);
}

// Sizes of the pieces an input is handed over in, from a small generator seeded by
// the steering byte; 0 as the byte means all at once.
class Pieces {
 public:
  explicit Pieces(std::uint8_t steer) : state_(steer) {}
  std::size_t Next(std::size_t limit) {
    if (state_ == 0) return limit;
    state_ = state_ * 1103515245u + 12345u;
    const std::size_t size = 1 + (state_ >> 16) % 17;
    return size < limit ? size : limit;
  }

 private:
  std::uint32_t state_;
};

// Files held in memory whose reads give back at most one piece at a time, the way
// a slow disk or a pipe may, so that the text reader's buffer refills everywhere.
class PieceFiles : public DosFileSystem {
 public:
  explicit PieceFiles(std::uint8_t steer) : steer_(steer) {}

  int OpenRead(std::string_view dosPath, std::unique_ptr<DosFile>& file) override {
    const auto it = files.find(std::string(dosPath));
    if (it == files.end()) return dos_error::kFileNotFound;
    file = std::make_unique<PieceFile>(it->second, steer_);
    return dos_error::kNone;
  }
  int Create(std::string_view dosPath, std::unique_ptr<DosFile>& file) override {
    auto& content = files[std::string(dosPath)];
    content.clear();
    file = std::make_unique<PieceFile>(content, steer_);
    return dos_error::kNone;
  }

  std::map<std::string, std::string> files;

 private:
  class PieceFile : public DosFile {
   public:
    PieceFile(std::string& content, std::uint8_t steer) : content_(content), pieces_(steer) {}
    int Read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got) override {
      got = pieces_.Next(std::min(capacity, content_.size() - position_));
      content_.copy(reinterpret_cast<char*>(buffer), got, position_);
      position_ += got;
      return dos_error::kNone;
    }
    int Write(const std::uint8_t* bytes, std::size_t count) override {
      content_.append(reinterpret_cast<const char*>(bytes), count);
      return dos_error::kNone;
    }
    int Close() override { return dos_error::kNone; }

   private:
    std::string& content_;
    Pieces pieces_;
    std::size_t position_ = 0;
  };

  std::uint8_t steer_;
};

// What a drop-file read comes to: the record, or the end of the program it raised.
struct DropOutcome {
  std::optional<DropInfo> info;
  int exitCode = 0;
  std::string report;

  bool operator==(const DropOutcome& other) const {
    if (info.has_value() != other.info.has_value()) return false;
    if (info && (info->comPort != other.info->comPort || info->lineRate != other.info->lineRate ||
                 info->ansiEnabled != other.info->ansiEnabled ||
                 !(info->callerName == other.info->callerName)))
      return false;
    return exitCode == other.exitCode && report == other.report;
  }
};

inline DropOutcome ReadDropOutcome(std::string_view content, std::uint8_t steer) {
  PieceFiles files(steer);
  files.files["DORINFO1.DEF"] = std::string(content);
  DropOutcome outcome;
  try {
    outcome.info = ReadDropFile(files, "DORINFO1.DEF");
  } catch (const ProgramEnd& end) {
    outcome.exitCode = end.exitCode;
    outcome.report = end.report;
  }
  return outcome;
}

inline bool KnownLineRate(std::uint16_t rate) {
  for (const std::uint16_t known : {0, 300, 1200, 2400, 4800, 9600, 19200})
    if (rate == known) return true;
  return false;
}

// The bytes as a drop file (read in pieces and at once) and as a marker, whose
// values must survive being written back and read again.
inline void FuzzDropFile(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const std::uint8_t steer = data[0];
  const std::string_view content(reinterpret_cast<const char*>(data) + 1, size - 1);

  const DropOutcome pieces = ReadDropOutcome(content, steer);
  Expect(pieces == ReadDropOutcome(content, 0), "a drop file reads alike in pieces and at once");
  if (pieces.info) {
    Expect(pieces.info->callerName.size() <= NameText::kMaxLength, "callerName has 35 characters at most");
    Expect(KnownLineRate(pieces.info->lineRate), "lineRate is one of the six speeds or 0");
  } else {
    Expect(pieces.exitCode == dos_error::kInvalidNumber, "a drop file in memory fails only with 106");
    Expect(pieces.report.rfind("Runtime error 106 at ", 0) == 0, "error 106 comes with its report");
  }

  PieceFiles files(steer);
  files.files["NODELOCK.DAT"] = std::string(content);
  MarkerInfo marker;
  try {
    marker = ReadMarker(files);
  } catch (const ProgramEnd&) {
    Broken("a marker in memory is always read");
  }
  Expect(marker.holderName.size() <= NameText::kMaxLength, "holderName has 35 characters at most");
  Expect(marker.bbsLine.size() <= LineText::kMaxLength, "bbsLine has 80 characters at most");

  const NameText bbsName(marker.bbsLine.view());
  WriteMarker(files, marker.holderName, bbsName);
  const std::string& written = files.files["NODELOCK.DAT"];
  Expect(written == marker.holderName.str() + "\r\n" + bbsName.str() + "\r\n",
         "a marker is two lines, each ended by CR LF");
  const MarkerInfo again = ReadMarker(files);
  Expect(again.holderName == marker.holderName && again.bbsLine == LineText(bbsName.view()),
         "a marker reads back what was written");
}

// Everything a decoder has given out, in order.
struct DecoderOutcome {
  std::vector<std::uint8_t> keys;
  std::vector<host::CursorReport> reports;
  int breaks = 0;
  bool pending = false;

  bool operator==(const DecoderOutcome& other) const {
    if (reports.size() != other.reports.size()) return false;
    for (std::size_t i = 0; i < reports.size(); ++i)
      if (reports[i].column != other.reports[i].column || reports[i].row != other.reports[i].row)
        return false;
    return keys == other.keys && breaks == other.breaks && pending == other.pending;
  }
};

inline void Collect(host::KeyDecoder& decoder, DecoderOutcome& outcome) {
  auto& keys = decoder.Keys();
  outcome.keys.insert(outcome.keys.end(), keys.begin(), keys.end());
  keys.clear();
  if (auto report = decoder.TakeCursorReport()) outcome.reports.push_back(*report);
  while (decoder.TakeBreak()) ++outcome.breaks;
}

// Feeds the bytes in the pieces the steering byte gives, collecting after each one.
inline DecoderOutcome Decode(std::string_view bytes, std::uint8_t steer, bool expectReport) {
  host::KeyDecoder decoder;
  if (expectReport) decoder.ExpectCursorReport();
  DecoderOutcome outcome;
  Pieces pieces(steer);
  while (!bytes.empty()) {
    const std::size_t size = pieces.Next(bytes.size());
    decoder.Feed(bytes.substr(0, size));
    bytes.remove_prefix(size);
    Collect(decoder, outcome);
  }
  outcome.pending = decoder.Pending();
  decoder.Timeout();
  Expect(!decoder.Pending(), "nothing is pending after the terminal fell silent");
  Collect(decoder, outcome);
  return outcome;
}

// The bytes as a terminal's input: how the bytes are split up must not change the
// keys, reports and breaks; a silence after every piece must leave nothing behind.
inline void FuzzKeyDecoder(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const std::uint8_t steer = data[0];
  const bool expectReport = (steer & 0x80) != 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  const DecoderOutcome pieces = Decode(bytes, steer, expectReport);
  Expect(pieces == Decode(bytes, 0, expectReport), "keys decode alike however the bytes are split");

  host::KeyDecoder silent;
  Pieces silences(steer);
  for (std::string_view rest = bytes; !rest.empty();) {
    const std::size_t piece = silences.Next(rest.size());
    silent.Feed(rest.substr(0, piece));
    rest.remove_prefix(piece);
    silent.Timeout();
    Expect(!silent.Pending(), "nothing is pending after the terminal fell silent");
    silent.Keys().clear();
    silent.TakeCursorReport();
  }
}

inline bool SameSet(const std::optional<host::LineDrawingSet>& a,
                    const std::optional<host::LineDrawingSet>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->enter == b->enter && a->exit == b->exit && a->enable == b->enable &&
                a->map == b->map);
}

// The bytes as a compiled terminfo entry, as the console reads it from any
// file: a set that is found has the sequences it needs, each ending at its NUL,
// and the bytes after the string table (the extended capabilities, or anything)
// never change it.
inline void FuzzTerminfo(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const std::uint8_t steer = data[0];
  const std::string entry(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::optional<host::LineDrawingSet> set = host::ParseTerminfo(entry);
  if (!set) return;
  Expect(!set->enter.empty() && !set->exit.empty(), "a line-drawing set has smacs and rmacs");
  for (const std::string* text : {&set->enter, &set->exit, &set->enable})
    Expect(text->find('\0') == std::string::npos && text->size() < entry.size(),
           "a capability is a text of the entry up to its NUL");
  Expect(set->map[0] == 0, "NUL is no VT100 line-drawing character");
  const std::string longer = entry + std::string(steer, static_cast<char>(steer ^ 0x5A));
  Expect(SameSet(set, host::ParseTerminfo(longer)),
         "bytes after the string table do not change the set");
}

}  // namespace nodeguard::fuzzing
