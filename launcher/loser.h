#pragma once
// The node that found the door in use: its caller gets the busy notice. The marker
// was copied at the moment this node lost the lock; lockbanr reads that copy, from a
// private directory, however soon the holder leaves.

#include <string_view>

#include "launcher/door_plan.h"
#include "launcher/launch_report.h"
#include "launcher/signal_watch.h"

namespace nodeguard::launcher {

// Runs lockbanr DROPDIR DOOR_NAME beside a copy of `markerBytes`; lockbanr's exit
// code. What happened goes into `report`.
int RunAsLoser(const DoorPlan& plan, std::string_view markerBytes, SignalWatch& signals,
               LaunchReport& report);

}  // namespace nodeguard::launcher
