// The symbol tables and their two orders, in process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "mapconv/mapconverter.h"
#include "tests/debuginfo/dbgbuilder.h"

namespace m2::mapconv {
namespace {

using m2test::DbgBuilder;

// Views the string's bytes as unsigned bytes without copying them, so the span is valid only while
// that string lives.
std::span<const std::uint8_t> Span(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// Runs a reader over the builder's encoded bytes and hands it to ReadDebugData, which fills the
// converter's module, procedure and name tables.
void Load(MapConverter& converter, const DbgBuilder& dbg) {
  dbg::DbgReader reader(Span(dbg.bytes()));
  converter.ReadDebugData(reader);
}

using Entry = std::tuple<std::string, std::string, std::uint16_t, std::uint16_t>;

// Lists procedures 1 to mapProcCount, because the procedure table is 1-based. Each entry is
// recorded as owner module name, procedure name, code paragraph and offset, which lets a caller
// compare the whole table before and after a sort as a multiset.
std::vector<Entry> Entries(const MapConverter& c) {
  std::vector<Entry> entries;
  for (unsigned k = 1; k <= c.mapProcCount(); ++k) {
    const MapProc& p = c.Proc(k);
    entries.emplace_back(std::string(c.Name(p.ownerModule)), std::string(c.Name(p.name)), p.codePara, p.offset);
  }
  return entries;
}

// Entries in file order: 1 A_run, 2 A_Run, 3 A_ru, 4 the A name with high bytes, 5 A_z, 6 AB_a and
// 7 AB_run. Module A sits at paragraph 1 and AB at paragraph 0. Each comparator answers whether
// the first entry may stand before the second, so entries with equal keys give true both ways. For
// example, 1 and 2 differ only in case, and they have the same address, so by value they compare
// true in both orders.
TEST(Orders, ByNameAndByValue) {
  TextOutput out;
  MapConverter c(out);
  // Entries 1 to 7.
  Load(c, DbgBuilder()
              .Header(0x81, 0, 0)
              .Module("A", 1, 0x10)
              .Proc("run", 2)
              .Proc("Run", 2)
              .Proc("ru", 4)
              .Proc("\xE9t\xE9", 6)
              .Proc("z", 6)
              .Module("AB", 0, 0x10)
              .Proc("a", 8)
              .Proc("run", 2));
  const NameOrder& names = c.Order();
  struct Case {
    const char* what;
    unsigned a, b;
    bool byName, byValue;
  } cases[] = {
      {"equal entries may stand either way", 1, 1, true, true},
      {"upper case before lower case", 2, 1, true, true},
      {"", 1, 2, false, true},
      {"a prefix first", 3, 1, true, false},
      {"bytes compare unsigned", 5, 4, true, true},
      {"", 4, 5, false, true},
      {"module names first", 1, 6, true, false},
      {"module A is a prefix of AB", 7, 6, false, true},
      {"", 6, 7, true, false},
      {"same offset, lower paragraph", 7, 1, false, true},
  };
  // ByName ranks by module name first (A before AB) and then by procedure name. ByValue ranks by
  // code paragraph and then by offset: entry 7 (paragraph 0, offset 2) goes before entry 1
  // (paragraph 1, offset 2).
  for (const auto& t : cases) {
    EXPECT_EQ(ByName(c.Proc(t.a), c.Proc(t.b), names), t.byName) << t.what << " " << t.a << "," << t.b;
    EXPECT_EQ(ByValue(c.Proc(t.a), c.Proc(t.b), names), t.byValue) << t.what << " " << t.a << "," << t.b;
  }
}

// Sort(lo, hi) exactly as defined, recursively, on a copy of the entries.
void ReferenceSort(std::vector<MapProc>& e, int lo, int hi, ProcOrder compare, const NameOrder& names) {
  // Partitions around the pivot e[hi]. i moves right while its entry may stand before the pivot,
  // and j moves left while the pivot may stand before its entry. Both loops stop at i == j, so
  // they end even when every key is equal. The pivot is then swapped into slot i. Because this
  // exact scheme fixes where equal entries land, the test checks against it rather than against
  // any other correct sort.
  if (lo >= hi) return;
  int i = lo, j = hi;
  do {
    while (i < j && compare(e[i], e[hi], names)) ++i;
    while (j > i && compare(e[hi], e[j], names)) --j;
    if (i < j) std::swap(e[i], e[j]);
  } while (i < j);
  std::swap(e[i], e[hi]);
  // The two sub-ranges do not overlap, so sorting the smaller one first changes only the order of
  // the work, not the result.
  if (i - lo < hi - i) {
    ReferenceSort(e, lo, i - 1, compare, names);
    ReferenceSort(e, i + 1, hi, compare, names);
  } else {
    ReferenceSort(e, i + 1, hi, compare, names);
    ReferenceSort(e, lo, i - 1, compare, names);
  }
}

// Tables with many equal keys, where the order of equal entries shows: the
// loop of SortProcs must leave exactly what the recursion leaves, and the
// result must be ordered and a permutation of the input.
TEST(SortProcs, MatchesTheRecursiveDefinition) {
  // A fixed seed makes a failing round repeat.
  std::mt19937 random(12345);
  // The name lists include a prefix pair, pairs that differ only in case, and a repeated "x", so
  // the tables are full of equal keys.
  const char* moduleNames[] = {"A", "AB", "B", "b"};
  const char* procNames[] = {"x", "X", "xy", "Init", "x"};
  for (int round = 0; round < 200; ++round) {
    DbgBuilder dbg;
    dbg.Header(0x87, 0, 0);
    int procCount = 0;
    // The table gets 1 to 4 modules with 0 to 11 procedures each, at paragraphs 0 to 2 and offsets
    // 0, 2 or 4, so a table may also be empty.
    int modules = 1 + static_cast<int>(random() % 4);
    for (int m = 0; m < modules; ++m) {
      dbg.Module(moduleNames[random() % 4], static_cast<std::uint16_t>(random() % 3), 0x10);
      int procs = static_cast<int>(random() % 12);
      for (int p = 0; p < procs; ++p, ++procCount)
        dbg.Proc(procNames[random() % 5], static_cast<std::uint16_t>(2 * (random() % 3)));
    }
    for (ProcOrder order : {ByName, ByValue}) {
      TextOutput out;
      MapConverter c(out);
      Load(c, dbg);
      ASSERT_EQ(c.mapProcCount(), static_cast<unsigned>(procCount));
      // Slot 0 is a placeholder, so reference[k] matches the 1-based Proc(k).
      std::vector<MapProc> reference(1);
      for (unsigned k = 1; k <= c.mapProcCount(); ++k) reference.push_back(c.Proc(k));
      std::vector<Entry> before = Entries(c);

      c.SortProcs(order);
      // With procCount 0 or 1, lo >= hi, and the reference leaves the table untouched.
      ReferenceSort(reference, 1, procCount, order, c.Order());

      for (int k = 1; k <= procCount; ++k) {
        ASSERT_EQ(c.Proc(k).name, reference[k].name) << round << " entry " << k;
        ASSERT_EQ(c.Proc(k).ownerModule, reference[k].ownerModule) << round << " entry " << k;
        ASSERT_EQ(c.Proc(k).offset, reference[k].offset) << round << " entry " << k;
        ASSERT_EQ(c.Proc(k).codePara, reference[k].codePara) << round << " entry " << k;
        if (k > 1) {
          // Every adjacent pair must satisfy the order, which is non-strict.
          ASSERT_TRUE(order(c.Proc(k - 1), c.Proc(k), c.Order())) << round << " entry " << k;
        }
      }
      std::vector<Entry> after = Entries(c);
      // Sorting both lists turns the comparison into a check that the sort only moved entries and
      // lost or duplicated none.
      std::sort(before.begin(), before.end());
      std::sort(after.begin(), after.end());
      ASSERT_EQ(before, after) << round;
    }
  }
}

// Header key 0x86 selects the small model. The header's second field becomes the entry offset and
// its third field the entry segment.
TEST(Tables, FilledAsTheRecordsCome) {
  TextOutput out;
  MapConverter c(out);
  Load(c, DbgBuilder()
              .Header(0x86, 0x1234, 0x0005)
              .Module("Main", 0, 0x30)
              .Proc("Main", 2)
              .Lines({{10, 2}})
              .Proc("P", 8)
              .Lines({{11, 8}, {12, 0xC}})
              .Data("Main", 3, 0x10)
              .Module("Lib", 3, 0x20)
              .Data("Lib", 4, 0));
  EXPECT_TRUE(c.isSmall());
  EXPECT_FALSE(c.isLarge());
  EXPECT_EQ(c.entryOffset(), 0x1234);
  EXPECT_EQ(c.entrySegment(), 0x0005);
  ASSERT_EQ(c.mapModuleCount(), 2u);
  ASSERT_EQ(c.mapProcCount(), 2u);
  const MapModule& main = c.Module(1);
  EXPECT_EQ(c.Name(main.name), "Main");
  EXPECT_EQ(main.codeSize, 0x30);
  EXPECT_EQ(main.dataPara, 3);
  EXPECT_EQ(main.dataSize, 0x10);
  // Line entries of successive procedures are appended to their module's single list: 1 from Main
  // and 2 from P make 3, and index 2 is P's second line.
  ASSERT_EQ(main.lines.size(), 3u);  // both procedures' lines in one list
  EXPECT_EQ(main.lines[2].line, 12);
  EXPECT_EQ(main.lines[2].offset, 0xC);
  // The procedure named like its module shares the module's name.
  EXPECT_EQ(c.Proc(1).name, main.name);
  EXPECT_EQ(c.Proc(1).ownerModule, main.name);
  EXPECT_EQ(c.Proc(2).offset, 8);
  // Lib takes its code paragraph from its own module record, even though no procedures follow it.
  EXPECT_EQ(c.Module(2).codePara, 3);
  EXPECT_TRUE(c.Module(2).lines.empty());
  // "Main", "P", "Lib": the data module names cost nothing.
  EXPECT_EQ(c.NameSpace().NextFree(), 5u + 2u + 4u);
}

}  // namespace
}  // namespace m2::mapconv
