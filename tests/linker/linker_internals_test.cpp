// The linker reaches the results of its list searches through indexes and
// one-pass algorithms (the "/O" reference graph, the removal of procedures,
// the key set, the table store). These tests hold them against the plain step-by-step
// procedures on many random inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "linker/flat_hash.h"
#include "linker/heap_pages.h"
#include "linker/reference_graph.h"
#include "linker/removal.h"
#include "linker/swap_storage.h"
#include "tests/support/files.h"

namespace tarvik {

namespace {

// A graph of `modules` modules with its references in blocks, one for each
// run of references from one module, as the modules make them; the words in
// `store`, or in memory.
struct GraphFixture {
  GraphFixture(std::uint16_t modules, const std::vector<Reference>& refs, ReferenceWordStore* store = nullptr)
      : moduleCount(modules) {
    if (store != nullptr) graph.StoreWordsIn(*store);
    for (std::size_t at = 0; at < refs.size();) {
      std::size_t end = at + 1;
      while (end < refs.size() && refs[end].fromModule == refs[at].fromModule) ++end;
      std::vector<std::uint32_t> words;
      for (std::size_t i = at; i < end; ++i) words.push_back(graph.Pack(refs[i]));
      graph.Keep(refs[at].fromModule, words, moduleCount);
      at = end;
    }
  }
  // Whether each reference, in the order of the blocks, is left by pruning
  // with module `runTime` the run-time support.
  std::vector<bool> Prune(std::uint16_t runTime) {
    graph.Prune(moduleCount, RunTimeSupport{runTime, kNotLoaded, kNotLoaded});
    std::vector<bool> alive;
    for (const ReferenceBlock& block : graph.blocks()) {
      const std::uint32_t* words = graph.Words(block);
      for (std::uint32_t i = 0; i < block.count; ++i) alive.push_back(graph.IsLeft(graph.Unpack(block, words[i])));
    }
    return alive;
  }
  const std::uint16_t moduleCount;
  ReferenceGraph graph;
};

// Pass after pass over the list (newest first), each candidate searched for
// in the whole list, until a pass removes nothing.
std::vector<Reference> PruneStepByStep(std::vector<Reference> list, std::uint16_t runTimeModule) {
  for (bool removed = true; removed;) {
    removed = false;
    for (std::size_t i = 0; i < list.size();) {
      const Reference& r = list[i];
      bool candidate = r.targetProc != 0 && r.fromProc != 0 && r.fromProc <= 250 && r.targetModule != runTimeModule;
      bool named = std::any_of(list.begin(), list.end(), [&](const Reference& o) {
        return o.targetModule == r.fromModule && o.targetProc == r.fromProc;
      });
      if (candidate && !named) {
        list.erase(list.begin() + static_cast<long>(i));
        removed = true;
      } else {
        ++i;
      }
    }
  }
  return list;
}

TEST(LinkerInternals, PruningMatchesThePassByPassProcedure) {
  std::mt19937 random(1234);
  // Four modules of five procedures; and 300 modules of 256 procedure
  // numbers, more procedures than two-byte ids can tell apart, with the
  // references among the first two and the last two modules.
  struct Program {
    int modules, procs, rounds;
    std::vector<std::uint16_t> moduleChoices, procChoices;
  };
  const Program programs[] = {{4, 5, 400, {1, 2, 3, 4}, {0, 1, 2, 3, 4}},
                              {300, 256, 40, {1, 2, 299, 300}, {0, 1, 2, 254, 255}}};
  m2test::TempDir dir;
  // The references in memory, and in a table store of a small window, as
  // with the swap file in use.
  for (bool inStore : {false, true})
    for (const Program& program : programs)
      for (int round = 0; round < program.rounds; ++round) {
        TableStore store;
        ObjectReader reader;
        WordsInTableStore words(store, reader);
        if (inStore) {
          ASSERT_TRUE(store.Create(dir / "TARVIK.SWP", 64));
        }
        std::vector<Reference> refs;
        int count = static_cast<int>(random() % 40);
        std::vector<std::uint64_t> seen;
        auto pick = [&](const std::vector<std::uint16_t>& choices) { return choices[random() % choices.size()]; };
        for (int i = 0; i < count; ++i) {
          Reference r{pick(program.moduleChoices), pick(program.procChoices), pick(program.moduleChoices),
                      pick(program.procChoices)};
          if (random() % 10 == 0) r.fromProc = 251;
          if (random() % 15 == 0) r.targetProc = static_cast<std::uint16_t>(300 + random() % 3);  // no such procedure
          std::uint64_t key = (std::uint64_t{r.targetModule} << 48) | (std::uint64_t{r.targetProc} << 32) |
                              (std::uint64_t{r.fromModule} << 16) | r.fromProc;
          if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
          seen.push_back(key);
          refs.push_back(r);
        }
        GraphFixture fixture(static_cast<std::uint16_t>(program.modules), refs, inStore ? &words : nullptr);
        std::vector<bool> alive = fixture.Prune(4);
        std::vector<Reference> newestFirst(refs.rbegin(), refs.rend());
        std::vector<Reference> expected = PruneStepByStep(newestFirst, 4);
        std::vector<Reference> got;
        for (std::size_t i = refs.size(); i-- > 0;)
          if (alive[i]) got.push_back(refs[i]);
        ASSERT_EQ(got.size(), expected.size())
            << program.modules << " modules, round " << round << ", store " << inStore;
        for (std::size_t i = 0; i < got.size(); ++i) {
          EXPECT_EQ(got[i].targetModule, expected[i].targetModule);
          EXPECT_EQ(got[i].targetProc, expected[i].targetProc);
          EXPECT_EQ(got[i].fromModule, expected[i].fromModule);
          EXPECT_EQ(got[i].fromProc, expected[i].fromProc);
        }
      }
}

// A procedure named by more references than two bytes count: 74750 from
// procedures that nothing names, which pruning takes out one by one, and
// perhaps one from a module body. The count must not reach 0 on the way
// while the body's reference is there, nor stay above it when it is not.
TEST(LinkerInternals, NamesBeyondTwoBytesAreCounted) {
  for (bool fromBody : {true, false}) {
    // Module 1: the body names 5 (or not), 5 names 6, 6 names 7.
    std::vector<Reference> refs{{1, 6, 1, 5}, {1, 7, 1, 6}};
    if (fromBody) refs.push_back({1, 5, 1, 0});
    const std::size_t first = refs.size();
    for (std::uint16_t module = 2; module <= 300; ++module)
      for (std::uint16_t proc = 1; proc <= 250; ++proc) refs.push_back({1, 5, module, proc});
    GraphFixture fixture(300, refs);
    std::vector<bool> alive = fixture.Prune(kNotLoaded);
    ASSERT_EQ(alive.size(), first + 299u * 250u);
    EXPECT_EQ(alive[0], fromBody);  // 5 -> 6
    EXPECT_EQ(alive[1], fromBody);  // 6 -> 7
    if (fromBody) {
      EXPECT_TRUE(alive[2]);
    }
    EXPECT_EQ(std::count(alive.begin() + static_cast<long>(first), alive.end(), true), 0);
  }
}

struct Shape {
  std::vector<Proc> procs;
  std::vector<std::uint16_t> codeFixes, nearFixes;
  std::vector<DataReloc> relocs;
  std::vector<std::uint8_t> code;
  std::uint16_t codeSize;
};

// The walk as written: each removal cuts its fixups out and moves the rest,
// then closes the gap procedure by procedure.
bool RemoveStepByStep(Shape& s) {
  auto removeFixups = [&](std::uint32_t from, std::uint32_t to) {
    auto apply = [&](std::uint16_t& o) {
      if (o < from) return true;
      if (o >= to) {
        o = static_cast<std::uint16_t>(o - (to - from));
        return true;
      }
      return false;
    };
    std::erase_if(s.codeFixes, [&](std::uint16_t& o) { return !apply(o); });
    std::erase_if(s.nearFixes, [&](std::uint16_t& o) { return !apply(o); });
    std::erase_if(s.relocs, [&](DataReloc& r) { return !apply(r.offset); });
  };
  auto closeGap = [&](std::size_t after) {
    for (std::size_t i = after + 1; i < s.procs.size(); ++i) {
      std::uint16_t to = static_cast<std::uint16_t>(s.procs[i - 1].offset + s.procs[i - 1].size);
      std::memmove(s.code.data() + to, s.code.data() + s.procs[i].offset, s.procs[i].size);
      s.procs[i].offset = to;
    }
  };
  std::size_t i = 0;
  bool headPhase = true;
  while (i < s.procs.size()) {
    Proc& p = s.procs[i];
    if (p.referenced) {
      headPhase = false;
      ++i;
      continue;
    }
    std::uint16_t size = p.size;
    if (headPhase) {
      if (s.procs.size() == 1) return false;
      removeFixups(2, s.procs[1].offset);
      p.size = 0;
      closeGap(0);
      s.procs.erase(s.procs.begin());
      s.procs.front().offset = 2;
    } else {
      bool last = i + 1 == s.procs.size();
      removeFixups(p.offset, last ? 0xFFFFu : s.procs[i + 1].offset);
      s.procs.erase(s.procs.begin() + static_cast<long>(i));
      closeGap(i - 1);
    }
    s.codeSize = static_cast<std::uint16_t>(s.codeSize - size);
  }
  return true;
}

TEST(LinkerInternals, RemovalMatchesTheStepByStepWalk) {
  std::mt19937 random(99);
  for (int round = 0; round < 2000; ++round) {
    Shape s;
    std::uint16_t offset = 2;
    int n = 1 + static_cast<int>(random() % 7);
    for (int i = 0; i < n; ++i) {
      Proc p;
      p.number = static_cast<std::uint16_t>(1 + i);
      p.offset = offset;
      p.size = static_cast<std::uint16_t>(random() % 5 == 0 ? 0 : 1 + random() % 12);
      p.referenced = random() % 2 == 0;
      offset = static_cast<std::uint16_t>(offset + p.size);
      s.procs.push_back(p);
    }
    s.codeSize = offset;
    s.code.resize(offset);
    for (auto& b : s.code) b = static_cast<std::uint8_t>(random());
    for (int k = static_cast<int>(random() % 8); k > 0; --k)
      s.codeFixes.push_back(static_cast<std::uint16_t>(random() % (offset + 4)));
    for (int k = static_cast<int>(random() % 8); k > 0; --k)
      s.nearFixes.push_back(static_cast<std::uint16_t>(random() % (offset + 4)));
    for (int k = static_cast<int>(random() % 4); k > 0; --k)
      s.relocs.push_back(DataReloc{static_cast<std::uint16_t>(random() % (offset + 4)), 1});

    Shape expected = s;
    bool ok = RemoveStepByStep(expected);

    HeapModel heap;
    InMemoryStorage storage(heap);
    std::vector<std::uint16_t> offsetTable;
    Module m;
    m.procs = s.procs;
    m.IndexProcs();
    m.codeFixes = s.codeFixes;
    m.nearFixes = s.nearFixes;
    m.dataRelocs = s.relocs;
    m.code = s.code;
    m.codeSize = s.codeSize;
    bool stopped = false;
    try {
      RemoveUnreferenced(m, storage, offsetTable, 0);
    } catch (const LinkError& e) {
      stopped = true;
      EXPECT_EQ(e.message, "OptimizeRefs: no procs left in module?!");
    }
    ASSERT_EQ(stopped, !ok) << "round " << round;
    if (!ok) continue;
    ASSERT_EQ(m.procs.size(), expected.procs.size()) << "round " << round;
    for (std::size_t i = 0; i < m.procs.size(); ++i) {
      EXPECT_EQ(m.procs[i].number, expected.procs[i].number);
      EXPECT_EQ(m.procs[i].offset, expected.procs[i].offset);
    }
    EXPECT_EQ(m.codeSize, expected.codeSize) << "round " << round;
    EXPECT_EQ(m.codeFixes, expected.codeFixes) << "round " << round;
    EXPECT_EQ(m.nearFixes, expected.nearFixes) << "round " << round;
    ASSERT_EQ(m.dataRelocs.size(), expected.relocs.size());
    for (std::size_t i = 0; i < m.dataRelocs.size(); ++i) EXPECT_EQ(m.dataRelocs[i].offset, expected.relocs[i].offset);
    ASSERT_EQ(m.code.size(), m.codeSize);
    EXPECT_TRUE(std::equal(m.code.begin() + 2, m.code.end(), expected.code.begin() + 2)) << "round " << round;
  }
}

// With the swap file, a module's code and tables leave memory when it is
// loaded and come back, for each pass, as they were: many modules, whose
// images and tables together cross the swap file's cache and the stores'
// windows, in the order the passes walk them and out of it; tables that a
// pass shrank come back shrunk.
TEST(LinkerInternals, SwapStorageGivesBackWhatItTook) {
  m2test::TempDir dir;
  m2::TextOutput out(nullptr);
  ObjectReader reader;
  HeapModel heap;
  SwapStorage storage(dir.path(), false, out, reader, heap);
  storage.Open();
  std::mt19937 random(5);
  struct Expected {
    std::vector<std::uint8_t> code;
    std::vector<Proc> procs;
    std::string procNames;
    std::vector<std::uint16_t> codeFixes, dataFixes;
    std::vector<DataReloc> dataRelocs;
  };
  std::deque<Module> modules(40);
  std::vector<Expected> expected(modules.size());
  storage.BeginLoading();
  for (std::size_t i = 0; i < modules.size(); ++i) {
    Module& m = modules[i];
    Expected& e = expected[i];
    storage.LendTables(m);
    // Pieces of code as the reader would leave them, 1 to 9000 bytes each.
    std::vector<std::vector<std::uint8_t>> bytes(1 + random() % 4);
    std::vector<CodePiece> pieces;
    e.code.assign(2, 0);
    for (std::vector<std::uint8_t>& piece : bytes) {
      piece.resize(1 + random() % 9000);
      for (std::uint8_t& b : piece) b = static_cast<std::uint8_t>(random());
      Proc p;
      p.number = static_cast<std::uint16_t>(pieces.size());
      p.offset = static_cast<std::uint16_t>(e.code.size());
      p.size = static_cast<std::uint16_t>(piece.size());
      p.nameLength = 3;
      m.procNames += "P" + std::to_string(10 + p.number) + '\0';
      m.offsetByNumber.push_back(p.offset);
      m.procs.push_back(p);
      pieces.push_back(CodePiece{piece.data(), p.size});
      e.code.insert(e.code.end(), piece.begin(), piece.end());
    }
    m.codeSize = static_cast<std::uint16_t>(e.code.size());
    for (int k = static_cast<int>(random() % 3000); k > 0; --k)
      m.codeFixes.push_back(static_cast<std::uint16_t>(random()));
    for (int k = static_cast<int>(random() % 50); k > 0; --k)
      m.dataFixes.push_back(static_cast<std::uint16_t>(random()));
    m.dataRelocs.push_back(DataReloc{static_cast<std::uint16_t>(random()), 3});
    e.procs = m.procs;
    e.procNames = m.procNames;
    // Fix lists are kept newest first.
    e.codeFixes.assign(m.codeFixes.rbegin(), m.codeFixes.rend());
    e.dataFixes.assign(m.dataFixes.rbegin(), m.dataFixes.rend());
    e.dataRelocs = m.dataRelocs;
    storage.KeepTables(m, pieces);
    storage.ModuleLoaded(m, 0);
    // Loading pads the image to whole paragraphs, the padding a filler.
    const std::size_t padded = (e.code.size() + 15) & ~std::size_t{15};
    if (padded > e.code.size()) {
      Proc filler;
      filler.offset = static_cast<std::uint16_t>(e.code.size());
      filler.size = static_cast<std::uint16_t>(padded - e.code.size());
      e.procs.push_back(filler);
      e.code.resize(padded, 0x90);
    }
    ASSERT_TRUE(m.procs.empty() && m.codeFixes.empty()) << "module " << i << "'s tables stayed in memory";
  }
  storage.EndLoading();
  auto check = [&](Module& m, const Expected& e, std::size_t i) {
    storage.CodeIn(m);
    storage.TablesIn(m, kAllTables);
    ASSERT_EQ(m.codeSize, e.code.size()) << "module " << i;
    EXPECT_TRUE(std::equal(e.code.begin() + 2, e.code.end(), storage.CodeBytes(m) + 2)) << "module " << i;
    ASSERT_EQ(m.procs.size(), e.procs.size()) << "module " << i;
    for (std::size_t p = 0; p < e.procs.size(); ++p) {
      EXPECT_EQ(m.procs[p].offset, e.procs[p].offset) << "module " << i;
      EXPECT_EQ(m.procs[p].size, e.procs[p].size) << "module " << i;
    }
    EXPECT_EQ(m.procNames, e.procNames) << "module " << i;
    EXPECT_EQ(m.codeFixes, e.codeFixes) << "module " << i;
    EXPECT_EQ(m.dataFixes, e.dataFixes) << "module " << i;
    ASSERT_EQ(m.dataRelocs.size(), e.dataRelocs.size()) << "module " << i;
    EXPECT_EQ(m.dataRelocs[0].offset, e.dataRelocs[0].offset) << "module " << i;
  };
  // A pass in module order that shrinks every other module's code fixes.
  for (std::size_t i = 0; i < modules.size(); ++i) {
    check(modules[i], expected[i], i);
    const bool shrink = i % 2 == 0;
    if (shrink) {
      modules[i].codeFixes.resize(modules[i].codeFixes.size() / 2);
      expected[i].codeFixes.resize(expected[i].codeFixes.size() / 2);
    }
    storage.TablesAway(modules[i], kAllTables, shrink ? TablesState::Changed : TablesState::Unchanged);
  }
  storage.EndPhase();
  // And backwards, as no pass does, to reach each through a window of its own.
  for (std::size_t i = modules.size(); i-- > 0;) {
    check(modules[i], expected[i], i);
    storage.TablesAway(modules[i], kAllTables, TablesState::Unchanged);
  }
  storage.Close();
  EXPECT_FALSE(std::filesystem::exists(dir / "TARVIK.SWP"));
}
}  // namespace
}  // namespace tarvik

// The set that finds a module's repeated references: a key is new once per
// generation, emptying forgets every key, and growing keeps them.
TEST(LinkerInternals, KeySetFindsRepeatsAndEmptiesPerModule) {
  tarvik::FlatKeySet set(4);
  std::mt19937_64 random(7);
  std::vector<std::uint64_t> keys;
  for (int i = 0; i < 5000; ++i) keys.push_back(random() % 3000);  // many repeats, many grows
  for (int round = 0; round < 3; ++round) {
    std::vector<bool> seen(3000, false);
    std::size_t distinct = 0;
    for (std::uint64_t key : keys) {
      bool isNew = !seen[key];
      EXPECT_EQ(set.Insert(key), isNew) << "key " << key << " in round " << round;
      if (isNew) ++distinct;
      seen[key] = true;
    }
    EXPECT_EQ(set.size(), distinct);
    set.Clear();
    EXPECT_EQ(set.size(), 0u);
  }
  // Keys that differ only in their high bits (module numbers) stay apart,
  // and the largest key is a key like any other.
  EXPECT_TRUE(set.Insert(std::uint64_t{1} << 32));
  EXPECT_TRUE(set.Insert(std::uint64_t{2} << 32));
  EXPECT_FALSE(set.Insert(std::uint64_t{1} << 32));
  EXPECT_TRUE(set.Insert(tarvik::FlatKeySet::kKeyMask));
  EXPECT_FALSE(set.Insert(tarvik::FlatKeySet::kKeyMask));
  // A key stored once is forgotten however many generations later it comes
  // again, through the wrap of the generation counter too.
  for (std::uint32_t later : {1u, 65535u, 65536u, 65537u, 131072u}) {
    set.Clear();
    ASSERT_TRUE(set.Insert(12345));
    for (std::uint32_t i = 0; i < later; ++i) set.Clear();
    EXPECT_TRUE(set.Insert(12345)) << later << " generations later";
  }
}

// The table store answers every fetch with the bytes last placed there, as a
// plain file would, whatever the mix of new blocks (some with room left
// behind them), rewrites in place and fetches, of blocks smaller and larger
// than its window, near each other or far apart.
TEST(LinkerInternals, TableStoreFetchesWhatWasWritten) {
  m2test::TempDir dir;
  tarvik::TableStore store;
  ASSERT_TRUE(store.Create(dir / "TARVIK.SWP"));
  std::vector<std::uint8_t> model;  // what the file should hold
  std::vector<std::pair<std::uint64_t, std::size_t>> blocks;
  std::mt19937_64 random(11);
  const std::size_t window = tarvik::TableStore::kWindowSize;
  auto someSize = [&] {
    switch (random() % 8) {
      case 0: return static_cast<std::size_t>(window + random() % window);  // larger than the window
      case 1: return static_cast<std::size_t>(window - random() % 64);      // about a window
      default: return static_cast<std::size_t>(1 + random() % 3000);
    }
  };
  auto fill = [&](std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
  };
  auto place = [&](std::uint64_t at, const std::vector<std::uint8_t>& bytes) {
    if (!store.Write(at, bytes.data(), bytes.size())) return false;
    if (model.size() < at + bytes.size()) model.resize(at + bytes.size());
    std::copy(bytes.begin(), bytes.end(), model.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
  };
  auto fetchesModel = [&](std::uint64_t at, std::size_t size) {
    const std::uint8_t* got = store.Fetch(at, size);
    return got != nullptr && std::equal(got, got + size, model.begin() + static_cast<std::ptrdiff_t>(at));
  };
  for (int step = 0; step < 3000; ++step) {
    unsigned what = blocks.empty() ? 0 : static_cast<unsigned>(random() % 4);
    if (what == 0) {
      std::vector<std::uint8_t> bytes = fill(someSize());
      std::size_t room = random() % 2 ? bytes.size() : bytes.size() + random() % 40;
      std::uint64_t at = store.Reserve(room);
      ASSERT_EQ(at, model.size()) << "step " << step;
      ASSERT_TRUE(place(at, bytes)) << "step " << step;
      model.resize(at + room);  // what the room holds is never fetched
      blocks.emplace_back(at, bytes.size());
      continue;
    }
    // Mostly the blocks in turn, as the phases visit the modules; now and
    // then one anywhere.
    auto [at, size] = random() % 3 == 0 ? blocks[random() % blocks.size()] : blocks[step % blocks.size()];
    if (what == 1) {
      ASSERT_TRUE(place(at, fill(1 + random() % size))) << "step " << step;  // a rewrite may be shorter
    } else {
      ASSERT_TRUE(fetchesModel(at, size)) << "step " << step << ": " << size << " bytes at " << at;
    }
  }
  // A block larger than the window rewritten while the window holds a part
  // of it: the part fetched next is the new one.
  {
    std::uint64_t at = store.Reserve(2 * window);
    ASSERT_TRUE(place(at, fill(2 * window)));
    ASSERT_TRUE(fetchesModel(at + 5, 16));
    ASSERT_TRUE(place(at, fill(2 * window)));
    EXPECT_TRUE(fetchesModel(at + 5, 16));
    EXPECT_TRUE(fetchesModel(at, 2 * window));
  }
  // Nothing in the directory bears the store's name.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 0);
  EXPECT_EQ(store.Fetch(store.Reserve(0) + 1, 1), nullptr);  // nothing lies beyond what was stored
}

// Skipping line records: the reader stops right after the first zero word,
// wherever it lies against the 8 KB buffer and the words it scans together,
// and a record without one runs into the end of the file.
TEST(LinkerInternals, SkippingToAZeroWordStopsRightAfterIt) {
  m2test::TempDir dir;
  std::mt19937_64 random(5);
  for (int round = 0; round < 200; ++round) {
    // Words with a zero now and then, odd starts included: a record starts
    // anywhere, not at an even file position.
    std::vector<std::uint8_t> bytes(1 + random() % 20000);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(1 + random() % 255);
    for (int zeros = static_cast<int>(random() % 6); zeros > 0; --zeros) {
      std::size_t at = random() % bytes.size();
      bytes[at] = 0;
      if (at + 1 < bytes.size()) bytes[at + 1] = 0;
    }
    if (random() % 3 == 0) bytes[random() % bytes.size()] = 0;  // a zero byte in a word that is not zero
    const std::string path = dir / "T.M2O";
    m2test::WriteFile(path, std::string(bytes.begin(), bytes.end()));
    tarvik::ObjectReader reader;
    reader.Open(m2::File::OpenRead(path));
    std::size_t at = random() % std::min<std::size_t>(bytes.size(), 9000);
    for (std::size_t k = 0; k < at; ++k) reader.ReadByte();
    // What the record reader would do: words until a zero one.
    for (;;) {
      std::size_t stop = at;
      while (stop + 1 < bytes.size() && (bytes[stop] | bytes[stop + 1]) != 0) stop += 2;
      if (stop + 1 >= bytes.size()) {
        EXPECT_THROW(reader.SkipToZeroWord(), tarvik::LinkError) << "round " << round;
        break;
      }
      reader.SkipToZeroWord();
      at = stop + 2;
      ASSERT_EQ(reader.filePos(), static_cast<std::uint16_t>(at)) << "round " << round;
      if (at == bytes.size()) break;
    }
  }
}

namespace {

// A file of the kernel's (its size says nothing), read whole.
std::string ReadKernelFile(const char* path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Whether the kernel offers large pages to a program that asks, and the
// program has the C library's heap (a memory checker brings its own).
bool LargePagesOnOffer() {
#if defined(__SANITIZE_ADDRESS__)
  return false;
#else
  std::string setting = ReadKernelFile("/sys/kernel/mm/transparent_hugepage/enabled");
  return !setting.empty() && setting.find("[never]") == std::string::npos;
#endif
}

// The flags of the mapping that holds an address, from /proc/self/smaps.
std::string MappingFlags(std::uintptr_t address) {
  std::istringstream smaps(ReadKernelFile("/proc/self/smaps"));
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    std::uintptr_t from = 0, to = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2 && line.find(':') > line.find(' ')) {
      inside = from <= address && address < to;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line;
    }
  }
  return "";
}

}  // namespace

// Without the swap file the link's tables grow in heap memory that the
// kernel is asked to back with 2 MB pages.
TEST(LinkerInternals, TablesGrowInMemoryMarkedForLargePages) {
  if (!LargePagesOnOffer()) GTEST_SKIP() << "no large pages on offer here";
  ASSERT_TRUE(tarvik::BackHeapWithLargePages());
  EXPECT_TRUE(tarvik::BackHeapWithLargePages()) << "a second call reports the room of the first";
  // Tables of a module's size, 8 MB in all. The first may reuse memory that
  // was freed before; once that is used up, every table lies in the room.
  std::vector<std::vector<std::uint16_t>> tables;
  for (int i = 0; i < 2048; ++i) tables.emplace_back(2048, static_cast<std::uint16_t>(i));
  int marked = 0;
  for (std::size_t i = tables.size() - 512; i < tables.size(); ++i)
    if (MappingFlags(reinterpret_cast<std::uintptr_t>(tables[i].data())).find(" hg") != std::string::npos) ++marked;
  EXPECT_EQ(marked, 512) << "of the last 512 tables";
}
