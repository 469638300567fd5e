#include "launcher/marker_text.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/launch.h"

namespace nodeguard::launcher {
namespace {

struct MarkerCase {
  const char* name;
  std::string bytes;
  bool complete;
  std::string holder;
  std::string bbs;
};

const MarkerCase kMarkerCases[] = {
    {"as lockstamp writes it", "John Smith\r\nVelkor BBS\r\n", true, "John Smith", "Velkor BBS"},
    {"LF line ends", "John Smith\nVelkor BBS\n", true, "John Smith", "Velkor BBS"},
    {"an empty holder", "\r\nVelkor BBS\r\n", true, "", "Velkor BBS"},
    {"both empty", "\r\n\r\n", true, "", ""},
    {"lines after the second", "A\r\nB\r\nC\r\n", true, "A", "B"},
    {"empty: just created", "", false, "", ""},
    {"the first line only", "John Smith\r\n", false, "John Smith", ""},
    {"the second line without its end", "John Smith\r\nVelkor", false, "John Smith", "Velkor"},
    {"Ctrl-Z ends the text", "John\r\n\x1A" "BBS\r\n", false, "John", ""},
};

TEST(MarkerText, CompleteOnceBothLinesAreEnded) {
  for (const auto& row : kMarkerCases) {
    EXPECT_EQ(MarkerComplete(row.bytes), row.complete) << row.name;
    const MarkerFields fields = ReadMarkerFields(row.bytes);
    EXPECT_EQ(fields.holderName, row.holder) << row.name;
    EXPECT_EQ(fields.bbsLine, row.bbs) << row.name;
  }
}

struct StepCase {
  const char* name;
  MarkerState state;
  std::string bytes;
  int tryNumber;
  LoserStep step;
};

const StepCase kStepCases[] = {
    {"a whole marker at once", MarkerState::kRead, "A\r\nB\r\n", 1, LoserStep::kShowNotice},
    {"a whole marker on the last try", MarkerState::kRead, "A\r\nB\r\n", kLoserTries,
     LoserStep::kShowNotice},
    {"no marker yet", MarkerState::kAbsent, "", 1, LoserStep::kTryAgain},
    {"no marker one try before the last", MarkerState::kAbsent, "", kLoserTries - 1,
     LoserStep::kTryAgain},
    {"no marker on the last try", MarkerState::kAbsent, "", kLoserTries,
     LoserStep::kShowNoticeWithoutHolder},
    {"a marker being written", MarkerState::kRead, "A\r\n", 1, LoserStep::kTryAgain},
    {"a marker that never gets whole", MarkerState::kRead, "A\r\n", kLoserTries,
     LoserStep::kShowNotice},
    {"a refused marker: no waiting", MarkerState::kRefused, "", 1,
     LoserStep::kShowNoticeWithoutHolder},
};

TEST(NextLoserStep, TriesAgainOnlyWhileTheMarkerMayStillCome) {
  for (const auto& row : kStepCases) {
    const MarkerSnapshot marker{row.state, "NODELOCK.DAT", row.bytes, {}};
    EXPECT_EQ(NextLoserStep(marker, row.tryNumber), row.step) << row.name;
  }
}

}  // namespace
}  // namespace nodeguard::launcher
