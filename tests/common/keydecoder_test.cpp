#include "common/keydecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/console.h"

namespace m2 {
namespace {

using Keys = std::vector<PcKey>;

Keys Decode(std::string_view bytes) {
  KeyDecoder decoder;
  decoder.Feed(bytes);
  decoder.Finish();
  Keys keys;
  while (decoder.HasKey()) keys.push_back(decoder.NextKey());
  return keys;
}

std::string Show(const Keys& keys) {
  std::string s;
  for (const PcKey& k : keys) s += FormatHex(k.character, 2) + "/" + std::to_string(k.scanCode) + " ";
  return s;
}

PcKey Ext(std::uint8_t scanCode) { return PcKey{0, scanCode}; }

struct Case {
  const char* bytes;
  Keys keys;
};

void CheckCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::string_view bytes(c.bytes);
    if (bytes.empty()) bytes = std::string_view("\0", 1);  // the NUL byte
    EXPECT_EQ(Show(Decode(bytes)), Show(c.keys)) << "bytes: " << testing::PrintToString(std::string(bytes));
  }
}

TEST(KeyDecoder, PrintableCharactersGetTheirUsScanCodes) {
  CheckCases({
      {" ", {{' ', 57}}}, {"a", {{'a', 30}}}, {"A", {{'A', 30}}},   {"1", {{'1', 2}}},   {"!", {{'!', 2}}},
      {"@", {{'@', 3}}},  {"#", {{'#', 4}}},  {"$", {{'$', 5}}},    {"%", {{'%', 6}}},   {"^", {{'^', 7}}},
      {"&", {{'&', 8}}},  {"*", {{'*', 9}}},  {"(", {{'(', 10}}},   {"0", {{'0', 11}}},  {")", {{')', 11}}},
      {"-", {{'-', 12}}}, {"_", {{'_', 12}}}, {"=", {{'=', 13}}},   {"+", {{'+', 13}}},  {"q", {{'q', 16}}},
      {"P", {{'P', 25}}}, {"[", {{'[', 26}}}, {"{", {{'{', 26}}},   {"]", {{']', 27}}},  {"}", {{'}', 27}}},
      {"l", {{'l', 38}}}, {";", {{';', 39}}}, {":", {{':', 39}}},   {"'", {{'\'', 40}}}, {"\"", {{'"', 40}}},
      {"`", {{'`', 41}}}, {"~", {{'~', 41}}}, {"\\", {{'\\', 43}}}, {"|", {{'|', 43}}},  {"z", {{'z', 44}}},
      {"M", {{'M', 50}}}, {",", {{',', 51}}}, {"<", {{'<', 51}}},   {".", {{'.', 52}}},  {">", {{'>', 52}}},
      {"/", {{'/', 53}}}, {"?", {{'?', 53}}},
  });
  // Every character of 20H to 7EH is one key with that character and a scan code.
  for (int c = 0x20; c <= 0x7E; ++c) {
    Keys keys = Decode(std::string(1, static_cast<char>(c)));
    ASSERT_EQ(keys.size(), 1u) << c;
    EXPECT_EQ(keys[0].character, c);
    EXPECT_NE(keys[0].scanCode, 0) << c;
  }
}

TEST(KeyDecoder, ControlBytesAreThePcsControlKeys) {
  CheckCases({
      {"\x7F", {{0x08, 14}}},  // a terminal's Backspace
      {"\x08", {{0x7F, 14}}},  // a terminal's Ctrl-Backspace
      {"\r", {{0x0D, 28}}},
      {"\n", {{0x0D, 28}}},
      {"\t", {{0x09, 15}}},
      {"", {{0x00, 3}}},  // NUL: Ctrl-@
      {"\x01", {{0x01, 30}}},
      {"\x02", {{0x02, 48}}},
      {"\x0B", {{0x0B, 37}}},
      {"\x11", {{0x11, 16}}},
      {"\x13", {{0x13, 31}}},
      {"\x1A", {{0x1A, 44}}},
      {"\x1C", {{0x1C, 43}}},
      {"\x1D", {{0x1D, 27}}},
      {"\x1E", {{0x1E, 7}}},
      {"\x1F", {{0x1F, 12}}},
  });
}

TEST(KeyDecoder, CursorEditingAndFunctionKeys) {
  CheckCases({
      {"\x1b[A", {Ext(72)}},
      {"\x1b[B", {Ext(80)}},
      {"\x1b[C", {Ext(77)}},
      {"\x1b[D", {Ext(75)}},
      {"\x1b[H", {Ext(71)}},
      {"\x1b[1~", {Ext(71)}},
      {"\x1b[7~", {Ext(71)}},
      {"\x1bOH", {Ext(71)}},
      {"\x1b[F", {Ext(79)}},
      {"\x1b[4~", {Ext(79)}},
      {"\x1b[8~", {Ext(79)}},
      {"\x1bOF", {Ext(79)}},
      {"\x1b[2~", {Ext(82)}},
      {"\x1b[3~", {Ext(83)}},
      {"\x1b[5~", {Ext(73)}},
      {"\x1b[6~", {Ext(81)}},
      {"\x1bOP", {Ext(59)}},
      {"\x1bOQ", {Ext(60)}},
      {"\x1bOR", {Ext(61)}},
      {"\x1bOS", {Ext(62)}},
      {"\x1b[11~", {Ext(59)}},
      {"\x1b[12~", {Ext(60)}},
      {"\x1b[13~", {Ext(61)}},
      {"\x1b[14~", {Ext(62)}},
      {"\x1b[15~", {Ext(63)}},
      {"\x1b[17~", {Ext(64)}},
      {"\x1b[18~", {Ext(65)}},
      {"\x1b[19~", {Ext(66)}},
      {"\x1b[20~", {Ext(67)}},
      {"\x1b[21~", {Ext(68)}},
      {"\x1b[Z", {Ext(15)}},
      // Also understood: application cursor keys and the Linux console's F1 to F5.
      {"\x1bOA", {Ext(72)}},
      {"\x1bOD", {Ext(75)}},
      {"\x1b[[A", {Ext(59)}},
      {"\x1b[[E", {Ext(63)}},
  });
}

TEST(KeyDecoder, XtermModifiersGiveThePcsModifiedKeys) {
  CheckCases({
      // Shift, Ctrl and Alt with F1 to F10.
      {"\x1b[1;2P", {Ext(84)}},
      {"\x1b[15;2~", {Ext(88)}},
      {"\x1b[21;2~", {Ext(93)}},
      {"\x1b[1;5P", {Ext(94)}},
      {"\x1b[14;5~", {Ext(97)}},
      {"\x1b[21;5~", {Ext(103)}},
      {"\x1b[1;3Q", {Ext(105)}},
      {"\x1b[17;3~", {Ext(109)}},
      {"\x1b[21;3~", {Ext(113)}},
      // Ctrl with the cursor block.
      {"\x1b[1;5D", {Ext(115)}},
      {"\x1b[1;5C", {Ext(116)}},
      {"\x1b[1;5F", {Ext(117)}},
      {"\x1b[4;5~", {Ext(117)}},
      {"\x1b[6;5~", {Ext(118)}},
      {"\x1b[1;5H", {Ext(119)}},
      {"\x1b[5;5~", {Ext(132)}},
      // No such key on the PC: the key without the modifier.
      {"\x1b[1;5A", {Ext(72)}},
      {"\x1b[1;2C", {Ext(77)}},
      {"\x1b[1;3D", {Ext(75)}},
      {"\x1b[3;5~", {Ext(83)}},
      {"\x1b[2;2~", {Ext(82)}},
      {"\x1b[1;2Z", {Ext(15)}},
      // Modifier 1 is xterm's "none".
      {"\x1b[1;1C", {Ext(77)}},
      {"\x1b[15;1~", {Ext(63)}},
  });
}

TEST(KeyDecoder, ModifiersOutsideTheTableMakeNoKey) {
  // Shift-Alt (4), Ctrl-Shift (6), Ctrl-Alt (7), Ctrl-Shift-Alt (8) and the
  // Meta combinations have no key in the table: the whole sequence goes, and
  // the keys around it are untouched.
  CheckCases({
      {"a\x1b[1;6Cb", {{'a', 30}, {'b', 48}}},   // Ctrl-Shift-Right
      {"a\x1b[1;4Pb", {{'a', 30}, {'b', 48}}},   // Alt-Shift-F1
      {"a\x1b[15;7~b", {{'a', 30}, {'b', 48}}},  // Ctrl-Alt-F5
      {"\x1b[1;8A", {}},
      {"\x1b[5;6~", {}},
      {"\x1b[21;4~", {}},
      {"\x1b[1;9D", {}},
      {"\x1b[1;16H", {}},
      {"\x1b[1;6Z", {}},
      {"\x1b[1;5;2C", {}},  // a third parameter
      // A modified key right after an ignored one is still read.
      {"\x1b[1;6C\x1b[1;5C", {Ext(116)}},
  });
}

TEST(KeyDecoder, AltKeys) {
  CheckCases({
      {"\x1bq", {Ext(16)}},
      {"\x1bP", {Ext(25)}},
      {"\x1b"
       "a",
       {Ext(30)}},
      {"\x1bL", {Ext(38)}},
      {"\x1bz", {Ext(44)}},
      {"\x1bx", {Ext(45)}},
      {"\x1bM", {Ext(50)}},
      {"\x1b"
       "1",
       {Ext(120)}},
      {"\x1b"
       "9",
       {Ext(128)}},
      {"\x1b"
       "0",
       {Ext(129)}},
      {"\x1b-", {Ext(130)}},
      {"\x1b=", {Ext(131)}},
  });
}

TEST(KeyDecoder, LoneEscAndSequencesCutShort) {
  CheckCases({
      {"\x1b", {{0x1B, 1}}},  // input ends after it
      {"\x1b\x1b"
       "a",
       {{0x1B, 1}, Ext(30)}},            // ESC ESC a: Esc, Alt-A
      {"\x1b!", {{0x1B, 1}, {'!', 2}}},  // begins no sequence
      {"\x1b\r", {{0x1B, 1}, {0x0D, 28}}},
      {"\x1b\x7f", {{0x1B, 1}, {0x08, 14}}},
      {"\x1bO", {Ext(24)}},  // ESC O alone is Alt-O
      {"\x1bOx", {Ext(24), {'x', 45}}},
      {"\x1b[", {{0x1B, 1}, {'[', 26}}},
      {"\x1b[1;5", {{0x1B, 1}, {'[', 26}, {'1', 2}, {';', 39}, {'5', 6}}},
      {"\x1b[1\x01", {{0x1B, 1}, {'[', 26}, {'1', 2}, {0x01, 30}}},
      {"\x1b[1\x1b[A", {{0x1B, 1}, {'[', 26}, {'1', 2}, Ext(72)}},
      {"\x1b[[x", {{0x1B, 1}, {'[', 26}, {'[', 26}, {'x', 45}}},
  });
}

TEST(KeyDecoder, UnknownSequencesAreReadWholeAndIgnored) {
  std::string longSequence = "\x1b[" + std::string(200, '1') + "~x";
  CheckCases({
      {"\x1b[23~x", {{'x', 45}}},       // F11: not a key of INT 16H function 00H
      {"\x1b[200~x", {{'x', 45}}},      // bracketed paste start
      {"\x1b[?1;2cx", {{'x', 45}}},     // a terminal's answer
      {"\x1b[<0;10;5Mx", {{'x', 45}}},  // a mouse report
      {"\x1b[ qx", {{'x', 45}}},        // an intermediate byte
      {"\x1b[99Ax", {Ext(72), {'x', 45}}},
      {longSequence.c_str(), {{'x', 45}}},
  });
}

TEST(KeyDecoder, Utf8CharactersBecomeCodePage437) {
  CheckCases({
      {"\xc3\xa9", {{0x82, 0}}},      // é
      {"\xc3\xbc", {{0x81, 0}}},      // ü
      {"\xc3\x87", {{0x80, 0}}},      // Ç
      {"\xe2\x96\x91", {{0xB0, 0}}},  // light shade
      {"\xce\xb1", {{0xE0, 0}}},      // alpha
      {"\xc2\xa0", {{0xFF, 0}}},      // no-break space
      {"\xe2\x82\xac"
       "a",
       {{'a', 30}}},  // the euro sign has no code: ignored
      {"\xf0\x9f\x98\x80"
       "a",
       {{'a', 30}}},  // nor has an emoji
      {"\xc3"
       "a",
       {{'a', 30}}},  // cut short
      {"\xc0\xa9"
       "a",
       {{'a', 30}}},  // overlong
      {"\xe0\x83\xa9"
       "a",
       {{'a', 30}}},  // overlong é
      {"\xff\x80"
       "a",
       {{'a', 30}}},  // no character at all
      {"\xc3", {}},   // cut by the end of input
  });
  for (int code = 0x80; code <= 0xFF; ++code) {
    std::uint8_t byte = static_cast<std::uint8_t>(code);
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(byte)), byte);
    Keys keys = Decode(Cp437ToUtf8(byte));
    ASSERT_EQ(keys.size(), 1u) << code;
    EXPECT_EQ(keys[0], (PcKey{byte, 0}));
  }
}

TEST(KeyDecoder, ResolveEndsOnlyAnIncompleteSequence) {
  KeyDecoder decoder;
  decoder.Feed("\x1b[1;5");
  EXPECT_TRUE(decoder.InEscape());
  EXPECT_FALSE(decoder.HasKey());
  decoder.Feed('C');  // the rest arrives in a later read
  EXPECT_FALSE(decoder.InEscape());
  ASSERT_TRUE(decoder.HasKey());
  EXPECT_EQ(decoder.NextKey(), Ext(116));
  decoder.Feed("\x1b");
  decoder.Resolve();  // nothing followed in time
  ASSERT_EQ(decoder.QueuedKeys(), 1u);
  EXPECT_EQ(decoder.NextKey(), (PcKey{0x1B, 1}));
  decoder.Feed("a");
  decoder.Resolve();  // nothing pending: no effect
  ASSERT_EQ(decoder.QueuedKeys(), 1u);
  EXPECT_EQ(decoder.PeekKey(), (PcKey{'a', 30}));
  EXPECT_EQ(decoder.NextKey(), (PcKey{'a', 30}));
  decoder.Feed("\xc3");
  decoder.Resolve();  // a UTF-8 character is not cut by the wait
  decoder.Feed("\xa9");
  ASSERT_TRUE(decoder.HasKey());
  EXPECT_EQ(decoder.NextKey(), (PcKey{0x82, 0}));
}

}  // namespace
}  // namespace m2
