#pragma once
// The marker file NODELOCK.DAT: who holds the door, and the BBS name. Two lines,
// each ended by CR LF, always in the current directory.

#include "common/bounded_text.h"
#include "common/dos_files.h"

#include <string_view>

namespace nodeguard {

// Always in the current directory: a marker is shared by the runs that start there.
inline constexpr std::string_view kMarkerFileName = "NODELOCK.DAT";

struct MarkerInfo {
  NameText holderName;
  LineText bbsLine;
};

// Creates the marker (an existing one is cut to zero) and writes both lines.
void WriteMarker(DosFileSystem& files, const NameText& callerName, const NameText& bbsLine);

// Reads the marker; a missing one ends the program with run-time error 2.
MarkerInfo ReadMarker(DosFileSystem& files);

// A marker's bytes read by the same rules: its two values, and whether both lines
// had their line end (a copy taken while lockstamp writes may lack them).
struct MarkerText {
  MarkerInfo info;
  bool complete = false;
};
MarkerText ReadMarkerText(std::string_view bytes);

}  // namespace nodeguard
