// The whole run's profile: the debug file's tables, the stack walk at each
// tick, and the costs handed to the callgrind writer.
#include "profiler/wholeprofile.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "debuginfo/dbgformat.h"
#include "profiler/profiler.h"

namespace m2::profiler {
namespace {

constexpr std::string_view kDosAndBiosName = "(DOS and BIOS)";
constexpr std::string_view kOutsideName = "(outside the program)";
constexpr std::string_view kUnknown = "???";

std::uint16_t Word(dbg::DbgReader& reader) {
  std::uint16_t word = 0;
  reader.ReadDbgWord(word);
  if (reader.dbgEof()) throw dbg::DbgReadError(dbg::DbgFault::PastEndOfFile);
  return word;
}

std::string Name(dbg::DbgReader& reader) {
  std::string name;
  for (;;) {
    std::uint8_t byte = 0;
    reader.ReadDbgBytes(&byte, 1);
    if (reader.dbgEof()) throw dbg::DbgReadError(dbg::DbgFault::PastEndOfFile);
    if (byte == 0) return name;
    name.push_back(static_cast<char>(byte));
  }
}

bool IsReturn(std::uint8_t opcode) { return opcode == 0xC3 || opcode == 0xCB || opcode == 0xC2 || opcode == 0xCA; }

// The length of an instruction FF /reg with this ModRM byte, 0 when it is no
// such call (a far call through a register does not exist).
unsigned IndirectCallLength(std::uint8_t modrm, unsigned reg) {
  if (((modrm >> 3) & 7) != reg) return 0;
  switch (modrm >> 6) {
    case 0: return (modrm & 7) == 6 ? 4 : 2;
    case 1: return 3;
    case 2: return 4;
    default: return reg == 2 ? 2 : 0;
  }
}

// The first place of a call in the table: Fibonacci hashing of its key.
std::size_t ArcHome(std::uint64_t key, std::size_t mask) {
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

}  // namespace

std::uint32_t WholeProfile::AddCentre(Kind kind, std::uint32_t module, std::string name, std::uint16_t offset) {
  Centre centre;
  centre.kind = kind;
  centre.module = module;
  centre.name = std::move(name);
  centre.offset = offset;
  centre.firstLine = static_cast<std::uint32_t>(lines_.size());
  centres_.push_back(std::move(centre));
  return static_cast<std::uint32_t>(centres_.size() - 1);
}

void WholeProfile::Read(dbg::DbgReader& reader) {
  unsigned key = 0;
  reader.ReadDbgKey(key);
  if (reader.dbgEof() || (key != dbg::kLargeModelKey && key != dbg::kMediumModelKey))
    throw WholeProfileError{std::string(kBadMapFile)};
  Word(reader);  // the entry offset
  entrySegment_ = Word(reader);

  // Procedures belong to the module record before them, up to the next
  // module or data module record; a line-number record to the procedure
  // record right before it. This is how the selection reads the file.
  constexpr std::uint32_t kNone = ~std::uint32_t{0};
  std::uint32_t module = kNone;
  std::uint32_t lastProc = kNone;
  while (true) {
    reader.ReadDbgKey(key);
    if (reader.dbgEof()) break;
    std::uint32_t proc = kNone;
    switch (key) {
      case dbg::kModuleKey: {
        Module m;
        m.name = Name(reader);
        m.codePara = Word(reader);
        Word(reader);  // codeSize
        m.firstProc = static_cast<std::uint32_t>(centres_.size());
        modules_.push_back(std::move(m));
        module = static_cast<std::uint32_t>(modules_.size() - 1);
        break;
      }
      case dbg::kDataModuleKey:
        Name(reader);
        Word(reader);
        Word(reader);
        module = kNone;
        break;
      case dbg::kProcKey: {
        std::string name = Name(reader);
        std::uint16_t offset = Word(reader);
        if (module == kNone) break;  // a procedure of no module
        Module& m = modules_[module];
        proc = AddCentre(Kind::Procedure, module, m.name + "_" + name, offset);
        ++m.procCount;
        break;
      }
      case dbg::kLineKey:
        for (std::uint16_t line = Word(reader); line != 0; line = Word(reader)) {
          std::uint16_t offset = Word(reader);
          if (lastProc != kNone) lines_.push_back({line, offset});
        }
        if (lastProc != kNone)
          centres_[lastProc].lineCount = static_cast<std::uint32_t>(lines_.size()) - centres_[lastProc].firstLine;
        break;
      default: throw WholeProfileError{std::string(kBadKey)};
    }
    // Only a line record right after a procedure record is its own.
    lastProc = proc;
  }
  // Then each module's code outside its named procedures, and the code
  // outside the program.
  for (std::uint32_t m = 0; m < modules_.size(); ++m)
    modules_[m].unnamed = AddCentre(Kind::UnnamedCode, m, modules_[m].name + " (unnamed code)", 0);
  dosAndBios_ = AddCentre(Kind::DosAndBios, 0, std::string(kDosAndBiosName), 0);
  outside_ = AddCentre(Kind::Outside, 0, std::string(kOutsideName), 0);
  Index();
}

void WholeProfile::Index() {
  procMax_.assign(centres_.size(), 0);
  for (const Module& m : modules_) {
    std::uint16_t highest = 0;
    for (std::uint32_t p = m.firstProc; p < m.firstProc + m.procCount; ++p)
      procMax_[p] = highest = std::max(highest, centres_[p].offset);
  }
  lineMax_.assign(lines_.size(), 0);
  slotCount_ = 0;
  for (Centre& c : centres_) {
    std::uint16_t highest = 0;
    for (std::uint32_t l = c.firstLine; l < c.firstLine + c.lineCount; ++l)
      lineMax_[l] = highest = std::max(highest, lines_[l].offset);
    c.firstSlot = slotCount_;
    slotCount_ += 1 + c.lineCount;
  }
  selfTicks_.assign(slotCount_, 0);
  slotCentre_.assign(slotCount_, 0);
  for (std::uint32_t c = 0; c < centres_.size(); ++c)
    std::fill_n(slotCentre_.begin() + centres_[c].firstSlot, 1 + centres_[c].lineCount, c);
  seen_.assign(centres_.size(), 0);
  arcs_.assign(1024, Arc{});
  arcCount_ = 0;
}

void WholeProfile::Start(std::uint16_t announcedEntrySegment, const pc::Memory& memory) {
  loadBase_ = static_cast<std::uint16_t>(announcedEntrySegment - entrySegment_);
  bySegment_.clear();
  for (std::uint32_t m = 0; m < modules_.size(); ++m) {
    modules_[m].segment = static_cast<std::uint16_t>(modules_[m].codePara + loadBase_);
    bySegment_.emplace_back(modules_[m].segment, m);
  }
  // Sorted by segment; of modules sharing one, the first in file order
  // stays, as the report's scan finds it.
  std::sort(bySegment_.begin(), bySegment_.end());
  bySegment_.erase(std::unique(bySegment_.begin(), bySegment_.end(),
                               [](const auto& a, const auto& b) { return a.first == b.first; }),
                   bySegment_.end());
  // The code is loaded now and does not change: how each procedure sets up
  // its frame is read once.
  for (Centre& c : centres_) {
    if (c.kind != Kind::Procedure) continue;
    std::uint16_t seg = modules_[c.module].segment;
    auto at = [&](unsigned k) { return memory.Read8(seg, static_cast<std::uint16_t>(c.offset + k)); };
    if (at(0) == 0x55 && ((at(1) == 0x8B && at(2) == 0xEC) || (at(1) == 0x89 && at(2) == 0xE5))) {
      c.setup = FrameSetup::PushBp;
    } else if (at(0) == 0xC8 && at(3) == 0) {
      c.setup = FrameSetup::Enter;
    } else {
      c.setup = FrameSetup::None;
    }
  }
  started_ = true;
}

bool WholeProfile::LocateProcedure(std::uint16_t cs, std::uint16_t ip, std::uint32_t& centre) const {
  auto it = std::lower_bound(bySegment_.begin(), bySegment_.end(), std::make_pair(cs, std::uint32_t{0}));
  if (it == bySegment_.end() || it->first != cs) return false;
  const Module& m = modules_[it->second];
  if (ip == 0xFFFF) return false;  // the report's end row
  auto first = procMax_.begin() + m.firstProc;
  std::size_t k = static_cast<std::size_t>(std::upper_bound(first, first + m.procCount, ip) - first);
  if (k == 0) return false;  // before the first procedure: the report's row 0
  centre = m.firstProc + static_cast<std::uint32_t>(k) - 1;
  return true;
}

std::uint32_t WholeProfile::Locate(std::uint16_t cs, std::uint16_t ip) const {
  std::uint32_t centre = 0;
  if (LocateProcedure(cs, ip, centre)) return centre;
  auto it = std::lower_bound(bySegment_.begin(), bySegment_.end(), std::make_pair(cs, std::uint32_t{0}));
  if (it != bySegment_.end() && it->first == cs) return modules_[it->second].unnamed;
  return pc::Linear(cs, ip) >= pc::kBiosBase ? dosAndBios_ : outside_;
}

std::uint32_t WholeProfile::SlotOf(std::uint32_t centre, std::uint16_t ip) const {
  const Centre& c = centres_[centre];
  if (c.lineCount == 0 || ip == 0xFFFF) return c.firstSlot;
  auto first = lineMax_.begin() + c.firstLine;
  std::size_t k = static_cast<std::size_t>(std::upper_bound(first, first + c.lineCount, ip) - first);
  // Before the first line, and from the last line entry on (it marks where
  // the code ends), the report counts no line.
  if (k == 0 || k == c.lineCount) return c.firstSlot;
  return c.firstSlot + static_cast<std::uint32_t>(k);
}

bool WholeProfile::CheckReturn(const pc::Memory& memory, std::uint32_t callee, std::uint16_t calleeSegment,
                               std::uint16_t ss, std::uint16_t at, std::uint32_t& caller, std::uint16_t& returnCs,
                               std::uint16_t& returnIp) const {
  if (at > 0xFFFC) return false;
  std::uint16_t ip = memory.Read16(ss, at);
  std::uint16_t cs = memory.Read16(ss, static_cast<std::uint16_t>(at + 2));
  const Centre& target = centres_[callee];
  auto code = [&memory](std::uint16_t seg, std::uint16_t end, unsigned back) {
    return memory.Read8(seg, static_cast<std::uint16_t>(end - back));
  };
  auto code16 = [&memory](std::uint16_t seg, std::uint16_t end, unsigned back) {
    return memory.Read16(seg, static_cast<std::uint16_t>(end - back));
  };
  if (target.kind == Kind::DosAndBios) {
    // Entered through INT n from the program: IP, CS and FLAGS on its stack.
    if (ip < 2 || code(cs, ip, 2) != 0xCD || !LocateProcedure(cs, ip, caller)) return false;
    returnCs = cs;
    returnIp = ip;
    return true;
  }
  const bool named = target.kind == Kind::Procedure;
  const std::uint16_t targetSegment = modules_[target.module].segment;
  // A far call: CALL ptr16:16 to the callee's first instruction, or CALL FAR
  // through memory.
  auto farCall = [&]() {
    if (ip >= 5 && code(cs, ip, 5) == 0x9A)
      return !named || (code16(cs, ip, 4) == target.offset && code16(cs, ip, 2) == targetSegment);
    for (unsigned length = 2; length <= 4; ++length)
      if (ip >= length && code(cs, ip, length) == 0xFF && IndirectCallLength(code(cs, ip, length - 1), 3) == length)
        return true;
    return false;
  };
  if (LocateProcedure(cs, ip, caller) && farCall()) {
    returnCs = cs;
    returnIp = ip;
    return true;
  }
  // A near call stays in the callee's segment: CALL rel16 to the callee's
  // first instruction, or CALL through a register or memory.
  cs = calleeSegment;
  auto nearCall = [&]() {
    if (ip >= 3 && code(cs, ip, 3) == 0xE8)
      return !named || static_cast<std::uint16_t>(ip + code16(cs, ip, 2)) == target.offset;
    for (unsigned length = 2; length <= 4; ++length)
      if (ip >= length && code(cs, ip, length) == 0xFF && IndirectCallLength(code(cs, ip, length - 1), 2) == length)
        return true;
    return false;
  };
  if (LocateProcedure(cs, ip, caller) && nearCall()) {
    returnCs = cs;
    returnIp = ip;
    return true;
  }
  return false;
}

void WholeProfile::CountArc(std::uint32_t callerSlot, std::uint32_t callee) {
  const std::uint64_t key = std::uint64_t{callerSlot} << 32 | callee;
  std::size_t mask = arcs_.size() - 1;
  std::size_t i = ArcHome(key, mask);
  while (arcs_[i].key != key && arcs_[i].key != kEmptyArc) i = (i + 1) & mask;
  if (arcs_[i].key == key) {
    ++arcs_[i].ticks;
    return;
  }
  arcs_[i] = Arc{key, 1};
  // Kept at most half full; it grows only when a call is seen for the
  // first time, never on a tick that finds known calls.
  if (++arcCount_ * 2 > arcs_.size()) {
    std::vector<Arc> old(arcs_.size() * 2, Arc{});
    old.swap(arcs_);
    mask = arcs_.size() - 1;
    for (const Arc& a : old) {
      if (a.key == kEmptyArc) continue;
      std::size_t j = ArcHome(a.key, mask);
      while (arcs_[j].key != kEmptyArc) j = (j + 1) & mask;
      arcs_[j] = a;
    }
  }
}

void WholeProfile::Sample(const TickRegisters& r, const pc::Memory& memory) {
  if (!started_) return;
  ++ticks_;
  std::size_t n = 0;
  const std::uint32_t leaf = Locate(r.cs, r.ip);
  frames_[n++] = Frame{leaf, SlotOf(leaf, r.ip)};

  // Where the return address of the innermost frame lies: on the stack at
  // `at`, or above the frame BP points to (`viaBp`), or nowhere known.
  enum class Where { Stack, ViaBp, Nowhere };
  Where where = Where::Nowhere;
  std::uint16_t at = r.sp;
  std::uint16_t bp = r.bp;
  const Centre& l = centres_[leaf];
  if (l.kind == Kind::DosAndBios) {
    where = Where::Stack;  // the frame of the INT that entered DOS or the BIOS
  } else if (l.kind == Kind::Procedure || l.kind == Kind::UnnamedCode) {
    const auto into = static_cast<std::uint16_t>(r.ip - l.offset);
    if ((l.kind == Kind::Procedure && into == 0) || IsReturn(memory.Read8(r.cs, r.ip))) {
      where = Where::Stack;  // nothing pushed yet, or all popped again
    } else if (l.setup == FrameSetup::PushBp && into == 1) {
      where = Where::Stack;  // BP pushed, not yet set
      at = static_cast<std::uint16_t>(r.sp + 2);
    } else if (l.setup != FrameSetup::None) {
      where = Where::ViaBp;
    }
  }

  std::uint32_t callee = leaf;
  std::uint16_t calleeSegment = r.cs;
  while (where != Where::Nowhere && n < kMaxFrames) {
    if (where == Where::ViaBp) {
      if (bp > 0xFFF9) break;
      at = static_cast<std::uint16_t>(bp + 2);
    }
    std::uint32_t caller = 0;
    std::uint16_t returnCs = 0, returnIp = 0;
    if (!CheckReturn(memory, callee, calleeSegment, r.ss, at, caller, returnCs, returnIp)) break;
    const auto callAt = static_cast<std::uint16_t>(returnIp - 1);
    frames_[n++] = Frame{caller, SlotOf(caller, callAt)};
    // The caller's own frame: BP is still the caller's when the callee
    // never set its own; otherwise the callee saved it at [BP].
    std::uint16_t callerBp = bp;
    if (where == Where::ViaBp) {
      callerBp = memory.Read16(r.ss, bp);
      if (callerBp <= bp) break;  // frames lie ever higher on the stack
    }
    const Centre& c = centres_[caller];
    const unsigned prologue = c.setup == FrameSetup::PushBp ? 3 : 4;
    if (c.setup == FrameSetup::None || static_cast<std::uint16_t>(callAt - c.offset) < prologue) break;
    where = Where::ViaBp;
    bp = callerBp;
    callee = caller;
    calleeSegment = returnCs;
  }

  ++selfTicks_[frames_[0].slot];
  // Each procedure on the stack gets the tick once in its inclusive time,
  // however deep a recursion: through the call into its outermost
  // occurrence. The outermost frame has no call into it.
  const std::uint64_t stamp = ticks_;
  seen_[frames_[n - 1].centre] = stamp;
  for (std::size_t i = n - 1; i > 0; --i) {
    const std::uint32_t inner = frames_[i - 1].centre;
    if (seen_[inner] == stamp) continue;
    seen_[inner] = stamp;
    CountArc(frames_[i].slot, inner);
  }
}

CallgrindProfile WholeProfile::Collect() const {
  CallgrindProfile profile;
  profile.totalTicks = ticks_;
  // Functions in the debug file's order; a module's unnamed code after its
  // procedures, when it has any ticks or the module has no procedures.
  std::vector<std::uint32_t> order;
  std::vector<std::uint64_t> inclusiveOut(centres_.size(), 0);
  for (const Arc& a : arcs_)
    if (a.key != kEmptyArc) inclusiveOut[slotCentre_[a.key >> 32]] += a.ticks;
  auto selfOf = [this](std::uint32_t c) {
    std::uint64_t sum = 0;
    for (std::uint32_t s = 0; s <= centres_[c].lineCount; ++s) sum += selfTicks_[centres_[c].firstSlot + s];
    return sum;
  };
  for (const Module& m : modules_) {
    for (std::uint32_t p = m.firstProc; p < m.firstProc + m.procCount; ++p) order.push_back(p);
    if (m.procCount == 0 || selfOf(m.unnamed) > 0 || inclusiveOut[m.unnamed] > 0) order.push_back(m.unnamed);
  }
  order.push_back(dosAndBios_);
  order.push_back(outside_);

  std::vector<std::uint32_t> index(centres_.size(), ~std::uint32_t{0});
  for (std::uint32_t i = 0; i < order.size(); ++i) index[order[i]] = i;
  for (std::uint32_t c : order) {
    const Centre& centre = centres_[c];
    CallgrindProfile::Function fn;
    const bool inProgram = centre.kind == Kind::Procedure || centre.kind == Kind::UnnamedCode;
    fn.object = inProgram ? modules_[centre.module].name : std::string(kUnknown);
    fn.file = inProgram ? modules_[centre.module].name + ".MOD" : std::string(kUnknown);
    fn.name = centre.name;
    std::map<std::uint16_t, std::uint64_t> byLine;
    if (selfTicks_[centre.firstSlot] > 0 || centre.lineCount == 0) byLine[0] = selfTicks_[centre.firstSlot];
    for (std::uint32_t l = 0; l < centre.lineCount; ++l)
      byLine[lines_[centre.firstLine + l].line] += selfTicks_[centre.firstSlot + 1 + l];
    if (centre.lineCount > 0) fn.firstLine = lines_[centre.firstLine].line;
    fn.lines.assign(byLine.begin(), byLine.end());
    profile.functions.push_back(std::move(fn));
  }

  std::map<std::tuple<std::uint32_t, std::uint16_t, std::uint32_t>, std::uint64_t> calls;
  for (const Arc& a : arcs_) {
    if (a.key == kEmptyArc) continue;
    const auto slot = static_cast<std::uint32_t>(a.key >> 32);
    const std::uint32_t caller = slotCentre_[slot];
    const Centre& c = centres_[caller];
    const std::uint16_t line = slot == c.firstSlot ? 0 : lines_[c.firstLine + (slot - c.firstSlot - 1)].line;
    calls[{index[caller], line, index[static_cast<std::uint32_t>(a.key & 0xFFFFFFFF)]}] += a.ticks;
  }
  for (const auto& [key, ticks] : calls)
    profile.calls.push_back({std::get<0>(key), std::get<1>(key), std::get<2>(key), ticks});
  return profile;
}

}  // namespace m2::profiler
