/*
 * Checks how the text set for a COM port becomes a LineEntry and how that entry turns back into
 * text. The first tests and the last hand strings straight to ParseLineEntry, FormatLineEntry and
 * LineWords. Those between put the text in the environment and go through LookUpLine or
 * AnyLineIsStdio, whose answer also depends on what standard input and output are. Where a test
 * chooses those streams itself, InChild forks a child, puts the streams in place and hands the
 * answer back as an exit code. The environment is shared by the whole test process, so a test that
 * sets a variable clears it before it ends.
 */
#include "platform/base/line_table.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include <cstdlib>
#include <string>
#include <vector>

namespace nodeguard::host {
namespace {

using Kind = LineEntry::Kind;

TEST(LineTable, ReadsEachKindOfSetting) {
  struct Row {
    const char* name;
    const char* value;
    // Counted from zero, while the variables count from one: port 1 is NODEGUARD_COM2, as the two
    // origin checks at the end show.
    int port;
    Kind kind;
    std::string path;
    // -1 means no descriptor. Zero cannot mean that, because "fd:0" is a valid setting.
    int fd;
    // Read even where the rest names no line: ",utf8" gives kNone with utf8 set.
    bool utf8;
    bool telnet = false;
  };
  // A known option is taken off once, and what is left decides the kind. In "stdio,telnet,telnet"
  // one telnet becomes the option, and the remaining "stdio,telnet" is no keyword, so it is taken
  // as a device path. A malformed "fd:" value such as "fd:5x" becomes no line instead of falling
  // back to a device path.
  const Row rows[] = {
      {"unset is no line: there is no default device", nullptr, 0, Kind::kNone, "", -1, false},
      {"device path", "/dev/pts/7", 1, Kind::kDevice, "/dev/pts/7", -1, false},
      {"descriptor", "fd:5", 1, Kind::kDescriptor, "", 5, false},
      {"descriptor zero", "fd:0", 1, Kind::kDescriptor, "", 0, false},
      {"stdio", "stdio", 1, Kind::kStdio, "", -1, false},
      {"stdio for a UTF-8 caller", "stdio,utf8", 1, Kind::kStdio, "", -1, true},
      {"descriptor for a UTF-8 caller", "fd:5,utf8", 1, Kind::kDescriptor, "", 5, true},
      {"device for a UTF-8 caller", "/dev/ttyUSB0,utf8", 1, Kind::kDevice, "/dev/ttyUSB0", -1, true},
      {"descriptor without a number", "fd:", 1, Kind::kNone, "", -1, false},
      {"descriptor with trailing text", "fd:5x", 1, Kind::kNone, "", -1, false},
      {"negative descriptor", "fd:-1", 1, Kind::kNone, "", -1, false},
      {"empty value", "", 1, Kind::kNone, "", -1, false},
      {"only the option", ",utf8", 1, Kind::kNone, "", -1, true},
      {"a telnet session", "fd:5,telnet", 1, Kind::kDescriptor, "", 5, false, true},
      {"telnet on stdio", "stdio,telnet", 1, Kind::kStdio, "", -1, false, true},
      {"telnet for a UTF-8 caller", "fd:5,utf8,telnet", 1, Kind::kDescriptor, "", 5, true, true},
      {"the options in the other order", "stdio,telnet,utf8", 1, Kind::kStdio, "", -1, true, true},
      {"an option given twice is part of the line", "stdio,telnet,telnet", 1, Kind::kDevice,
       "stdio,telnet", -1, false, true},
      {"a device for a telnet session", "/dev/pts/7,telnet", 1, Kind::kDevice, "/dev/pts/7", -1,
       false, true},
  };
  for (const Row& row : rows) {
    const LineEntry entry = ParseLineEntry(row.value, row.port);
    EXPECT_EQ(entry.kind, row.kind) << row.name;
    EXPECT_EQ(entry.path, row.path) << row.name;
    EXPECT_EQ(entry.fd, row.fd) << row.name;
    EXPECT_EQ(entry.utf8, row.utf8) << row.name;
    EXPECT_EQ(entry.telnet, row.telnet) << row.name;
  }
  // The origin tells the two cases apart: an unset variable is named as such, a set one is quoted
  // with its value.
  EXPECT_EQ(ParseLineEntry(nullptr, 1).origin, "NODEGUARD_COM2 is not set");
  EXPECT_EQ(ParseLineEntry("/dev/ttyS1", 1).origin, "NODEGUARD_COM2=/dev/ttyS1");
}

TEST(LineTable, ATcpPortTheBbsOffers) {
  struct Row {
    const char* value;
    Kind kind;
    // Expected in entry.path, which holds the host for a TCP line, without the brackets of an IPv6
    // address: "[::1]" is stored as "::1".
    std::string host;
    int port;
  };
  // Ports run from 1 to 65535, so 0 and 65536 are both refused, as is a number with text after it.
  const Row rows[] = {
      {"tcp:127.0.0.1:5000", Kind::kTcp, "127.0.0.1", 5000},
      {"tcp:localhost:23,telnet", Kind::kTcp, "localhost", 23},
      {"tcp:[::1]:2323", Kind::kTcp, "::1", 2323},
      {"tcp:127.0.0.1", Kind::kNone, "", 0},
      {"tcp::5000", Kind::kNone, "", 0},
      {"tcp:127.0.0.1:0", Kind::kNone, "", 0},
      {"tcp:127.0.0.1:65536", Kind::kNone, "", 0},
      {"tcp:127.0.0.1:50x", Kind::kNone, "", 0},
      // Brackets only around an IPv6 address, the port right after them.
      {"tcp:[[]]:2", Kind::kNone, "", 0},
      {"tcp:[]:2", Kind::kNone, "", 0},
      {"tcp:[::1:2", Kind::kNone, "", 0},
      {"tcp:[::1]x:2", Kind::kNone, "", 0},
      {"tcp:[::1]2", Kind::kNone, "", 0},
      {"tcp:[::[1]]:2", Kind::kNone, "", 0},
      {"tcp:[localhost]:23", Kind::kNone, "", 0},
      {"tcp:local]host:23", Kind::kNone, "", 0},
  };
  for (const Row& row : rows) {
    const LineEntry entry = ParseLineEntry(row.value, 0);
    EXPECT_EQ(entry.kind, row.kind) << row.value;
    // A refused value still has to explain itself: the origin quotes the whole setting and the
    // form expected. Host and port mean nothing then, so the row ends here.
    if (row.kind != Kind::kTcp) {
      EXPECT_EQ(entry.origin, "NODEGUARD_COM1=" + std::string(row.value) +
                                  " names no TCP port (tcp:HOST:PORT)")
          << row.value;
      continue;
    }
    EXPECT_EQ(entry.path, row.host) << row.value;
    EXPECT_EQ(entry.tcpPort, row.port) << row.value;
  }
  // The brackets dropped in parsing must come back in writing. Without them "::1:2323" would not
  // show where the address ends and the port begins.
  EXPECT_EQ(FormatLineEntry(ParseLineEntry("tcp:[::1]:2323,utf8", 0)), "tcp:[::1]:2323,utf8");
  EXPECT_EQ(LineWords(ParseLineEntry("tcp:localhost:23,telnet", 0)), "tcp:localhost:23, telnet");
}

// The one writer of entries: what it writes reads back as the same line.
TEST(LineTable, WhatFormatLineEntryWritesReadsBackTheSame) {
  for (const char* value : {"stdio", "fd:5,utf8", "/dev/ttyS1,telnet", "stdio,utf8,telnet",
                            "tcp:127.0.0.1:5000,utf8,telnet"}) {
    const LineEntry entry = ParseLineEntry(value, 0);
    // Compared field by field and not as text, so the order in which the options are written does
    // not matter here. The origin is left out of the comparison.
    const LineEntry again = ParseLineEntry(FormatLineEntry(entry).c_str(), 0);
    EXPECT_EQ(again.kind, entry.kind) << value;
    EXPECT_EQ(again.path, entry.path) << value;
    EXPECT_EQ(again.fd, entry.fd) << value;
    EXPECT_EQ(again.tcpPort, entry.tcpPort) << value;
    EXPECT_EQ(again.utf8, entry.utf8) << value;
    EXPECT_EQ(again.telnet, entry.telnet) << value;
  }
  EXPECT_EQ(FormatLineEntry(ParseLineEntry(nullptr, 0)), "");
}

// Runs the body in a child whose standard input and output are `in` and `out`;
// gives back its exit code. With `controlling`, the child runs in a session of
// its own whose controlling terminal that is.
int InChild(int in, int out, const std::function<int()>& body, int controlling = -1) {
  // The child starts with a copy of the environment, so variables set before the call are seen by
  // the body, and what the body sets is gone with the child. Codes from 100 up report a setup that
  // failed: 100 for dup2, 101 for a child that did not exit normally, 102 for the controlling
  // terminal, and 103 from a body that could not open /dev/tty.
  const pid_t child = fork();
  if (child == 0) {
    // TIOCSCTTY needs a session leader that has no controlling terminal yet, so setsid comes
    // first. A freshly forked child leads no process group, which setsid requires.
    if (controlling >= 0 && (setsid() < 0 || ioctl(controlling, TIOCSCTTY, 0) != 0)) _exit(102);
    if (dup2(in, 0) < 0 || dup2(out, 1) < 0) _exit(100);
    // _exit skips the exit handlers and stream buffers inherited from the test process, which exit
    // would run and flush a second time. The parent sees just the low eight bits of the result.
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

// The kind of line COM1 is in the child, as its exit code.
int KindOfCom1() { return static_cast<int>(LookUpLine(0).kind); }

// A socket pair and a pseudo-terminal, for a child's standard input and output.
struct StreamEnds {
  StreamEnds() {
    // EXPECT and not ASSERT, because GoogleTest's fatal assertions return from the function and
    // cannot be used in a constructor.
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_EQ(openpty(&master, &slave, slavePath, nullptr, nullptr), 0);
  }
  ~StreamEnds() {
    for (const int fd : {pair[0], pair[1], master, slave}) close(fd);
  }
  // With -1 as the start value, the destructor's close after a failed setup fails harmlessly
  // instead of closing descriptor 0.
  int pair[2] = {-1, -1};
  int master = -1, slave = -1;
  char slavePath[128] = {};
};

TEST(LineTable, DefaultsAndTheConsolesOwnTerminal) {
  const StreamEnds ends;
  const int* pair = ends.pair;
  const int slave = ends.slave;
  const char* slavePath = ends.slavePath;
  // A character device that is neither a socket nor a terminal, so it stands for a console with no
  // usable stream.
  const int devNull = open("/dev/null", O_RDWR);
  ASSERT_GE(devNull, 0);
  struct Row {
    const char* name;
    int in, out;
    const char* value;  // NODEGUARD_COM1; null: unset
    Kind kind;
  };
  // LookUpLine goes further than ParseLineEntry: "fd:0" parses as a descriptor, but here it ends
  // as stdio because it is the console's own stream. The same slavePath gives kStdio with the
  // terminal on the standard streams and kDevice with /dev/null there.
  const Row rows[] = {
      {"unset, sockets on standard input and output: stdio", pair[1], pair[1], nullptr,
       Kind::kStdio},
      {"unset, a terminal: no line", slave, slave, nullptr, Kind::kNone},
      {"unset, /dev/null: no line", devNull, devNull, nullptr, Kind::kNone},
      {"fd:0 is stdio", slave, slave, "fd:0", Kind::kStdio},
      {"the console's terminal by its path is stdio", slave, slave, slavePath, Kind::kStdio},
      {"the console's terminal by another descriptor is stdio", slave, slave, "fd:1",
       Kind::kStdio},
      {"another terminal stays a device", devNull, devNull, slavePath, Kind::kDevice},
      {"set, sockets: the setting holds", pair[1], pair[1], "/dev/ttyS0", Kind::kDevice},
  };
  for (const Row& row : rows) {
    // Set in the parent before the fork, so that the child inherits it. The null rows must clear
    // the variable, or they would see the value of an earlier row.
    if (row.value)
      setenv("NODEGUARD_COM1", row.value, 1);
    else
      unsetenv("NODEGUARD_COM1");
    EXPECT_EQ(InChild(row.in, row.out, KindOfCom1), static_cast<int>(row.kind)) << row.name;
  }
  unsetenv("NODEGUARD_COM1");
  close(devNull);
}

// The console's terminal by every other name it has: what the name opens decides,
// not how it is spelt. /dev/tty is the controlling terminal: the console's where
// that is the one standard input or output is on, some other line where it is not.
TEST(LineTable, EveryNameOfTheConsolesTerminalIsStdio) {
  int master = -1, slave = -1, otherMaster = -1, otherSlave = -1;
  char slavePath[128], otherPath[128];
  ASSERT_EQ(openpty(&master, &slave, slavePath, nullptr, nullptr), 0);
  ASSERT_EQ(openpty(&otherMaster, &otherSlave, otherPath, nullptr, nullptr), 0);
  struct Row {
    const char* name;
    int console;      // standard input and output
    int controlling;  // the child's controlling terminal
    std::string value;
    Kind kind;
  };
  // The same text can give two kinds. With slave as console, "/dev/tty" is stdio while slave is
  // also the controlling terminal, and a device once otherSlave is.
  const Row rows[] = {
      {"/dev/tty, the console's terminal controlling", slave, slave, "/dev/tty", Kind::kStdio},
      {"/dev/tty,utf8", slave, slave, "/dev/tty,utf8", Kind::kStdio},
      {"/dev/tty, another terminal controlling", slave, otherSlave, "/dev/tty", Kind::kDevice},
      {"/dev/stdin", slave, -1, "/dev/stdin", Kind::kStdio},
      {"/dev/stdout", slave, -1, "/dev/stdout", Kind::kStdio},
      {"/dev/fd/0", slave, -1, "/dev/fd/0", Kind::kStdio},
      {"/proc/self/fd/1", slave, -1, "/proc/self/fd/1", Kind::kStdio},
      {"the terminal's /dev/pts/N", slave, -1, slavePath, Kind::kStdio},
      {"fd:1", slave, -1, "fd:1", Kind::kStdio},
      {"another terminal's /dev/pts/N", slave, otherSlave, otherPath, Kind::kDevice},
      {"another terminal's descriptor", slave, -1, "fd:" + std::to_string(otherSlave),
       Kind::kDescriptor},
  };
  for (const Row& row : rows) {
    setenv("NODEGUARD_COM1", row.value.c_str(), 1);
    EXPECT_EQ(InChild(row.console, row.console, KindOfCom1, row.controlling),
              static_cast<int>(row.kind))
        << row.name;
  }
  // /proc/<own pid>/fd/N and a descriptor opened through /dev/tty name it too; both
  // are known only inside the child.
  const auto lookUp = [](const char* value) {
    // Captures the pointer by value, as the returned body outlives this call. The string literals
    // passed below live as long as the program.
    return [value] {
      std::string text = value;
      if (text.find("PID") != std::string::npos)
        text.replace(text.find("PID"), 3, std::to_string(getpid()));
      if (text.find("TTYFD") != std::string::npos) {
        // Stays open until the child exits, since LookUpLine has to find the descriptor behind the
        // number put into the text. The open fails where the child has no controlling terminal.
        const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return 103;
        text.replace(text.find("TTYFD"), 5, std::to_string(fd));
      }
      setenv("NODEGUARD_COM1", text.c_str(), 1);
      return KindOfCom1();
    };
  };
  EXPECT_EQ(InChild(slave, slave, lookUp("/proc/PID/fd/0"), slave), static_cast<int>(Kind::kStdio));
  EXPECT_EQ(InChild(slave, slave, lookUp("fd:TTYFD"), slave), static_cast<int>(Kind::kStdio));
  // The descriptor opened through /dev/tty leads to otherSlave here while the console is slave, so
  // it stays a plain descriptor.
  EXPECT_EQ(InChild(slave, slave, lookUp("fd:TTYFD"), otherSlave),
            static_cast<int>(Kind::kDescriptor))
      << "a descriptor of another controlling terminal";
  unsetenv("NODEGUARD_COM1");
  for (const int fd : {master, slave, otherMaster, otherSlave}) close(fd);
}

TEST(LineTable, PortNIsVariableNPlusOne) {
  setenv("NODEGUARD_COM3", "fd:9", 1);
  // Looked up before the variable is cleared, and the checks come after that, so a failed check
  // leaves nothing set.
  const LineEntry entry = LookUpLine(2);
  unsetenv("NODEGUARD_COM3");
  EXPECT_EQ(entry.kind, Kind::kDescriptor);
  EXPECT_EQ(entry.fd, 9);
}

TEST(LineTable, SeesStdioOnAnyPort) {
  struct Row {
    const char* name;
    std::vector<std::pair<const char*, const char*>> settings;
    bool stdio;
  };
  // Ports run from COM1 to COM256. The numbers on either side, 0 and 257, and a name with text
  // after the number do not count even when set to stdio.
  const Row rows[] = {
      {"no settings", {}, false},
      {"COM1 stdio", {{"NODEGUARD_COM1", "stdio"}}, true},
      {"COM256 stdio", {{"NODEGUARD_COM256", "stdio"}}, true},
      {"devices only", {{"NODEGUARD_COM1", "/dev/ttyS0"}, {"NODEGUARD_COM2", "fd:3"}}, false},
      {"COM0 is no port", {{"NODEGUARD_COM0", "stdio"}}, false},
      {"COM257 is no port", {{"NODEGUARD_COM257", "stdio"}}, false},
      {"a longer name", {{"NODEGUARD_COM1X", "stdio"}}, false},
      {"stdio among others", {{"NODEGUARD_COM1", "fd:3"}, {"NODEGUARD_COM4", "stdio"}}, true},
  };
  for (const Row& row : rows) {
    for (const auto& [name, value] : row.settings) setenv(name, value, 1);
    EXPECT_EQ(AnyLineIsStdio(), row.stdio) << row.name;
    // Without this, NODEGUARD_COM256 from the third row would still be stdio and turn the "devices
    // only" row true.
    for (const auto& [name, value] : row.settings) unsetenv(name);
  }
}

// Only the ports whose variable is set are resolved one by one; every other
// port is stdio when standard input and output are sockets.
TEST(LineTable, SeesStdioFromTheStandardStreamsAndTheConsolesTerminal) {
  const StreamEnds ends;
  struct Row {
    const char* name;
    int streams;
    const char* com9;  // NODEGUARD_COM9; null: unset
    bool stdio;
  };
  // With sockets, setting COM9 to a device takes one port away, and the other 255 are still stdio,
  // so the answer stays true. With a terminal, unset ports are no line, and the answer hangs on
  // COM9 alone.
  const Row rows[] = {
      {"sockets, nothing set", ends.pair[1], nullptr, true},
      {"sockets, one port set to a device", ends.pair[1], "/dev/ttyS0", true},
      {"a terminal, nothing set", ends.slave, nullptr, false},
      {"a terminal, a port set to it by its path", ends.slave, ends.slavePath, true},
      {"a terminal, a port set to another of its descriptors", ends.slave, "fd:1", true},
  };
  for (const Row& row : rows) {
    if (row.com9)
      setenv("NODEGUARD_COM9", row.com9, 1);
    else
      unsetenv("NODEGUARD_COM9");
    // A truth value crosses the process border as exit code 1 or 0, so a setup failure from 100 up
    // matches neither.
    EXPECT_EQ(InChild(row.streams, row.streams, [] { return AnyLineIsStdio() ? 1 : 0; }),
              row.stdio ? 1 : 0)
        << row.name;
  }
  unsetenv("NODEGUARD_COM9");
}

TEST(LineWords, TheLineInTheSysopsWords) {
  EXPECT_EQ(LineWords(ParseLineEntry("fd:5", 0)), "fd:5");
  EXPECT_EQ(LineWords(ParseLineEntry("/dev/ttyS1,utf8", 0)), "/dev/ttyS1, utf8");
  EXPECT_EQ(LineWords(ParseLineEntry("fd:5,telnet", 0)), "fd:5, telnet");
  // The words put utf8 before telnet, whatever order the setting had them in.
  EXPECT_EQ(LineWords(ParseLineEntry("stdio,telnet,utf8", 0)), "stdio, utf8, telnet");
  EXPECT_EQ(LineWords(ParseLineEntry(nullptr, 0)), "");
  LineEntry sockets = ParseLineEntry("stdio", 0);
  // Set by hand, as the parsed text "stdio" carries no reason of its own. This checks the wording
  // without real sockets or a terminal.
  sockets.rule = LineEntry::Rule::kSocketsAreStdio;
  EXPECT_EQ(LineWords(sockets), "stdio: standard input and output are sockets");
  LineEntry console = ParseLineEntry("stdio", 0);
  console.rule = LineEntry::Rule::kConsoleTerminal;
  EXPECT_EQ(LineWords(console), "stdio: the console's own terminal");
}

}  // namespace
}  // namespace nodeguard::host
