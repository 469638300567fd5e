/*
 * Hands RunOnHost the program's identity and a body to run, and makes its result the exit status
 * of the process.
 */
#include "platform/host_program.h"
#include "stamp/stamp_program.h"

namespace {

// The help text promises behaviour, such as exit status 0 without a drop file, so a change to how
// RunLockstamp ends must be matched here.
constexpr nodeguard::host::ProgramIdentity kLockstamp{
    .name = "lockstamp",
    .help =
    "Usage: lockstamp [DROPDIR]\n"
    "       lockstamp --help | --version\n"
    "\n"
    "Marks a door that serves one line at a time as in use, just before the BBS\n"
    "starts it. Run it in the door's directory: it reads the caller's drop file\n"
    "DROPDIR/DORINFO1.DEF (without DROPDIR, in the current directory), shows a box\n"
    "on the local screen and writes the marker NODELOCK.DAT: the caller who holds\n"
    "the door and the BBS name. Without a drop file it writes no marker and still\n"
    "ends with exit status 0, so check for the marker before starting the door\n"
    "(lockdoor does). Each run leaves one record in syslog (journalctl -t lockstamp).\n"
    "\n"
    "  DROPDIR  the directory of the caller's drop file, DORINFO1.DEF\n"
    "\n"
    "See lockstamp(1), lockbanr(1) and lockdoor(1).\n",
    .writesMarker = true,
};

}  // namespace

int main(int argc, char** argv) {
  return nodeguard::host::RunOnHost(
      kLockstamp, argc, argv,
      [](nodeguard::host::Services& services, const std::vector<std::string>& arguments) {
        // Only the normal end is returned here; RunLockstamp raises the others as a ProgramEnd,
        // which passes uncaught through this lambda to RunOnHost.
        return nodeguard::RunLockstamp(services.console, services.files, services.record,
                                       arguments);
      });
}
