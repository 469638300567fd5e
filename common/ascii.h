#pragma once
// The ASCII control bytes the programs and their host meet, under one set of names.

#include <cstdint>

namespace nodeguard::ascii {

inline constexpr std::uint8_t kCtrlC = 0x03;  // the console's Ctrl-Break
inline constexpr std::uint8_t kBell = 0x07;
inline constexpr std::uint8_t kBackspace = 0x08;
inline constexpr std::uint8_t kLineFeed = 0x0A;
inline constexpr std::uint8_t kFormFeed = 0x0C;  // clears a BBS caller's screen
inline constexpr std::uint8_t kCarriageReturn = 0x0D;
inline constexpr std::uint8_t kCtrlZ = 0x1A;  // the end of a DOS text file
inline constexpr std::uint8_t kEscape = 0x1B;

}  // namespace nodeguard::ascii
