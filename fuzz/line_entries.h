#pragma once
// The fuzz entries of the caller's line: the telnet stage of a line's codec,
// which reads what a telnet client (anybody on the network) sends, and the
// line-table entry, which a sysop or a BBS writes into NODEGUARD_COM<n> or
// lockdoor's --line. Shared, like fuzz_entries.h, by the libFuzzer targets and
// the replay in the normal build.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/ascii.h"
#include "fuzz/fuzz_entries.h"
#include "platform/base/line_entry.h"
#include "platform/line_codec.h"
#include "platform/line_glyphs.h"
#include "platform/line_telnet.h"

namespace nodeguard::fuzzing {

namespace telnet = host::telnet;
using host::LineBytes;

inline std::span<const std::uint8_t> BytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// What the program gets of `stream` from a stage, fed in the pieces `steer`
// gives (0: at once); the stage stays as the stream left it.
inline LineBytes FeedIncoming(host::TelnetStage& stage, std::span<const std::uint8_t> stream,
                              std::uint8_t steer) {
  LineBytes out;
  Pieces pieces(steer);
  while (!stream.empty()) {
    const std::size_t size = pieces.Next(stream.size());
    stage.Incoming(stream.first(size), out);
    stream = stream.subspan(size);
  }
  return out;
}

inline LineBytes FeedByteByByte(host::TelnetStage& stage, std::span<const std::uint8_t> stream) {
  LineBytes out;
  for (const std::uint8_t byte : stream) stage.Incoming(std::span(&byte, 1), out);
  return out;
}

// Streams after which stages that stand at different places of the protocol
// (data, after IAC, at a negotiation's option, inside a subnegotiation, after
// IAC in one, each with and without a CR just passed) give different bytes.
inline constexpr std::string_view kStateProbes[] = {
    "A",   "\n",   std::string_view("\0", 1), "\xFF" "A", "\xF0" "A", "\xFF\xF0" "A",
    "\xFF\xFF" "A", "\xF1\n", "\x01\n", "\xFF\xF0\n", "\xF0\n",
};

// What each probe gives after the stream `stage` has taken; `stage` stays as it is.
inline std::vector<LineBytes> ProbeState(const host::TelnetStage& stage) {
  std::vector<LineBytes> answers;
  for (const std::string_view probe : kStateProbes) {
    host::TelnetStage copy = stage;
    LineBytes out;
    copy.Incoming(BytesOf(probe), out);
    answers.push_back(std::move(out));
  }
  return answers;
}

// True when the stage is between data bytes: a plain byte reaches the program.
inline bool AtData(const host::TelnetStage& stage) {
  host::TelnetStage copy = stage;
  LineBytes out;
  copy.Incoming(BytesOf("A"), out);
  return out == LineBytes{'A'};
}

// A telnet client's stream made from the input, element by element, as clients
// send them, with the bytes the program must get of it: data bytes (0xFF as IAC
// IAC), two-byte commands, option negotiations (any option byte, 255 too),
// subnegotiations of any length with IAC doubled inside, and the network's line
// ends CR NUL and CR LF, commands between the CR and its NUL or LF among them.
class TelnetScript {
 public:
  explicit TelnetScript(std::string_view input) {
    std::size_t at = 0;
    const auto take = [&](std::uint8_t& byte) {
      if (at >= input.size()) return false;
      byte = static_cast<std::uint8_t>(input[at++]);
      return true;
    };
    std::uint8_t kind = 0;
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    while (take(kind)) {
      switch (kind % 8) {
        case 0:
        case 1:
        case 2:
          if (!take(a)) return;
          DataByte(a);
          break;
        case 3:
          if (!take(a)) return;
          // Any command byte but those that begin something longer (SB, WILL to
          // DONT) or are data (IAC); SE alone is a stray, taken out as well.
          if (a >= telnet::kSb) a = static_cast<std::uint8_t>(telnet::kNop + (a - telnet::kSb));
          Send({telnet::kIac, a});
          break;
        case 4:
          if (!take(a) || !take(b)) return;
          Send({telnet::kIac, static_cast<std::uint8_t>(telnet::kWill + a % 4), b});
          break;
        case 5: {
          if (!take(a)) return;
          const std::size_t length = a % 40;
          if (input.size() - at < length) return;
          Send({telnet::kIac, telnet::kSb});
          for (std::size_t i = 0; i < length; ++i) {
            const auto byte = static_cast<std::uint8_t>(input[at++]);
            stream_.push_back(byte);
            if (byte == telnet::kIac) stream_.push_back(byte);
          }
          Send({telnet::kIac, telnet::kSe});
          break;
        }
        case 6:
          if (!take(a)) return;
          DataByte(ascii::kCarriageReturn);
          if (a & 1) Send({telnet::kIac, telnet::kNop});
          if (a & 2) Send({telnet::kIac, telnet::kDo, static_cast<std::uint8_t>(a >> 2)});
          if (a & 4) Send({telnet::kIac, telnet::kSb, 31, 0, 80, 0, 25, telnet::kIac, telnet::kSe});
          if ((a & 0x18) != 0x18) DataByte((a & 0x10) ? ascii::kLineFeed : 0);
          break;
        case 7:
          DataByte(telnet::kIac);
          break;
      }
    }
  }

  const LineBytes& Stream() const { return stream_; }
  const LineBytes& Program() const { return program_; }

 private:
  void Send(std::initializer_list<std::uint8_t> bytes) {
    stream_.insert(stream_.end(), bytes.begin(), bytes.end());
  }
  // One data byte: on the stream (0xFF doubled), and for the program unless it
  // is the NUL or LF of a CR's line end.
  void DataByte(std::uint8_t byte) {
    stream_.push_back(byte);
    if (byte == telnet::kIac) stream_.push_back(byte);
    if (!(afterCr_ && (byte == 0 || byte == ascii::kLineFeed))) program_.push_back(byte);
    afterCr_ = byte == ascii::kCarriageReturn;
  }

  LineBytes stream_;
  LineBytes program_;
  bool afterCr_ = false;
};

inline LineBytes DoubledIac(std::span<const std::uint8_t> bytes) {
  LineBytes line;
  for (const std::uint8_t byte : bytes) {
    line.push_back(byte);
    if (byte == telnet::kIac) line.push_back(byte);
  }
  return line;
}

// True when `part` can be had from `whole` by leaving bytes out.
inline bool IsSubsequence(const LineBytes& part, std::span<const std::uint8_t> whole) {
  std::size_t at = 0;
  for (const std::uint8_t byte : whole)
    if (at < part.size() && part[at] == byte) ++at;
  return at == part.size();
}

// The same stream through a line's whole codec, telnet alone or behind the glyph
// stage of a UTF-8 caller: alike in pieces and at once, and each direction the
// stages in their order, the telnet stage on the line's side.
inline void CheckTelnetCodec(std::span<const std::uint8_t> stream, std::uint8_t steer, bool utf8) {
  host::LineEntry entry;
  entry.kind = host::LineEntry::Kind::kStdio;
  entry.telnet = true;
  entry.utf8 = utf8;

  host::LineCodec whole = host::MakeLineCodec(entry);
  std::deque<std::uint8_t> atOnce;
  whole.Decode(stream, atOnce);
  host::LineCodec cut = host::MakeLineCodec(entry);
  std::deque<std::uint8_t> inPieces;
  Pieces pieces(steer | 1);
  for (auto rest = stream; !rest.empty();) {
    const std::size_t size = pieces.Next(rest.size());
    cut.Decode(rest.first(size), inPieces);
    rest = rest.subspan(size);
  }
  Expect(atOnce == inPieces, "a telnet line's codec decodes alike in pieces and at once");

  host::TelnetStage telnetIn;
  LineBytes expected;
  telnetIn.Incoming(stream, expected);
  if (utf8) {
    host::GlyphStage glyphs;
    LineBytes program;
    glyphs.Incoming(expected, program);
    expected = std::move(program);
  }
  Expect(std::equal(atOnce.begin(), atOnce.end(), expected.begin(), expected.end()),
         "from the line, the telnet stage comes first, the glyph stage after it");

  // The program's bytes: the same input, read as what the program sends.
  host::LineCodec encoder = host::MakeLineCodec(entry);
  LineBytes line;
  for (const std::uint8_t byte : stream) encoder.Encode(byte, line);
  LineBytes glyphBytes(stream.begin(), stream.end());
  if (utf8) {
    host::GlyphStage glyphs;
    glyphBytes.clear();
    glyphs.Outgoing(stream, glyphBytes);
  }
  Expect(line == DoubledIac(glyphBytes),
         "towards the line, the glyph stage comes first and the telnet stage doubles every 0xFF");
}

// The bytes as what a telnet client sends. Bit 7 of the steering byte reads the
// rest as a script of protocol elements whose data the program must get exactly;
// otherwise the rest is the stream itself. Either way the stream is fed at once,
// in pieces and a byte at a time, which must give the same bytes and leave the
// stage at the same place of the protocol; commands put between two data bytes
// change nothing, IAC IAC there is one 0xFF, and the other direction doubles every
// 0xFF and changes nothing else.
inline void FuzzTelnetStage(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const std::uint8_t steer = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool scripted = (steer & 0x80) != 0;
  const TelnetScript script(scripted ? input : std::string_view());
  const std::span<const std::uint8_t> stream =
      scripted ? std::span<const std::uint8_t>(script.Stream()) : BytesOf(input);

  host::TelnetStage atOnce;
  const LineBytes whole = FeedIncoming(atOnce, stream, 0);
  host::TelnetStage inPieces;
  const LineBytes pieces = FeedIncoming(inPieces, stream, steer | 1);
  host::TelnetStage byBytes;
  const LineBytes bytes = FeedByteByByte(byBytes, stream);
  Expect(whole == pieces && whole == bytes,
         "the program gets the same bytes however the stream is cut");
  const std::vector<LineBytes> state = ProbeState(atOnce);
  Expect(state == ProbeState(inPieces) && state == ProbeState(byBytes),
         "the stage stands at the same place of the protocol however the stream is cut");

  Expect(IsSubsequence(whole, stream), "the stage only takes bytes out of the stream");
  const auto iacs = [](std::span<const std::uint8_t> of) {
    return static_cast<std::size_t>(std::count(of.begin(), of.end(), telnet::kIac));
  };
  Expect(iacs(whole) * 2 <= iacs(stream), "every 0xFF the program gets was IAC IAC");

  if (scripted) {
    Expect(whole == script.Program(),
           "the program gets the client's data and nothing of its commands");
    Expect(AtData(atOnce), "after whole elements the stage is between data bytes");
  }

  // Cut the stream at a few places; where the stage is between data bytes, a
  // command of any kind put in changes nothing of what follows, and IAC IAC
  // gives one 0xFF at once.
  const LineBytes commands[] = {
      {telnet::kIac, telnet::kNop},
      {telnet::kIac, telnet::kAyt},
      {telnet::kIac, telnet::kSe},
      {telnet::kIac, telnet::kWill, telnet::kIac},
      {telnet::kIac, telnet::kDont, static_cast<std::uint8_t>(steer)},
      {telnet::kIac, telnet::kSb, 24, 0, 'A', telnet::kIac, telnet::kIac, '\r', telnet::kIac, telnet::kSe},
  };
  Pieces cuts(static_cast<std::uint8_t>(steer ^ 0x5A) | 1);
  host::TelnetStage walker;
  LineBytes walked;
  std::size_t at = 0;
  for (int round = 0; round < 6 && at < stream.size(); ++round) {
    const std::size_t step =
        std::min(cuts.Next(stream.size() - at) * (1 + static_cast<std::size_t>(round)),
                 stream.size() - at);
    walker.Incoming(stream.subspan(at, step), walked);
    at += step;
    if (!AtData(walker)) continue;
    const auto rest = stream.subspan(at);
    host::TelnetStage plain = walker;
    LineBytes expected;
    plain.Incoming(rest, expected);

    host::TelnetStage doubled = walker;
    LineBytes ff;
    doubled.Incoming(BytesOf("\xFF\xFF"), ff);
    Expect(ff == LineBytes{0xFF}, "IAC IAC between data bytes is one 0xFF at once");

    const LineBytes& command = commands[static_cast<std::size_t>(round) % std::size(commands)];
    host::TelnetStage interrupted = walker;
    LineBytes out;
    interrupted.Incoming(command, out);
    Expect(out.empty(), "a command between data bytes gives the program nothing");
    interrupted.Incoming(rest, out);
    Expect(out == expected, "a command between data bytes changes nothing of what follows");
  }

  host::TelnetStage outgoing;
  LineBytes line;
  Pieces outPieces(steer | 1);
  for (auto rest = stream; !rest.empty();) {
    const std::size_t piece = outPieces.Next(rest.size());
    outgoing.Outgoing(rest.first(piece), line);
    rest = rest.subspan(piece);
  }
  Expect(line == DoubledIac(stream), "to the caller every 0xFF goes out doubled, nothing else changed");

  CheckTelnetCodec(stream, steer, false);
  CheckTelnetCodec(stream, steer, true);
}

// The bytes as the value of NODEGUARD_COM<n> (n from the steering byte), up to
// the first NUL, as the environment holds it. A value that names a line is
// written back as one that names the same line with the same options, and an
// option written after a value adds just that option.
inline void FuzzLineEntry(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const int port = data[0];
  std::string value(reinterpret_cast<const char*>(data) + 1, size - 1);
  value.resize(value.find('\0') == std::string::npos ? value.size() : value.find('\0'));

  const auto same = [](const host::LineEntry& a, const host::LineEntry& b) {
    return a.kind == b.kind && a.path == b.path && a.fd == b.fd && a.tcpPort == b.tcpPort &&
           a.utf8 == b.utf8 && a.telnet == b.telnet;
  };
  const host::LineEntry entry = host::ParseLineEntry(value.c_str(), port);
  Expect(entry.origin.starts_with(host::LineVariableName(port) + "=" + value),
         "an entry's origin names its variable and the value as it stands");
  Expect(entry.rule == host::LineEntry::Rule::kAsWritten, "a written entry is as it is written");
  Expect(host::ParseLineEntry(nullptr, port).kind == host::LineEntry::Kind::kNone,
         "an unset variable names no line");
  const std::string written = host::FormatLineEntry(entry);
  if (entry.kind == host::LineEntry::Kind::kNone) {
    Expect(written.empty(), "no line is written as no value");
    return;
  }
  Expect(!written.empty(), "a line is written as a value");
  Expect(entry.kind != host::LineEntry::Kind::kDevice || !entry.path.empty(),
         "a device line has a path");
  Expect(entry.kind != host::LineEntry::Kind::kDescriptor || entry.fd >= 0,
         "a descriptor line has a descriptor");
  const host::LineEntry again = host::ParseLineEntry(written.c_str(), port);
  Expect(same(entry, again), "a written entry reads back as the same line with the same options");
  Expect(host::FormatLineEntry(again) == written, "an entry is written alike every time");

  // The line alone, where it reads as itself with no option (a path may end in
  // ",utf8" itself, after an option), takes the options in either order.
  host::LineEntry bare = entry;
  bare.utf8 = bare.telnet = false;
  const std::string name = host::FormatLineEntry(bare);
  if (same(host::ParseLineEntry(name.c_str(), port), bare)) {
    const std::pair<const char*, std::pair<bool, bool>> options[] = {
        {",utf8", {true, false}},
        {",telnet", {false, true}},
        {",utf8,telnet", {true, true}},
        {",telnet,utf8", {true, true}},
    };
    for (const auto& [suffix, flags] : options) {
      host::LineEntry with = bare;
      with.utf8 = flags.first;
      with.telnet = flags.second;
      Expect(same(host::ParseLineEntry((name + suffix).c_str(), port), with),
             "a line takes \",utf8\" and \",telnet\" in either order");
    }
  }

  for (const bool utf8 : {true, false}) {
    host::LineEntry more = entry;
    bool& flag = utf8 ? more.utf8 : more.telnet;
    if (flag) continue;
    flag = true;
    const std::string longer = value + (utf8 ? ",utf8" : ",telnet");
    Expect(same(host::ParseLineEntry(longer.c_str(), port), more),
           "an option written after a value adds that option and changes nothing else");
  }
}

}  // namespace nodeguard::fuzzing
