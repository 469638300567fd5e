#include "notice/run_sequence.h"
#include "platform/host_program.h"

int main(int argc, char** argv) {
  return nodeguard::host::RunOnHost(
      argc, argv, [](nodeguard::host::Services& services, const std::vector<std::string>& arguments) {
        nodeguard::RunLockbanner(services.console, services.clock, services.idle, services.files,
                                 services.fossil, arguments);
      });
}
