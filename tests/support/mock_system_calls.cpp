#include "tests/support/mock_system_calls.h"

namespace nodeguard::testing {

using ::testing::_;

MockSystemCalls::MockSystemCalls() {
  ON_CALL(*this, OpenAt(_, _, _, _)).WillByDefault([this](auto... a) { return host.OpenAt(a...); });
  ON_CALL(*this, Read(_, _, _)).WillByDefault([this](auto... a) { return host.Read(a...); });
  ON_CALL(*this, Write(_, _, _)).WillByDefault([this](auto... a) { return host.Write(a...); });
  ON_CALL(*this, Send(_, _, _, _)).WillByDefault([this](auto... a) { return host.Send(a...); });
  ON_CALL(*this, Recv(_, _, _, _)).WillByDefault([this](auto... a) { return host.Recv(a...); });
  ON_CALL(*this, Close(_)).WillByDefault([this](auto... a) { return host.Close(a...); });
  ON_CALL(*this, Poll(_, _, _)).WillByDefault([this](auto... a) { return host.Poll(a...); });
  ON_CALL(*this, Fstat(_, _)).WillByDefault([this](auto... a) { return host.Fstat(a...); });
  ON_CALL(*this, FstatAt(_, _, _, _)).WillByDefault([this](auto... a) { return host.FstatAt(a...); });
  ON_CALL(*this, ReadLinkAt(_, _, _, _))
      .WillByDefault([this](auto... a) { return host.ReadLinkAt(a...); });
  ON_CALL(*this, Ftruncate(_, _)).WillByDefault([this](auto... a) { return host.Ftruncate(a...); });
  ON_CALL(*this, TcDrain(_)).WillByDefault([this](auto... a) { return host.TcDrain(a...); });
  ON_CALL(*this, TcSetAttr(_, _, _)).WillByDefault([this](auto... a) { return host.TcSetAttr(a...); });
  previous_ = host::SetSystemCalls(this);
}

MockSystemCalls::~MockSystemCalls() { host::SetSystemCalls(previous_); }

}  // namespace nodeguard::testing
