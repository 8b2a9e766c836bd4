// The reader, the table and the command-line rules of pellund, in process.
#include <gtest/gtest.h>

#include <optional>

#include "common/arguments.h"
#include "respgen/import_walk.h"
#include "respgen/module_table.h"
#include "respgen/object_reader.h"
#include "respgen/pellund.h"
#include "respgen/stop.h"
#include "tests/respgen/omf_fixture.h"

namespace pellund {
namespace {

using pellundtest::AssembledObject;
using pellundtest::Bytes;
using pellundtest::Concat;
using pellundtest::ImportComment;
using pellundtest::ModendOffset;
using pellundtest::OmfRecord;

// Runs `f` and gives the reason it stopped for, or nothing.
template <typename F>
std::optional<StopReason> StopOf(F&& f) {
  // Only a PellundStop is caught; any other exception passes on to the test.
  try {
    f();
  } catch (const PellundStop& stop) {
    return stop.reason;
  }
  return std::nullopt;
}

// The last "." counts as an extension only when it is not the first character and no "\", "/" or
// ":" follows it. An empty extension ("HELLO.") is stripped too, and ".." keeps its first ".".
TEST(StripExtension, OnlyARealExtensionGoes) {
  struct Case {
    const char* argument;
    const char* stripped;
  } cases[] = {
      {"HELLO", "HELLO"},
      {"HELLO.MOD", "HELLO"},
      {"HELLO.X.Y", "HELLO.X"},  // only the last extension
      {"HELLO.", "HELLO"},
      {".MOD", ".MOD"},  // a "." in the first position is no extension
      {"..", "."},
      {"A", "A"},
      {"..\\HELLO", "..\\HELLO"},  // the "." lies before a "\"
      {"../HELLO", "../HELLO"},    // and before a "/" on the host
      {"SUB.DIR\\HELLO", "SUB.DIR\\HELLO"},
      {"sub.dir/Hello.mod", "sub.dir/Hello"},
      {"A:HELLO.MOD", "A:HELLO"},
      {"A:.X", "A:"},
      {"C.D:E", "C.D:E"},  // the "." lies before a ":"
  };
  for (const Case& c : cases) EXPECT_EQ(StripExtension(c.argument), c.stripped) << c.argument;
}

// The scanner splits an argument where IsPellundSwitch accepts a "/", and that part runs to the
// end of the argument as the next argument. A "/" in the first position never starts a split. In
// "HELLO/X/2" the split comes at "/2", not at the first "/". "x/2" is split as well, but then "x"
// is the second argument and OS/2 mode stays off.
TEST(CommandLine, SwitchTailAndOs2Mode) {
  struct Case {
    std::vector<std::string> host;
    std::vector<std::string> arguments;
    bool os2;
  } cases[] = {
      {{"HELLO", "/2"}, {"HELLO", "/2"}, true},
      {{"HELLO/2"}, {"HELLO", "/2"}, true},
      {{"HELLO", "/2X"}, {"HELLO", "/2X"}, true},
      {{"HELLO/2X"}, {"HELLO", "/2X"}, true},
      {{"HELLO", "/3"}, {"HELLO", "/3"}, false},
      {{"HELLO", "2"}, {"HELLO", "2"}, false},
      {{"HELLO"}, {"HELLO"}, false},
      {{"HELLO/3"}, {"HELLO/3"}, false},  // not a switch of ours: stays whole
      {{"build/HELLO"}, {"build/HELLO"}, false},
      // "/2" takes everything after it, "/"s too, as the second argument on DOS
      // would begin there.
      {{"HELLO/2/X"}, {"HELLO", "/2/X"}, true},
      {{"HELLO/2X/Y/Z"}, {"HELLO", "/2X/Y/Z"}, true},
      {{"HELLO/X/2"}, {"HELLO/X", "/2"}, true},
      {{"a/2b/2c"}, {"a", "/2b/2c"}, true},
      {{"build/2nd/HELLO"}, {"build", "/2nd/HELLO"}, true},
      {{"/2/X"}, {"/2/X"}, false},  // the first character never begins the tail
      {{"HELLO", "/2", "more"}, {"HELLO", "/2", "more"}, true},
      {{"HELLO", "x/2"}, {"HELLO", "x", "/2"}, false},  // the second argument is "x"
  };
  for (const Case& c : cases) {
    m2::ArgumentScanner scanner(c.host, IsPellundSwitch, m2::SwitchEnd::ArgumentEnd);
    std::vector<std::string> got;
    // An empty result ends the loop.
    for (std::string a = scanner.NextArgument(); !a.empty(); a = scanner.NextArgument()) got.push_back(a);
    EXPECT_EQ(got, c.arguments) << c.host[0];
    // As in the tool, only the second argument can turn OS/2 mode on.
    EXPECT_EQ(got.size() > 1 && IsOs2Switch(got[1]), c.os2) << c.host[0];
  }
}

// Start puts the main module at index 0, and AddModule appends only names not yet there. Names are
// cut to 8 characters and compared byte for byte, so the seven calls leave four entries, 0 to 3.
TEST(ModuleTable, NamesAreCutTo8AndComparedExactly) {
  ModuleTable table;
  table.Start(MakeModuleName("HELLO"));
  table.AddModule(MakeModuleName("InOut"));
  table.AddModule(MakeModuleName("INOUT"));  // differs in case: another module
  table.AddModule(MakeModuleName("HELLO"));  // the main module again
  table.AddModule(MakeModuleName("LongNameAlpha"));
  table.AddModule(MakeModuleName("LongNameBeta"));  // same first 8 characters
  table.AddModule(MakeModuleName("InOut"));
  ASSERT_EQ(table.lastModule(), 3);
  EXPECT_EQ(NameText(table[0].moduleName), "HELLO");
  EXPECT_EQ(NameText(table[1].moduleName), "InOut");
  EXPECT_EQ(NameText(table[2].moduleName), "INOUT");
  // "LongNameAlpha" and "LongNameBeta" both become "LongName", so the second one is already known.
  EXPECT_EQ(NameText(table[3].moduleName), "LongName");
  // An 8-character name fills its array and has no NUL.
  EXPECT_EQ(std::string(table[3].moduleName.begin(), table[3].moduleName.end()), "LongName");
  EXPECT_FALSE(table[3].processed);
}

TEST(ModuleTable, The257thModuleStopsWithoutWritingPastTheTable) {
  ModuleTable table;
  table.Start(MakeModuleName("MAIN"));
  // MAIN and the 255 names "1000" to "255000" fill all kMaxModules entries.
  for (int i = 1; i < kMaxModules; ++i) table.AddModule(MakeModuleName(std::to_string(i * 1000)));
  ASSERT_EQ(table.lastModule(), kMaxModules - 1);
  // A known name is found before any room is needed, so it passes even when the table is full.
  table.AddModule(MakeModuleName("1000"));  // known names still pass
  try {
    table.AddModule(MakeModuleName("ONEMORE"));
    FAIL() << "a 257th module was accepted";
  } catch (const PellundStop& stop) {
    EXPECT_EQ(stop.reason, StopReason::TooManyModules);
    EXPECT_EQ(StopText(stop), "\n--- too many modules, no room for ONEMORE\n");
  }
  // The refused name leaves the count where it was.
  EXPECT_EQ(table.lastModule(), kMaxModules - 1);
}

// The reader works on bytes in memory in place of a file, under the name "TEST.OBJ".
ObjectReader ReaderOver(const Bytes& bytes) {
  ObjectReader reader;
  reader.Open(std::make_unique<MemorySource>(bytes), "TEST.OBJ");
  return reader;
}

TEST(ObjectReader, AtEndHoldsExactlyWhenTheLastByteIsTaken) {
  // Two buffers and 3 bytes, so the end falls inside a third buffer. The values are i*7 modulo
  // 256, so a byte read from the wrong place shows.
  Bytes bytes(2 * kReaderBufferSize + 3);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  ObjectReader reader = ReaderOver(bytes);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    ASSERT_FALSE(reader.atEnd()) << i;
    ASSERT_EQ(reader.ReadByte(), bytes[i]) << i;
  }
  EXPECT_TRUE(reader.atEnd());
  EXPECT_EQ(StopOf([&] { reader.ReadByte(); }), StopReason::PastEndOfFile);

  // Over no bytes at all, the reader is at its end before anything is read.
  ObjectReader empty = ReaderOver({});
  EXPECT_TRUE(empty.atEnd());
}

TEST(ObjectReader, WordsAreLowByteFirstAcrossBufferEdges) {
  Bytes bytes(kReaderBufferSize + 1);
  // The low byte 34H takes the last place of the first buffer and the high byte 12H the first
  // place of the second, so the word is 1234H.
  bytes[kReaderBufferSize - 1] = 0x34;
  bytes[kReaderBufferSize] = 0x12;
  ObjectReader reader = ReaderOver(bytes);
  reader.SkipBytes(kReaderBufferSize - 1);
  EXPECT_EQ(reader.ReadWord(), 0x1234);
  EXPECT_TRUE(reader.atEnd());

  // The first byte of the word is the file's last.
  ObjectReader cut = ReaderOver({0x01, 0x02, 0x03});
  // One byte is left, but a word needs two.
  cut.SkipBytes(2);
  EXPECT_EQ(StopOf([&] { cut.ReadWord(); }), StopReason::PastEndOfFile);
}

TEST(ObjectReader, SkipsAcrossBuffersUpToTheEndButNotPast) {
  Bytes bytes(3 * kReaderBufferSize + 100);
  // A pattern with period 251 does not line up with the buffer edges, so a wrong offset gives a
  // wrong byte.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
  {
    ObjectReader reader = ReaderOver(bytes);
    // After skipping B+5 bytes and reading one, the position is B+6, where B is the buffer size.
    reader.SkipBytes(kReaderBufferSize + 5);
    EXPECT_EQ(reader.ReadByte(), bytes[kReaderBufferSize + 5]);
    // B+6 plus B-6 is 2B, the start of the third buffer.
    reader.SkipBytes(kReaderBufferSize - 6);  // to the end of the second buffer exactly
    EXPECT_EQ(reader.ReadByte(), bytes[2 * kReaderBufferSize]);
    // After that read the position is 2B+1, and the bytes left are 3B+100-(2B+1) = B+99, the
    // amount skipped here.
    reader.SkipBytes(bytes.size() - 2 * kReaderBufferSize - 1);  // to the end of the file exactly
    EXPECT_TRUE(reader.atEnd());
    reader.SkipBytes(0);  // passing nothing needs no byte
    EXPECT_EQ(StopOf([&] { reader.SkipBytes(1); }), StopReason::PastEndOfFile);
  }
  {
    ObjectReader reader = ReaderOver(bytes);
    // A skip one byte longer than the whole file stops even from the start.
    EXPECT_EQ(StopOf([&] { reader.SkipBytes(bytes.size() + 1); }), StopReason::PastEndOfFile);
  }
}

// What ScanRecords makes of the records `tail` after the records of a real
// object file: the modules it added, or why it stopped.
struct ScanResult {
  // Names of the modules added after MAIN, in table order.
  std::vector<std::string> imports;
  std::optional<StopReason> stop;
};

// The table starts with MAIN, so an import of MAIN is not new. Only entries from index 1 on are
// collected.
ScanResult Scan(const Bytes& bytes) {
  ModuleTable table;
  table.Start(MakeModuleName("MAIN"));
  ObjectReader reader = ReaderOver(bytes);
  ScanResult result;
  result.stop = StopOf([&] { ScanRecords(reader, table); });
  for (int i = 1; i <= table.lastModule(); ++i) result.imports.emplace_back(NameText(table[i].moduleName));
  return result;
}

// The object is cut just before its MODEND record, so cases can put records there.
Bytes WithoutModend(const Bytes& object) {
  return Bytes(object.begin(), object.begin() + static_cast<std::ptrdiff_t>(ModendOffset(object)));
}

TEST(ScanRecords, RecordRulesOnARealObjectFile) {
  const Bytes object = AssembledObject();
  const Bytes body = WithoutModend(object);
  // MODEND and whatever bytes follow it.
  const Bytes modend(object.begin() + static_cast<std::ptrdiff_t>(ModendOffset(object)), object.end());
  using V = std::vector<std::string>;
  struct Case {
    const char* what;
    Bytes bytes;
    V imports;
    std::optional<StopReason> stop;
  } cases[] = {
      {"empty file", {}, {}, std::nullopt},
      {"no imports", object, {}, std::nullopt},
      {"imports in order", Concat({body, ImportComment("InOut"), ImportComment("Strings"), modend}),
       V{"InOut", "Strings"}, std::nullopt},
      {"nothing after MODEND counts", Concat({body, ImportComment("A"), modend, ImportComment("B")}), V{"A"},
       std::nullopt},
      {"type 00H ends the scan", Concat({body, ImportComment("A"), Bytes{0x00}, ImportComment("B"), modend}), V{"A"},
       std::nullopt},
      {"complete records without MODEND", Concat({body, ImportComment("A")}), V{"A"}, std::nullopt},
      {"last byte a record type", Concat({body, ImportComment("A"), Bytes{0x90}}), V{"A"}, StopReason::PastEndOfFile},
      {"last byte a MODEND type", Concat({body, ImportComment("A"), Bytes{0x8A}}), V{"A"}, std::nullopt},
      {"length cut after its low byte", Concat({body, Bytes{0x88, 0x05}}), V{}, StopReason::PastEndOfFile},
      {"record longer than the file", Concat({body, Bytes{0xA0, 0x40, 0x00, 1, 2, 3}}), V{}, StopReason::PastEndOfFile},
      {"import cut inside its name", Concat({body, Bytes{0x88, 0x08, 0x00, 0x71, 0xC0, 'A', 'B'}}), V{},
       StopReason::PastEndOfFile},
      {"import without its checksum", Concat({body, Bytes{0x88, 0x05, 0x00, 0x71, 0xC0, 'A', 'B'}}), V{},
       StopReason::PastEndOfFile},
      {"import class cut in half", Concat({body, Bytes{0x88, 0x05, 0x00, 0x71}}), V{}, StopReason::PastEndOfFile},
      // Comments of length 0 to 3 are passed whole, whatever they hold.
      {"comment length 0", Concat({body, Bytes{0x88, 0x00, 0x00}, ImportComment("A"), modend}), V{"A"}, std::nullopt},
      {"comment length 1", Concat({body, Bytes{0x88, 0x01, 0x00, 0x71}, ImportComment("A"), modend}), V{"A"},
       std::nullopt},
      {"comment length 2", Concat({body, Bytes{0x88, 0x02, 0x00, 0x71, 0xC0}, ImportComment("A"), modend}), V{"A"},
       std::nullopt},
      {"comment length 3", Concat({body, Bytes{0x88, 0x03, 0x00, 0x71, 0xC0, 'X'}, ImportComment("A"), modend}), V{"A"},
       std::nullopt},
      {"comment length 0 at the very end", Concat({body, Bytes{0x88, 0x00, 0x00}}), V{}, std::nullopt},
      {"import of a 1-character name", Concat({body, Bytes{0x88, 0x04, 0x00, 0x71, 0xC0, 'Q', 0x00}, modend}), V{"Q"},
       std::nullopt},
      {"other comment classes",
       Concat({body, OmfRecord(0x88, {0x00, 0xC0, 'N', 'O'}), OmfRecord(0x88, {0x71, 0xC1, 'N', 'O'}),
               OmfRecord(0x88, {0xC0, 0x71, 'N', 'O'}), ImportComment("A"), modend}),
       V{"A"}, std::nullopt},
      {"import-like bytes inside other records",
       Concat({body, OmfRecord(0xA0, {0x01, 0x00, 0x00, 0x88, 0x06, 0x00, 0x71, 0xC0, 'N', 'O', 0}), modend}), V{},
       std::nullopt},
      {"names cut to 8",
       Concat({body, ImportComment("LongNameAlpha"), ImportComment("LongNameBeta"), ImportComment("LongName"), modend}),
       V{"LongName"}, std::nullopt},
      {"case makes two modules", Concat({body, ImportComment("InOut"), ImportComment("INOUT"), modend}),
       V{"InOut", "INOUT"}, std::nullopt},
      {"the main module is known", Concat({body, ImportComment("MAIN"), ImportComment("A"), modend}), V{"A"},
       std::nullopt},
  };
  // An empty file ends the scan at once with no stop. A record of type 00H or a MODEND type byte
  // (8AH) ends it without reading on, even as the file's last byte. Any other type must be
  // followed by a whole record. Only a comment whose first two bytes are 71H and C0H is an import,
  // and its name is the record length less 3 (the two class bytes and the checksum). A length of 4
  // thus gives the one-character "Q", and shorter comments are passed whole. The bytes inside
  // other records are skipped and never read as records.
  for (const Case& c : cases) {
    ScanResult r = Scan(c.bytes);
    EXPECT_EQ(r.imports, c.imports) << c.what;
    EXPECT_EQ(r.stop, c.stop) << c.what;
  }
}

TEST(ScanRecords, ImportsBeyondSeveralBuffers) {
  // Long data records first, then imports that straddle the buffer edges.
  const Bytes big = AssembledObject(3 * kReaderBufferSize);
  ASSERT_GT(big.size(), 3 * kReaderBufferSize);
  std::vector<std::string> names;
  Bytes comments;
  for (int i = 0; i < 2000; ++i) {
    // Each of the 200 names occurs 10 times. Cut to 8 they stay distinct (for example "Mod17_wi"),
    // so each is added once, in the order first seen.
    names.push_back(pellundtest::Numbered("Mod", i % 200) + "_with_a_long_tail");
    comments = Concat({comments, ImportComment(names.back())});
  }
  // The comments go just before MODEND, so they are scanned as imports.
  Bytes object = pellundtest::WithRecordsBeforeModend(big, comments);
  ScanResult r = Scan(object);
  EXPECT_EQ(r.stop, std::nullopt);
  // ASSERT keeps the indexed loop below from reading past the list.
  ASSERT_EQ(r.imports.size(), 200u);
  for (int i = 0; i < 200; ++i)
    EXPECT_EQ(r.imports[static_cast<std::size_t>(i)], names[static_cast<std::size_t>(i)].substr(0, 8));
}

}  // namespace
}  // namespace pellund
