#include "platform/host_program.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string_view>

#include "common/command_line.h"
#include "common/program_end.h"
#include "common/screen_model.h"
#include "common/split_runs.h"
#include "common/version.h"
#include "platform/base/own_description.h"
#include "platform/base/printable_text.h"
#include "platform/base/standard_descriptors.h"
#include "platform/base/syslog_record.h"
#include "platform/base/system_calls.h"
#include "platform/console_waits.h"
#include "platform/fault_signals.h"
#include "platform/fossil_driver.h"
#include "platform/host_clock.h"
#include "platform/host_files.h"
#include "platform/host_wait.h"
#include "platform/run_log.h"
#include "platform/signals.h"
#include "platform/terminal_guard.h"
#include "platform/terminal_keyboard.h"
#include "platform/terminal_screen.h"

namespace nodeguard::host {
namespace {

// Where a terminal that does not say where its cursor is has it: the start of the
// bottom row, as after a shell prompt on a full screen.
constexpr CursorReport kUnansweredCursor{1, kScreenRows};
constexpr std::uint8_t kStartAttr = 0x07;  // light grey on black, the PC's default

// How one run went.
struct Outcome {
  RunRecord record;
  RunEnding ending;
  RunSetting setting;
  std::string failure;  // an unexpected failure (not a ProgramEnd), for standard error
  bool drawn = false;   // the console was drawn on a terminal
};

// The host's words on why the run ended, where the host knows more than the program.
std::string CauseOf(EndReason reason, const HostFileSystem& files, const FossilDriver& driver) {
  switch (reason) {
    case EndReason::kRunError:
    case EndReason::kDropFileNotFound:
      return files.LastFailure();
    case EndReason::kNoDriver:
      return driver.OpenFailure();
    default:
      return {};
  }
}

// On a terminal taller than the PC screen with its cursor below row 25, scrolls
// the terminal until the cursor's line is row 25, so that output still begins at
// the cursor and the lines above it stay in view.
CursorReport LiftCursorLine(CursorReport cursor, const TerminalScreen::Sink& sink) {
  winsize size{};
  if (Sys().Ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row < cursor.row) return cursor;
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
  // A terminal that refuses raw mode is drawn on but gives no keys: a read of it
  // would wait for a whole line and hold the program there.
  explicit ConsoleHost(bool terminal)
      : keyboard_(terminal && guard_.SetRaw() ? STDIN_FILENO : -1) {
    if (!terminal) {
      screen.StartAt(kUnansweredCursor.column, kUnansweredCursor.row, kStartAttr);
      return;
    }
    // The picture goes out through a description of our own in non-blocking
    // mode, so that a terminal that stops reading cannot hold a write for ever.
    output_ = OwnDescription(STDOUT_FILENO, O_WRONLY, ActOnInterruption);
    const int outFd = output_ ? output_.Get() : STDOUT_FILENO;
    const TerminalScreen::Sink sink = TerminalScreen::FdSink(outFd);
    CursorReport cursor = keyboard_.QueryCursor(outFd).value_or(kUnansweredCursor);
    if (cursor.row > kScreenRows) cursor = LiftCursorLine(cursor, sink);
    screen.StartAt(cursor.column, cursor.row, kStartAttr);
    renderer_.emplace(screen, sink, TerminalGlyphs::ForThisTerminal());
    faultModes_.KeepBytes(outFd, renderer_->FaultReset());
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
    faultModes_.Drop();
    renderer_.reset();
    guard_.Restore();
  }

  TerminalKeyboard& Keyboard() { return keyboard_; }
  bool Drawn() const { return renderer_.has_value(); }

  ScreenModel screen;

 private:
  TerminalGuard guard_{STDIN_FILENO};
  TerminalKeyboard keyboard_;
  UniqueFd output_;
  std::optional<TerminalScreen> renderer_;
  FaultGiveBack faultModes_;  // the renderer's modes reset on a fault
};

// Drops the hang-up taker before the driver it points to goes away.
struct HangupTakerScope {
  explicit HangupTakerScope(FossilDriver& driver) {
    SetHangupTaker([&driver] { return driver.TakeHangup(); });
  }
  ~HangupTakerScope() { SetHangupTaker(nullptr); }
};

// The node's drop directory for the record, once the run has read its drop file:
// lockdoor's word for it, since lockdoor may hand the program a private one; else
// the program's own first argument, or the directory it runs in when the
// argument names none.
std::string NodeDropDir(const RunRecord& record, int argc, const char* const* argv) {
  if (record.dropFile.empty()) return {};
  if (const char* given = std::getenv(kNodeDropDirVariable); given && given[0] != '\0') return given;
  const std::vector<std::string> arguments = SplitDosArguments(argc, argv);
  if (!arguments.empty() && arguments[0].size() >= 2) return arguments[0];
  char* here = ::get_current_dir_name();
  if (!here) return ".";
  std::string directory(here);
  std::free(here);
  return directory;
}

// Runs the body with every service set up, and gives the line and the terminal
// back before returning, on every path.
Outcome RunBody(int argc, const char* const* argv, const ProgramBody& body, bool stdioMode) {
  Outcome outcome;
  try {
    ConsoleHost console(!stdioMode && Sys().IsATty(STDIN_FILENO) && Sys().IsATty(STDOUT_FILENO));
    outcome.drawn = console.Drawn();
    FossilDriver driver;
    const HangupTakerScope hangups(driver);
    ConsoleWaits waits(console.Keyboard(), driver, [&console] { console.Flush(); });
    console.Keyboard().SetBeforeWait([&waits] { waits.SendPending(); });
    HostClock clock([&waits](unsigned milliseconds) { waits.Pause(milliseconds); });
    LocalConsole localConsole(console.screen, console.Keyboard(), clock);
    HostFileSystem files;
    files.SetBlockCheck([&localConsole] { localConsole.CheckBreak(); });
    Services services{localConsole, clock, waits, files, driver, outcome.record};
    try {
      outcome.ending.end = body(services, SplitDosArguments(argc, argv));
    } catch (const ProgramEnd& end) {
      outcome.ending.end = end;
      outcome.ending.cause = CauseOf(end.reason, files, driver);
    } catch (const std::exception& error) {
      outcome.failure = error.what();
    }
    outcome.setting.line = driver.OpenedLine();
    // From here on a signal only cuts the giving back short.
    BeginEnding();
    driver.ReleaseAll();
    console.GiveBack();
  } catch (const ProgramEnd& end) {
    // Raised while setting up (a signal seen there): the first end counts.
    if (outcome.ending.end.exitCode == 0 && outcome.ending.end.report.empty())
      outcome.ending.end = end;
    BeginEnding();
  } catch (const std::exception& error) {
    if (outcome.failure.empty()) outcome.failure = error.what();
    BeginEnding();
  }
  outcome.ending.signal = SignalThatEnded();
  outcome.setting.dropDir = NodeDropDir(outcome.record, argc, argv);
  return outcome;
}

// How the run ended, for lockdoor's record, where lockdoor asks for it: one line
// into the pipe it names, and into nothing else.
void TellTheOutcome(const ProgramIdentity& program, const Outcome& outcome) {
  const char* given = std::getenv(kOutcomeFdVariable);
  if (!given || !outcome.failure.empty()) return;
  const auto fd = WholeNumber<int>(given);
  struct stat info {};
  if (!fd || *fd <= STDERR_FILENO || Sys().Fstat(*fd, &info) != 0 || !S_ISFIFO(info.st_mode)) return;
  const std::string text = RunOutcome(program, outcome.record, outcome.ending) + "\n";
  // A pipe takes a line this short at once, or not at all: nothing waits.
  [[maybe_unused]] const ssize_t n = Sys().Write(*fd, text.data(), text.size());
}

// The record of the run, in the log and, where no console shows the run, on
// standard error when it failed.
void Log(const ProgramIdentity& program, const Outcome& outcome) {
  LogLine line;
  if (!outcome.failure.empty()) {
    line = LogLine{true, "unexpected failure: " + outcome.failure};
  } else {
    line = FormatRunLog(program, outcome.record, outcome.ending, outcome.setting);
  }
  WriteSyslogRecord(program.name, line);
  TellTheOutcome(program, outcome);
  if (line.failure && !outcome.drawn)
    WriteAllWaiting(STDERR_FILENO, std::string(program.name) + ": " + RecordText(line) + "\n");
}

// "--help" or "--version" as the only argument.
std::optional<std::string> OutsideText(const ProgramIdentity& program, int argc,
                                       const char* const* argv) {
  if (argc != 2) return std::nullopt;
  const std::string_view argument(argv[1]);
  if (argument == "--help") return program.help;
  if (argument == "--version") return VersionLine(program.name);
  return std::nullopt;
}

}  // namespace

int RunOnHost(const ProgramIdentity& program, int argc, const char* const* argv,
              const ProgramBody& body) {
  OpenClosedStandardDescriptors();
  if (const auto text = OutsideText(program, argc, argv)) {
    WriteAllWaiting(STDOUT_FILENO, *text);
    WriteSyslogRecord(program.name, LogLine{false, std::string(argv[1]) + " shown"});
    return 0;
  }
  InstallSignalHandlers();
  const bool stdioMode = FossilDriver::TableUsesStdio();
  const Outcome outcome = RunBody(argc, argv, body, stdioMode);
  // In stdio mode standard output is the caller's line: the report is for the sysop.
  WriteAllWaiting(stdioMode ? STDERR_FILENO : STDOUT_FILENO, outcome.ending.end.report);
  if (!outcome.failure.empty())
    WriteAllWaiting(STDERR_FILENO, PrintableText(outcome.failure) + "\n");
  Log(program, outcome);
  return outcome.failure.empty() ? outcome.ending.end.exitCode : 1;
}

}  // namespace nodeguard::host
