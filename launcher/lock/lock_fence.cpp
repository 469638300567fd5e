/*
 * Judges from the mount's facts whether a cut-off holder's writes die in time: no fence off NFSv4,
 * a fence with `problem` set on a mount that must be refused, otherwise one with its takeover
 * wait.
 */
#include "launcher/lock/lock_fence.h"

#include <cstdio>

namespace nodeguard::launcher {
namespace {

std::string Seconds(std::chrono::milliseconds time) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", static_cast<double>(time.count()) / 1000.0);
  return text;
}

}  // namespace

std::optional<LockFence> FenceFor(const std::optional<NfsMount>& mount) {
  if (!mount || !mount->version4) return std::nullopt;
  LockFence fence;
  fence.mountPoint = mount->point;
  // An unknown lease counts as 10 s, which makes the half-lease test below strict.
  fence.lease = mount->lease.value_or(kShortestLease);
  fence.requestTime = mount->waits.GiveUpAfter();
  if (!fence.requestTime) {
    fence.problem = "its NFS mount (" + mount->point +
                    ") is hard: a host cut off from the server could not stop its door's "
                    "writes, which would land when the link is back, over those of the door "
                    "that another host runs by then";
    return fence;
  }
  const std::chrono::milliseconds lease = fence.lease;
  // Exactly half passes: with a 10 s lease, 5000 ms is accepted and 5001 ms refused.
  if (*fence.requestTime * 2 > lease) {
    fence.problem = "its NFS mount (" + mount->point + ") gives a request up only after " +
                    Seconds(*fence.requestTime) + " (timeo=" +
                    std::to_string(mount->waits.timeout.count() / 100) +
                    ", retrans=" + std::to_string(mount->waits.retransmissions) +
                    "), more than half the server's lease of " + Seconds(lease);
    return fence;
  }
  // A 5 s request time gives 2 x 5 + 15 = 25 s; a refused mount keeps 0.
  fence.takeover = 2 * *fence.requestTime + kTakeoverMargin;
  return fence;
}

}  // namespace nodeguard::launcher
