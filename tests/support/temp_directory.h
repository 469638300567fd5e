#pragma once
// A directory of a test's own under /tmp, removed with everything in it when the
// test is done.

#include <filesystem>
#include <string>

namespace nodeguard::testing {

class TempDirectory {
 public:
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // A file in it with the given bytes.
  void Put(const std::string& name, const std::string& bytes) const;

 private:
  std::filesystem::path path_;
};

}  // namespace nodeguard::testing
