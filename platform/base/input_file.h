#pragma once
// An input file: one a program reads whole from a directory that other local
// users may share (a drop file, a marker, a lock record, a terminal's
// description). It is reached by the path walk's rules (platform/base/path_walk.h):
// links only of trusted owners, a regular file only, no open or read that
// blocks; it is read in blocks, and one longer than its limit is refused.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/base/path_walk.h"

namespace nodeguard::host {

// What ReadInputFile took.
struct InputFile {
  int error = 0;      // a DOS error number; 0 when the file was read whole
  std::string bytes;  // the file's bytes, when it was
  std::string why;    // the failure in the sysop's words: the path as found and what went wrong
  bool tooLong = false;  // refused for its length alone
};

// Called before every block an input file reads; it may end the program there
// (a pending signal, the console's Ctrl-Break).
using BlockCheck = void (*)();

// Reads the regular file that a walk's last component names. A file of more
// than `limit` bytes is refused with 5 and its bytes are dropped.
InputFile ReadLastComponent(WalkedPath& walked, std::size_t limit, BlockCheck check = nullptr);

// Walks `path` and reads the file at its end by the same rules.
InputFile ReadInputFile(std::string_view path, PathSyntax syntax, std::size_t limit,
                        SignalRule rule, BlockCheck check = nullptr);

// Reads one block of at most 64 KiB from an open input file, `check` first.
ssize_t ReadBlock(int fd, void* buffer, std::size_t capacity, SignalRule rule, BlockCheck check);

}  // namespace nodeguard::host
