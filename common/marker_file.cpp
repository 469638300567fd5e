/*
 * Stores the holder's name and BBS line as two CR LF lines in the marker file, and reads them
 * back. Reading from disk and from bytes in memory share one parser, so both judge a marker alike.
 * A failed step while writing goes to RunError with the site of that step.
 */
#include "common/marker_file.h"

#include <memory>
#include <string>

#include "common/program_end.h"
#include "common/text_in_memory.h"
#include "common/text_reader.h"

namespace nodeguard {
namespace {

void AppendLine(std::string& text, std::string_view line) {
  text.append(line);
  text.append("\r\n");
}

// Lines 1 and 2, and whether each had its line end.
MarkerText ReadMarkerLines(DosFileSystem& files) {
  const TextFileSites sites{ErrorSite::kMarkerOpen, ErrorSite::kMarkerRead, ErrorSite::kMarkerRead,
                            ErrorSite::kMarkerClose};
  return ReadTextFile(files, kMarkerFileName, sites, [](TextReader& text) {
    MarkerText marker;
    marker.info.holderName = text.ReadLineText<35>();
    const bool firstEnded = text.LineEnded();
    marker.info.bbsLine = text.ReadLineText<80>();
    // "ANN", CR LF, "My B" without a line end yields both texts, but complete stays false.
    marker.complete = firstEnded && text.LineEnded();
    return marker;
  });
}

}  // namespace

void WriteMarker(DosFileSystem& files, const NameText& callerName, const NameText& bbsLine) {
  std::unique_ptr<DosFile> file;
  // Create cuts an existing marker to length zero, so it stays empty until the write below.
  if (const int error = files.Create(kMarkerFileName, file); error != dos_error::kNone) {
    RunError(error, ErrorSite::kMarkerCreate);
  }
  // Both lines, holder first, go out in one write, as a text file's buffer
  // sends them at its close.
  std::string text;
  AppendLine(text, callerName.view());
  AppendLine(text, bbsLine.view());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  if (const int error = file->Write(bytes, text.size()); error != dos_error::kNone)
    RunError(error, ErrorSite::kMarkerWrite);
  if (const int error = file->Close(); error != dos_error::kNone) {
    RunError(error, ErrorSite::kMarkerFinish);
  }
}

// Drops the complete flag, so callers cannot tell a cut-off marker here.
MarkerInfo ReadMarker(DosFileSystem& files) { return ReadMarkerLines(files).info; }

MarkerText ReadMarkerText(std::string_view bytes) {
  TextInMemory files(bytes);
  return ReadMarkerLines(files);
}

}  // namespace nodeguard
