#include "launcher/base/messages.h"

#include <unistd.h>

#include <cstring>

#include "platform/base/printable_text.h"
#include "platform/base/read_write_all.h"

namespace nodeguard::launcher {

void Say(std::string_view text) {
  std::string line = "lockdoor: ";
  line += host::PrintableText(text);
  line += '\n';
  // Without standard error there is nothing more to do about it.
  host::WriteAll(STDERR_FILENO, line, host::RetryAtOnce);
}

std::string ErrorText(int error) { return std::strerror(error); }

}  // namespace nodeguard::launcher
