#pragma once
// One node's run of the door: take the lock and hold the door, or lose it and show
// the busy notice.
//
// The holder has the lock without a whole marker for a moment at each end: from
// taking the lock until lockstamp has written the marker, and from removing the
// marker until the lock is given back. A node that loses in such a moment has no
// holder to show; it waits for the marker, woken by the door directory's changes
// (launcher/marker/door_watch.h) and trying the lock again every kLoserPauseMs, and gets
// the door as soon as it is free. The longest such moment is lockstamp's own: its
// terminal start-up (up to 0.2 s for a terminal that does not answer) and, when it
// finds no drop file, its two-second pause before it ends. The wait is bounded well
// beyond that, at kLoserWaitMs; past the bound the door is in use with no marker
// (one removed by hand, a holder that is not a lockdoor), and the caller gets the
// notice without a holder's name: the door is busy, and that is what the caller
// must learn.

#include "launcher/arguments.h"
#include "launcher/base/launch_report.h"
#include "launcher/marker/door_marker.h"

namespace nodeguard::launcher {

inline constexpr int kLoserWaitMs = 5000;
inline constexpr int kLoserPauseMs = 50;

enum class LoserStep {
  kTryAgain,                 // no whole marker yet: pause, try the lock again
  kShowNotice,               // lockbanr with the marker as it is
  kShowNoticeWithoutHolder,  // lockbanr with an empty marker
};

// What a node that lost the lock does with the marker it found; `lastLook` once
// the wait's bound has passed.
LoserStep NextLoserStep(const MarkerSnapshot& marker, bool lastLook);

// The whole run; lockdoor's exit code. What happened goes into `report`, for the
// run's record in the log.
int RunLaunch(const LaunchRequest& request, LaunchReport& report);

}  // namespace nodeguard::launcher
