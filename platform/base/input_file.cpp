#include "platform/base/input_file.h"

#include <cerrno>
#include <cstring>

#include "common/dos_files.h"
#include "platform/base/dos_error.h"
#include "platform/base/system_calls.h"

namespace nodeguard::host {
namespace {

// A huge file is read a block at a time, with the program's check between two.
constexpr std::size_t kBlockBytes = 64 * 1024;
// The room a read starts with, enough for a drop file or a marker at once.
constexpr std::size_t kFirstRoom = 4 * 1024;

}  // namespace

ssize_t ReadBlock(int fd, void* buffer, std::size_t capacity, SignalRule rule, BlockCheck check) {
  if (check) check();
  const std::size_t count = capacity < kBlockBytes ? capacity : kBlockBytes;
  return RetryAfterSignal(rule, [&] { return Sys().Read(fd, buffer, count); });
}

InputFile ReadLastComponent(WalkedPath& walked, std::size_t limit, BlockCheck check) {
  InputFile content;
  UniqueFd fd;
  content.error = OpenLastComponent(walked, OpenPurpose::kRead, fd);
  if (content.error == dos_error::kNone) {
    // One byte more than the limit tells a file that is too long. The room grows
    // as the file fills it, from what a drop file or a marker takes: a file of a
    // few lines is not read into a cleared buffer of the limit's size.
    const std::size_t most = limit + 1;
    content.bytes.resize(most < kFirstRoom ? most : kFirstRoom);
    std::size_t got = 0;
    for (;;) {
      if (got == content.bytes.size()) {
        if (got == most) break;
        content.bytes.resize(most - got < got ? most : 2 * got);
      }
      const ssize_t n = ReadBlock(fd.Get(), content.bytes.data() + got,
                                  content.bytes.size() - got, walked.rule, check);
      if (n < 0) {
        content.error = DosErrorFromErrno(errno);
        walked.hostError = errno;
        walked.why = std::strerror(errno);
      }
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    content.bytes.resize(got);
    if (content.error == dos_error::kNone && got > limit) {
      content.error = dos_error::kAccessDenied;
      content.tooLong = true;
      walked.why = "longer than " + std::to_string(limit) + " bytes";
    }
  }
  if (content.error != dos_error::kNone) {
    content.bytes.clear();
    content.why = walked.shown + ": " + walked.why;
  }
  return content;
}

InputFile ReadInputFile(std::string_view path, PathSyntax syntax, std::size_t limit,
                        SignalRule rule, BlockCheck check) {
  WalkedPath walked = WalkToLastComponent(path, syntax, rule);
  return ReadLastComponent(walked, limit, check);
}

}  // namespace nodeguard::host
