#include "platform/fossil_driver.h"

#include <array>
#include <map>

#include "platform/base/line_table.h"
#include "platform/host_line.h"
#include "platform/line_frame.h"
#include "platform/signals.h"

namespace nodeguard::host {
namespace {

// Functions 00h-05h and 08h-0Ah are served; 06h and 07h (DTR and timer tick
// information) leave the registers as given.
constexpr std::uint8_t kHighestFunction = 0x0A;
constexpr std::uint8_t kRevision = 5;
constexpr int kPorts = kLinePorts;

// 02h on a line that hung up while it waited: AH bit 7, the timeout error of
// the serial-port convention, with no byte.
constexpr std::uint16_t kReceiveFailed = 0x8000;

// The status word of 03h, answered from what the line holds: AH the line
// status, AL the modem status.
std::uint16_t LineStatus(const HostLine& line) {
  using namespace fossil_status;
  std::uint8_t ah = line.InputReady() ? kInputWaiting : 0;
  if (line.TransmitRoom()) ah |= kTransmitRoom;
  if (line.TransmitEmpty()) ah |= kTransmitEmpty;
  const std::uint8_t al = kAlwaysSet | (line.Carrier() ? kCarrierDetect : 0);
  return static_cast<std::uint16_t>((ah << 8) | al);
}

}  // namespace

struct FossilDriver::Impl {
  // The entries of the ports asked for so far, each looked up at its first
  // initialisation: a run that opens no line reads none.
  std::map<int, LineEntry> table;
  std::map<int, std::unique_ptr<HostLine>> lines;
  // Where each open line's entries begin in the entries of the current wait.
  std::vector<std::size_t> waitFirst;
  // Why the last initialisation found no usable line.
  std::string openFailure;
  // The last line an initialisation opened, for the record.
  std::string openedLine;

  const LineEntry& EntryFor(int port);
  void Initialise(FossilRegs& regs, int port);
  void Serve(FossilRegs& regs, int port, HostLine& line);
};

const LineEntry& FossilDriver::Impl::EntryFor(int port) {
  auto found = table.find(port);
  if (found == table.end()) found = table.emplace(port, LookUpLine(port)).first;
  return found->second;
}

void FossilDriver::Impl::Initialise(FossilRegs& regs, int port) {
  if (!lines.contains(port)) {
    const LineEntry& entry = EntryFor(port);
    auto line = HostLine::Open(entry, openFailure);
    if (!line) return;
    lines.emplace(port, std::move(line));
    openedLine = LineWords(entry);
  }
  regs.ax = kFossilSignature;
  regs.bx = static_cast<std::uint16_t>((kRevision << 8) | kHighestFunction);
}

void FossilDriver::Impl::Serve(FossilRegs& regs, int port, HostLine& line) {
  switch (static_cast<FossilFunction>(regs.ah())) {
    case FossilFunction::kSetRate:
      line.SetFrame(DecodeRateByte(regs.al()));
      regs.ax = LineStatus(line);
      break;
    case FossilFunction::kTransmit:
      line.Put(regs.al());
      regs.ax = LineStatus(line);
      break;
    case FossilFunction::kReceive: {
      const auto byte = line.TakeByte();
      regs.ax = byte ? *byte : kReceiveFailed;
      break;
    }
    case FossilFunction::kStatus:
      regs.ax = LineStatus(line);
      break;
    case FossilFunction::kDeinitialise: {
      // The line leaves the table first: its release gives its settings back
      // even when a signal ends the program while it drains.
      const std::unique_ptr<HostLine> released = std::move(lines.at(port));
      lines.erase(port);
      released->Release();
      break;
    }
    case FossilFunction::kFlushOutput:
      line.Drain();
      break;
    case FossilFunction::kPurgeOutput:
      line.PurgeOutput();
      break;
    case FossilFunction::kPurgeInput:
      line.PurgeInput();
      break;
    default:
      break;
  }
}

FossilDriver::FossilDriver() : impl_(std::make_unique<Impl>()) {}

FossilDriver::~FossilDriver() { ReleaseAll(); }

void FossilDriver::Int14(FossilRegs& regs) {
  CheckTermination();
  if (regs.dx >= kPorts) return;
  const int port = regs.dx;
  if (static_cast<FossilFunction>(regs.ah()) == FossilFunction::kInitialise) {
    impl_->Initialise(regs, port);
    return;
  }
  const auto found = impl_->lines.find(port);
  if (found != impl_->lines.end()) impl_->Serve(regs, port, *found->second);
}

void FossilDriver::FlushHeld() {
  for (auto& [port, line] : impl_->lines) line->SendHeld();
}

bool FossilDriver::NewsForThePass() const {
  for (const auto& [port, line] : impl_->lines)
    if (line->InputReady() || !line->Carrier()) return true;
  return false;
}

void FossilDriver::AddWaitEntries(std::vector<pollfd>& entries, int& timeoutMs) {
  impl_->waitFirst.clear();
  for (const auto& [port, line] : impl_->lines) {
    impl_->waitFirst.push_back(entries.size());
    line->AddWaitEntries(entries, timeoutMs);
  }
}

void FossilDriver::AfterWait(const std::vector<pollfd>& entries) {
  std::size_t index = 0;
  for (auto& [port, line] : impl_->lines) {
    if (index < impl_->waitFirst.size()) line->AfterWait(entries, impl_->waitFirst[index]);
    ++index;
  }
  impl_->waitFirst.clear();
}

bool FossilDriver::TakeHangup() {
  for (auto& [port, line] : impl_->lines) line->MarkHungUp();
  return !impl_->lines.empty();
}

void FossilDriver::ReleaseAll() noexcept {
  for (auto& [port, line] : impl_->lines) {
    try {
      line->Release();
    } catch (...) {
      // Given back all the same; the program's end is already under way.
    }
  }
  impl_->lines.clear();
}

const std::string& FossilDriver::OpenFailure() const { return impl_->openFailure; }

const std::string& FossilDriver::OpenedLine() const { return impl_->openedLine; }

bool FossilDriver::TableUsesStdio() { return AnyLineIsStdio(); }

}  // namespace nodeguard::host
