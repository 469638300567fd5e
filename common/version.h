#pragma once
// The package's version, in the form the programs show it ("Nodeguard v1.00").
// It is the one place the version is written: CMakeLists.txt reads it from here
// for the package's own version (1.00 is 1.0.0, 1.10 would be 1.10.0).

#include <string>
#include <string_view>

namespace nodeguard {

inline constexpr std::string_view kVersion = "1.00";

// What --version prints: "lockbanr (Nodeguard) 1.00" and a line end.
inline std::string VersionLine(std::string_view program) {
  return std::string(program) + " (Nodeguard) " + std::string(kVersion) + "\n";
}

}  // namespace nodeguard
