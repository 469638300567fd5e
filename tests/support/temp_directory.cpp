/*
 * Makes a uniquely named directory with mkdtemp, which writes the final name into the pattern
 * buffer itself, and deletes the whole tree on destruction.
 */
#include "tests/support/temp_directory.h"

#include <stdlib.h>

#include <fstream>
#include <system_error>

#include <gtest/gtest.h>

namespace nodeguard::testing {

TempDirectory::TempDirectory() {
  char pattern[] = "/tmp/nodeguard-test-XXXXXX";
  EXPECT_NE(::mkdtemp(pattern), nullptr) << "cannot make a directory for the test";
  path_ = pattern;
}

TempDirectory::~TempDirectory() {
  std::error_code ignored;
  // Removing entries needs write and search rights on the directory, so they are restored before
  // remove_all.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void TempDirectory::Put(const std::string& name, const std::string& bytes) const {
  std::ofstream(path_ / name, std::ios::binary) << bytes;
}

}  // namespace nodeguard::testing
