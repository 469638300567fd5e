#pragma once
// A text already in memory, as a DOS file system of one file under any name: the
// launcher reads a drop file or a marker safely itself, then takes its values by
// the programs' own reading rules (common/text_reader.h), from these bytes.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "common/dos_files.h"

namespace nodeguard {

class TextInMemory : public DosFileSystem {
 public:
  explicit TextInMemory(std::string_view bytes) : bytes_(bytes) {}

  int OpenRead(std::string_view, std::unique_ptr<DosFile>& file) override {
    file = std::make_unique<Reader>(bytes_);
    return dos_error::kNone;
  }
  int Create(std::string_view, std::unique_ptr<DosFile>&) override {
    return dos_error::kAccessDenied;
  }

 private:
  class Reader : public DosFile {
   public:
    explicit Reader(std::string_view bytes) : rest_(bytes) {}
    int Read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got) override {
      got = std::min(capacity, rest_.size());
      std::memcpy(buffer, rest_.data(), got);
      rest_.remove_prefix(got);
      return dos_error::kNone;
    }
    int Write(const std::uint8_t*, std::size_t) override { return dos_error::kAccessDenied; }
    int Close() override { return dos_error::kNone; }

   private:
    std::string_view rest_;
  };

  std::string_view bytes_;
};

}  // namespace nodeguard
