#include "platform/fault_signals.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>

namespace nodeguard::host {
namespace {

// A console, its renderer's modes, and both ends of a line or two.
constexpr int kSlots = 8;

// One owner's give-back. The handler reads only a slot that is ready, and an
// owner makes it not ready while it changes it, so a fault in the middle of a
// change never sees half of one.
struct Slot {
  std::atomic<bool> taken{false};
  std::atomic<bool> ready{false};
  int fd = -1;
  bool settings = false;  // the settings below; otherwise the bytes
  termios terminal{};
  std::size_t length = 0;
  char bytes[FaultGiveBack::kMostBytes]{};
};
static_assert(std::atomic<bool>::is_always_lock_free, "the handler reads the flags");

Slot slots[kSlots];

// The handler's stack: 64 KiB, far more than it needs.
alignas(16) char faultStack[64 * 1024];

const int kFaultSignals[] = {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};

int TakeSlot() {
  for (int index = 0; index < kSlots; ++index) {
    bool free = false;
    if (slots[index].taken.compare_exchange_strong(free, true)) return index;
  }
  return -1;
}

// Plain system calls, not the table of Sys(): after a fault the program's own
// data may be what is broken.
void WriteOut(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t written = write(fd, bytes, length);
    if (written > 0) {
      bytes += written;
      length -= static_cast<std::size_t>(written);
    } else if (written < 0 && errno != EINTR) {
      return;  // a terminal that takes nothing now gets nothing
    }
  }
}

void GiveBackAll() {
  // The modes first, while the terminal's settings are still the program's;
  // then the settings.
  for (const Slot& slot : slots)
    if (slot.ready.load() && !slot.settings) WriteOut(slot.fd, slot.bytes, slot.length);
  for (const Slot& slot : slots)
    if (slot.ready.load() && slot.settings) tcsetattr(slot.fd, TCSANOW, &slot.terminal);
}

void OnFault(int number) {
  const int saved = errno;
  GiveBackAll();
  errno = saved;
  // SA_RESETHAND has put the default action back; the signal raised now is
  // delivered as the handler returns (a fault of the code itself would come
  // again at once), and ends the process as the system ends it.
  raise(number);
}

}  // namespace

void InstallFaultHandlers() {
  stack_t alternate{};
  alternate.ss_sp = faultStack;
  alternate.ss_size = sizeof faultStack;
  sigaltstack(&alternate, nullptr);
  struct sigaction action {};
  action.sa_handler = OnFault;
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_ONSTACK;
  sigset_t faults;
  sigemptyset(&faults);
  for (const int number : kFaultSignals) {
    sigaction(number, &action, nullptr);
    sigaddset(&faults, number);
  }
  sigprocmask(SIG_UNBLOCK, &faults, nullptr);
}

void FaultGiveBack::KeepSettings(int fd, const termios& settings) {
  if (slot_ < 0 && (slot_ = TakeSlot()) < 0) return;
  Slot& slot = slots[slot_];
  slot.ready.store(false);
  slot.fd = fd;
  slot.settings = true;
  slot.terminal = settings;
  slot.length = 0;
  slot.ready.store(true);
}

void FaultGiveBack::KeepBytes(int fd, std::string_view bytes) {
  if (slot_ < 0 && (slot_ = TakeSlot()) < 0) return;
  Slot& slot = slots[slot_];
  slot.ready.store(false);
  slot.fd = fd;
  slot.settings = false;
  slot.length = std::min(bytes.size(), kMostBytes);
  std::copy_n(bytes.data(), slot.length, slot.bytes);
  slot.ready.store(true);
}

void FaultGiveBack::Drop() {
  if (slot_ < 0) return;
  slots[slot_].ready.store(false);
  slots[slot_].taken.store(false);
  slot_ = -1;
}

void GiveBackAsOnFault() { GiveBackAll(); }

}  // namespace nodeguard::host
