#include "platform/host_program.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <optional>
#include <string_view>

#include "common/command_line.h"
#include "common/program_end.h"
#include "common/screen_model.h"
#include "platform/fossil_driver.h"
#include "platform/host_clock.h"
#include "platform/host_files.h"
#include "platform/host_wait.h"
#include "platform/host_waits.h"
#include "platform/own_description.h"
#include "platform/signals.h"
#include "platform/standard_descriptors.h"
#include "platform/system_calls.h"
#include "platform/terminal_guard.h"
#include "platform/terminal_keyboard.h"
#include "platform/terminal_screen.h"

namespace nodeguard::host {
namespace {

// Where a terminal that does not say where its cursor is has it: the start of the
// bottom row, as after a shell prompt on a full screen.
constexpr CursorReport kUnansweredCursor{1, kScreenRows};
constexpr std::uint8_t kStartAttr = 0x07;  // light grey on black, the PC's default

// How one run ended.
struct Outcome {
  int exitCode = 0;
  std::string report;   // the run-time error report
  std::string failure;  // an unexpected failure, for standard error
};

// On a terminal taller than the PC screen with its cursor below row 25, scrolls
// the terminal until the cursor's line is row 25, so that output still begins at
// the cursor and the lines above it stay in view.
CursorReport LiftCursorLine(CursorReport cursor, const TerminalScreen::Sink& sink) {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row < cursor.row) return cursor;
  std::string lift = "\x1b[" + std::to_string(size.ws_row) + ";1H";  // CUP to the bottom row
  lift.append(static_cast<std::size_t>(cursor.row - kScreenRows), '\n');
  lift += "\x1b[" + std::to_string(kScreenRows) + ';' + std::to_string(cursor.column) + 'H';
  sink(lift);
  return CursorReport{cursor.column, kScreenRows};
}

// The local console's host side: the model drawn on the terminal with its
// keyboard, or, without a terminal, the model alone and no keyboard. Whatever
// way the run ends, the terminal is given back when this goes away.
class ConsoleHost {
 public:
  explicit ConsoleHost(bool terminal) : keyboard_(terminal ? STDIN_FILENO : -1) {
    if (!terminal) {
      screen.StartAt(kUnansweredCursor.column, kUnansweredCursor.row, kStartAttr);
      return;
    }
    // The picture goes out through a description of our own in non-blocking
    // mode, so that a terminal that stops reading cannot hold a write for ever.
    output_ = OwnDescription(STDOUT_FILENO, O_WRONLY);
    const int outFd = output_ ? output_.Get() : STDOUT_FILENO;
    const TerminalScreen::Sink sink = TerminalScreen::FdSink(outFd);
    guard_.SetRaw();
    CursorReport cursor = keyboard_.QueryCursor(outFd).value_or(kUnansweredCursor);
    if (cursor.row > kScreenRows) cursor = LiftCursorLine(cursor, sink);
    screen.StartAt(cursor.column, cursor.row, kStartAttr);
    renderer_.emplace(screen, sink);
    renderer_->StartAt(cursor.column, cursor.row);
    screen.SetObserver(&*renderer_);
  }

  ~ConsoleHost() { GiveBack(); }
  ConsoleHost(const ConsoleHost&) = delete;
  ConsoleHost& operator=(const ConsoleHost&) = delete;

  // Sends the screen's changes to the terminal.
  void Flush() {
    if (renderer_) renderer_->Flush();
  }

  // The picture stays; modes, scroll region and colours are reset, the cursor shown.
  void GiveBack() noexcept {
    screen.SetObserver(nullptr);
    if (renderer_) renderer_->GiveBack();
    renderer_.reset();
    guard_.Restore();
  }

  TerminalKeyboard& Keyboard() { return keyboard_; }

  ScreenModel screen;

 private:
  TerminalGuard guard_{STDIN_FILENO};
  TerminalKeyboard keyboard_;
  UniqueFd output_;
  std::optional<TerminalScreen> renderer_;
};

// Drops the hang-up taker before the driver it points to goes away.
struct HangupTakerScope {
  explicit HangupTakerScope(FossilDriver& driver) {
    SetHangupTaker([&driver] { return driver.TakeHangup(); });
  }
  ~HangupTakerScope() { SetHangupTaker(nullptr); }
};

// Writes the report; a descriptor that takes nothing for a while is given up.
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n =
        RetryAfterSignal([&] { return Sys().Write(fd, bytes.data(), bytes.size()); });
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

Outcome Ended(const ProgramEnd& end) { return Outcome{end.exitCode, end.report, {}}; }

Outcome Failed(const char* what) { return Outcome{1, {}, std::string(what) + "\n"}; }

// Runs the body with every service set up, and gives the line and the terminal
// back before returning, on every path.
Outcome RunBody(int argc, const char* const* argv, const ProgramBody& body, bool stdioMode) {
  Outcome outcome;
  try {
    ConsoleHost console(!stdioMode && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO));
    FossilDriver driver;
    const HangupTakerScope hangups(driver);
    HostWaits waits(console.Keyboard(), driver, [&console] { console.Flush(); });
    console.Keyboard().SetBeforeWait([&waits] { waits.SendPending(); });
    HostClock clock([&waits](unsigned milliseconds) { waits.Pause(milliseconds); });
    LocalConsole localConsole(console.screen, console.Keyboard(), clock);
    HostFileSystem files;
    Services services{localConsole, clock, waits, files, driver};
    try {
      body(services, SplitDosArguments(argc, argv));
    } catch (const ProgramEnd& end) {
      outcome = Ended(end);
    } catch (const std::exception& error) {
      outcome = Failed(error.what());
    }
    // From here on a signal only cuts the giving back short.
    BeginEnding();
    driver.ReleaseAll();
    console.GiveBack();
  } catch (const ProgramEnd& end) {
    // Raised while setting up (a signal seen there): the first end counts.
    if (outcome.exitCode == 0 && outcome.report.empty()) outcome = Ended(end);
    BeginEnding();
  } catch (const std::exception& error) {
    if (outcome.exitCode == 0) outcome = Failed(error.what());
    BeginEnding();
  }
  return outcome;
}

}  // namespace

int RunOnHost(int argc, const char* const* argv, const ProgramBody& body) {
  OpenClosedStandardDescriptors();
  InstallSignalHandlers();
  const bool stdioMode = FossilDriver::TableUsesStdio();
  const Outcome outcome = RunBody(argc, argv, body, stdioMode);
  // In stdio mode standard output is the caller's line: the report is for the sysop.
  WriteAll(stdioMode ? STDERR_FILENO : STDOUT_FILENO, outcome.report);
  WriteAll(STDERR_FILENO, outcome.failure);
  return outcome.exitCode;
}

}  // namespace nodeguard::host
