#pragma once
// Files by DOS name. The programs see only this interface: the host layer maps
// DOS paths onto the host file system and host failures onto DOS error numbers,
// and tests put a fake in its place. Every operation gives a DOS error number
// back, 0 for success.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace nodeguard {

// DOS error numbers as the run-time error report shows them.
namespace dos_error {
inline constexpr int kNone = 0;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kDiskWrite = 101;     // a write stored fewer bytes than asked
inline constexpr int kFileNotOpen = 103;
inline constexpr int kInvalidNumber = 106; // a number read from a text file is malformed
inline constexpr int kDeviceError = 150;   // 150 plus the device's own error code
}  // namespace dos_error

class DosFile {
 public:
  virtual ~DosFile() = default;
  // Reads up to `capacity` bytes; `got` is 0 at the end of the file.
  virtual int Read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got) = 0;
  // Writes all bytes, or fails (kDiskWrite when fewer were stored).
  virtual int Write(const std::uint8_t* bytes, std::size_t count) = 0;
  virtual int Close() = 0;
};

class DosFileSystem {
 public:
  virtual ~DosFileSystem() = default;
  // Opens an existing file for reading.
  virtual int OpenRead(std::string_view dosPath, std::unique_ptr<DosFile>& file) = 0;
  // Creates a file with ordinary attributes, or cuts an existing one to length zero.
  virtual int Create(std::string_view dosPath, std::unique_ptr<DosFile>& file) = 0;
};

// A DOS file name keeps at most its first 79 characters.
inline constexpr std::size_t kMaxFileNameLength = 79;

// The name a file is bound to: its first 79 characters.
inline std::string_view BoundFileName(std::string_view path) {
  return path.substr(0, kMaxFileNameLength);
}

// Opens and closes the file, with the failure as a value instead of a run-time
// error: the presence test both programs make before they read the drop file.
inline bool FileOpensForReading(DosFileSystem& files, std::string_view path) {
  std::unique_ptr<DosFile> file;
  if (files.OpenRead(BoundFileName(path), file) != dos_error::kNone) return false;
  file->Close();  // error checking is off for this step, as for the open
  return true;
}

}  // namespace nodeguard
