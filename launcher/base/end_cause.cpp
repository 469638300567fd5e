/*
 * Derives an exit code, a sentence and a failure flag from one EndCause, each by a switch over
 * `kind` that decides how `number` is read. A new kind needs a case in all three, or it falls to
 * the return after the switch: a hang-up's code, no words, a failure.
 */
#include "launcher/base/end_cause.h"

#include <csignal>

#include "platform/base/ending_signals.h"
#include "platform/base/printable_text.h"

namespace nodeguard::launcher {

int EndCause::ExitCode() const {
  switch (kind) {
    case Kind::kDoorEnded:
      return number;
    case Kind::kDoorKilled:
    case Kind::kSignal:
      return host::ExitCodeOfSignal(number);
    case Kind::kHungUp:
    case Kind::kLockLost:
      return host::ExitCodeOfSignal(SIGHUP);
  }
  return host::ExitCodeOfSignal(SIGHUP);
}

std::string EndCause::Words() const {
  switch (kind) {
    case Kind::kDoorEnded:
      return "the door ended with exit code " + std::to_string(number);
    case Kind::kDoorKilled:
      return "the door was killed by " + host::SignalName(number);
    case Kind::kSignal:
      return "ended by " + host::SignalName(number) + " to lockdoor";
    case Kind::kHungUp:
      return number == SIGHUP ? "the caller hung up (the BBS sent SIGHUP), and the door was "
                                "ended as on a hang-up"
                              : "the caller hung up, and the door was ended as on a hang-up";
    case Kind::kLockLost:
      // `why` is free text, so it is made printable before it joins the sentence.
      return "the door's lock was lost (" + host::PrintableText(why) + ")";
  }
  return {};
}

bool EndCause::Failure() const {
  switch (kind) {
    case Kind::kDoorEnded:
      return number != 0;
    // A hang-up is a caller leaving, as on a modem line: no fault; nor is the
    // SIGHUP of a BBS that ends its door when its caller leaves.
    case Kind::kHungUp:
      return false;
    case Kind::kSignal:
      // SIGTERM sent to lockdoor counts as a failure, SIGHUP does not.
      return number != SIGHUP;
    case Kind::kDoorKilled:
    case Kind::kLockLost:
      return true;
  }
  return true;
}

}  // namespace nodeguard::launcher
