/*
 * Turns a host errno into the DOS error number the program reports, folding many host failures
 * into few DOS ones.
 */
#include "platform/base/dos_error.h"

#include <cerrno>

#include "common/dos_files.h"

namespace nodeguard::host {
namespace {

// DOS critical-error codes of the device driver, reported as 150 plus the code.
constexpr int kDriveNotReady = 2;
constexpr int kUnknownMedia = 7;
constexpr int kGeneralFailure = 12;

// Drive not ready, code 2, becomes 152; a general failure, code 12, becomes 162.
constexpr int DeviceError(int code) { return dos_error::kDeviceError + code; }

}  // namespace

int DosErrorFromErrno(int hostErrno, FailedAt where) {
  switch (hostErrno) {
    case 0:
      return dos_error::kNone;
    case ENOENT:
      // The only case where the place of failure matters: ENOENT gives 3 for a missing directory
      // and 2 for a missing file.
      return where == FailedAt::kDirectory ? dos_error::kPathNotFound : dos_error::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      // These failures concern the path itself, so they give this number even when where is kFile.
      return dos_error::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dos_error::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
      return dos_error::kAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return dos_error::kDiskWrite;
    case EBADF:
      return dos_error::kFileNotOpen;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case ESTALE:
    case ETIMEDOUT:
      return DeviceError(kDriveNotReady);
    case EMEDIUMTYPE:
      return DeviceError(kUnknownMedia);
    default:  // EIO and every other failure of the device
      return DeviceError(kGeneralFailure);
  }
}

}  // namespace nodeguard::host
