/*
 * Checks the table that turns a host errno into a DOS error number. Each row gives an errno, the
 * place where the call failed and the number expected, and one loop runs them all, so a new
 * mapping needs only a new row.
 */
#include "platform/base/dos_error.h"

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

namespace nodeguard::host {
namespace {

struct ErrnoCase {
  const char* name;
  int hostErrno;
  FailedAt where;
  int dosError;
};

// The place matters for ENOENT: 2 when the file itself is missing, 3 when a directory on its path
// is. ENOTDIR gives 3 even at kFile. The last row stands for an errno without a mapping of its
// own, which falls to 162 like EIO.
const ErrnoCase kErrnoCases[] = {
    {"success", 0, FailedAt::kFile, 0},
    {"missing file", ENOENT, FailedAt::kFile, 2},
    {"missing directory on the path", ENOENT, FailedAt::kDirectory, 3},
    {"file used as a directory", ENOTDIR, FailedAt::kFile, 3},
    {"name too long", ENAMETOOLONG, FailedAt::kFile, 3},
    {"symlink loop", ELOOP, FailedAt::kFile, 3},
    {"process out of descriptors", EMFILE, FailedAt::kFile, 4},
    {"system out of descriptors", ENFILE, FailedAt::kFile, 4},
    {"permission", EACCES, FailedAt::kFile, 5},
    {"not permitted", EPERM, FailedAt::kFile, 5},
    {"read-only file system", EROFS, FailedAt::kFile, 5},
    {"directory where a file is expected", EISDIR, FailedAt::kFile, 5},
    {"busy", EBUSY, FailedAt::kFile, 5},
    {"disk full", ENOSPC, FailedAt::kFile, 101},
    {"quota", EDQUOT, FailedAt::kFile, 101},
    {"file too large", EFBIG, FailedAt::kFile, 101},
    {"descriptor not open", EBADF, FailedAt::kFile, 103},
    {"no such device", ENXIO, FailedAt::kFile, 152},
    {"no device", ENODEV, FailedAt::kFile, 152},
    {"no medium", ENOMEDIUM, FailedAt::kFile, 152},
    {"stale network handle", ESTALE, FailedAt::kFile, 152},
    {"wrong medium", EMEDIUMTYPE, FailedAt::kFile, 157},
    {"input/output error", EIO, FailedAt::kFile, 162},
    {"anything else", EPROTO, FailedAt::kFile, 162},
};

TEST(DosErrorFromErrno, MapsEveryHostFailure) {
  for (const auto& row : kErrnoCases) {
    EXPECT_EQ(DosErrorFromErrno(row.hostErrno, row.where), row.dosError)
        << row.name << " (" << std::strerror(row.hostErrno) << ")";
  }
}

}  // namespace
}  // namespace nodeguard::host
