// The DOS services on programs and memory: EXEC, the end of a program and
// the return to its parent, and the memory blocks.
#include <algorithm>
#include <fstream>
#include <iterator>

#include "common/hostfs.h"
#include "profiler/pc/clock.h"
#include "profiler/pc/dos.h"

namespace m2::pc {
namespace {

// Where the DOS service stub returns to after its trap: its IRET.
FarPointer DosReturnPoint() { return {kBiosSegment, kDosReturnOffset}; }

}  // namespace

// Starts a host file as a program whose parent is the host PSP. The file is read whole into memory
// and the environment is built from the given strings, each ending in a NUL. On success the CPU
// registers are set to the child's starting state; on failure the error code is returned and the
// registers are not touched.
std::uint16_t Dos::ExecFromHost(const ExecRequest& request, const std::vector<std::string>& environment) {
  std::ifstream in(request.hostPath, std::ios::binary);
  if (!in) return kErrorFileNotFound;
  std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LoadRequest load;
  load.file = &file;
  for (const auto& entry : environment) {
    // An entry is only added if the block, with that entry and its NUL, stays within 0x7F00 bytes,
    // and it ends the loop otherwise. Example: at 0x7EF0 bytes, a 20-character entry would make
    // 0x7F05, so it and all later entries are dropped.
    if (load.environment.size() + entry.size() + 1 > 0x7F00) break;  // DOS keeps it under 32 KB
    load.environment.insert(load.environment.end(), entry.begin(), entry.end());
    load.environment.push_back(0);
  }
  load.programName = request.dosName;
  if (load.programName.empty()) {
    // With no '/' in the path, find_last_of gives npos and npos + 1 wraps to 0, so the whole path
    // is used. Example: "/work/PROG.EXE" gives "C:\" followed by the DosKey form of "PROG.EXE".
    std::string base = request.hostPath.substr(request.hostPath.find_last_of('/') + 1);
    load.programName = "C:\\" + DosKey(base);
  }
  // A tail block the caller supplies is passed on byte for byte. Otherwise the text is cut to 127
  // characters, its length byte goes first and CR goes last: "ABC" becomes 03 'A' 'B' 'C' 0D.
  if (!request.commandTailBlock.empty()) {
    load.commandTail = request.commandTailBlock;
  } else {
    std::string tail = request.commandTail.substr(0, 127);
    load.commandTail.push_back(static_cast<std::uint8_t>(tail.size()));
    load.commandTail.insert(load.commandTail.end(), tail.begin(), tail.end());
    load.commandTail.push_back(0x0D);
  }
  load.parentPsp = kHostPspSegment;
  Memory& m = context_.memory();
  // The child takes the current 22h to 24h vectors, and Terminate later puts back what the child's
  // PSP holds.
  load.terminateAddress = m.Vector(0x22);
  load.breakAddress = m.Vector(0x23);
  load.criticalAddress = m.Vector(0x24);
  LoadedProgram loaded = LoadProgram(m, context_.arena(), load);
  // The cost is charged before the error check, so a failed load is charged as well.
  context_.Charge(ServiceCost::kExec);
  if (loaded.error != 0) return loaded.error;
  context_.CodeReplaced(Linear(loaded.psp, 0), Linear(loaded.endSegment, 0));
  // The child inherits the host's handles.
  for (std::uint16_t h = 0; h < psp::kHandleSlots; ++h) {
    std::uint8_t f = m.Read8(kHostPspSegment, static_cast<std::uint16_t>(psp::kHandles + h));
    m.Write8(loaded.psp, static_cast<std::uint16_t>(psp::kHandles + h), f);
    if (f != kNoFile && f < files_.size() && files_[f]) ++files_[f]->references;
  }
  currentPsp_ = loaded.psp;
  // The DTA starts at PSP:0080, the command-tail area.
  dta_ = {loaded.psp, 0x80};
  context_.Set(Reg::SS, loaded.ss);
  context_.Set(Reg::SP, loaded.sp);
  context_.Set(Reg::DS, loaded.psp);
  context_.Set(Reg::ES, loaded.psp);
  context_.Set(Reg::CS, loaded.cs);
  context_.Set(Reg::IP, loaded.ip);
  context_.Set(Reg::AX, 0);
  context_.Set(Reg::BX, 0);
  context_.Set(Reg::CX, 0x00FF);
  context_.Set(Reg::DX, loaded.psp);
  context_.Set(Reg::SI, loaded.ip);
  context_.Set(Reg::DI, loaded.sp);
  context_.Set(Reg::BP, 0x091C);
  // 0x0202 sets the interrupt flag plus bit 1, which always reads as 1 on x86, so carry and the
  // other status flags start clear.
  context_.Set(Reg::FLAGS, 0x0202);
  return 0;
}

// Only load-and-execute (AL = 0) is handled. The parameter block at ES:BX supplies the environment
// segment, the command tail and two FCBs, and the parent's state is saved so that Terminate can
// resume it.
void Dos::Exec() {
  Memory& m = context_.memory();
  if (Low(Get(Reg::AX)) != 0) return UnsupportedSubfunction();
  std::string name = NameAt(Get(Reg::DS), Get(Reg::DX));
  DrivePath where = context_.drive().Resolve(name);
  if (where.error != 0) return Fail(where.error);
  if (where.isDirectory) return Fail(kErrorAccessDenied);
  std::ifstream in(where.hostPath, std::ios::binary);
  if (!in) return Fail(kErrorAccessDenied);
  std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  // Parameter block layout: the environment segment word is at +0. The far pointers follow as
  // offset then segment: the tail at +2/+4, FCB1 at +6/+8 and FCB2 at +10/+12.
  std::uint16_t es = Get(Reg::ES), bx = Get(Reg::BX);
  std::uint16_t envSegment = m.Read16(es, bx);
  FarPointer tailAt{m.Read16(es, static_cast<std::uint16_t>(bx + 4)), m.Read16(es, static_cast<std::uint16_t>(bx + 2))};
  FarPointer fcb1{m.Read16(es, static_cast<std::uint16_t>(bx + 8)), m.Read16(es, static_cast<std::uint16_t>(bx + 6))};
  FarPointer fcb2{m.Read16(es, static_cast<std::uint16_t>(bx + 12)), m.Read16(es, static_cast<std::uint16_t>(bx + 10))};

  LoadRequest load;
  load.file = &file;
  // A zero segment means the child gets a copy of the parent's environment, found in the current
  // PSP.
  if (envSegment == 0) envSegment = m.Read16(currentPsp_, psp::kEnvironment);
  if (envSegment != 0) {
    // The strings up to the closing NUL.
    for (std::uint32_t i = 0; i < 0x8000; ++i) {
      std::uint8_t c = m.Read8(Linear(envSegment, 0) + i);
      // Copying stops at a NUL that comes first or follows another NUL, and that NUL is not
      // copied. So "A=1\0\0" copies "A=1\0", and an empty block copies nothing. At most 0x8000
      // bytes are read.
      if (c == 0 && (load.environment.empty() || load.environment.back() == 0)) break;
      load.environment.push_back(c);
    }
  }
  std::string shown = name;
  for (auto& c : shown) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The name given to the child becomes an absolute, upper-cased C: path. With current directory
  // TOOLS, "prog.exe" becomes "C:\TOOLS\PROG.EXE" and "\prog.exe" becomes "C:\PROG.EXE". A name
  // that has a drive letter stays as it is.
  if (shown.size() < 2 || shown[1] != ':') {
    std::string dir = context_.drive().CurrentDirectory();
    if (!shown.empty() && (shown[0] == '\\' || shown[0] == '/')) shown = "C:" + shown;
    else shown = "C:\\" + (dir.empty() ? "" : dir + "\\") + shown;
  }
  load.programName = shown;
  // The cap of 126 keeps the length byte, the text and the CR within 128 bytes.
  std::uint8_t tailLength = std::min<std::uint8_t>(m.Read8(tailAt.segment, tailAt.offset), 126);
  load.commandTail.push_back(tailLength);
  for (std::uint16_t i = 1; i <= tailLength; ++i)
    load.commandTail.push_back(m.Read8(tailAt.segment, static_cast<std::uint16_t>(tailAt.offset + i)));
  load.commandTail.push_back(0x0D);
  auto readFcb = [&](FarPointer at, std::vector<std::uint8_t>& out) {
    // FFFF:FFFF means there is no FCB, and the vector is left empty. Otherwise 16 bytes are
    // copied.
    if (at.segment == 0xFFFF && at.offset == 0xFFFF) return;
    out.resize(16);
    m.ReadBlock(at.segment, at.offset, out.data(), 16);
  };
  readFcb(fcb1, load.fcb1);
  readFcb(fcb2, load.fcb2);
  load.parentPsp = currentPsp_;
  // The child ends at the stub's IRET, which pops the parent's INT 21h frame from the stack that
  // is saved in the parent's PSP below.
  load.terminateAddress = DosReturnPoint();
  load.breakAddress = m.Vector(0x23);
  load.criticalAddress = m.Vector(0x24);
  LoadedProgram loaded = LoadProgram(m, context_.arena(), load);
  context_.Charge(ServiceCost::kExec);
  if (loaded.error != 0) return Fail(loaded.error);
  context_.CodeReplaced(Linear(loaded.psp, 0), Linear(loaded.endSegment, 0));

  // The parent waits in its INT 21H: its stack is kept in its PSP.
  m.Write16(currentPsp_, psp::kSavedStack, Get(Reg::SP));
  m.Write16(currentPsp_, psp::kSavedStack + 2, Get(Reg::SS));
  Succeed();
  for (std::uint16_t h = 0; h < psp::kHandleSlots; ++h) {
    std::optional<std::size_t> f = FileOf(h);
    // Bit 7 of the open mode marks a handle as not inherited. Such slots, and slots with no open
    // file, become kNoFile in the child.
    bool inherit = f && !(files_[*f]->mode & 0x80);
    m.Write8(loaded.psp, static_cast<std::uint16_t>(psp::kHandles + h),
             inherit ? static_cast<std::uint8_t>(*f) : kNoFile);
    if (inherit) ++files_[*f]->references;
  }
  m.SetVector(0x22, load.terminateAddress);
  // These values are keyed by the child's PSP and read back by Terminate. They must be read before
  // currentPsp_ and dta_ switch to the child.
  ParentState& parent = parents_[loaded.psp];
  parent.dta = dta_;
  const Reg kept[] = {Reg::AX, Reg::BX, Reg::CX, Reg::DX, Reg::SI, Reg::DI, Reg::BP, Reg::DS, Reg::ES};
  for (std::size_t i = 0; i < parent.registers.size(); ++i) parent.registers[i] = Get(kept[i]);
  currentPsp_ = loaded.psp;
  dta_ = {loaded.psp, 0x80};
  context_.Set(Reg::SS, loaded.ss);
  context_.Set(Reg::SP, loaded.sp);
  context_.Set(Reg::DS, loaded.psp);
  context_.Set(Reg::ES, loaded.psp);
  context_.Set(Reg::AX, 0);
  context_.Set(Reg::FLAGS, 0x0202);
  context_.Set(Reg::CS, loaded.cs);
  context_.Set(Reg::IP, loaded.ip);
}

// The type (0 normal, 1 break, 3 resident) and the code are combined as AH:AL. For example, type 3
// with code 5 gives 0x0305.
void Dos::Terminate(std::uint8_t code, std::uint8_t type) {
  Memory& m = context_.memory();
  std::uint16_t child = currentPsp_;
  if (child == kHostPspSegment) {
    context_.ProgramEnded(static_cast<std::uint16_t>((type << 8) | code));
    return;
  }
  // The three vectors come back from the child's PSP, where each is stored as offset at +0 and
  // segment at +2.
  FarPointer returnTo{m.Read16(child, psp::kTerminate + 2), m.Read16(child, psp::kTerminate)};
  m.SetVector(0x22, returnTo);
  m.SetVector(0x23, {m.Read16(child, psp::kBreak + 2), m.Read16(child, psp::kBreak)});
  m.SetVector(0x24, {m.Read16(child, psp::kCritical + 2), m.Read16(child, psp::kCritical)});
  // A resident end (type 3) keeps the child's files and memory. Any other type closes the child's
  // handles and frees every block the child owns.
  if (type != 3) {
    CloseAllOf(child);
    context_.arena().FreeOwnedBy(child);
  }
  returnCode_ = static_cast<std::uint16_t>((type << 8) | code);
  std::uint16_t parent = m.Read16(child, psp::kParent);
  // The pending keyboard and line input state is cleared so none of it carries over to the parent.
  pendingScan_.reset();
  lineSoFar_.reset();
  currentPsp_ = parent;
  // If the parent is the host, or the PSP is its own parent, there is no program to resume, so the
  // run ends.
  if (parent == kHostPspSegment || parent == child) {
    currentPsp_ = kHostPspSegment;
    dta_ = {kHostPspSegment, 0x80};
    context_.ProgramEnded(returnCode_);
    return;
  }
  // The parent goes on after its INT 21H with its own registers (as DOS
  // does: only its stack and the return address come from elsewhere), the
  // carry flag clear.
  auto saved = parents_.find(child);
  // The saved DTA is used, or PSP:0080 when Exec recorded none for this child.
  dta_ = saved != parents_.end() ? saved->second.dta : FarPointer{parent, 0x80};
  if (saved != parents_.end()) {
    const Reg kept[] = {Reg::AX, Reg::BX, Reg::CX, Reg::DX, Reg::SI, Reg::DI, Reg::BP, Reg::DS, Reg::ES};
    for (std::size_t i = 0; i < saved->second.registers.size(); ++i) context_.Set(kept[i], saved->second.registers[i]);
    parents_.erase(saved);
  }
  std::uint16_t ss = m.Read16(parent, psp::kSavedStack + 2);
  std::uint16_t sp = m.Read16(parent, psp::kSavedStack);
  context_.Set(Reg::SS, ss);
  context_.Set(Reg::SP, sp);
  // The flags the parent's INT 21H returns with: interrupts on, the rest clear.
  m.Write16(ss, static_cast<std::uint16_t>(sp + 4), 0x7202);
  // This jumps to the termination address, normally the stub's IRET, which pops the frame above.
  context_.Set(Reg::CS, returnTo.segment);
  context_.Set(Reg::IP, returnTo.offset);
}

// Shrinks the current program's block to the given size, but not below 6 paragraphs, and updates
// the memory-top field. It then ends with type 3. If the resize fails, the block stays as it was
// and the program still ends. Example: PSP 0x1000 with DX = 2 keeps 6 paragraphs, so the top is
// 0x1006.
void Dos::KeepResident(std::uint8_t code, std::uint16_t paragraphs) {
  std::uint16_t psp = currentPsp_;
  paragraphs = std::max<std::uint16_t>(paragraphs, 6);  // DOS keeps at least the PSP's first 96 bytes
  if (psp != kHostPspSegment && context_.arena().Resize(psp, paragraphs).error == 0)
    context_.memory().Write16(psp, psp::kMemoryTop, static_cast<std::uint16_t>(psp + paragraphs));
  Terminate(code, 3);
}

void Dos::KeepProgram() { KeepResident(Low(Get(Reg::AX)), Get(Reg::DX)); }

void Dos::Int27() {
  context_.Charge(ServiceCost::kDosCall);
  std::uint32_t bytes = Get(Reg::DX);
  // DX counts bytes and is rounded up to whole paragraphs. The 32-bit sum avoids overflow: DX =
  // 0xFFFF gives (65535 + 15) / 16 = 4096.
  KeepResident(0, static_cast<std::uint16_t>((bytes + 15) / 16));
}

void Dos::Int20() {
  context_.Charge(ServiceCost::kDosCall);
  Terminate(0, 0);
}

void Dos::BreakExit() { Terminate(0, 1); }

void Dos::DivideError() {
  static const char kText[] = "\r\nDivide overflow\r\n";
  // sizeof minus 1 leaves out the string's closing NUL.
  Output(Device::ConsoleOut, reinterpret_cast<const std::uint8_t*>(kText), sizeof kText - 1);
  Terminate(0, 0);
}

void Dos::ProgramTerminate() { Terminate(0, 0); }

void Dos::Allocate() {
  ArenaResult r = context_.arena().Allocate(Get(Reg::BX), currentPsp_);
  if (r.error != 0) {
    // When memory runs out, BX reports the largest free block in paragraphs, as a retry size. On
    // success AX holds the new block's segment, owned by the current PSP.
    if (r.error == kErrorNoMemory) context_.Set(Reg::BX, r.largest);
    return Fail(r.error);
  }
  context_.Set(Reg::AX, r.segment);
  Succeed();
}

void Dos::FreeBlock() {
  ArenaResult r = context_.arena().Free(Get(Reg::ES));
  return r.error != 0 ? Fail(r.error) : Succeed();
}

void Dos::ResizeBlock() {
  std::uint16_t segment = Get(Reg::ES);
  ArenaResult r = context_.arena().Resize(segment, Get(Reg::BX));
  if (r.error != 0) {
    if (r.error == kErrorNoMemory) context_.Set(Reg::BX, r.largest);
    return Fail(r.error);
  }
  // When the resized block is the current program's own, its PSP memory-top is kept in step.
  // Example: ES = 0x1000 with BX = 0x0100 gives 0x1100.
  if (segment == currentPsp_)
    context_.memory().Write16(segment, psp::kMemoryTop, static_cast<std::uint16_t>(segment + Get(Reg::BX)));
  Succeed();
}

void Dos::Exit() { Terminate(Low(Get(Reg::AX)), 0); }

void Dos::ReturnCode() {
  // Reading the code clears it, so a second read returns 0.
  context_.Set(Reg::AX, returnCode_);
  returnCode_ = 0;
  Succeed();
}

void Dos::SetPsp() { currentPsp_ = Get(Reg::BX); }

void Dos::GetPsp() { context_.Set(Reg::BX, currentPsp_); }

void Dos::AllocationStrategy() {
  // A get (AL = 0) always reports first fit. Set requests succeed and change nothing.
  if (Low(Get(Reg::AX)) == 0) context_.Set(Reg::AX, 0);  // first fit
  Succeed();
}

}  // namespace m2::pc
