#pragma once
// The FOSSIL driver stand-in: interrupt 14h served on host lines. Which host line
// a port is comes from the line table (NODEGUARD_COM<n> for port n-1): a device
// path, "fd:N" for a descriptor the BBS left open, or "stdio".

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/fossil_interface.h"

namespace nodeguard::host {

class FossilDriver : public FossilInterrupt {
 public:
  // A port's line is looked up in the line table (the environment) at its
  // first initialisation.
  FossilDriver();
  ~FossilDriver() override;  // releases every line (ReleaseAll)

  void Int14(FossilRegs& regs) override;

  // Sends every byte still held in the transmit buffers; called before any
  // wait. Like Int14 it may end the program when a termination signal comes
  // while the far side is too slow to take the bytes.
  void FlushHeld();
  // True when a line has something the next pass of the key wait must see at
  // once (a byte that may be taken, a lost carrier), so a wait must not sleep.
  bool NewsForThePass() const;
  // The entries a wait between two passes watches for the open lines, and the
  // longest it may last for them; AfterWait takes in what the wait saw.
  void AddWaitEntries(std::vector<pollfd>& entries, int& timeoutMs);
  void AfterWait(const std::vector<pollfd>& entries);
  // Takes a SIGHUP as the hang-up of the open line; false when no line is open.
  bool TakeHangup();
  // Sends what is held, gives each line's terminal settings back and closes it,
  // never lowering DTR.
  void ReleaseAll() noexcept;

  // Why the last initialisation (04h) found no usable line, in the sysop's words.
  const std::string& OpenFailure() const;
  // The line the last initialisation that found one opened, in the sysop's
  // words ("fd:5, utf8"); empty while none has been.
  const std::string& OpenedLine() const;

  // True when the line table gives "stdio" to any port: standard input and
  // output then belong to the caller from the start.
  static bool TableUsesStdio();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace nodeguard::host
