#include "common/drop_file.h"

#include <memory>

#include "common/program_end.h"
#include "common/text_reader.h"

namespace nodeguard {
namespace {

void ShowCannotLocate(LocalConsole& console, const LineText& path) {
  console.ConsoleWriteLine("");
  console.SetTextColour(15);
  console.ConsoleWrite("\xFE ");
  console.ConsoleWrite("Nodeguard Error: Cannot locate: ");
  console.ConsoleWriteLine(path.view());
}

struct DropFields {
  std::int16_t portNumber = 0;
  BoundedText<4> speedText;
  NameText firstName;
  NameText lastName;
  std::int16_t graphicsMode = 0;
};

DropFields ReadFields(TextReader& reader) {
  DropFields fields;
  for (int line = 1; line <= 3; ++line) reader.SkipLine();
  // Line 4 is "COM" and the port number; the three characters are never examined.
  for (int i = 0; i < 3; ++i) reader.ReadChar();
  fields.portNumber = reader.ReadNumber();
  reader.SkipLine();
  fields.speedText = reader.ReadLineText<4>();
  reader.SkipLine();
  fields.firstName = reader.ReadLineText<35>();
  fields.lastName = reader.ReadLineText<35>();
  reader.SkipLine();
  fields.graphicsMode = reader.ReadNumber();
  return fields;
}

}  // namespace

void CheckDropFile(LocalConsole& console, DosFileSystem& files, std::string_view path) {
  const LineText shown(path);
  if (FileOpensForReading(files, shown.view())) return;
  ShowCannotLocate(console, shown);
  EndProgram(0);
}

DropInfo ReadDropFile(DosFileSystem& files, std::string_view path) {
  std::unique_ptr<DosFile> file;
  if (const int error = files.OpenRead(BoundFileName(path), file); error != dos_error::kNone) {
    RunError(error, ErrorSite::kDropFileOpen);
  }
  TextReader reader(*file, ErrorSite::kDropFileRead, ErrorSite::kDropFileNumber);
  const DropFields fields = ReadFields(reader);
  if (const int error = file->Close(); error != dos_error::kNone) {
    RunError(error, ErrorSite::kDropFileClose);
  }

  DropInfo info;
  info.comPort = static_cast<std::int16_t>(static_cast<std::uint16_t>(fields.portNumber) - 1u);
  info.ansiEnabled = fields.graphicsMode == 1;
  info.lineRate = DecodeLineRate(fields.speedText.view());
  info.callerName = fields.firstName;
  info.callerName.Append(' ');
  info.callerName.Append(fields.lastName);
  return info;
}

std::uint16_t DecodeLineRate(std::string_view speedText) {
  // The tests read two characters whatever the text's length; a missing one is NUL.
  const char c1 = speedText.size() > 0 ? speedText[0] : '\0';
  const char c2 = speedText.size() > 1 ? speedText[1] : '\0';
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
