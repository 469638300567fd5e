#pragma once
// The owner of one host descriptor: it closes the descriptor when it goes away.
// Move-only, so that a descriptor has exactly one owner and is closed once.

#include <utility>

#include "platform/base/system_calls.h"

namespace nodeguard::host {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int Get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

  // Closes the descriptor held, if any, and holds `fd` instead. Linux releases
  // a descriptor even when close reports EINTR, so a close is never retried.
  void Reset(int fd = -1) {
    if (fd_ >= 0) Sys().Close(fd_);
    fd_ = fd;
  }

  // Gives the descriptor up without closing it.
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

}  // namespace nodeguard::host
