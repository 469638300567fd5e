// What a node that lost the lock does with the marker it finds.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/launch.h"

namespace nodeguard::launcher {
namespace {

struct StepCase {
  const char* name;
  MarkerState state;
  std::string bytes;
  bool lastLook;  // the wait's bound has passed
  LoserStep step;
};

// "A\r\nB\r\n" has both its lines ended and counts as whole; "A\r\n" has one, so it is worth
// another look until the last, when the part that came is shown. An absent marker is waited for in
// the same way, but a refused one ends the wait at once. Neither of these two can name a holder.
const StepCase kStepCases[] = {
    {"a whole marker at once", MarkerState::kRead, "A\r\nB\r\n", false, LoserStep::kShowNotice},
    {"a whole marker at the last look", MarkerState::kRead, "A\r\nB\r\n", true,
     LoserStep::kShowNotice},
    {"no marker yet", MarkerState::kAbsent, "", false, LoserStep::kTryAgain},
    {"no marker at the last look", MarkerState::kAbsent, "", true,
     LoserStep::kShowNoticeWithoutHolder},
    {"a marker being written", MarkerState::kRead, "A\r\n", false, LoserStep::kTryAgain},
    {"a whole marker with CR line ends", MarkerState::kRead, "A\rB\r", false,
     LoserStep::kShowNotice},
    {"a marker that never gets whole", MarkerState::kRead, "A\r\n", true,
     LoserStep::kShowNotice},
    {"an empty marker the holder made for lockstamp", MarkerState::kRead, "", false,
     LoserStep::kTryAgain},
    {"a refused marker: no waiting", MarkerState::kRefused, "", false,
     LoserStep::kShowNoticeWithoutHolder},
};

TEST(NextLoserStep, TriesAgainOnlyWhileTheMarkerMayStillCome) {
  for (const auto& row : kStepCases) {
    // The file name and the last member are the same for each row, so only state, bytes and last
    // look decide the step.
    const MarkerSnapshot marker{row.state, "NODELOCK.DAT", row.bytes, {}};
    EXPECT_EQ(NextLoserStep(marker, row.lastLook), row.step) << row.name;
  }
}

}  // namespace
}  // namespace nodeguard::launcher
