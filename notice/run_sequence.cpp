/*
 * Runs the notice from banner to end: it reads the drop file and the marker, draws the status row,
 * opens the caller's line and shows the notice. The drop file's port number decides between a line
 * and local operation, its ANSI flag whether colours are sent. Values enter the record as they are
 * learned, so an early end still leaves the ones found so far.
 */
#include "notice/run_sequence.h"

#include <string>

#include "common/bounded_text.h"
#include "common/command_line.h"
#include "common/drop_file.h"
#include "common/marker_file.h"
#include "common/program_end.h"
#include "common/version.h"
#include "notice/busy_notice.h"
#include "notice/door_title.h"
#include "notice/dual_output.h"
#include "notice/fossil_port.h"
#include "notice/key_wait.h"
#include "notice/status_line.h"

namespace nodeguard {

void RunLockbanner(LocalConsole& console, Clock& clock, IdleWait& idle, DosFileSystem& files,
                   FossilInterrupt& fossil, RunRecord& record,
                   const std::vector<std::string>& arguments) {
  const VersionText versionText = kVersion;
  console.directWrites = false;

  ShowBanner(console, versionText);
  console.PauseMs(1000);
  // Further arguments beyond the second are ignored.
  if (arguments.size() < 2) {
    ShowUsage(console);
    EndProgram(0, EndReason::kUsage);
  }

  const LineText dropDir = MakeDropDir(arguments[0]);
  const LineText doorArg(arguments[1]);
  // The path text keeps 80 characters; the file bound to it, opened by the drop
  // file's readers, keeps the first 79.
  const LineText dropPath = DropFilePath(dropDir);
  record.dropFile = dropPath;
  record.door = MakeDoorTitle(doorArg);

  CheckDropFile(console, files, dropPath.view());
  const MarkerInfo marker = ReadMarker(files);
  record.holder = marker.holderName;
  record.bbs = marker.bbsLine;
  const DropInfo drop = ReadDropFile(files, dropPath.view());
  record.caller = drop.callerName;
  record.comPort = drop.comPort;

  console.SetBackColour(0);
  // Must precede OpenCallerLine: it clears the screen and confines the window to rows 1-24, so a
  // later no-driver message is not wiped by it.
  DrawStatusLine(console, versionText, drop);
  console.SetBackColour(0);

  FossilPort port(fossil, console, drop.comPort);
  // With port -1 the driver is never initialised.
  if (port.LineOpen()) port.OpenCallerLine(drop.lineRate);

  const NoticeTexts texts{marker.bbsLine, versionText, MakeDoorTitle(doorArg), marker.holderName};
  DualOutput output(console, port, drop.ansiEnabled);
  // Keeps references to port and output, so both are declared before it.
  KeyWait keyWait(console, clock, idle, port, output);
  ShowBusyNotice(output, keyWait, texts);
  FinishSession(output, console, port);
}

}  // namespace nodeguard
