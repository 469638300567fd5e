#include "platform/line_telnet.h"

#include "common/ascii.h"

namespace nodeguard::host {

void TelnetStage::Outgoing(std::span<const std::uint8_t> bytes, LineBytes& out) {
  for (const std::uint8_t byte : bytes) {
    if (byte == telnet::kIac) out.push_back(telnet::kIac);
    out.push_back(byte);
  }
}

void TelnetStage::Incoming(std::span<const std::uint8_t> bytes, LineBytes& out) {
  for (const std::uint8_t byte : bytes) {
    switch (state_) {
      case State::kData:
        if (byte == telnet::kIac)
          state_ = State::kCommand;
        else
          Data(byte, out);
        break;
      case State::kCommand:
        Command(byte, out);
        break;
      case State::kOption:
        state_ = State::kData;
        break;
      case State::kSub:
        if (byte == telnet::kIac) state_ = State::kSubCommand;
        break;
      case State::kSubCommand:
        if (byte == telnet::kSe)
          state_ = State::kData;
        else if (byte == telnet::kIac)
          state_ = State::kSub;  // a 0xFF inside the subnegotiation's own data
        else
          Command(byte, out);  // a subnegotiation cut short by a client: the command after it counts
        break;
    }
  }
}

void TelnetStage::Data(std::uint8_t byte, LineBytes& out) {
  const bool lineEnd = afterCr_ && (byte == 0 || byte == ascii::kLineFeed);
  afterCr_ = byte == ascii::kCarriageReturn;
  if (!lineEnd) out.push_back(byte);
}

void TelnetStage::Command(std::uint8_t byte, LineBytes& out) {
  switch (byte) {
    case telnet::kIac:
      state_ = State::kData;
      Data(byte, out);
      break;
    case telnet::kWill:
    case telnet::kWont:
    case telnet::kDo:
    case telnet::kDont:
      state_ = State::kOption;
      break;
    case telnet::kSb:
      state_ = State::kSub;
      break;
    default:
      // NOP, AYT, IP, BRK, GA, DM, EC, EL, AO, a stray SE, and the commands past
      // RFC 854 (EOR, ABORT, SUSP, EOF): taken out, never answered.
      state_ = State::kData;
      break;
  }
}

}  // namespace nodeguard::host
