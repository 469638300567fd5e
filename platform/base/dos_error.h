#pragma once
// Host failures as DOS error numbers: the one place where errno becomes the
// number that the run-time error report shows and the program exits with.

namespace nodeguard::host {

// Where on a path a failure arose: DOS says "path not found" (3) when a directory
// of the path is missing and "file not found" (2) when only the file is.
enum class FailedAt { kFile, kDirectory };

// The DOS error number for a host errno value.
int DosErrorFromErrno(int hostErrno, FailedAt where = FailedAt::kFile);

}  // namespace nodeguard::host
