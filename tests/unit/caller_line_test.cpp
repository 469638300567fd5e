// Which line lockdoor hands lockbanr for the drop file's port, and from where.
#include "launcher/caller_line.h"

#include <gtest/gtest.h>

#include <set>

namespace nodeguard::launcher {
namespace {

// An empty option, a null environment or an empty handle means that source offers nothing. The
// expected setting is empty when the environment or the default decides, and for local operation.
struct Row {
  const char* name;
  int port;
  std::optional<std::string> option;
  const char* environment;
  std::optional<long> handle;
  std::optional<std::string> setting;  // what lockdoor sets for lockbanr
  std::string words;
};

// The first row offers all three sources and --line wins. Without it the environment's stdio beats
// handle 5; without both, handle 5 becomes fd:5; with no usable handle the default applies. Port 0
// is local operation and ignores even a --line.
TEST(CallerLine, TheOrderOfTheSources) {
  // Handle 9 is not in the set, so its row falls through to the default.
  const std::set<int> open = {0, 5, 7};  // descriptors that are sockets or terminals
  const auto isLine = [&open](int fd) { return open.count(fd) > 0; };
  const Row rows[] = {
      {"--line first", 1, "fd:7", "stdio", 5, "fd:7", "COM1 (fd:7, --line)"},
      {"--line with utf8 for COM2", 2, "fd:7,utf8", nullptr, std::nullopt, "fd:7,utf8",
       "COM2 (fd:7,utf8, --line)"},
      {"then the environment", 1, std::nullopt, "stdio", 5, std::nullopt,
       "COM1 (stdio, NODEGUARD_COM1)"},
      {"then DOOR32.SYS's open socket", 1, std::nullopt, nullptr, 5, "fd:5",
       "COM1 (fd:5, DOOR32.SYS line 2)"},
      {"descriptor 0 is standard input", 1, std::nullopt, nullptr, 0, "fd:0",
       "COM1 (fd:0, DOOR32.SYS line 2)"},
      {"a handle that is not open", 1, std::nullopt, nullptr, 9, std::nullopt,
       "COM1 (NODEGUARD_COM1 not set: stdio when standard input and output are sockets, else no "
       "line)"},
      {"-1: no handle", 1, std::nullopt, nullptr, -1, std::nullopt,
       "COM1 (NODEGUARD_COM1 not set: stdio when standard input and output are sockets, else no "
       "line)"},
      {"local operation", 0, "fd:7", nullptr, std::nullopt, std::nullopt, "local operation"},
  };
  for (const Row& row : rows) {
    const CallerLine line = ChooseCallerLine(row.port, row.option, row.environment, row.handle, isLine);
    EXPECT_EQ(line.setting, row.setting) << row.name;
    EXPECT_EQ(line.words, row.words) << row.name;
    EXPECT_EQ(line.port, row.port) << row.name;
  }
  EXPECT_TRUE(ChooseCallerLine(1, std::nullopt, nullptr, 9, isLine).fromDefault);
  // The ",utf8" suffix must not disturb the descriptor number read from the setting.
  EXPECT_EQ(ChooseCallerLine(1, "fd:7,utf8", nullptr, std::nullopt, isLine).entry.fd, 7);
}

TEST(CallerLine, ALineOptionIsCheckedAtStart) {
  // This refuses both 900 and 2, yet their messages differ, so the check must also find out
  // whether a descriptor is open at all. The test relies on the process having standard error (2)
  // open and nothing at 900.
  const auto isLine = [](int fd) { return fd == 5; };
  EXPECT_EQ(LineOptionProblem("fd:5", isLine), std::nullopt);
  EXPECT_EQ(LineOptionProblem("stdio,utf8", isLine), std::nullopt);
  EXPECT_EQ(LineOptionProblem("/dev/ttyS1", isLine), std::nullopt);
  EXPECT_EQ(LineOptionProblem("fd:900", isLine), "--line fd:900: descriptor 900 is not open");
  EXPECT_EQ(LineOptionProblem("fd:2", isLine),
            "--line fd:2: descriptor 2 is neither a socket nor a terminal");
  // For malformed or empty text only the presence of a message is checked, not its wording.
  EXPECT_TRUE(LineOptionProblem("fd:x", isLine));
  EXPECT_TRUE(LineOptionProblem("", isLine));
}

}  // namespace
}  // namespace nodeguard::launcher
