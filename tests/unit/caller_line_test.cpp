// Which line lockdoor hands lockbanr for the drop file's port, from where, and
// which named lines it refuses at start.
#include "launcher/line/caller_line.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>

#include "tests/support/temp_directory.h"

namespace nodeguard::launcher {
namespace {

using Kind = host::StandardStreams::Kind;

// Sets standard input and output only; the rest of the struct keeps its defaults.
host::StandardStreams Streams(Kind in, Kind out) {
  host::StandardStreams streams;
  streams.kinds[0] = in;
  streams.kinds[1] = out;
  return streams;
}

// The sources rank --line, environment, DOOR32.SYS handle, standard streams. Rows leave lower
// sources filled in to prove the rank: the first has all of fd:7, stdio and handle 5, and fd:7
// wins.
TEST(CallerLine, TheOrderOfTheSources) {
  const std::set<int> open = {5, 7};  // descriptors that are sockets or terminals
  // A lookup in the set replaces the check of real descriptors, so the result does not depend on
  // what the test process has open. Handle 9 is not in the set, and its row falls through to the
  // streams.
  const auto isLine = [&open](int fd) { return open.count(fd) > 0; };
  // With neither stream a caller's, the default yields no line, so a line in a row that uses this
  // came from a named source.
  const host::StandardStreams none = Streams(Kind::kOther, Kind::kOther);
  struct Row {
    const char* name;
    int port;
    std::optional<std::string> option;
    const char* environment;
    std::optional<long> handle;
    host::StandardStreams streams;
    std::optional<std::string> setting;  // what lockdoor sets for lockbanr
    std::string words;
  };
  // An empty setting has more than one meaning, which the words tell apart: lockbanr reads the
  // environment itself, no line was found, or port 0 means local operation, where even a given
  // --line is passed over.
  const Row rows[] = {
      {"--line first", 1, "fd:7", "stdio", 5, none, "fd:7", "COM1 (fd:7, --line)"},
      {"--line with utf8 for COM2", 2, "fd:7,utf8", nullptr, std::nullopt, none, "fd:7,utf8",
       "COM2 (fd:7, utf8, --line)"},
      {"--line as written, the options in the writer's order", 1, "stdio,telnet,utf8", nullptr,
       std::nullopt, none, "stdio,utf8,telnet", "COM1 (stdio, utf8, telnet, --line)"},
      {"then the environment, which lockbanr reads itself", 1, std::nullopt, "stdio", 5, none,
       std::nullopt, "COM1 (stdio, NODEGUARD_COM1)"},
      {"then DOOR32.SYS's open socket", 1, std::nullopt, nullptr, 5, none, "fd:5",
       "COM1 (fd:5, DOOR32.SYS line 2)"},
      {"a handle that is not open: the default", 1, std::nullopt, nullptr, 9,
       Streams(Kind::kTerminal, Kind::kTerminal), "stdio",
       "COM1 (stdio: standard input and output are a terminal)"},
      {"-1: no handle", 1, std::nullopt, nullptr, -1, Streams(Kind::kSocket, Kind::kSocket),
       "stdio", "COM1 (stdio: standard input and output are sockets)"},
      {"a terminal and a socket", 3, std::nullopt, nullptr, std::nullopt,
       Streams(Kind::kTerminal, Kind::kSocket), "stdio",
       "COM3 (stdio: standard input and output are a terminal and a socket)"},
      {"standard input and output no caller's: no line", 1, std::nullopt, nullptr, std::nullopt,
       Streams(Kind::kTerminal, Kind::kOther), std::nullopt, "COM1 (no line)"},
      {"local operation", 0, "fd:7", nullptr, std::nullopt, Streams(Kind::kSocket, Kind::kSocket),
       std::nullopt, "local operation"},
  };
  for (const Row& row : rows) {
    const CallerLine line =
        ChooseCallerLine(row.port, row.option, row.environment, row.handle, row.streams, isLine);
    EXPECT_EQ(line.setting, row.setting) << row.name;
    EXPECT_EQ(line.Words(), row.words) << row.name;
    EXPECT_EQ(line.port, row.port) << row.name;
  }
  // The parsed entry carries the number apart from the options: "fd:7,utf8" gives 7.
  EXPECT_EQ(ChooseCallerLine(1, "fd:7,utf8", nullptr, std::nullopt, none, isLine).entry.fd, 7);
  // The predicate says yes to every descriptor, so handle 0 is accepted as open and the result
  // shows how 0 itself is treated, not a fall back to the streams, which are no caller's here.
  EXPECT_EQ(ChooseCallerLine(1, std::nullopt, nullptr, 0, none, [](int) { return true; }).entry.kind,
            host::LineEntry::Kind::kStdio)
      << "DOOR32.SYS's handle 0 is standard input, and so stdio";
}

// Uses real descriptors and paths, since the answers depend on what the system says of them. Each
// message begins with the source as the user wrote it, so the same bad line reads differently from
// --line and from the environment.
TEST(CallerLine, ALineThatNamesNothingUsableIsRefused) {
  const testing::TempDirectory temp;
  const std::string directory = temp.Path().string();
  temp.Put("notes.txt", "not a line");
  const std::string file = directory + "/notes.txt";
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  const host::StandardStreams streams = Streams(Kind::kOther, Kind::kOther);
  // Chooses and checks in one step, for port 1 and without a handle; nullopt means no objection. A
  // null option has to become nullopt, because a std::string cannot be made from a null pointer.
  const auto named = [&](const char* option, const char* environment = nullptr) {
    const CallerLine line = ChooseCallerLine(
        1, option ? std::optional<std::string>(option) : std::nullopt, environment, std::nullopt,
        streams, IsSocketOrTerminal);
    return LineProblem(line, IsSocketOrTerminal);
  };
  const std::string socket = "fd:" + std::to_string(ends[0]);
  EXPECT_EQ(named(socket.c_str()), std::nullopt);
  // Passes although both streams are kOther: a named stdio is not held against the kinds that the
  // default goes by.
  EXPECT_EQ(named("stdio,utf8"), std::nullopt);
  EXPECT_EQ(named("/dev/null"), std::nullopt) << "a device that is there";
  EXPECT_EQ(named(nullptr), std::nullopt) << "nothing named: the default decides";
  // The choice keeps a named line that cannot be used instead of moving on to the next source, and
  // so the refusal can name it. The row relies on the test process having no descriptor 900.
  EXPECT_EQ(named("fd:900"), "--line fd:900: descriptor 900 is not open");
  const int devNull = open("/dev/null", O_RDONLY);
  const std::string null = "fd:" + std::to_string(devNull);
  // The same device passes by path above but is refused as a descriptor, where only a socket or a
  // terminal will do.
  EXPECT_EQ(named(null.c_str()), "--line " + null + ": descriptor " + std::to_string(devNull) +
                                     " is neither a socket nor a terminal");
  // The path stands twice, once in the option as given and once as the subject of the system's
  // error text.
  EXPECT_EQ(named("/dev/ttyNOTHERE"), "--line /dev/ttyNOTHERE: /dev/ttyNOTHERE: No such file or directory");
  EXPECT_EQ(named(file.c_str()), "--line " + file + ": " + file + " is a regular file, not a line");
  EXPECT_EQ(named(directory.c_str()),
            "--line " + directory + ": " + directory + " is a directory, not a line");
  // This one fails in parsing, before there is a descriptor or path to look at, so the message
  // lists the accepted forms.
  EXPECT_EQ(named("fd:x"),
            "--line fd:x names no line (stdio, fd:N, tcp:HOST:PORT or a device, perhaps with ,utf8 "
            "and ,telnet)");
  EXPECT_EQ(named(nullptr, "/dev/ttyNOTHERE"),
            "NODEGUARD_COM1=/dev/ttyNOTHERE: /dev/ttyNOTHERE: No such file or directory")
      << "the environment's line is checked the same way";
  // The checks above are EXPECTs, which carry on after a failure, so the descriptors are closed
  // either way; the one ASSERT comes before any of them is in use.
  for (const int fd : {ends[0], ends[1], devNull}) close(fd);
}

}  // namespace
}  // namespace nodeguard::launcher
