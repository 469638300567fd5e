#pragma once
// The marker in the door's directory, as lockstamp and lockbanr meet it: the
// name as spelled (NODELOCK.DAT) when it is there, else the first entry in sorted
// order that matches it without case. Other local users may share the directory,
// so the marker is read by the rules of every file the programs read from one
// (platform/base/path_walk.h): a symbolic link only of a trusted owner, a regular
// file only, nothing that waits.
//
// A holder makes the marker as spelled, empty, before lockstamp runs: lockstamp
// then writes into it (a DOS open takes the name as spelled first), losers and
// --status find it without reading the directory, and what lockstamp wrote is
// told apart from a marker a crashed holder left. The directory itself is read
// only to look for another spelling when the name as spelled is not there, and at
// most once by a lookup: a door directory of any size costs a holder nothing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nodeguard::launcher {

enum class MarkerState {
  kAbsent,   // no entry of that name
  kRefused,  // an entry that is not a regular file, or cannot be read
  kRead,     // bytes holds its contents
};

struct MarkerSnapshot {
  MarkerState state = MarkerState::kAbsent;
  std::string name;     // the entry's name as spelled
  std::string bytes;    // its contents, at most kMostMarkerBytes
  std::string problem;  // for kRefused: why, in words
};

inline constexpr std::size_t kMostMarkerBytes = 64 * 1024;

// The marker of one door directory, looked at as often as a waiting node needs.
class MarkerLookup {
 public:
  // `directory`: the door's directory ("." for the current one).
  explicit MarkerLookup(std::string directory = ".") : directory_(std::move(directory)) {}

  // Which entries a look takes for the marker.
  enum class Spellings {
    kAny,        // the name as spelled, else another spelling (the directory read once)
    kAsSpelled,  // the name as spelled alone: absent when it is not there
  };

  // The marker as it is now.
  MarkerSnapshot Snapshot(Spellings spellings = Spellings::kAny);

  // An entry was made in the directory since (a watch saw it): it may be one
  // more spelling of the marker.
  void Appeared(std::string_view name);

  // True once the directory has been read for other spellings.
  bool ReadTheDirectory() const { return otherSpellings_.has_value(); }

 private:
  const std::vector<std::string>& OtherSpellings(int directoryFd);

  std::string directory_;
  // The spellings other than NODELOCK.DAT itself, sorted, from the one reading of
  // the directory and what a watch saw appear after it.
  std::optional<std::vector<std::string>> otherSpellings_;
};

// Before lockstamp, in the current directory (the door's): the marker as spelled,
// made anew and empty in place of whatever the name held.
void PrepareMarker();

// True when lockstamp has written the marker: the name as spelled is a regular
// file with something in it.
bool MarkerWritten();

// After the door: the marker as spelled removed, as the holder made it.
void RemoveMarker();

}  // namespace nodeguard::launcher
