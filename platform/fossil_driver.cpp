#include "platform/fossil_driver.h"

namespace nodeguard::host {

struct FossilDriver::Impl {};

FossilDriver::FossilDriver() : impl_(std::make_unique<Impl>()) {}
FossilDriver::~FossilDriver() = default;
void FossilDriver::Int14(FossilRegs&) {}
void FossilDriver::FlushHeld() {}
void FossilDriver::AddWaitDescriptors(std::vector<pollfd>&) const {}
bool FossilDriver::InputHeld() const { return false; }
bool FossilDriver::TakeHangup() { return false; }
void FossilDriver::ReleaseAll() {}
bool FossilDriver::TableUsesStdio() { return false; }

}  // namespace nodeguard::host
