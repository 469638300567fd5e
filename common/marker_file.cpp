#include "common/marker_file.h"

#include <memory>
#include <string>

#include "common/program_end.h"
#include "common/text_reader.h"

namespace nodeguard {
namespace {

void WriteMarkerLine(DosFile& file, std::string_view text) {
  std::string line(text);
  line += "\r\n";
  const int error = file.Write(reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
  if (error != dos_error::kNone) RunError(error, ErrorSite::kMarkerWrite);
}

}  // namespace

void WriteMarker(DosFileSystem& files, const NameText& callerName, const NameText& bbsLine) {
  std::unique_ptr<DosFile> file;
  if (const int error = files.Create(kMarkerFileName, file); error != dos_error::kNone) {
    RunError(error, ErrorSite::kMarkerCreate);
  }
  WriteMarkerLine(*file, callerName.view());
  WriteMarkerLine(*file, bbsLine.view());
  if (const int error = file->Close(); error != dos_error::kNone) {
    RunError(error, ErrorSite::kMarkerFinish);
  }
}

MarkerInfo ReadMarker(DosFileSystem& files) {
  const TextFileSites sites{ErrorSite::kMarkerOpen, ErrorSite::kMarkerRead, ErrorSite::kMarkerRead,
                            ErrorSite::kMarkerClose};
  return ReadTextFile(files, kMarkerFileName, sites, [](TextReader& text) {
    MarkerInfo marker;
    marker.holderName = text.ReadLineText<35>();
    marker.bbsLine = text.ReadLineText<80>();
    return marker;
  });
}

}  // namespace nodeguard
