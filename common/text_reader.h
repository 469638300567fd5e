#pragma once
// Reads a text file by the DOS text rules the programs share: a CR ends a line
// and an LF right after it belongs to the line end; an LF alone also ends a line
// (Linux BBSes write their drop files that way); the text ends at the file's end
// or at the first Ctrl-Z. Past the end a text field reads empty and a number 0.
// A failed read or a malformed number ends the program with the run-time error
// report.
//
// The file is read in large blocks, and what a reading step passes over (the
// rest of an overlong line, the blanks before a number) is skipped a block at a
// time with memchr and the like, so a drop file of gigabytes is read at the
// speed of the disk; the host acts on an ending signal between two blocks.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/bounded_text.h"
#include "common/dos_files.h"
#include "common/program_end.h"

namespace nodeguard {

class TextReader {
 public:
  // The size of the reads the reader makes.
  static constexpr std::size_t kBlockSize = 64 * 1024;

  // Reads from an open file; read failures are reported at `readSite`.
  TextReader(DosFile& file, ErrorSite readSite, ErrorSite numberSite);

  // The first N characters of the current line; the rest of the line is skipped.
  template <std::size_t N>
  BoundedText<N> ReadLineText() {
    return BoundedText<N>(ReadLine(N));
  }
  // Reads the rest of the current line and drops it, whatever its length.
  void SkipLine();
  // One character, line-end bytes included; Ctrl-Z at the end of the text.
  std::uint8_t ReadChar();
  // A whole number: bytes up to 0x20 (line ends included) before it are skipped;
  // the run up to the next such byte, of which the first 32 take part, must be an
  // optional sign and decimal digits or "$" and hexadecimal digits. The low 16 bits
  // are kept. Anything else ends the program with error 106.
  std::int16_t ReadNumber();
  // True once the text has ended.
  bool AtEnd();
  // True when the last line read or skipped ended at a line end, not at the end
  // of the text.
  bool LineEnded() const { return lineEnded_; }

 private:
  std::string ReadLine(std::size_t keep);
  // Moves over the bytes up to the first that `stop` finds in the block it is
  // given (its index, or the block's size when there is none), block by block,
  // keeping the first `keep` of them in `kept`.
  template <class Stop>
  void TakeRun(std::size_t keep, std::string* kept, Stop&& stop);
  int Peek();  // -1 at the end of the text
  void Advance();
  void Fill();

  DosFile& file_;
  ErrorSite readSite_;
  ErrorSite numberSite_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t length_ = 0;
  std::size_t position_ = 0;
  bool ended_ = false;
  bool lineEnded_ = false;
};

// Parses a number run as ReadNumber takes it; false when malformed.
bool ParseDosNumber(std::string_view run, std::int16_t& value);

// Where each step of reading a text file reports its failure.
struct TextFileSites {
  ErrorSite open;
  ErrorSite read;
  ErrorSite number;
  ErrorSite close;
};

// Opens the file bound to `path` for reading, lets `read` take what it needs
// through a TextReader, and closes the file; gives back what `read` gave. A
// failed open, read or close, or a malformed number, ends the program with the
// run-time error report at that step's site.
template <class Read>
auto ReadTextFile(DosFileSystem& files, std::string_view path, const TextFileSites& sites,
                  Read&& read) {
  std::unique_ptr<DosFile> file;
  if (const int error = files.OpenRead(BoundFileName(path), file); error != dos_error::kNone)
    RunError(error, sites.open);
  TextReader reader(*file, sites.read, sites.number);
  auto result = read(reader);
  if (const int error = file->Close(); error != dos_error::kNone) RunError(error, sites.close);
  return result;
}

}  // namespace nodeguard
