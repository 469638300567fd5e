#pragma once
// How a program run ends. Both programs are one straight pass that may stop at
// many depths (a missing file, a lost carrier, Ctrl-Break, a run-time error), so an
// end is raised as a ProgramEnd and caught by the single exit path of the host
// (RunOnHost, platform/host_program.h), which gives the terminal and the line back
// and writes the run-time error report.
// Every operation of the programs may raise it; nothing else is thrown.

#include <cstdint>
#include <string>

namespace nodeguard {

// Where a run-time error was raised, shown as SSSS:OOOO in the report: the high
// word names the module, the low word the call site within it.
enum class ErrorSite : std::uint32_t {
  kDropFileOpen = 0x00010010,
  kDropFileRead = 0x00010020,
  kDropFileNumber = 0x00010030,
  kDropFileClose = 0x00010040,
  kMarkerOpen = 0x00020010,
  kMarkerRead = 0x00020020,
  kMarkerClose = 0x00020030,
  kMarkerCreate = 0x00020110,
  kMarkerWrite = 0x00020120,
  kMarkerFinish = 0x00020130,
  kStampDropOpen = 0x00030010,
  kStampDropRead = 0x00030020,
  kStampDropClose = 0x00030030,
};

// Why a run ended, for the sysop's log; the screens and exit codes are as ever.
enum class EndReason {
  kUsage,             // fewer arguments than the program needs
  kDropFileNotFound,  // the drop file's presence test failed
  kNoDriver,          // no FOSSIL driver answered for the caller's port
  kCarrierLost,
  kTimedOut,          // two minutes without a key
  kEndedByKey,        // the normal end after the notice
  kMarkerWritten,     // lockstamp's normal end
  kBreak,             // Ctrl-Break at the local keyboard
  kRunError,          // a run-time error report
  kSignal,            // a signal that ends the program
};

struct ProgramEnd {
  int exitCode = 0;
  std::string report;  // the run-time error report, empty for the programs' own ends
  EndReason reason = EndReason::kRunError;
};

// Ends the program with the given exit code.
[[noreturn]] void EndProgram(int exitCode, EndReason reason);

// Ends the program with the run-time error report and the error number as exit code.
[[noreturn]] void RunError(int errorNumber, ErrorSite site);

// "Runtime error NNN at SSSS:OOOO." CR LF
std::string FormatRunError(int errorNumber, ErrorSite site);

}  // namespace nodeguard
