#pragma once
// Splits a text into its runs of bytes between separators; empty runs are
// dropped, so repeated separators act as one. The DOS command line (separated
// by bytes up to 0x20) and DOS paths (separated by "\" and "/") both split so,
// and so do the host's own texts that lockdoor reads (/proc/locks, a process's
// stat line, the mount table, the lock record): lines, then blank-separated
// fields, then whole numbers.

#include <charconv>
#include <optional>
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

// The fields of one line of a host text, separated by blanks and tabs.
inline std::vector<std::string_view> LineFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t start = line.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    const std::size_t end = line.find_first_of(" \t", start);
    fields.push_back(line.substr(start, end == std::string_view::npos ? end : end - start));
    at = end == std::string_view::npos ? line.size() : end;
  }
  return fields;
}

// Calls `each` with every line of `text` (split at line feeds, without them)
// until it gives false.
template <class Each>
void ForEachLine(std::string_view text, Each each) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (!each(text.substr(0, end))) return;
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
}

// `text` as a whole number in `base`, every byte of it a digit (a leading "-"
// for a signed type); nothing otherwise or out of range.
template <class Number>
std::optional<Number> WholeNumber(std::string_view text, int base = 10) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace nodeguard
