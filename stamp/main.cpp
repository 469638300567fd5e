#include "platform/host_program.h"
#include "stamp/stamp_program.h"

int main(int argc, char** argv) {
  return nodeguard::host::RunOnHost(
      argc, argv, [](nodeguard::host::Services& services, const std::vector<std::string>& arguments) {
        nodeguard::RunLockstamp(services.console, services.files, arguments);
      });
}
