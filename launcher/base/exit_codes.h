#pragma once
// lockdoor's own exit codes. Every other code it ends with is the door's, lockstamp's
// or lockbanr's, or 128 + the signal that ended lockdoor.

namespace nodeguard::launcher {

inline constexpr int kExitUsage = 2;        // the command line is wrong
inline constexpr int kExitFailed = 125;     // lockdoor itself could not do its work
inline constexpr int kExitCannotRun = 126;  // a program was found but could not be run
inline constexpr int kExitNotFound = 127;   // a program was not found

// --status: what it found out about the door.
inline constexpr int kStatusHeld = 0;
inline constexpr int kStatusFree = 1;
inline constexpr int kStatusUnknown = 3;

}  // namespace nodeguard::launcher
