#pragma once
// Code page 437 as the PC screen shows it: every one of the 256 bytes has a glyph,
// the control bytes included (the PC draws them as characters on screen).

#include <cstdint>
#include <optional>
#include <string>

namespace nodeguard {

// The Unicode code point that the PC shows for a byte.
char32_t Cp437Glyph(std::uint8_t byte);

// The byte whose glyph the code point is; none when code page 437 has no such
// glyph. Where two bytes show the same glyph (0x00 and 0x20 both show a blank)
// the printable one is given.
std::optional<std::uint8_t> Cp437ByteForGlyph(char32_t codePoint);

// A code point encoded in UTF-8.
std::string EncodeUtf8(char32_t codePoint);

// The byte's glyph encoded in UTF-8.
std::string Cp437ToUtf8(std::uint8_t byte);

// Every byte of the text mapped to its glyph, in UTF-8.
std::string Cp437TextToUtf8(const std::string& text);

}  // namespace nodeguard
