/*
 * Reads the drop file line by line under one table of contents, so that both programs share the
 * parser. ReadDropFileLines stops after the last line its reader needs and passes over unneeded
 * ones on the way. ReadDropFile runs it for the busy notice and turns the raw values into a
 * DropInfo. CheckDropFile is a separate presence test that answers with a console message, while a
 * failure during the reading itself is reported under the sites from SitesOf.
 */
#include "common/drop_file.h"

#include "common/text_reader.h"

namespace nodeguard {
namespace {

// What each line of the drop file holds, as far as the programs read it.
enum class Content { kBbsName, kPort, kSpeed, kFirstName, kLastName, kGraphics, kUnused };

// An entry's index is its line number less one, so unused lines need their entries too.
constexpr Content kLayout[] = {
    Content::kBbsName,   Content::kUnused,   Content::kUnused, Content::kPort,
    Content::kSpeed,     Content::kUnused,   Content::kFirstName, Content::kLastName,
    Content::kUnused,    Content::kGraphics,
};

bool Reads(DropFileReader reader, Content content) {
  switch (content) {
    case Content::kFirstName:
    case Content::kLastName:
      return true;
    case Content::kBbsName:
      return reader == DropFileReader::kStamp;
    case Content::kPort:
    case Content::kSpeed:
    case Content::kGraphics:
      return reader == DropFileReader::kNotice;
    case Content::kUnused:
      return false;
  }
  return false;
}

// The last line a program reads; nothing after it is read.
std::size_t LastLine(DropFileReader reader) {
  // Comes to 8 for kStamp, the last name, and to 10 for kNotice, the graphics mode.
  std::size_t last = 0;
  for (std::size_t i = 0; i < std::size(kLayout); ++i)
    if (Reads(reader, kLayout[i])) last = i + 1;
  return last;
}

void ReadLine(TextReader& text, Content content, DropFileLines& lines) {
  switch (content) {
    case Content::kBbsName:
      lines.bbsName = text.ReadLineText<35>();
      return;
    case Content::kPort:
      // "COM" and the port number; the three characters are never examined.
      for (int i = 0; i < 3; ++i) text.ReadChar();
      lines.portNumber = text.ReadNumber();
      text.SkipLine();
      return;
    case Content::kSpeed:
      lines.speedText = text.ReadLineText<4>();
      return;
    case Content::kFirstName:
      lines.firstName = text.ReadLineText<35>();
      return;
    case Content::kLastName:
      lines.lastName = text.ReadLineText<35>();
      return;
    case Content::kGraphics:
      lines.graphicsMode = text.ReadNumber();
      return;
    case Content::kUnused:
      text.SkipLine();
      return;
  }
}

TextFileSites SitesOf(DropFileReader reader) {
  // kStamp reads no numbers, so its number site just repeats the read site.
  if (reader == DropFileReader::kStamp)
    return {ErrorSite::kStampDropOpen, ErrorSite::kStampDropRead, ErrorSite::kStampDropRead,
            ErrorSite::kStampDropClose};
  return {ErrorSite::kDropFileOpen, ErrorSite::kDropFileRead, ErrorSite::kDropFileNumber,
          ErrorSite::kDropFileClose};
}

void ShowCannotLocate(LocalConsole& console, const LineText& path) {
  console.ConsoleWriteLine("");
  console.SetTextColour(15);
  console.ConsoleWrite("\xFE ");
  console.ConsoleWrite("Nodeguard Error: Cannot locate: ");
  console.ConsoleWriteLine(path.view());
}

}  // namespace

LineText DropFilePath(const LineText& dropDir) {
  LineText path = dropDir;
  path.Append(kDropFileName);
  return path;
}

DropFileLines ReadDropFileLines(DosFileSystem& files, std::string_view path,
                                DropFileReader reader) {
  return ReadTextFile(files, path, SitesOf(reader), [reader](TextReader& text) {
    DropFileLines lines;
    const std::size_t last = LastLine(reader);
    for (std::size_t i = 0; i < last; ++i)
      ReadLine(text, Reads(reader, kLayout[i]) ? kLayout[i] : Content::kUnused, lines);
    return lines;
  });
}

void CheckDropFile(LocalConsole& console, DosFileSystem& files, std::string_view path) {
  const LineText shown(path);
  if (FileOpensForReading(files, shown.view())) return;
  ShowCannotLocate(console, shown);
  EndProgram(0, EndReason::kDropFileNotFound);
}

DropInfo ReadDropFile(DosFileSystem& files, std::string_view path) {
  const DropFileLines lines = ReadDropFileLines(files, path, DropFileReader::kNotice);
  DropInfo info;
  // Port 1 becomes 0, and port 0 becomes -1, which means local operation.
  info.comPort = static_cast<std::int16_t>(static_cast<std::uint16_t>(lines.portNumber) - 1u);
  info.ansiEnabled = lines.graphicsMode == 1;
  info.lineRate = DecodeLineRate(lines.speedText.view());
  // The whole name shares one limit of 35: a first name of 30 characters leaves room for the blank
  // and 4 characters of the last name. The blank is added even when the last name is empty.
  info.callerName = lines.firstName;
  info.callerName.Append(' ');
  info.callerName.Append(lines.lastName);
  return info;
}

std::uint16_t DecodeLineRate(std::string_view speedText) {
  // The tests read two characters whatever the text's length; a missing one is NUL.
  const char c1 = speedText.size() > 0 ? speedText[0] : '\0';
  const char c2 = speedText.size() > 1 ? speedText[1] : '\0';
  // Rates that share a first digit need the second one too: "1200" and "1920", the stored part of
  // 19200, differ only there. "3840" matches no test and leaves 0.
  std::uint16_t lineRate = 0;
  if (c1 == '3' && c2 == '0') lineRate = 300;
  if (c1 == '1' && c2 == '2') lineRate = 1200;
  if (c1 == '2') lineRate = 2400;
  if (c1 == '4') lineRate = 4800;
  if (c1 == '9') lineRate = 9600;
  if (c1 == '1' && c2 == '9') lineRate = 19200;
  return lineRate;
}

}  // namespace nodeguard
