#pragma once
// Where lockdoor finds lockstamp and lockbanr: the variable LOCKSTAMP or LOCKBANR
// when it is set, else the program in lockdoor's own directory (so an installed
// /usr/bin/lockdoor runs /usr/bin/lockbanr and a build tree's runs the build
// tree's), else the name alone, looked up in PATH.

#include <functional>
#include <string>
#include <string_view>

namespace nodeguard::launcher {

// The command that runs `name`. `fromEnvironment` is the variable's value (null when
// unset); a relative path in it is taken from `startDir`, since lockdoor runs the
// programs from other directories. `ownDir` is lockdoor's directory (may be empty).
std::string CompanionCommand(std::string_view name, const char* fromEnvironment,
                             std::string_view ownDir, std::string_view startDir,
                             const std::function<bool(const std::string&)>& isExecutable);

// A command as given to lockdoor, fit to run from another directory: a relative
// path with a slash is taken from `startDir`, a bare name stays for PATH.
std::string CommandFrom(std::string_view given, std::string_view startDir);

// The directory of the running lockdoor executable; empty when unknown.
std::string OwnDirectory();

// True when `path` is a file this user may execute.
bool IsExecutableFile(const std::string& path);

}  // namespace nodeguard::launcher
