/*
 * Two tables drive these checks of a marker's raw bytes. The first feeds them to MarkerComplete
 * and ReadMarkerFields, the second wraps them in a MarkerSnapshot and asks NextLoserStep what to
 * do. Fields are read even from a marker that is not complete, so completeness has to be asked
 * separately.
 */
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

// A line counts once its end is there: "John Smith\r\nVelkor" gives both fields and is still
// incomplete. The Ctrl-Z literal is split because a hex escape takes all hex digits after it, and
// B is one.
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
  bool lastLook;  // the wait's bound has passed
  LoserStep step;
};

// The last look turns kTryAgain into a notice: with what was read if there is a marker, without a
// holder if there is none. A refused marker gets there at once, even with lastLook false.
const StepCase kStepCases[] = {
    {"a whole marker at once", MarkerState::kRead, "A\r\nB\r\n", false, LoserStep::kShowNotice},
    {"a whole marker at the last look", MarkerState::kRead, "A\r\nB\r\n", true,
     LoserStep::kShowNotice},
    {"no marker yet", MarkerState::kAbsent, "", false, LoserStep::kTryAgain},
    {"no marker at the last look", MarkerState::kAbsent, "", true,
     LoserStep::kShowNoticeWithoutHolder},
    {"a marker being written", MarkerState::kRead, "A\r\n", false, LoserStep::kTryAgain},
    {"a marker that never gets whole", MarkerState::kRead, "A\r\n", true,
     LoserStep::kShowNotice},
    {"an empty marker the holder made for lockstamp", MarkerState::kRead, "", false,
     LoserStep::kTryAgain},
    {"a refused marker: no waiting", MarkerState::kRefused, "", false,
     LoserStep::kShowNoticeWithoutHolder},
};

TEST(NextLoserStep, TriesAgainOnlyWhileTheMarkerMayStillCome) {
  for (const auto& row : kStepCases) {
    const MarkerSnapshot marker{row.state, "NODELOCK.DAT", row.bytes, {}};
    EXPECT_EQ(NextLoserStep(marker, row.lastLook), row.step) << row.name;
  }
}

}  // namespace
}  // namespace nodeguard::launcher
