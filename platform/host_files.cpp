#include "platform/host_files.h"

#include <cerrno>
#include <cstring>

#include "common/drop_file.h"
#include "common/marker_file.h"
#include "platform/base/dos_error.h"
#include "platform/base/input_file.h"
#include "platform/base/path_walk.h"
#include "platform/base/read_write_all.h"
#include "platform/base/retry.h"
#include "platform/base/system_calls.h"
#include "platform/base/unique_fd.h"
#include "platform/signals.h"

namespace nodeguard::host {
namespace {

// Reads one block. A pending signal that ends the program ends it here, before
// the read, and `check` (the console's Ctrl-Break check, where there is one)
// comes next: a huge file is read block by block, and never holds the program.
ssize_t ReadDosBlock(int fd, void* buffer, std::size_t capacity, const std::function<void()>& check) {
  CheckTermination();
  if (check) check();
  return ReadBlock(fd, buffer, capacity, ActOnInterruption, nullptr);
}

class HostFile : public DosFile {
 public:
  // `keep`, for a file opened for reading: where a close before any read leaves
  // the file open, for the next open of `dosPath`.
  HostFile(UniqueFd fd, std::string path, std::string& lastFailure,
           const std::function<void()>& blockCheck, KeptHostFile* keep = nullptr,
           std::string_view dosPath = {})
      : fd_(std::move(fd)), path_(std::move(path)), lastFailure_(lastFailure),
        blockCheck_(blockCheck), keep_(keep), dosPath_(dosPath) {}

  int Read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got) override {
    got = 0;
    if (!fd_) return dos_error::kFileNotOpen;
    // Cleared before the read is tried, because a read moves the file offset and a later open must
    // start at byte 0.
    keep_ = nullptr;
    const ssize_t n = ReadDosBlock(fd_.Get(), buffer, capacity, blockCheck_);
    if (n < 0) return Failed(errno);
    got = static_cast<std::size_t>(n);
    return dos_error::kNone;
  }

  int Write(const std::uint8_t* bytes, std::size_t count) override {
    if (!fd_) return dos_error::kFileNotOpen;
    const std::string_view text(reinterpret_cast<const char*>(bytes), count);
    const WriteAllResult written = WriteAll(fd_.Get(), text, ActOnInterruption);
    writtenEnd_ += static_cast<off_t>(written.written);
    if (written.complete) return dos_error::kNone;
    if (written.error != 0) return Failed(written.error);
    lastFailure_ = path_ + ": nothing more could be written";
    return dos_error::kDiskWrite;
  }

  int Close() override {
    if (!fd_) return dos_error::kFileNotOpen;
    if (keep_) {
      *keep_ = KeptHostFile{std::move(dosPath_), std::move(path_), std::move(fd_)};
      keep_ = nullptr;
      return dos_error::kNone;
    }
    // A file written over keeps nothing of what it held past what was written:
    // as a DOS create leaves it.
    if (heldBefore_ > writtenEnd_) {
      const off_t end = writtenEnd_;
      heldBefore_ = 0;
      const auto cut = [&] { return Sys().Ftruncate(fd_.Get(), end); };
      if (RetryAfterSignal(ActOnInterruption, cut) != 0) {
        const int error = errno;
        fd_.Reset();
        return Failed(error);
      }
    }
    const int fd = fd_.Release();
    if (Sys().Close(fd) < 0 && errno != EINTR) return Failed(errno);
    return dos_error::kNone;
  }

  // A file opened to be written over: it held `bytes` before, cut at the close
  // after the last byte written.
  void WritesOver(off_t bytes) { heldBefore_ = bytes; }

 private:
  int Failed(int error) {
    lastFailure_ = path_ + ": " + std::strerror(error);
    return DosErrorFromErrno(error);
  }

  UniqueFd fd_;
  std::string path_;
  std::string& lastFailure_;
  const std::function<void()>& blockCheck_;
  KeptHostFile* keep_;
  std::string dosPath_;
  off_t heldBefore_ = 0;  // what a file written over held before
  off_t writtenEnd_ = 0;  // where the writes have reached
};

}  // namespace

HostPath MapDosPath(std::string_view dosPath) {
  const WalkedPath walked = WalkToLastComponent(dosPath, PathSyntax::kDos, ActOnInterruption);
  // Only kPathNotFound sets the flag; any other error of the walk leaves it false.
  return HostPath{walked.shown, walked.error == dos_error::kPathNotFound};
}

InputFile ReadHostFile(std::string_view hostPath, std::size_t limit) {
  return ReadInputFile(hostPath, PathSyntax::kHost, limit, ActOnInterruption, CheckTermination);
}

HostFileSystem::HostFileSystem()
    : memo_({std::string(kDropFileName), std::string(kMarkerFileName)}) {}

int HostFileSystem::Open(std::string_view dosPath, bool create, std::unique_ptr<DosFile>& file) {
  if (kept_.fd && kept_.dosPath == dosPath) {
    KeptHostFile kept = std::move(kept_);
    kept_ = {};
    if (!create) {
      file = std::make_unique<HostFile>(std::move(kept.fd), std::move(kept.shown), lastFailure_,
                                        blockCheck_, &kept_, dosPath);
      return dos_error::kNone;
    }
  }
  WalkedPath walked = WalkToLastComponent(dosPath, PathSyntax::kDos, ActOnInterruption, &memo_);
  UniqueFd fd;
  const int error =
      OpenLastComponent(walked, create ? OpenPurpose::kOverwrite : OpenPurpose::kRead, fd);
  if (error != dos_error::kNone) {
    lastFailure_ = (walked.shown.empty() ? std::string(dosPath) : walked.shown) + ": " + walked.why;
    return error;
  }
  auto opened = std::make_unique<HostFile>(std::move(fd), walked.shown, lastFailure_, blockCheck_,
                                           create ? nullptr : &kept_, dosPath);
  if (create) opened->WritesOver(walked.openedSize);
  file = std::move(opened);
  return dos_error::kNone;
}

int HostFileSystem::OpenRead(std::string_view dosPath, std::unique_ptr<DosFile>& file) {
  return Open(dosPath, false, file);
}

int HostFileSystem::Create(std::string_view dosPath, std::unique_ptr<DosFile>& file) {
  return Open(dosPath, true, file);
}

}  // namespace nodeguard::host
