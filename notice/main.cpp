/*
 * Starts the busy-door notice on the host: an identity record and a callback go to RunOnHost, and
 * the callback passes the services and arguments it receives on to RunLockbanner. The notice
 * sequence thus gets its console, clock, files and line as parameters, and main returns what
 * RunOnHost gives.
 */
#include "notice/run_sequence.h"
#include "platform/host_program.h"

namespace {

// The help names DROPDIR first and DOOR_NAME second, the order in which RunLockbanner indexes its
// arguments; change both together.
constexpr nodeguard::host::ProgramIdentity kLockbanr{
    .name = "lockbanr",
    .help =
    "Usage: lockbanr DROPDIR DOOR_NAME\n"
    "       lockbanr --help | --version\n"
    "\n"
    "Shows a caller, in place of a door that serves one line at a time, that the\n"
    "door is busy and who holds it. Run it in the door's directory: it reads the\n"
    "caller's drop file DROPDIR/DORINFO1.DEF and the marker NODELOCK.DAT there,\n"
    "paints the notice on the local screen and to the caller's line, waits up to\n"
    "two minutes for a key and returns to the BBS.\n"
    "\n"
    "  DROPDIR    the directory of the caller's drop file, DORINFO1.DEF\n"
    "  DOOR_NAME  the door's name, underscores for blanks (Trade_Wars)\n"
    "\n"
    "The caller's line for port COMn of the drop file is the environment variable\n"
    "NODEGUARD_COMn: a device path, fd:N (a descriptor the BBS left open),\n"
    "tcp:HOST:PORT (a port the BBS offers, connected to) or stdio,\n"
    "each perhaps followed by ,utf8 (a caller whose terminal speaks UTF-8) and\n"
    ",telnet (a telnet session the BBS has negotiated), in either order.\n"
    "Unset, the line is stdio when standard input and output are sockets, else\n"
    "there is none. Each run leaves one record in syslog (journalctl -t lockbanr).\n"
    "\n"
    "See lockbanr(1), lockstamp(1) and lockdoor(1).\n",
    .writesMarker = false,
};

}  // namespace

int main(int argc, char** argv) {
  return nodeguard::host::RunOnHost(
      kLockbanr, argc, argv,
      [](nodeguard::host::Services& services,
         const std::vector<std::string>& arguments) -> nodeguard::ProgramEnd {
        // RunLockbanner is declared noreturn and leaves by raising ProgramEnd, so the lambda needs
        // no return statement despite its result type.
        nodeguard::RunLockbanner(services.console, services.clock, services.idle, services.files,
                                 services.fossil, services.record, arguments);
      });
}
