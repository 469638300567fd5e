#pragma once
// The codec stage of a telnet session (",telnet" in the line table), on the
// line's side of every other stage. The BBS has negotiated the session before the
// program runs; the program answers nothing and changes nothing of it.
//
// To the caller, a data byte 0xFF goes out as IAC IAC. From the caller, every
// command is taken out: the two-byte ones (IAC NOP, IAC AYT, IAC IP, ...), the
// option negotiations (IAC WILL/WONT/DO/DONT and the option), and the
// subnegotiations (IAC SB ... IAC SE, of any length, such as the window size a
// client reports when its window changes). IAC IAC is one data byte 0xFF. A CR
// goes to the program at once; a NUL or LF right after it (the network's CR NUL
// and CR LF, commands between them allowed) is part of it and is dropped.

#include <cstdint>

#include "platform/line_codec.h"

namespace nodeguard::host {

// The telnet protocol's bytes (RFC 854, RFC 855).
namespace telnet {
inline constexpr std::uint8_t kSe = 240;    // end of a subnegotiation
inline constexpr std::uint8_t kNop = 241;
inline constexpr std::uint8_t kAyt = 246;   // are you there
inline constexpr std::uint8_t kSb = 250;    // start of a subnegotiation
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kIac = 255;   // interpret as command
}  // namespace telnet

class TelnetStage : public LineStage {
 public:
  void Outgoing(std::span<const std::uint8_t> bytes, LineBytes& out) override;
  void Incoming(std::span<const std::uint8_t> bytes, LineBytes& out) override;
  // Nothing: a purge drops data the caller sent, while where the stream stands in
  // the protocol (inside a subnegotiation, say) is the session's, and stays.

 private:
  enum class State {
    kData,       // data bytes
    kCommand,    // after IAC
    kOption,     // after IAC WILL, WONT, DO or DONT: the option's byte
    kSub,        // inside IAC SB ... IAC SE
    kSubCommand  // after IAC inside a subnegotiation
  };

  void Data(std::uint8_t byte, LineBytes& out);
  void Command(std::uint8_t byte, LineBytes& out);

  State state_ = State::kData;
  bool afterCr_ = false;  // the last data byte was a CR
};

}  // namespace nodeguard::host
