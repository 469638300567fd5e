/*
 * Writes lockdoor's messages to standard error and puts errno values into words.
 */
#include "launcher/messages.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nodeguard::launcher {

void Say(std::string_view text) {
  std::string line = "lockdoor: ";
  line += text;
  line += '\n';
  std::size_t done = 0;
  // One write may take only part of the line: if 8 of 20 bytes went out, the next call starts at 8
  // with 12 left.
  while (done < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // no standard error: nothing more to do about it
    done += static_cast<std::size_t>(n);
  }
}

// Returned as a string of its own, since a later strerror call may overwrite the text.
std::string ErrorText(int error) { return std::strerror(error); }

}  // namespace nodeguard::launcher
