/*
 * Keeps DOS files as strings in a map, so a test can prepare input and inspect output directly.
 * OpenRead and Create look for an arranged error first, then hand out a MemoryFile that works on
 * the map's own string, so written bytes show up there without waiting for Close.
 */
#include "tests/support/memory_files.h"

#include <algorithm>
#include <cstring>

namespace nodeguard::testing {
namespace {

class MemoryFile : public DosFile {
 public:
  // The write error is held by reference, so a test can set it while a file is open; the close
  // error is fixed at opening.
  MemoryFile(std::string& content, const int& writeError, int closeError)
      : content_(content), writeError_(writeError), closeError_(closeError) {}
  int Read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got) override {
    // At the end got is 0 and the result still 0: end of file is no error.
    got = std::min(capacity, content_.size() - position_);
    std::memcpy(buffer, content_.data() + position_, got);
    position_ += got;
    return 0;
  }
  int Write(const std::uint8_t* bytes, std::size_t count) override {
    if (writeError_) return writeError_;
    content_.append(reinterpret_cast<const char*>(bytes), count);
    return 0;
  }
  int Close() override { return closeError_; }

 private:
  std::string& content_;
  const int& writeError_;
  int closeError_;
  std::size_t position_ = 0;
};

}  // namespace

int MemoryFiles::CloseError(const std::string& path) const {
  const auto e = closeErrors.find(path);
  return e == closeErrors.end() ? 0 : e->second;
}

int MemoryFiles::OpenRead(std::string_view dosPath, std::unique_ptr<DosFile>& file) {
  ++opens;
  const std::string path(dosPath);
  if (auto e = openErrors.find(path); e != openErrors.end()) return e->second;
  auto it = files.find(path);
  if (it == files.end()) return dos_error::kFileNotFound;
  file = std::make_unique<MemoryFile>(it->second, writeError, CloseError(path));
  return 0;
}

int MemoryFiles::Create(std::string_view dosPath, std::unique_ptr<DosFile>& file) {
  ++opens;
  const std::string path(dosPath);
  if (auto e = createErrors.find(path); e != createErrors.end()) return e->second;
  // Creates the entry or empties an existing one. References into a std::map survive later
  // insertions, so open files stay valid while others are created, but erasing an entry would
  // leave its file dangling.
  auto& content = files[path];
  content.clear();
  file = std::make_unique<MemoryFile>(content, writeError, CloseError(path));
  return 0;
}

}  // namespace nodeguard::testing
