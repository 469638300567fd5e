#pragma once
// The node that found the door in use: its caller gets the busy notice. The marker
// was copied at the moment this node lost the lock; lockbanr reads that copy, from a
// private directory, however soon the holder leaves.

#include <optional>
#include <string_view>

#include "launcher/base/launch_report.h"
#include "launcher/base/signal_watch.h"
#include "launcher/door/door_plan.h"
#include "launcher/marker/door_watch.h"
#include "launcher/marker/private_marker.h"

namespace nodeguard::launcher {

// Runs lockbanr DROPDIR DOOR_NAME beside a copy of `markerBytes`, written into
// `copy` (made here when the node has none yet); lockbanr's exit code. The watch
// the node waited with, if it waited (null when it found the marker at once), is
// closed once lockbanr runs: the kernel's per-user count of watches is left to the
// nodes still waiting, and the time the kernel takes to close one is not the
// caller's. What happened goes into `report`.
int RunAsLoser(const DoorPlan& plan, std::string_view markerBytes,
               std::optional<PrivateMarker> copy, DoorWatch* watch, SignalWatch& signals,
               LaunchReport& report);

}  // namespace nodeguard::launcher
