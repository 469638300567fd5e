// The FOSSIL driver stand-in on real host lines: pseudo-terminals, socket pairs,
// loopback TCP connections and stdio in a child process.
#include "platform/fossil_driver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>

#include "common/program_end.h"
#include "platform/console_waits.h"
#include "platform/signals.h"
#include "platform/terminal_keyboard.h"
#include "platform/base/unique_fd.h"
#include "tests/support/mock_system_calls.h"

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace nodeguard::host {
namespace {

// Long enough that only a broken driver hits it; it guards against a hung
// test, it measures nothing.
constexpr int kGuardMs = 10000;

constexpr std::uint8_t kInputWaiting = 0x01;
constexpr std::uint8_t kCarrierDetect = 0x80;

// Sets NODEGUARD_COM2 (port 1) for one test and removes it afterwards.
class PortSetting {
 public:
  explicit PortSetting(const std::string& value) { setenv("NODEGUARD_COM2", value.c_str(), 1); }
  ~PortSetting() { unsetenv("NODEGUARD_COM2"); }
};

FossilRegs CallDriver(FossilDriver& driver, std::uint8_t function, std::uint8_t al = 0) {
  FossilRegs regs;
  regs.ax = static_cast<std::uint16_t>((function << 8) | al);
  regs.dx = 1;
  driver.Int14(regs);
  return regs;
}

// The wait between two passes of the key wait: the driver answers status
// from what it holds, and looks at the host here.
void Pass(FossilDriver& driver, std::uint32_t longestMs = kGuardMs) {
  TerminalKeyboard noKeyboard(-1);
  ConsoleWaits waits(noKeyboard, driver, {});
  waits.Idle(longestMs);
}

bool WaitFor(int fd, short events) {
  pollfd entry{fd, events, 0};
  return poll(&entry, 1, kGuardMs) > 0;
}

void WriteFar(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Reads from the far side until `count` bytes or the byte `until` came.
std::string ReadFar(int fd, std::size_t count, int until = -1) {
  std::string bytes;
  char chunk[4096];
  while (bytes.size() < count && (until < 0 || bytes.find(static_cast<char>(until)) == bytes.npos)) {
    if (!WaitFor(fd, POLLIN)) break;
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  return bytes;
}

// A caller's line: what the driver is told, the caller's end, and a
// descriptor on the driver's end that shows when bytes have arrived there.
struct TestLine {
  std::string setting;
  int far = -1;
  int near = -1;
  std::string slavePath;

  TestLine() = default;
  TestLine(const TestLine&) = delete;
  TestLine& operator=(const TestLine&) = delete;
  ~TestLine() {
    CloseFar();
    if (near >= 0) close(near);
  }
  void CloseFar() {
    if (far >= 0) close(far);
    far = -1;
  }
};

// A pseudo-terminal given by its slave's path; the caller reads the master.
void MakePty(TestLine& line) {
  char name[128];
  ASSERT_EQ(openpty(&line.far, &line.near, name, nullptr, nullptr), 0);
  line.slavePath = name;
  line.setting = name;
}

void MakeSocketPair(TestLine& line) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  line.far = ends[0];
  line.near = ends[1];
  line.setting = "fd:" + std::to_string(line.near);
}

// Nothing where a TCP connection to a listener on 127.0.0.1 can be made, else what
// is missing, for a test's skip: a package builder's network namespace whose
// loopback device is down has no 127.0.0.1. Looked at once, as MakeTcp makes its line.
std::optional<std::string> MissingLoopbackTcp() {
  static const std::optional<std::string> missing = []() -> std::optional<std::string> {
    const auto failed = [](const char* step) {
      return "no TCP on the loopback address 127.0.0.1 here: " + std::string(step) + ": " +
             std::strerror(errno);
    };
    const UniqueFd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener) return failed("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      return failed("bind");
    if (listen(listener.Get(), 1) != 0) return failed("listen");
    if (getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
      return failed("getsockname");
    const UniqueFd caller(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!caller) return failed("socket");
    if (connect(caller.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      return failed("connect");
    return std::nullopt;
  }();
  return missing;
}

// A telnet BBS hands the door the accepted connection.
void MakeTcp(TestLine& line) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  line.far = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(line.far, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  line.near = accept(listener, nullptr, nullptr);
  close(listener);
  ASSERT_GE(line.near, 0);
  line.setting = "fd:" + std::to_string(line.near);
}

struct Transport {
  const char* name;
  void (*make)(TestLine&);
  bool tcp = false;  // made on 127.0.0.1
};

void PrintTo(const Transport& transport, std::ostream* out) { *out << transport.name; }

const Transport kTransports[] = {
    {"PseudoTerminal", MakePty},
    {"SocketPair", MakeSocketPair},
    {"LoopbackTcp", MakeTcp, true},
};

class OpenLine : public ::testing::TestWithParam<Transport> {
 protected:
  void SetUp() override {
    if (GetParam().tcp) {
      if (const auto missing = MissingLoopbackTcp()) GTEST_SKIP() << *missing;
    }
    GetParam().make(line_);
    setting_.emplace(line_.setting);
    driver_.emplace();
    const FossilRegs answer = CallDriver(*driver_, 0x04);
    ASSERT_EQ(answer.ax, 0x1954);
  }
  FossilRegs Call(std::uint8_t function, std::uint8_t al = 0) {
    return CallDriver(*driver_, function, al);
  }
  void Pass() { host::Pass(*driver_); }
  void Send(const std::string& bytes) {
    for (const char byte : bytes) Call(0x01, static_cast<std::uint8_t>(byte));
  }

  TestLine line_;
  std::optional<PortSetting> setting_;
  std::optional<FossilDriver> driver_;
};

TEST_P(OpenLine, BytesArriveCompleteAndInOrder) {
  std::string sent;
  for (int i = 0; i < 5000; ++i) sent.push_back(static_cast<char>((i * 7 + i / 256) & 0xFF));
  Send(sent);
  Call(0x08);
  EXPECT_EQ(ReadFar(line_.far, sent.size()), sent);
}

TEST_P(OpenLine, InputIsSeenThenRead) {
  EXPECT_EQ(Call(0x03).ah() & kInputWaiting, 0);
  WriteFar(line_.far, "AB");
  EXPECT_EQ(Call(0x03).ah() & kInputWaiting, 0) << "status is answered from what the driver holds";
  Pass();
  EXPECT_EQ(Call(0x03).ah() & kInputWaiting, kInputWaiting);
  EXPECT_EQ(Call(0x02).ax, 'A');
  EXPECT_EQ(Call(0x02).ax, 'B');
  EXPECT_EQ(Call(0x03).ah() & kInputWaiting, 0);
}

TEST_P(OpenLine, PurgeInputDropsWhatArrived) {
  WriteFar(line_.far, "xyz");
  Pass();  // takes it into the driver's own buffer
  ASSERT_EQ(Call(0x03).ah() & kInputWaiting, kInputWaiting);
  Call(0x0A);
  EXPECT_EQ(Call(0x03).ah() & kInputWaiting, 0);
  WriteFar(line_.far, "k");
  EXPECT_EQ(Call(0x02).ax, 'k');
}

TEST_P(OpenLine, PurgeOutputDropsWhatIsHeld) {
  Send("ab");
  Call(0x09);
  Send("c.");
  Call(0x08);
  EXPECT_EQ(ReadFar(line_.far, 100, '.'), "c.");
}

TEST_P(OpenLine, FarSideClosingIsCarrierLoss) {
  EXPECT_EQ(Call(0x03).al() & kCarrierDetect, kCarrierDetect);
  line_.CloseFar();
  Pass();
  const FossilRegs status = Call(0x03);
  EXPECT_EQ(status.al() & kCarrierDetect, 0);
  EXPECT_EQ(status.al() & 0x08, 0x08);
  Send("lost");
  Call(0x08);
  EXPECT_EQ(Call(0x02).ah() & 0x80, 0x80) << "receive on a hung-up line fails";
}

TEST_P(OpenLine, HangupSignalMakesCarrierFalse) {
  EXPECT_TRUE(driver_->TakeHangup());
  EXPECT_EQ(Call(0x03).al() & kCarrierDetect, 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, OpenLine, ::testing::ValuesIn(kTransports),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(FossilDriver, BytesBeforeAHangupStayReadable) {
  TestLine line;
  MakeSocketPair(line);
  PortSetting setting(line.setting);
  FossilDriver driver;
  ASSERT_EQ(CallDriver(driver, 0x04).ax, 0x1954);
  WriteFar(line.far, "q");
  line.CloseFar();
  Pass(driver);
  const FossilRegs status = CallDriver(driver, 0x03);
  EXPECT_EQ(status.al() & kCarrierDetect, 0);
  EXPECT_EQ(status.ah() & kInputWaiting, kInputWaiting);
  EXPECT_EQ(CallDriver(driver, 0x02).ax, 'q');
}

TEST(FossilDriver, InitialiseAnswersOnlyForAUsableLine) {
  TestLine pty, pair;
  MakePty(pty);
  MakeSocketPair(pair);
  // A line-table value that names a file by mistake: it is never written to.
  char logPath[] = "/tmp/nodeguard-line-log-XXXXXX";
  const int log = mkstemp(logPath);
  ASSERT_GE(log, 0);
  const std::string logText(100'000, 'L');
  WriteFar(log, logText);
  const std::string logFd = "fd:" + std::to_string(log);
  struct Row {
    const char* name;
    std::string setting;
    bool answers;
  };
  const Row rows[] = {
      {"pseudo-terminal path", pty.setting, true},
      {"socket descriptor", pair.setting, true},
      {"missing device", "/dev/ttyS-no-such-port", false},
      {"closed descriptor", "fd:987", false},
      {"descriptor without a number", "fd:x", false},
      {"empty setting", "", false},
      {"a regular file", logPath, false},
      {"a regular file's descriptor", logFd, false},
      {"a directory", "/tmp", false},
  };
  for (const Row& row : rows) {
    PortSetting setting(row.setting);
    FossilDriver driver;
    FossilRegs regs;
    regs.ax = 0x0400;
    regs.bx = 0x4F50;
    regs.dx = 1;
    driver.Int14(regs);
    if (row.answers) {
      EXPECT_EQ(regs.ax, 0x1954) << row.name;
      EXPECT_EQ(regs.bx, 0x050A) << row.name;
      FossilRegs again;
      again.ax = 0x0400;
      again.dx = 1;
      driver.Int14(again);
      EXPECT_EQ(again.ax, 0x1954) << row.name << ", initialised twice";
    } else {
      EXPECT_EQ(regs.ax, 0x0400) << row.name;
      EXPECT_EQ(regs.bx, 0x4F50) << row.name;
      EXPECT_FALSE(driver.TakeHangup()) << row.name << ": no line is open";
    }
  }
  std::ifstream kept(logPath, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), logText) << "the file is untouched";
  close(log);
  unlink(logPath);
}

class PseudoTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    MakePty(line_);
    // The owner's settings are a cooked terminal that hangs up on close.
    termios cooked{};
    ASSERT_EQ(tcgetattr(line_.near, &cooked), 0);
    cooked.c_cflag |= HUPCL;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_lflag |= ECHO | ICANON | ISIG;
    ASSERT_EQ(tcsetattr(line_.near, TCSANOW, &cooked), 0);
    ASSERT_EQ(tcgetattr(line_.near, &original_), 0);
    ASSERT_TRUE(original_.c_cflag & HUPCL);
    ASSERT_TRUE(original_.c_oflag & ONLCR);
    setting_.emplace(line_.setting);
    driver_.emplace();
    ASSERT_EQ(CallDriver(*driver_, 0x04).ax, 0x1954);
  }
  termios Now() const {
    termios settings{};
    EXPECT_EQ(tcgetattr(line_.near, &settings), 0);
    return settings;
  }

  TestLine line_;
  termios original_{};
  std::optional<PortSetting> setting_;
  std::optional<FossilDriver> driver_;
};

TEST_F(PseudoTerminal, SetRateChangesTheSpeed) {
  struct Row {
    std::uint8_t al;
    speed_t speed;
  };
  const Row rows[] = {{0x43, B300},  {0x63, B600},  {0x83, B1200},  {0xA3, B2400},
                      {0xC3, B4800}, {0xE3, B9600}, {0x03, B19200}, {0x23, B38400}};
  for (const Row& row : rows) {
    const FossilRegs status = CallDriver(*driver_, 0x00, row.al);
    const termios settings = Now();
    EXPECT_EQ(cfgetospeed(&settings), row.speed) << "AL " << std::hex << int{row.al};
    EXPECT_EQ(cfgetispeed(&settings), row.speed) << "AL " << std::hex << int{row.al};
    EXPECT_EQ(status.al() & 0x08, 0x08) << "AL " << std::hex << int{row.al};
  }
}

TEST_F(PseudoTerminal, HeldRaw) {
  const termios held = Now();
  EXPECT_EQ(held.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(held.c_oflag & OPOST, 0u);
  EXPECT_EQ(held.c_iflag & (IXON | ICRNL), 0u);
  EXPECT_EQ(held.c_cflag & HUPCL, 0u);
  EXPECT_EQ(held.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
}

TEST_F(PseudoTerminal, LineFeedGoesOutAsOneByte) {
  CallDriver(*driver_, 0x01, '\n');
  CallDriver(*driver_, 0x01, '.');
  CallDriver(*driver_, 0x08);
  EXPECT_EQ(ReadFar(line_.far, 100, '.'), "\n.");
}

TEST_F(PseudoTerminal, ReleaseGivesTheSettingsBackWithHupclOff) {
  const std::pair<const char*, std::function<void()>> rows[] = {
      {"deinitialise", [&] { CallDriver(*driver_, 0x05); }},
      {"release at the end", [&] { driver_->ReleaseAll(); }},
  };
  for (const auto& [name, release] : rows) {
    ASSERT_EQ(tcsetattr(line_.near, TCSANOW, &original_), 0);
    ASSERT_EQ(CallDriver(*driver_, 0x04).ax, 0x1954) << name;
    CallDriver(*driver_, 0x00, 0xA3);
    release();
    const termios back = Now();
    EXPECT_EQ(back.c_cflag & HUPCL, 0u) << name;
    EXPECT_EQ(back.c_cflag, original_.c_cflag & ~HUPCL) << name;
    EXPECT_EQ(back.c_iflag, original_.c_iflag) << name;
    EXPECT_EQ(back.c_oflag, original_.c_oflag) << name;
    EXPECT_EQ(back.c_lflag, original_.c_lflag) << name;
    EXPECT_EQ(cfgetospeed(&back), cfgetospeed(&original_)) << name;
    EXPECT_FALSE(driver_->TakeHangup()) << name << ": no line is left open";
  }
}

// Runs body in a child process, which exits with what it returns.
pid_t StartChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  return child;
}

int WaitChild(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

TEST(FossilDriverStdio, EchoesOverASocketOnStandardInputAndOutput) {
  TestLine line;
  MakeSocketPair(line);
  PortSetting setting("stdio");
  WriteFar(line.far, "hello.");
  const pid_t child = StartChild([&] {
    if (dup2(line.near, 0) < 0 || dup2(line.near, 1) < 0) return 10;
    close(line.far);
    FossilDriver driver;
    if (!FossilDriver::TableUsesStdio()) return 11;
    if (CallDriver(driver, 0x04).ax != 0x1954) return 12;
    for (;;) {
      const FossilRegs received = CallDriver(driver, 0x02);
      if (received.ah() != 0) return 13;
      CallDriver(driver, 0x01, received.al());
      if (received.al() == '.') break;
    }
    CallDriver(driver, 0x08);
    driver.ReleaseAll();
    return 0;
  });
  EXPECT_EQ(ReadFar(line.far, 100, '.'), "hello.");
  const int status = WaitChild(child);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A BBS that runs the door on pipes hangs up by closing its ends of them.
TEST(FossilDriverStdio, ClosedPipesAreCarrierLoss) {
  struct Row {
    const char* name;
    bool closeInput;
  };
  for (const Row row : {Row{"input closed", true}, Row{"output closed", false}}) {
    int input[2], output[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(pipe(output), 0);
    close(row.closeInput ? input[1] : output[0]);
    PortSetting setting("stdio");
    const pid_t child = StartChild([&] {
      if (dup2(input[0], 0) < 0 || dup2(output[1], 1) < 0) return 30;
      close(row.closeInput ? output[0] : input[1]);
      FossilDriver driver;
      if (CallDriver(driver, 0x04).ax != 0x1954) return 31;
      Pass(driver);
      return CallDriver(driver, 0x03).al() & kCarrierDetect ? 1 : 0;
    });
    close(input[0]);
    close(output[1]);
    const int status = WaitChild(child);
    close(row.closeInput ? output[0] : input[1]);
    ASSERT_TRUE(WIFEXITED(status)) << row.name;
    EXPECT_EQ(WEXITSTATUS(status), 0) << row.name << ": carrier still reported";
  }
}

// A BBS on Linux most often runs a door on a pseudo-terminal that is the door's
// controlling terminal and its standard input and output; a Ctrl-C there would
// raise SIGINT if the line were not raw.
TEST(FossilDriverStdio, CallersCtrlCIsAByteOnAControllingTerminal) {
  TestLine line;
  MakePty(line);
  PortSetting setting("stdio");
  const pid_t child = StartChild([&] {
    if (setsid() < 0) return 20;
    const int tty = open(line.slavePath.c_str(), O_RDWR);
    if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) return 21;
    if (dup2(tty, 0) < 0 || dup2(tty, 1) < 0) return 22;
    termios before{};
    tcgetattr(0, &before);
    if (!(before.c_lflag & ISIG)) return 23;
    int byte = 0;
    {
      FossilDriver driver;
      if (CallDriver(driver, 0x04).ax != 0x1954) return 24;
      CallDriver(driver, 0x01, 'R');
      CallDriver(driver, 0x08);
      byte = CallDriver(driver, 0x02).ax;
    }
    termios after{};
    tcgetattr(0, &after);
    // A handed-over pseudo-terminal gets its settings back untouched.
    if (after.c_lflag != before.c_lflag || after.c_cflag != before.c_cflag ||
        after.c_oflag != before.c_oflag)
      return 25;
    return byte;
  });
  // The child says it holds the line before the caller types.
  if (ReadFar(line.far, 100, 'R').find('R') != std::string::npos) WriteFar(line.far, "\x03");
  const int status = WaitChild(child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 3);
}

// A new driver whose port 1 (COM2) is `line` with the line-table options after
// its setting (",utf8", ",telnet"), initialised.
std::unique_ptr<FossilDriver> DriverOn(const TestLine& line, const std::string& options) {
  PortSetting setting(line.setting + options);
  auto driver = std::make_unique<FossilDriver>();
  EXPECT_EQ(CallDriver(*driver, 0x04).ax, 0x1954);
  return driver;
}

// A caller whose terminal speaks UTF-8 (",utf8" in the line table): the driver
// sends each byte's glyph and takes a typed glyph as its code page 437 byte.
TEST(FossilDriver, AUtf8LineSpeaksTheGlyphsBothWays) {
  TestLine line;
  MakeSocketPair(line);
  const auto opened = DriverOn(line, ",utf8");
  FossilDriver& driver = *opened;
  const std::string sent = "\x0C\xDF\xDC A\x7F\x1B[1;33m\xFE\n\r\x07\x01.";
  for (const char byte : sent) CallDriver(driver, 0x01, static_cast<std::uint8_t>(byte));
  CallDriver(driver, 0x08);
  EXPECT_EQ(ReadFar(line.far, 100, '.'),
            "\x1b[2J\x1b[H\u2580\u2584 A\u2302\x1b[1;33m\u25A0\n\r\x07\x01.");

  // é, the upper half block, a plain x, a lone continuation byte and a glyph
  // code page 437 does not have (the euro sign), then a sequence split over two writes.
  WriteFar(line.far, "\u00E9\u2580x\x80\u20AC\xE2\x96");
  Pass(driver);
  WriteFar(line.far, "\x88");
  std::string taken;
  for (int i = 0; i < 4; ++i) taken += static_cast<char>(CallDriver(driver, 0x02).al());
  EXPECT_EQ(taken, "\x82\xDFx\xDB");
  Pass(driver, 0);
  EXPECT_EQ(CallDriver(driver, 0x03).ah() & kInputWaiting, 0) << "nothing else arrived";
}

// A telnet session (",telnet"): the caller's client talks telnet besides the keys.
TEST(FossilDriver, ATelnetLineTakesTheProtocolOutAndDoublesIac) {
  if (const auto missing = MissingLoopbackTcp()) GTEST_SKIP() << *missing;
  TestLine line;
  MakeTcp(line);
  const auto opened = DriverOn(line, ",telnet");
  FossilDriver& driver = *opened;
  for (const char byte : std::string("J\xFFrg.")) CallDriver(driver, 0x01, static_cast<std::uint8_t>(byte));
  CallDriver(driver, 0x08);
  EXPECT_EQ(ReadFar(line.far, 100, '.'), "J\xFF\xFFrg.");

  // A window-size report begun before the purge and ended after it, then a
  // flood of IAC NOP: no key, and nothing the pace holds back.
  WriteFar(line.far, std::string("\xFF\xFA\x1F\x00", 4));
  CallDriver(driver, 0x0A);
  WriteFar(line.far, std::string("\x50\x00\x19\xFF\xF0", 5));
  std::string nops;
  for (int i = 0; i < 2000; ++i) nops += "\xFF\xF1";
  WriteFar(line.far, nops);
  Pass(driver, 200);
  EXPECT_EQ(CallDriver(driver, 0x03).ah() & kInputWaiting, 0) << "the protocol is no key";
  EXPECT_EQ(CallDriver(driver, 0x03).al() & kCarrierDetect, kCarrierDetect) << "nor a hang-up";
  WriteFar(line.far, std::string("\r\0k", 3));
  Pass(driver);
  EXPECT_EQ(CallDriver(driver, 0x03).ah() & kInputWaiting, kInputWaiting)
      << "a key after the commands is there at once";
  EXPECT_EQ(CallDriver(driver, 0x02).ax, '\r');
  EXPECT_EQ(CallDriver(driver, 0x02).ax, 'k') << "CR NUL is one CR";
}

// A caller who floods a telnet line with commands: they are read no faster than
// the line would bring them once a burst is over, so the flood costs nothing.
TEST(FossilDriver, AFloodOfTelnetCommandsIsReadAtTheLinesPace) {
  TestLine line;
  MakeSocketPair(line);
  const auto opened = DriverOn(line, ",telnet");
  FossilDriver& driver = *opened;
  std::string flood;
  for (int i = 0; i < 32768; ++i) flood += "\xFF\xF1";
  WriteFar(line.far, flood);
  for (int pass = 0; pass < 5; ++pass) Pass(driver, 20);
  int unread = 0;
  ASSERT_EQ(ioctl(line.near, FIONREAD, &unread), 0);
  EXPECT_GT(unread, 32768) << "the flood was read as fast as it came";
  EXPECT_EQ(CallDriver(driver, 0x03).ah() & kInputWaiting, 0);
  EXPECT_EQ(CallDriver(driver, 0x03).al() & kCarrierDetect, kCarrierDetect);
}

// A caller who floods the line with bytes that do not end the wait, at the
// drop file's speed: the key wait's passes take them one a pass, and between
// two passes the wait sleeps until a batch of them is due. The bytes come no
// faster than the line would bring them, and the program wakes at most 50 times
// a second of the line's time. Both bounds hold however busy the machine is: a
// wait that ends late only finds more bytes due.
struct FloodCase {
  const char* name;
  std::uint8_t rateByte;  // what 00h is given
  int bytesPerSecond;
  int flood;
};

class Flood : public ::testing::TestWithParam<FloodCase> {};

void PrintTo(const FloodCase& flood, std::ostream* out) { *out << flood.name; }

TEST_P(Flood, IsTakenAtTheLinesPaceInAFewWakesASecond) {
  const FloodCase& flood = GetParam();
  TestLine line;
  MakeSocketPair(line);
  const auto opened = DriverOn(line, "");
  FossilDriver& driver = *opened;
  CallDriver(driver, 0x00, flood.rateByte);
  std::string bytes;
  for (int i = 0; i < flood.flood; ++i) bytes += (i % 2 == 0) ? '-' : '\0';
  const auto start = std::chrono::steady_clock::now();
  WriteFar(line.far, bytes);
  std::string taken;
  int waits = 0;
  while (taken.size() < bytes.size()) {
    if (CallDriver(driver, 0x03).ah() & kInputWaiting) {
      taken += static_cast<char>(CallDriver(driver, 0x02).al());
      continue;
    }
    Pass(driver);
    ++waits;
    ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << "stuck";
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(taken, bytes) << "every byte, in order";
  const double lineSeconds = static_cast<double>(flood.flood) / flood.bytesPerSecond;
  // A burst of up to a tenth of a second of the line's bytes may come at once.
  EXPECT_GE(took.count(), lineSeconds - 0.1) << "taken faster than the line brings them";
  // The first wait reads the flood in; each later one ends when a batch is due.
  EXPECT_LE(waits, 2 + static_cast<int>(lineSeconds * 50)) << "one wake for every few bytes";
  EXPECT_EQ(CallDriver(driver, 0x03).al() & kCarrierDetect, kCarrierDetect);
}

INSTANTIATE_TEST_SUITE_P(
    Speeds, Flood,
    ::testing::Values(FloodCase{"At19200", 0x03, 1920, 2400}, FloodCase{"At2400", 0xA3, 240, 360}),
    [](const auto& row) { return std::string(row.param.name); });

// A caller whose terminal is frozen: the socket's buffers are full and nobody
// reads them.
struct StalledLine {
  StalledLine() {
    MakeSocketPair(line);
    const int small = 4096;
    setsockopt(line.near, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    const int flags = fcntl(line.near, F_GETFL);
    fcntl(line.near, F_SETFL, flags | O_NONBLOCK);
    const std::string junk(4096, 'j');
    while (write(line.near, junk.data(), junk.size()) > 0) {
    }
    fcntl(line.near, F_SETFL, flags);
  }
  TestLine line;
};

class LineFaults : public ::testing::Test {
 protected:
  void TearDown() override { ResetSignals(); }
  testing::HostCalls calls_;
};

using ::testing::_;
using ::testing::DoDefault;
using ::testing::Invoke;
using ::testing::SetErrnoAndReturn;

TEST_F(LineFaults, ALineThatIsNotReadyIsWaitedForAndLosesNothing) {
  TestLine line;
  MakeSocketPair(line);
  PortSetting setting(line.setting);
  FossilDriver driver;
  ASSERT_EQ(CallDriver(driver, 0x04).ax, 0x1954);
  // The first two sends find the line full, the third takes four bytes only.
  EXPECT_CALL(calls_, Send(line.near, _, _, _))
      .WillOnce(SetErrnoAndReturn(EAGAIN, -1))
      .WillOnce(SetErrnoAndReturn(EINTR, -1))
      .WillOnce(Invoke([&](int fd, const void* bytes, std::size_t, int flags) {
        return calls_.host.Send(fd, bytes, 4, flags);
      }))
      .WillRepeatedly(DoDefault());
  const std::string sent = "Press Any Key...";
  for (const char byte : sent) CallDriver(driver, 0x01, static_cast<std::uint8_t>(byte));
  CallDriver(driver, 0x08);
  EXPECT_EQ(ReadFar(line.far, sent.size()), sent);
  EXPECT_EQ(CallDriver(driver, 0x03).al() & kCarrierDetect, kCarrierDetect);
}

TEST_F(LineFaults, WritesOnASharedBlockingDescriptorAreCutToTheChunkSize) {
  // A terminal handed over as fd:N whose description of our own cannot be had
  // (the open of /proc/self/fd/N refused): the driver writes on the BBS's own
  // blocking description, where poll's "writable" may mean room for a few bytes.
  TestLine line;
  MakePty(line);
  const std::string own = "/proc/self/fd/" + std::to_string(line.near);
  EXPECT_CALL(calls_, OpenAt(_, ::testing::StrEq(own), _, _))
      .WillRepeatedly(SetErrnoAndReturn(EACCES, -1));
  std::vector<std::size_t> writes;
  EXPECT_CALL(calls_, Write(line.near, _, _))
      .WillRepeatedly(Invoke([&](int fd, const void* bytes, std::size_t count) {
        writes.push_back(count);
        return calls_.host.Write(fd, bytes, count);
      }));
  PortSetting setting("fd:" + std::to_string(line.near));
  FossilDriver driver;
  ASSERT_EQ(CallDriver(driver, 0x04).ax, 0x1954);
  std::string sent;
  for (int i = 0; i < 2000; ++i) sent.push_back(static_cast<char>('a' + i % 26));
  for (const char byte : sent) CallDriver(driver, 0x01, static_cast<std::uint8_t>(byte));
  CallDriver(driver, 0x08);
  EXPECT_EQ(ReadFar(line.far, sent.size()), sent);
  ASSERT_FALSE(writes.empty());
  for (const std::size_t count : writes) EXPECT_LE(count, 256u);
}

// A serial line as the modem lines say it is: a pseudo-terminal whose TIOCMGET
// answers what the test's modem says (the pseudo-terminal itself has none).
struct ModemLine {
  explicit ModemLine(testing::HostCalls& calls) {
    MakePty(line);
    ON_CALL(calls, Ioctl(_, TIOCMGET, _))
        .WillByDefault(Invoke([this](int, unsigned long, void* bits) {
          if (failing) {
            errno = EIO;
            return -1;
          }
          *static_cast<int*>(bits) = modemBits;
          return 0;
        }));
  }
  TestLine line;
  int modemBits = TIOCM_DTR | TIOCM_CD;
  bool failing = false;
};

TEST_F(LineFaults, TheCarrierIsTheModemsDcdAndAFailedReadOfItIsAHangUp) {
  struct Row {
    const char* name;
    int modemBits;  // from the next look on
    bool failing;
  };
  for (const Row row : {Row{"DCD drops", TIOCM_DTR, false},
                        Row{"the modem lines cannot be read (a USB adapter pulled)",
                            TIOCM_DTR | TIOCM_CD, true}}) {
    ModemLine modem(calls_);
    PortSetting setting(modem.line.setting);
    FossilDriver driver;
    ASSERT_EQ(CallDriver(driver, 0x04).ax, 0x1954) << row.name;
    Pass(driver, 0);
    EXPECT_EQ(CallDriver(driver, 0x03).al() & kCarrierDetect, kCarrierDetect) << row.name;
    modem.modemBits = row.modemBits;
    modem.failing = row.failing;
    Pass(driver, 0);
    EXPECT_EQ(CallDriver(driver, 0x03).al() & kCarrierDetect, 0) << row.name << ": no carrier";
    EXPECT_FALSE(CallDriver(driver, 0x02).ax < 0x100) << row.name << ": no byte to take";
    ::testing::Mock::VerifyAndClearExpectations(&calls_);
  }
}

TEST_F(LineFaults, ALineWhoseSettingsCannotBeSavedIsNoLine) {
  struct Row {
    const char* name;
    bool getFails;  // tcgetattr refuses; otherwise tcsetattr does
  };
  for (const Row row : {Row{"the settings cannot be read", true},
                        Row{"the raw settings are refused", false}}) {
    TestLine line;
    MakePty(line);
    termios before{};
    ASSERT_EQ(tcgetattr(line.near, &before), 0);
    PortSetting setting(line.setting);
    if (row.getFails)
      EXPECT_CALL(calls_, TcGetAttr(_, _)).WillRepeatedly(SetErrnoAndReturn(EIO, -1));
    else
      EXPECT_CALL(calls_, TcSetAttr(_, _, _)).WillRepeatedly(SetErrnoAndReturn(EIO, -1));
    FossilDriver driver;
    EXPECT_EQ(CallDriver(driver, 0x04).ax, 0x0400) << row.name << ": the driver answers as absent";
    EXPECT_EQ(driver.OpenFailure(), "NODEGUARD_COM2=" + line.setting +
                                        ": its terminal settings cannot be set: Input/output error")
        << row.name;
    ::testing::Mock::VerifyAndClearExpectations(&calls_);
    termios after{};
    ASSERT_EQ(tcgetattr(line.near, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag) << row.name << ": the terminal as it was";
  }
}

TEST_F(LineFaults, AnOutputQueueThatDoesNotDrainIsDroppedAtTheRelease) {
  ModemLine modem(calls_);
  PortSetting setting(modem.line.setting);
  // The device's queue never empties (flow control holds it): the release waits
  // no longer than the end allows, then drops the queue so that the close is quick.
  ON_CALL(calls_, Ioctl(_, TIOCOUTQ, _)).WillByDefault(Invoke([](int, unsigned long, void* queued) {
    *static_cast<int*>(queued) = 100;
    return 0;
  }));
  EXPECT_CALL(calls_, TcFlush(_, TCOFLUSH)).Times(1);
  FossilDriver driver;
  ASSERT_EQ(CallDriver(driver, 0x04).ax, 0x1954);
  BeginEnding();
  NoteSignal(SIGTERM);  // the end is hurried: no wait at all
  driver.ReleaseAll();
}

TEST_F(LineFaults, WithoutTheClockTimerTheWaitStillEnds) {
  // A host without timerfd's clock-change watch: the idle wait goes on without
  // it, and still ends when the caller's key comes.
  if (const auto missing = MissingLoopbackTcp()) GTEST_SKIP() << *missing;
  EXPECT_CALL(calls_, TimerFdCreate(_, _)).WillRepeatedly(SetErrnoAndReturn(ENOSYS, -1));
  std::optional<TestLine> caller(std::in_place);
  MakeTcp(*caller);
  const PortSetting com2(caller->setting);
  FossilDriver tcpDriver;
  EXPECT_EQ(CallDriver(tcpDriver, 0x04).ax, 0x1954);
  ASSERT_EQ(::send(caller->far, "k", 1, 0), 1);
  Pass(tcpDriver);
  EXPECT_EQ(CallDriver(tcpDriver, 0x03).ah() & kInputWaiting, kInputWaiting);
  EXPECT_EQ(CallDriver(tcpDriver, 0x02).al(), 'k');
}

TEST_F(LineFaults, SigtermWhileALineStallsEndsTheProgramAtTheFirstSignal) {
  InstallSignalHandlers();
  StalledLine stalled;
  PortSetting setting(stalled.line.setting);
  FossilDriver driver;
  ASSERT_EQ(CallDriver(driver, 0x04).ax, 0x1954);
  // The line's wait for room is interrupted by SIGTERM.
  EXPECT_CALL(calls_, Poll(_, _, -1)).Times(0);
  EXPECT_CALL(calls_, Poll(_, _, ::testing::Gt(0)))
      .WillOnce(Invoke([](pollfd*, nfds_t, int) {
        NoteSignal(SIGTERM);
        errno = EINTR;
        return -1;
      }))
      .WillRepeatedly(DoDefault());
  try {
    for (int i = 0; i < 2000; ++i) CallDriver(driver, 0x01, 'x');
    CallDriver(driver, 0x08);
    ADD_FAILURE() << "the stalled line held the program past SIGTERM";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 143);
  }
  // The end that SIGTERM asked for does not wait for the stalled line to drain.
  BeginEnding();
  const auto start = std::chrono::steady_clock::now();
  driver.ReleaseAll();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(LineFaults, GivingAStalledLineBackWaitsABoundedTime) {
  StalledLine stalled;
  PortSetting setting(stalled.line.setting);
  struct Row {
    const char* name;
    bool signalled;  // a signal asked for the end
    long long mostMs;  // a guard against a wait without end, not a measure
  };
  for (const Row row : {Row{"a normal end: gives up after its bound", false, 10'000},
                        Row{"an end by a signal: gives up at once", true, 1'000}}) {
    ResetSignals();
    FossilDriver driver;
    ASSERT_EQ(CallDriver(driver, 0x04).ax, 0x1954) << row.name;
    for (int i = 0; i < 100; ++i) CallDriver(driver, 0x01, 'x');
    BeginEnding();
    if (row.signalled) NoteSignal(SIGTERM);
    const auto start = std::chrono::steady_clock::now();
    driver.ReleaseAll();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    EXPECT_LT(took.count(), row.mostMs) << row.name;
  }
}

}  // namespace
}  // namespace nodeguard::host
