#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/files.h"
#include "debuginfo/dbgformat.h"
#include "debuginfo/dbgreader.h"
#include "tests/debuginfo/dbgbuilder.h"
#include "tests/support/files.h"

namespace m2::dbg {
namespace {

using m2test::TempDir;

std::span<const std::uint8_t> Span(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// Every reader test runs on bytes in memory and on the same bytes in a file.
class ReaderSource : public ::testing::TestWithParam<bool> {
 protected:
  std::unique_ptr<DbgReader> Reader(const std::string& bytes) {
    held_ = bytes;
    if (!GetParam()) return std::make_unique<DbgReader>(Span(held_));
    std::string path = dir_ / "T.DBG";
    m2test::WriteFile(path, bytes);
    File file = File::OpenRead(path);
    EXPECT_TRUE(file.IsOpen());
    return std::make_unique<DbgReader>(std::move(file));
  }

  std::optional<DbgFault> FaultOf(const std::function<void()>& read) {
    try {
      read();
    } catch (const DbgReadError& e) {
      return e.fault();
    }
    return std::nullopt;
  }

  TempDir dir_;
  std::string held_;
};

TEST_P(ReaderSource, ReadDbgBytesEndOfFileRules) {
  auto reader = Reader("\x01\x02\x03");
  std::uint8_t two[2] = {0xAA, 0xBB};
  reader->ReadDbgBytes(two, 2);
  EXPECT_EQ(two[0], 1);
  EXPECT_EQ(two[1], 2);
  std::uint8_t one = 0;
  reader->ReadDbgBytes(&one, 1);
  EXPECT_EQ(one, 3);
  EXPECT_FALSE(reader->dbgEof());

  // Nothing left: the flag is set, silently, and the destination kept.
  two[0] = 0xAA;
  two[1] = 0xBB;
  reader->ReadDbgBytes(two, 2);
  EXPECT_TRUE(reader->dbgEof());
  EXPECT_EQ(two[0], 0xAA);
  EXPECT_EQ(two[1], 0xBB);

  // Any read after the flag is an error.
  EXPECT_EQ(FaultOf([&] { reader->ReadDbgBytes(&one, 1); }), DbgFault::PastEndOfFile);
}

TEST_P(ReaderSource, ShortReadIsBadReadAndKeepsDestination) {
  auto reader = Reader("\x01\x02\x03");
  std::uint8_t two[2] = {0, 0};
  reader->ReadDbgBytes(two, 2);
  two[0] = 0x55;
  two[1] = 0x66;
  EXPECT_EQ(FaultOf([&] { reader->ReadDbgBytes(two, 2); }), DbgFault::BadRead);
  EXPECT_EQ(two[0], 0x55);
  EXPECT_EQ(two[1], 0x66);
}

TEST_P(ReaderSource, WordsAreLittleEndianAndKeysZeroExtended) {
  auto reader = Reader("\x34\x12\x85\xFF");
  std::uint16_t word = 0;
  reader->ReadDbgWord(word);
  EXPECT_EQ(word, 0x1234);
  unsigned key = 0x84;
  reader->ReadDbgKey(key);
  EXPECT_EQ(key, 0x85u);
  reader->ReadDbgKey(key);
  EXPECT_EQ(key, 0xFFu);  // a byte, never sign-extended
  // At the end the key and the word keep their values.
  reader->ReadDbgKey(key);
  EXPECT_TRUE(reader->dbgEof());
  EXPECT_EQ(key, 0xFFu);
  EXPECT_EQ(FaultOf([&] { reader->ReadDbgWord(word); }), DbgFault::PastEndOfFile);
  EXPECT_EQ(word, 0x1234);
}

TEST_P(ReaderSource, SharedPoolKeepsEqualNamesOnce) {
  auto reader = Reader(std::string("Demo\0Demo\0X\0Demo\0De\0", 21));
  NamePool pool(64, true);
  EXPECT_EQ(reader->ReadDbgName(pool), 0);
  EXPECT_EQ(reader->ReadDbgName(pool), 0);
  EXPECT_EQ(pool.NextFree(), 5u);  // the second copy was dropped
  EXPECT_EQ(reader->ReadDbgName(pool), 5);
  EXPECT_EQ(reader->ReadDbgName(pool), 0);
  EXPECT_EQ(reader->ReadDbgName(pool), 7);  // a prefix is a name of its own
  EXPECT_EQ(pool.NextFree(), 10u);
  EXPECT_EQ(pool.Name(0), "Demo");
  EXPECT_EQ(pool.Name(5), "X");
  EXPECT_EQ(pool.Name(7), "De");
}

TEST_P(ReaderSource, UnsharedPoolKeepsEveryName) {
  auto reader = Reader(std::string("Demo\0Demo\0X\0", 12));
  NamePool pool(2049, false);
  EXPECT_EQ(reader->ReadDbgName(pool), 0);
  EXPECT_EQ(reader->ReadDbgName(pool), 5);
  EXPECT_EQ(reader->ReadDbgName(pool), 10);
  EXPECT_EQ(pool.NextFree(), 12u);
  EXPECT_EQ(pool.Name(5), "Demo");
}

TEST_P(ReaderSource, PoolRoomIsCheckedBeforeEveryByte) {
  struct Case {
    const char* what;
    std::size_t poolSize;
    bool share;
    std::vector<std::string> names;  // each read with ReadDbgName in turn
    bool overflows;
  } cases[] = {
      {"exactly full", 8, true, {"abcdefg"}, false},
      {"one byte more", 8, true, {"abcdefgh"}, true},
      {"the 00H needs room too", 7, true, {"abcdefg"}, true},
      // The second "ab" is a duplicate, but its temporary copy needs the room.
      {"duplicate in a full pool", 8, true, {"ab", "cd", "ab"}, true},
      {"duplicates that just fit", 9, true, {"ab", "cd", "ab", "ab"}, false},
      {"unshared pool keeps duplicates", 9, false, {"ab", "cd", "ab", "ab"}, true},
  };
  for (const auto& c : cases) {
    std::string bytes;
    for (const auto& n : c.names) bytes += n + std::string(1, '\0');
    auto reader = Reader(bytes);
    NamePool pool(c.poolSize, c.share);
    auto fault = FaultOf([&] {
      for (std::size_t k = 0; k < c.names.size(); ++k) reader->ReadDbgName(pool);
    });
    if (c.overflows) {
      EXPECT_EQ(fault, DbgFault::NameSpaceOverflow) << c.what;
    } else {
      EXPECT_EQ(fault, std::nullopt) << c.what;
    }
  }
}

TEST_P(ReaderSource, EndOfFileInsideANameLeavesThePoolByteToDecide) {
  {
    // A fresh pool holds 00H after the last name: the cut name simply ends
    // and the flag is set; the next field read is the error.
    auto reader = Reader("ab");
    NamePool pool(16, true);
    EXPECT_EQ(reader->ReadDbgName(pool), 0);
    EXPECT_TRUE(reader->dbgEof());
    EXPECT_EQ(pool.Name(0), "ab");
    std::uint16_t word = 0;
    EXPECT_EQ(FaultOf([&] { reader->ReadDbgWord(word); }), DbgFault::PastEndOfFile);
  }
  {
    // A dropped duplicate leaves its bytes behind the next free index; a
    // name cut there finds a letter in place and reads on, past the end.
    auto reader = Reader(std::string("xyz\0xyz\0", 8));
    NamePool pool(16, true);
    reader->ReadDbgName(pool);
    reader->ReadDbgName(pool);
    EXPECT_EQ(pool.NextFree(), 4u);
    EXPECT_EQ(FaultOf([&] { reader->ReadDbgName(pool); }), DbgFault::PastEndOfFile);
  }
}

INSTANTIATE_TEST_SUITE_P(MemoryAndFile, ReaderSource, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "File" : "Memory"; });

TEST(Reader, FileIsReadAcrossItsBufferBoundaries) {
  TempDir dir;
  // Odd total size, so that words straddle every buffer boundary.
  m2test::DbgBuilder b;
  b.Byte(0x86);
  for (unsigned k = 0; k < 30000; ++k) b.Word(static_cast<std::uint16_t>(k * 7));
  m2test::WriteFile(dir / "BIG.DBG", b.bytes());
  DbgReader reader(File::OpenRead(dir / "BIG.DBG"));
  unsigned key = 0;
  reader.ReadDbgKey(key);
  EXPECT_EQ(key, 0x86u);
  for (unsigned k = 0; k < 30000; ++k) {
    std::uint16_t word = 0;
    reader.ReadDbgWord(word);
    ASSERT_EQ(word, static_cast<std::uint16_t>(k * 7)) << k;
  }
  EXPECT_FALSE(reader.dbgEof());
  EXPECT_EQ(reader.Position(), 60001u);
  reader.ReadDbgKey(key);
  EXPECT_TRUE(reader.dbgEof());
}

TEST(Format, ModelKeys) {
  EXPECT_EQ(ModelFromKey(0x81), MemoryModel::Large);
  EXPECT_EQ(ModelFromKey(0x87), MemoryModel::Medium);
  EXPECT_EQ(ModelFromKey(0x86), MemoryModel::Small);
  for (unsigned key : {0x00u, 0x80u, 0x82u, 0x83u, 0x84u, 0x85u, 0x88u, 0x181u})
    EXPECT_EQ(ModelFromKey(key), std::nullopt) << key;
}

}  // namespace
}  // namespace m2::dbg
