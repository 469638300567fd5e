#include "launcher/status/status_run.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "launcher/base/exit_codes.h"
#include "launcher/base/host_name.h"
#include "launcher/status/status_fields.h"
#include "launcher/status/status_gathering.h"
#include "launcher/status/status_report.h"
#include "platform/base/read_write_all.h"

namespace nodeguard::launcher {
namespace {

// What one batch of reports writes to each stream.
struct Output {
  bool separate = true;  // a blank line between two reports on standard output
  std::string out;
  std::string err;
  bool outUsed = false;  // a report went to standard output before

  void Add(bool toErr, const std::string& report) {
    if (toErr) {
      err += report;  // one line, a door that cannot be told
      return;
    }
    if (outUsed && separate) out += '\n';
    outUsed = true;
    out += report;
  }
  void Flush() {
    if (!out.empty()) host::WriteAll(STDOUT_FILENO, out, host::RetryAtOnce);
    if (!err.empty()) host::WriteAll(STDERR_FILENO, err, host::RetryAtOnce);
    out.clear();
    err.clear();
  }
};

// One door's report into `output`; its exit code.
int Report(const std::string& doorDir, const std::optional<StatusFacts>& facts, bool fields,
           const std::string& thisHost, Output& output) {
  if (!facts) {
    // A one-line report: as a field line on standard output, else on standard error.
    output.Add(!fields, fields ? FormatNoAnswerFields(doorDir) : FormatNoAnswer(doorDir));
    return kStatusUnknown;
  }
  if (fields) {
    output.Add(false, FormatStatusFields(*facts, thisHost));
  } else {
    // What cannot be told goes to standard error, like every other failure.
    output.Add(!facts->problem.empty(), FormatStatus(*facts));
  }
  return StatusExitCode(*facts);
}

}  // namespace

int RunStatus(const std::vector<std::string>& doorDirs, bool fields) {
  const std::string thisHost = fields ? HostName() : std::string();
  StatusGathering gathering(doorDirs, kStatusDeadline);
  Output output;
  output.separate = !fields;
  std::vector<int> codes;
  codes.reserve(doorDirs.size());
  while (!gathering.Done()) {
    for (const std::optional<StatusFacts>& facts : gathering.NextReady()) {
      codes.push_back(Report(doorDirs[codes.size()], facts, fields, thisHost,
                             output));
    }
    output.Flush();
  }
  const int exitCode = StatusRunExitCode(codes);
  // A question still waits in the kernel, on a thread that only the process's end
  // can take back.
  if (!gathering.AllAnswered()) ::_exit(exitCode);
  return exitCode;
}

}  // namespace nodeguard::launcher
