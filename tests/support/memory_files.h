#pragma once
// An in-memory DOS file system for unit tests: files by exact DOS path, with
// failures that a test can arrange per path and operation.

#include <map>
#include <string>

#include "common/dos_files.h"

namespace nodeguard::testing {

class MemoryFiles : public DosFileSystem {
 public:
  int OpenRead(std::string_view dosPath, std::unique_ptr<DosFile>& file) override;
  int Create(std::string_view dosPath, std::unique_ptr<DosFile>& file) override;

  std::map<std::string, std::string> files;   // DOS path -> content
  std::map<std::string, int> openErrors;      // DOS path -> error for OpenRead
  std::map<std::string, int> createErrors;    // DOS path -> error for Create
  int writeError = 0;                         // error for every Write, when set
  std::map<std::string, int> closeErrors;     // DOS path -> error for Close
  int opens = 0;                              // OpenRead and Create calls

 private:
  int CloseError(const std::string& path) const;
};

}  // namespace nodeguard::testing
