/*
 * Feeds terminal bytes to a KeyDecoder and compares the key codes it queues with the expected
 * ones. Each test calls Feed once per read, calls Timeout where the terminal is meant to fall
 * silent, then empties Keys() through Drain. Ctrl-C and an awaited cursor report do not show up in
 * that queue: they come out through TakeBreak and TakeCursorReport. ExpectCursorReport has to
 * precede the report's bytes, because the same sequence otherwise decodes as F3.
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace nodeguard::host {
namespace {

// Copies the queue before clearing it, so a later call returns only the keys decoded since.
std::vector<int> Drain(KeyDecoder& decoder) {
  std::vector<int> keys(decoder.Keys().begin(), decoder.Keys().end());
  decoder.Keys().clear();
  return keys;
}

// Writes codes in decimal so that a mismatch shows control codes legibly: {0, 72} becomes "0 72 ".
std::string Spell(const std::vector<int>& keys) {
  std::string out;
  for (const int key : keys) out += std::to_string(key) + ' ';
  return out;
}

// An extended key takes two entries in keys, a 0 and then its code, so cursor up is 0, 72.
struct KeyCase {
  const char* name;
  std::vector<std::string> reads;  // the bytes of each read from the terminal
  bool silenceAfter;               // the terminal then sends nothing for a while
  std::vector<int> keys;
};

TEST(KeyDecoder, TurnsTerminalBytesIntoPcKeyCodes) {
  const KeyCase cases[] = {
      {"plain text", {"aZ1 "}, false, {'a', 'Z', '1', ' '}},
      {"Enter is CR", {"\r"}, false, {13}},
      {"Backspace as DEL is BS", {"\x7f"}, false, {8}},
      {"Ctrl-A stays a byte", {"\x01"}, false, {1}},
      {"cursor keys", {"\x1b[A\x1b[B\x1b[D\x1b[C"}, false, {0, 72, 0, 80, 0, 75, 0, 77}},
      {"cursor keys in application mode", {"\x1bOA\x1bOD"}, false, {0, 72, 0, 75}},
      {"Home and End", {"\x1b[H\x1b[F\x1bOH\x1bOF"}, false, {0, 71, 0, 79, 0, 71, 0, 79}},
      {"editing keys", {"\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~"}, false,
       {0, 71, 0, 82, 0, 83, 0, 79, 0, 73, 0, 81}},
      {"rxvt Home and End", {"\x1b[7~\x1b[8~"}, false, {0, 71, 0, 79}},
      {"F1-F4 as SS3", {"\x1bOP\x1bOQ\x1bOR\x1bOS"}, false, {0, 59, 0, 60, 0, 61, 0, 62}},
      {"F1-F5 as CSI n ~", {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~"}, false,
       {0, 59, 0, 60, 0, 61, 0, 62, 0, 63}},
      {"F6-F10", {"\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~"}, false,
       {0, 64, 0, 65, 0, 66, 0, 67, 0, 68}},
      {"F11 and F12", {"\x1b[23~\x1b[24~"}, false, {0, 133, 0, 134}},
      {"Linux console F1 and F5", {"\x1b[[A\x1b[[E"}, false, {0, 59, 0, 63}},
      {"modifiers are ignored", {"\x1b[1;5A\x1b[3;2~\x1b[1;2P\x1b[15;5~"}, false,
       {0, 72, 0, 83, 0, 59, 0, 63}},
      {"Shift-Tab", {"\x1b[Z"}, false, {0, 15}},
      {"keypad in application mode", {"\x1bOM\x1bOp\x1bOy\x1bOk"}, false, {13, '0', '9', '+'}},
      {"lone ESC after silence", {"\x1b"}, true, {27}},
      {"lone ESC not yet decided", {"\x1b"}, false, {}},
      {"ESC then a plain key", {"\x1bx"}, false, {27, 'x'}},
      {"two lone ESCs", {"\x1b\x1b"}, true, {27, 27}},
      {"sequence split across reads", {"\x1b", "[", "1", "5", "~"}, false, {0, 63}},
      {"SS3 split across reads", {"\x1bO", "P"}, false, {0, 59}},
      {"unknown CSI is dropped whole", {"a\x1b[99~b\x1b[5;5;5;5Xc\x1b[<0;1;2Md"}, false,
       {'a', 'b', 'c', 'd'}},
      {"unknown SS3 is dropped whole", {"\x1bOzq"}, false, {'q'}},
      {"unfinished CSI dropped after silence", {"\x1b[1;"}, true, {}},
      {"overlong CSI is dropped whole", {"\x1b[" + std::string(100, '1') + "~x"}, false, {'x'}},
      {"control byte inside a sequence ends it", {"\x1b[1\r"}, false, {13}},
      {"cursor report without a query is F3", {"\x1b[1;5R"}, false, {0, 61}},
      {"UTF-8 text becomes code page 437", {"\xc3\xa9\xe2\x96\x88"}, false, {0x82, 0xDB}},
      {"UTF-8 split across reads", {"\xc3", "\xa9"}, false, {0x82}},
      {"characters without a code page 437 byte are dropped", {"\xe2\x82\xac!"}, false, {'!'}},
      {"stray continuation bytes are dropped", {"\x80\xbf" "a"}, false, {'a'}},
  };
  for (const auto& row : cases) {
    // A new decoder per row keeps an undecided ESC left by one row out of the next.
    KeyDecoder decoder;
    // One Feed per read checks that partial input survives between calls: "\xc3" then "\xa9" must
    // give the single key 0x82.
    for (const auto& bytes : row.reads) decoder.Feed(bytes);
    // Silence is what settles a lone ESC: with this call the row expects 27, without it no key
    // yet.
    if (row.silenceAfter) decoder.Timeout();
    EXPECT_EQ(Spell(Drain(decoder)), Spell(row.keys)) << row.name;
    EXPECT_FALSE(decoder.TakeBreak()) << row.name;
  }
}

TEST(KeyDecoder, CtrlCIsTheBreakAndNotAKey) {
  KeyDecoder decoder;
  // The literal is split because b is a hex digit: "\x03b" would be the single character 0x3b.
  decoder.Feed("a\x03" "b");
  EXPECT_TRUE(decoder.TakeBreak());
  // Taking the break clears it, so one Ctrl-C is reported once.
  EXPECT_FALSE(decoder.TakeBreak());
  EXPECT_EQ(Spell(Drain(decoder)), Spell({'a', 'b'}));
}

TEST(KeyDecoder, TakesTheCursorReportApartFromKeysAroundIt) {
  KeyDecoder decoder;
  decoder.ExpectCursorReport();
  // The read stops inside the report. "\x1b[2" joins the next read's "4;17R" to give row 24,
  // column 17.
  decoder.Feed("x\x1b[A\x1b[2");
  EXPECT_FALSE(decoder.TakeCursorReport());
  decoder.Feed("4;17Ry\x1b[1;5R");
  const auto report = decoder.TakeCursorReport();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->row, 24);
  EXPECT_EQ(report->column, 17);
  EXPECT_FALSE(decoder.TakeCursorReport());
  EXPECT_EQ(Spell(Drain(decoder)), Spell({'x', 0, 72, 'y', 0, 61}))
      << "keys typed before the answer stay; a later CSI 1;5R is F3 again";
}

TEST(KeyDecoder, GarbageNeverCrashesAndAlwaysSettles) {
  // A fixed seed repeats the same bytes on each run with a given standard library, so a failing
  // round can be replayed.
  std::mt19937 random(1954);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 200; ++round) {
    KeyDecoder decoder;
    // Odd and even rounds both fall among the every-third ones, so each kind of input meets a
    // decoder with and without an awaited report.
    if (round % 2) decoder.ExpectCursorReport();
    std::string bytes;
    // Every third round is made of sequence bytes only, to reach the deeper states.
    for (int i = 0; i < 500; ++i)
      bytes += round % 3 ? static_cast<char>(byte(random)) : "\x1b[O;0~1R"[byte(random) % 8];
    decoder.Feed(bytes);
    decoder.Timeout();
    EXPECT_FALSE(decoder.Pending()) << "round " << round;
    // Discards whatever keys the garbage produced, leaving only the q below to compare.
    Drain(decoder);
    // A decoder still inside a sequence would swallow this q, for instance as the final byte of an
    // open CSI.
    decoder.Feed("q");
    EXPECT_EQ(Spell(Drain(decoder)), Spell({'q'})) << "round " << round;
  }
}

}  // namespace
}  // namespace nodeguard::host
