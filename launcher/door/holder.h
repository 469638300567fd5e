#pragma once
// The node that took the lock: it writes its record, runs lockstamp, runs the door
// in a process group of its own, and gives the door back only when nothing of that
// group is left: first the marker goes, then the record, then the lock.

#include "launcher/base/launch_report.h"
#include "launcher/base/signal_watch.h"
#include "launcher/door/door_plan.h"
#include "launcher/line/hang_up_watch.h"
#include "launcher/lock/door_lock.h"

namespace nodeguard::launcher {

// Runs from the door's directory, with the lock taken. The exit code is the door's
// (or lockstamp's, when it fails), or 128 + the signal that ended lockdoor; a
// hang-up on `line` ends the door. What happened goes into `report`.
int RunAsHolder(const DoorPlan& plan, DoorLock& lock, SignalWatch& signals, HangUpWatch& line,
                LaunchReport& report);

}  // namespace nodeguard::launcher
