#pragma once
// Why a door came to its end, in one type for the door group that sees it, the
// launch report that keeps it and the record that tells it; and what the door
// group watches for such a cause besides its own processes (the caller's line,
// the lock on a server).

#include <poll.h>

#include <optional>
#include <string>

namespace nodeguard::launcher {

struct EndCause {
  enum class Kind {
    kDoorEnded,   // the door's first process ended by itself, `number` its exit code
    kDoorKilled,  // the door's first process was killed by signal `number`
    kSignal,      // lockdoor got the ending signal `number`, and ended the door
    kHungUp,      // the caller hung up, and the door was ended as on a modem's hang-up;
                  // `number` SIGHUP where the BBS sent it as the line went
    kLockLost,    // the lock was lost (`why`), and the door was ended likewise
  };
  Kind kind = Kind::kDoorEnded;
  int number = 0;
  std::string why;

  // lockdoor's exit code for this end, as a shell gives it: the door's own, 128 +
  // a signal's number, and a hang-up's (129) for a hang-up and a lost lock.
  int ExitCode() const;
  // How the door ended, in the sysop's words.
  std::string Words() const;
  // True when the sysop should look: a failing door, or an end that was no caller's.
  bool Failure() const;
};

// Something whose news ends the door while it runs.
class EndWatch {
 public:
  virtual ~EndWatch() = default;
  // The cause once it has come; looks now, without waiting.
  virtual std::optional<EndCause> Cause() = 0;
  // What wakes a wait for it; fd -1 for nothing.
  virtual pollfd Entry() const { return pollfd{-1, 0, 0}; }
  // How long a wait may sleep before Cause must be asked again; -1 for no limit.
  virtual int LookAgainMs() const { return -1; }
};

}  // namespace nodeguard::launcher
