// The host primitives every program stands on: whole reads and writes, the retry
// after a signal by each program's rule, directory listings, the sanitiser and
// the standard descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "platform/base/directory_listing.h"
#include "platform/base/printable_text.h"
#include "platform/base/read_write_all.h"
#include "platform/base/retry.h"
#include "platform/base/standard_descriptors.h"
#include "platform/base/terminal_settings.h"
#include "tests/support/mock_system_calls.h"
#include "tests/support/temp_directory.h"

namespace nodeguard::host {
namespace {

using ::testing::_;
using ::testing::DoDefault;
using ::testing::Invoke;
using ::testing::SetErrnoAndReturn;

// The opposite of RetryAtOnce: a rule that refuses to make an interrupted call again.
bool GiveUp() { return false; }

// Gives each test a fresh pipe for real bytes and a mock through which single system calls can be
// shortened or made to fail.
class HostBaseTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::pipe(ends_), 0); }
  void TearDown() override {
    for (const int fd : ends_)
      if (fd >= 0) ::close(fd);
  }
  void CloseWriteEnd() {
    ::close(ends_[1]);
    // The -1 keeps TearDown from closing the same number twice, which could hit a descriptor
    // opened in the meantime.
    ends_[1] = -1;
  }
  // Every read and write moves at most three bytes.
  void MoveThreeAtATime() {
    // ON_CALL sets just the default behaviour. A test can therefore script the first calls with
    // EXPECT_CALL and hand the rest to this one through DoDefault.
    ON_CALL(calls_, Read(_, _, _))
        .WillByDefault(Invoke([this](int fd, void* buffer, std::size_t n) {
          // The real call still moves the bytes, so a count of 8 becomes a true read of 3 and the
          // pipe's content stays consistent.
          return calls_.host.Read(fd, buffer, std::min<std::size_t>(n, 3));
        }));
    ON_CALL(calls_, Write(_, _, _))
        .WillByDefault(Invoke([this](int fd, const void* bytes, std::size_t n) {
          return calls_.host.Write(fd, bytes, std::min<std::size_t>(n, 3));
        }));
  }

  int ends_[2] = {-1, -1};
  testing::HostCalls calls_;
};

// Twelve bytes are read in two goes. The limit of 8 falls inside a three-byte step, and the second
// call finds exactly the remaining "th\r\n", so the first took nothing beyond its limit.
TEST_F(HostBaseTest, ReadAllTakesEveryByteUpToTheEndOrTheLimit) {
  MoveThreeAtATime();
  ASSERT_EQ(::write(ends_[1], "John Smith\r\n", 12), 12);
  // The unlimited read below ends at end of file, which a pipe reports once its write end is
  // closed. With the end open it would block.
  CloseWriteEnd();
  EXPECT_CALL(calls_, Read(_, _, _))
      .WillOnce(SetErrnoAndReturn(EINTR, -1))
      .WillRepeatedly(DoDefault());
  const ReadAllResult whole = ReadAll(ends_[0], 8, RetryAtOnce);
  EXPECT_EQ(whole.bytes, "John Smi") << "stops at the limit";
  EXPECT_EQ(whole.error, 0);
  const ReadAllResult rest = ReadAll(ends_[0], kNoReadLimit, RetryAtOnce);
  EXPECT_EQ(rest.bytes, "th\r\n") << "and at the end of the file";
}

// The first read is cut to "abc" and the second fails, so the result has to carry both the bytes
// and the error.
TEST_F(HostBaseTest, AFailedReadKeepsWhatCameBeforeIt) {
  MoveThreeAtATime();
  ASSERT_EQ(::write(ends_[1], "abcdef", 6), 6);
  EXPECT_CALL(calls_, Read(_, _, _))
      .WillOnce(DoDefault())
      .WillOnce(SetErrnoAndReturn(EIO, -1));
  const ReadAllResult read = ReadAll(ends_[0], kNoReadLimit, RetryAtOnce);
  EXPECT_EQ(read.bytes, "abc");
  EXPECT_EQ(read.error, EIO);
}

TEST_F(HostBaseTest, WriteAllWritesEveryByteThroughShortAndInterruptedWrites) {
  MoveThreeAtATime();
  EXPECT_CALL(calls_, Write(_, _, _))
      .WillOnce(SetErrnoAndReturn(EINTR, -1))
      .WillRepeatedly(DoDefault());
  // Twelve bytes at three a call take four successful writes after the interrupted one. The count
  // and the bytes read back show that none was lost or sent twice.
  const WriteAllResult written = WriteAll(ends_[1], "John Smith\r\n", RetryAtOnce);
  EXPECT_TRUE(written.complete);
  EXPECT_EQ(written.written, 12u);
  EXPECT_EQ(written.Errno(), 0);
  CloseWriteEnd();
  EXPECT_EQ(ReadAll(ends_[0], kNoReadLimit, RetryAtOnce).bytes, "John Smith\r\n");
}

// One way for the second write to go wrong. The two expected values differ where the system gave
// no errno.
struct WriteFailureCase {
  const char* name;
  ssize_t result;  // of the second write
  int error;
  int wantError;  // WriteAllResult::error
  int wantErrno;  // WriteAllResult::Errno()
};

// In both rows the first write stores "abc" and the second stores nothing, so `written` has to
// stay at 3 of 6.
TEST_F(HostBaseTest, WriteAllStopsAtAWriteThatFailsOrStoresNothing) {
  const WriteFailureCase cases[] = {
      {.name = "disk full", .result = -1, .error = ENOSPC, .wantError = ENOSPC,
       .wantErrno = ENOSPC},
      {.name = "nothing stored", .result = 0, .error = 0, .wantError = 0, .wantErrno = EIO},
  };
  for (const auto& row : cases) {
    MoveThreeAtATime();
    EXPECT_CALL(calls_, Write(_, _, _))
        .WillOnce(DoDefault())
        .WillOnce(Invoke([&row](int, const void*, std::size_t) {
          // Setting errno in the zero row too keeps a value left by an earlier call from passing
          // for this write's reason.
          errno = row.error;
          return row.result;
        }));
    const WriteAllResult written = WriteAll(ends_[1], "abcdef", RetryAtOnce);
    EXPECT_FALSE(written.complete) << row.name;
    EXPECT_EQ(written.written, 3u) << row.name;
    EXPECT_EQ(written.error, row.wantError) << row.name;
    // A write that stores nothing sets no errno, so Errno() answers EIO there and a caller still
    // has a reason to report, while `error` keeps the plain 0.
    EXPECT_EQ(written.Errno(), row.wantErrno) << row.name;
    ::testing::Mock::VerifyAndClearExpectations(&calls_);
  }
}

TEST_F(HostBaseTest, TheProgramsRuleDecidesWhetherAnInterruptedCallIsMadeAgain) {
  int calls = 0;
  // Fails with EINTR on its first call and gives 7 on the second, so the result shows whether a
  // retry took place.
  auto interruptedOnce = [&calls] {
    if (++calls == 1) {
      errno = EINTR;
      return -1;
    }
    return 7;
  };
  EXPECT_EQ(RetryAfterSignal(RetryAtOnce, interruptedOnce), 7);
  EXPECT_EQ(calls, 2);
  // Back to zero, so that the next use of the lambda is interrupted again.
  calls = 0;
  EXPECT_EQ(RetryAfterSignal(GiveUp, interruptedOnce), -1);
  // The caller can still see from errno why the call was given up.
  EXPECT_EQ(errno, EINTR);
  EXPECT_EQ(calls, 1);
}

TEST(TerminalSettings, AnInterruptedChangeIsMadeAgain) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios settings{};
  ASSERT_EQ(::tcgetattr(slave, &settings), 0);
  // cfmakeraw clears ICANON, so that one flag is enough to tell the raw settings from the first
  // ones further down.
  termios raw = settings;
  ::cfmakeraw(&raw);
  // The mock expects four tcsetattr calls: an interrupted and a successful one for the raw
  // settings, then the same pair for giving the old ones back.
  testing::HostCalls calls;
  // Each change is interrupted once by a signal, then made.
  EXPECT_CALL(calls, TcSetAttr(slave, TCSANOW, _))
      .WillOnce(SetErrnoAndReturn(EINTR, -1))
      .WillOnce(DoDefault())
      .WillOnce(SetErrnoAndReturn(EINTR, -1))
      .WillOnce(DoDefault());
  EXPECT_TRUE(SetTerminalSettings(slave, raw));
  termios now{};
  ASSERT_EQ(::tcgetattr(slave, &now), 0);
  EXPECT_EQ(now.c_lflag & ICANON, 0u) << "the raw settings were made";
  GiveBackTerminalSettings(slave, settings);
  ASSERT_EQ(::tcgetattr(slave, &now), 0);
  EXPECT_EQ(now.c_lflag & ICANON, settings.c_lflag & ICANON) << "and the first ones given back";
  ::close(master);
  ::close(slave);
}

TEST(ListDirectory, NamesEveryEntry) {
  // Held in an optional so that the test can remove the directory halfway through by reset(),
  // while `path` keeps its name.
  std::optional<testing::TempDirectory> directory(std::in_place);
  const std::string path = directory->Path().string();
  for (const char* name : {"NODELOCK.DAT", "nodelock.dat", "door.exe"}) directory->Put(name, "x");
  auto names = ListDirectory(AT_FDCWD, path.c_str(), RetryAtOnce);
  ASSERT_TRUE(names);
  // A directory is listed in no set order. After the sort, upper case comes before lower case, as
  // in "NODELOCK.DAT" before "door.exe".
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names,
            (std::vector<std::string>{".", "..", "NODELOCK.DAT", "door.exe", "nodelock.dat"}));
  EXPECT_FALSE(ListDirectory(AT_FDCWD, (path + "/door.exe").c_str(), RetryAtOnce))
      << "a file is no directory";
  directory.reset();
  EXPECT_FALSE(ListDirectory(AT_FDCWD, path.c_str(), RetryAtOnce)) << "a directory that is gone";
}

// No C0 control, no DEL and no C1 control in UTF-8 (U+0080-U+009F is C2 80 - C2 9F).
bool SendsNoControl(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return false;
    // C2 9B is a control and is caught, while C2 A0 is a printable no-break space and passes. The
    // length test keeps a C2 at the very end from reading past the text.
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0)
      return false;
  }
  return true;
}

struct PrintableCase {
  const char* name;
  std::string text;
  std::string shown;
};

const PrintableCase kPrintableCases[] = {
    {"plain ASCII stays", "/bbs/node 2", "/bbs/node 2"},
    {"C0 controls: a title, a line end, a bell", "/bbs/\x1B]0;owned\x07 node\n2\r",
     "/bbs/\\x1b]0;owned\\x07 node\\x0a2\\x0d"},
    {"NUL and DEL", std::string("a\0b\x7F", 4), "a\\x00b\\x7f"},
    {"C1 as raw bytes: CSI, NEL", "\x9B" "2J\x85", "\\x9b2J\\x85"},
    {"C1 as UTF-8: CSI, OSC ... ST", "\xC2\x9B" "2J\xC2\x9D" "0;t\xC2\x9C",
     "\\u009b2J\\u009d0;t\\u009c"},
    {"U+0080 and U+009F, the ends of C1", "\xC2\x80\xC2\x9F", "\\u0080\\u009f"},
    {"U+00A0 and on are printable", "\xC2\xA0\xC3\xB6", "\xC2\xA0\xC3\xB6"},
    {"code page 437 glyphs as UTF-8", "\xE2\x95\x94\xE2\x95\x90 J\xC3\xB6rg \xE2\x8C\x82",
     "\xE2\x95\x94\xE2\x95\x90 J\xC3\xB6rg \xE2\x8C\x82"},
    {"a four-byte character", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    {"a Latin-1 byte is no UTF-8", "J\xF6rg \x94", "J\\xf6rg \\x94"},
    {"an overlong ESC", "\xC0\x9B\xE0\x80\x9B", "\\xc0\\x9b\\xe0\\x80\\x9b"},
    {"a surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
    {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
    {"a sequence cut short, then ESC", "\xE2\x95\x1B[2J", "\\xe2\\x95\\x1b[2J"},
    {"a sequence cut by the end", "ok\xE2\x95", "ok\\xe2\\x95"},
    {"a backslash stays", "C:\\BBS\\x41", "C:\\BBS\\x41"},
};

TEST(PrintableText, NoControlCharacterReachesTheTerminal) {
  for (const PrintableCase& row : kPrintableCases) {
    const std::string shown = PrintableText(row.text);
    EXPECT_EQ(shown, row.shown) << row.name;
    EXPECT_TRUE(SendsNoControl(shown)) << row.name;
    // Text may be cleaned more than once on its way to the terminal. Since a backslash is left
    // alone, "\x1b" written out as four characters does not grow on a second pass.
    EXPECT_EQ(PrintableText(shown), shown) << row.name << ": escaped text stays as it is";
  }
}

// Every single byte and every two-byte sequence: what comes out is printable UTF-8.
TEST(PrintableText, EveryByteComesOutPrintable) {
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      const std::string text{static_cast<char>(first), static_cast<char>(second)};
      const std::string shown = PrintableText(text);
      // ASSERT stops at the first bad pair, which keeps one fault from printing up to 65,536
      // failures.
      ASSERT_TRUE(SendsNoControl(shown)) << first << " " << second;
      ASSERT_EQ(PrintableText(shown), shown) << first << " " << second;
    }
  }
}

TEST(OpenClosedStandardDescriptors, AClosedOneIsOpenedOnDevNull) {
  // The descriptor is closed in a child, so the test program keeps its own standard output.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // A gtest failure recorded in the child would not reach the parent, so the child reports by exit
  // status alone. _exit also leaves output buffers copied by fork unwritten.
  if (child == 0) {
    ::close(STDOUT_FILENO);
    OpenClosedStandardDescriptors();
    struct stat out {}, null {};
    // Equal st_rdev numbers prove that this is the null device itself and not just some character
    // device. The descriptor must also be open for writing, as standard output needs.
    const bool ok = ::fstat(STDOUT_FILENO, &out) == 0 && ::stat("/dev/null", &null) == 0 &&
                    S_ISCHR(out.st_mode) && out.st_rdev == null.st_rdev &&
                    (::fcntl(STDOUT_FILENO, F_GETFL) & O_ACCMODE) == O_WRONLY;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace nodeguard::host
