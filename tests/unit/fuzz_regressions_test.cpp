// Replays the fuzz corpus and every crash input kept under fuzz/regressions through
// the same entries that the libFuzzer targets call, in the normal and the sanitizer
// build, so that a crash once found and fixed stays fixed. An entry aborts on a
// broken promise; the line before the abort names the input.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/fuzz_entries.h"
#include "fuzz/launcher_entries.h"
#include "fuzz/line_entries.h"

namespace nodeguard::fuzzing {
namespace {

namespace fs = std::filesystem;

struct FuzzTarget {
  const char* name;
  void (*entry)(const std::uint8_t* data, std::size_t size);
};

void PrintTo(const FuzzTarget& target, std::ostream* out) { *out << target.name; }

const FuzzTarget kTargets[] = {
    {"drop_file", FuzzDropFile},
    {"key_decoder", FuzzKeyDecoder},
    {"terminfo", FuzzTerminfo},
    {"telnet_stage", FuzzTelnetStage},
    {"line_entry", FuzzLineEntry},
    {"drop_forms", FuzzDropForms},
    {"lock_record", FuzzLockRecord},
    {"proc_locks", FuzzProcLocks},
    {"proc_stat", FuzzProcStat},
};

// The directory of one kind of input (corpus, regressions) for one target.
fs::path InputDir(const char* kind, const char* target) {
  return fs::path(NODEGUARD_SOURCE_DIR) / "fuzz" / kind / target;
}

// Every input file of one kind for one target, dot files (placeholders) left out.
std::vector<fs::path> Inputs(const char* kind, const char* target) {
  std::vector<fs::path> inputs;
  const fs::path dir = InputDir(kind, target);
  if (!fs::is_directory(dir)) return inputs;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
      inputs.push_back(entry.path());
  return inputs;
}

void Replay(const FuzzTarget& target, const fs::path& input) {
  std::ifstream file(input, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::fprintf(stderr, "replaying %s\n", input.c_str());
  target.entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

class FuzzRegressions : public ::testing::TestWithParam<FuzzTarget> {};

TEST_P(FuzzRegressions, CorpusSeedsKeepEveryPromise) {
  const auto seeds = Inputs("corpus", GetParam().name);
  ASSERT_FALSE(seeds.empty()) << "no seeds under fuzz/corpus/" << GetParam().name;
  for (const auto& seed : seeds) Replay(GetParam(), seed);
}

TEST_P(FuzzRegressions, KeptCrashInputsNoLongerCrash) {
  // An empty directory is fine; a missing one would let this test replay nothing.
  ASSERT_TRUE(fs::is_directory(InputDir("regressions", GetParam().name)))
      << "no directory fuzz/regressions/" << GetParam().name;
  for (const auto& input : Inputs("regressions", GetParam().name)) Replay(GetParam(), input);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegressions, ::testing::ValuesIn(kTargets),
                         [](const auto& target) { return std::string(target.param.name); });

}  // namespace
}  // namespace nodeguard::fuzzing
