#pragma once
// Splits a text into its runs of bytes between separators; empty runs are
// dropped, so repeated separators act as one. The DOS command line (separated
// by bytes up to 0x20) and DOS paths (separated by "\" and "/") both split so.

#include <string>
#include <string_view>
#include <vector>

namespace nodeguard {

template <class IsSeparator>
std::vector<std::string> SplitRuns(std::string_view text, IsSeparator isSeparator) {
  std::vector<std::string> runs;
  std::string run;
  for (const char ch : text) {
    if (!isSeparator(ch)) {
      run += ch;
    } else if (!run.empty()) {
      runs.push_back(std::move(run));
      run.clear();
    }
  }
  if (!run.empty()) runs.push_back(std::move(run));
  return runs;
}

}  // namespace nodeguard
