#pragma once
// The facts of many doors for lockdoor --status, gathered on threads of their own
// within one deadline for all of them. On NFS each look is a request to the
// server, and a server that does not answer keeps the request waiting (on a hard
// mount for ever), with the thread that made it: so a door whose look takes long
// gets more threads started for the doors after it, and one silent server never
// holds up the others' doors. What has not come by the deadline is taken as no
// answer; its thread can only be taken back by the process's end.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/status/status_facts.h"

namespace nodeguard::launcher {

class StatusGathering {
 public:
  // How one door's facts are had: GatherStatusFacts, but in tests.
  using Gather = std::function<StatusFacts(const std::string& doorDir)>;

  // Starts gathering the facts of every door; the deadline counts from here.
  StatusGathering(std::vector<std::string> doorDirs, std::chrono::milliseconds deadline,
                  Gather gather = GatherStatusFacts);

  // True once every door has been handed out by NextReady.
  bool Done() const { return next_ == count_; }

  // The doors after those handed out so far, in order, as soon as the first of them
  // is there: as many as are there one after another. Past the deadline, every door
  // left: those that answered meanwhile with their facts, the others as nothing (no
  // answer). Not to be called once Done().
  std::vector<std::optional<StatusFacts>> NextReady();

  // False when a door had no answer: a thread still waits in the kernel.
  bool AllAnswered() const { return allAnswered_; }

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::size_t count_ = 0;
  std::size_t next_ = 0;
  bool allAnswered_ = true;
  bool onThisThread_ = false;  // no thread could be started: each door in turn, here
};

}  // namespace nodeguard::launcher
