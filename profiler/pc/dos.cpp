// DOS itself: the system file table and the handles, the console, the small
// services, and INT 21H's table of services with its dispatcher. The file
// services are in dos_files.cpp, those on programs and memory in
// dos_programs.cpp.
#include "profiler/pc/dos.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>

#include "profiler/pc/bios.h"
#include "profiler/pc/clock.h"

namespace m2::pc {
namespace {

constexpr std::size_t kMaxFiles = 255;

// The tables of 65H 02H-07H, each a length word and its bytes. The upper
// case and collating tables leave every character as it is, as the case map
// routine does: only a-z have cases here.
constexpr std::uint16_t kUppercaseTable = kCountryTablesOffset;          // 80H bytes for 80H-FFH
constexpr std::uint16_t kTerminatorTable = kCountryTablesOffset + 0x90;  // what may not be in a file name
constexpr std::uint16_t kCollatingTable = kCountryTablesOffset + 0xB0;   // 100H bytes
constexpr std::uint16_t kDbcsTable = kCountryTablesOffset + 0x1C0;       // no lead byte ranges, then 0000H

void WriteCountryTables(Memory& m) {
  m.Write16(kBiosSegment, kUppercaseTable, 0x80);
  for (std::uint16_t i = 0; i < 0x80; ++i)
    m.Write8(kBiosSegment, static_cast<std::uint16_t>(kUppercaseTable + 2 + i), static_cast<std::uint8_t>(0x80 + i));
  // Permitted 00H-FFH but 00H-20H, and these terminators.
  static const std::uint8_t kTerminators[] = {1,    0x00, 0xFF, 0,   0x00, 0x20, 2,   14,  '.', '"', '/',
                                              '\\', '[',  ']',  ':', '|',  '<',  '>', '+', '=', ';', ','};
  m.Write16(kBiosSegment, kTerminatorTable, sizeof kTerminators);
  m.WriteBlock(kBiosSegment, kTerminatorTable + 2, kTerminators, sizeof kTerminators);
  m.Write16(kBiosSegment, kCollatingTable, 0x100);
  for (std::uint16_t i = 0; i < 0x100; ++i)
    m.Write8(kBiosSegment, static_cast<std::uint16_t>(kCollatingTable + 2 + i), static_cast<std::uint8_t>(i));
  m.Write16(kBiosSegment, kDbcsTable, 0);
  m.Write16(kBiosSegment, kDbcsTable + 2, 0);
}

}  // namespace

std::uint16_t DosTime(std::int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  return static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

std::uint16_t DosDate(std::int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  int year = std::clamp(local.tm_year + 1900 - 1980, 0, 127);
  return static_cast<std::uint16_t>((year << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
}

Dos::Dos(ServiceContext& context) : context_(context) {}

Dos::~Dos() {
  for (auto& f : files_)
    if (f && f->fd >= 0) ::close(f->fd);
}

void Dos::Succeed() { context_.SetCallerFlag(kCarryFlag, false); }

void Dos::Fail(std::uint16_t error) {
  lastError_ = error;
  context_.Set(Reg::AX, error);
  context_.SetCallerFlag(kCarryFlag, true);
}

void Dos::Initialise() {
  Memory& m = context_.memory();
  BuildPsp(m, kHostPspSegment, kFirstMcb, kHostPspSegment, 0);
  files_.clear();
  NewFile({-1, Device::ConsoleIn, 0, false, 0, ""});
  NewFile({-1, Device::ConsoleOut, 0, false, 1, ""});
  NewFile({-1, Device::ConsoleError, 0, false, 1, ""});
  NewFile({-1, Device::Null, 0, false, 2, ""});
  NewFile({-1, Device::Null, 0, false, 1, ""});
  for (std::uint16_t h = 0; h < 5; ++h) {
    SetHandle(kHostPspSegment, h, static_cast<std::uint8_t>(h));
    ++files_[h]->references;
  }
  currentPsp_ = kHostPspSegment;
  dta_ = {kHostPspSegment, 0x80};
  WriteCountryTables(m);
}

// ---- handles ---------------------------------------------------------------

int Dos::NewFile(OpenFile file) {
  for (std::size_t i = 0; i < files_.size(); ++i)
    if (!files_[i]) {
      files_[i] = std::move(file);
      return static_cast<int>(i);
    }
  if (files_.size() >= kMaxFiles) return -1;
  files_.push_back(std::move(file));
  return static_cast<int>(files_.size() - 1);
}

std::optional<std::size_t> Dos::FileOf(std::uint16_t handle) const {
  const Memory& m = context_.memory();
  if (handle >= m.Read16(currentPsp_, psp::kHandleCount)) return std::nullopt;
  std::uint16_t tableOffset = m.Read16(currentPsp_, psp::kHandlePointer);
  std::uint16_t tableSegment = m.Read16(currentPsp_, psp::kHandlePointer + 2);
  std::uint8_t file = m.Read8(tableSegment, static_cast<std::uint16_t>(tableOffset + handle));
  if (file == kNoFile || file >= files_.size() || !files_[file]) return std::nullopt;
  return file;
}

std::optional<std::uint16_t> Dos::FreeHandle() const {
  const Memory& m = context_.memory();
  std::uint16_t count = m.Read16(currentPsp_, psp::kHandleCount);
  std::uint16_t tableOffset = m.Read16(currentPsp_, psp::kHandlePointer);
  std::uint16_t tableSegment = m.Read16(currentPsp_, psp::kHandlePointer + 2);
  for (std::uint16_t h = 0; h < count; ++h)
    if (m.Read8(tableSegment, static_cast<std::uint16_t>(tableOffset + h)) == kNoFile) return h;
  return std::nullopt;
}

void Dos::SetHandle(std::uint16_t pspSegment, std::uint16_t handle, std::uint8_t file) {
  Memory& m = context_.memory();
  std::uint16_t tableOffset = m.Read16(pspSegment, psp::kHandlePointer);
  std::uint16_t tableSegment = m.Read16(pspSegment, psp::kHandlePointer + 2);
  m.Write8(tableSegment, static_cast<std::uint16_t>(tableOffset + handle), file);
}

void Dos::Release(std::size_t file) {
  if (file >= files_.size() || !files_[file]) return;
  if (--files_[file]->references > 0) return;
  if (files_[file]->fd >= 0) ::close(files_[file]->fd);
  files_[file].reset();
}

void Dos::CloseAllOf(std::uint16_t pspSegment) {
  std::uint16_t saved = currentPsp_;
  currentPsp_ = pspSegment;
  std::uint16_t count = context_.memory().Read16(pspSegment, psp::kHandleCount);
  for (std::uint16_t h = 0; h < count; ++h)
    if (std::optional<std::size_t> f = FileOf(h)) {
      Release(*f);
      SetHandle(pspSegment, h, kNoFile);
    }
  currentPsp_ = saved;
}

// ---- console ---------------------------------------------------------------

void Dos::Output(Device device, const std::uint8_t* data, std::size_t count) {
  if (device == Device::Null || count == 0) return;
  context_.console().Write(device == Device::ConsoleError, data, count);
  context_.Charge(count / ServiceCost::kBytesPerUnit);
}

Dos::Read Dos::ReadChar(std::uint8_t& c) {
  if (pendingScan_) {
    c = *pendingScan_;
    pendingScan_.reset();
    return Read::Char;
  }
  Console& console = context_.console();
  if (breakSeen_) {
    // A function that does not check for Ctrl-Break reads it as ^C.
    breakSeen_ = false;
    console.DropBreakKey();
    c = 0x03;
    return Read::Char;
  }
  std::fflush(console.errors());
  for (;;) {
    if (!console.KeyReady()) return console.AtEnd() ? Read::Ended : Read::Wait;
    std::optional<Key> key = console.TakeKey();
    if (!key) return Read::Ended;
    if (key->character == 0 && key->scanCode == 0) continue;  // Ctrl-Break's key is no character
    if (key->character == 0) pendingScan_ = key->scanCode;
    c = key->character;
    return Read::Char;
  }
}

bool Dos::CharReady() { return pendingScan_.has_value() || breakSeen_ || context_.console().KeyReady(); }

bool Dos::PollChar() {
  if (CharReady()) return true;
  context_.PolledNoKey();
  return false;
}

Dos::Read Dos::ReadLine(std::uint8_t maximum, std::string& line) {
  line = lineSoFar_.value_or("");
  lineSoFar_.reset();
  for (;;) {
    std::uint8_t c = 0;
    Read got = ReadChar(c);
    if (got == Read::Wait) lineSoFar_ = line;
    if (got != Read::Char) return got;
    if (c == 0) {  // an extended key: not part of a line
      ReadChar(c);
      continue;
    }
    if (c == 0x0D) {
      OutputChar(0x0D);
      return Read::Char;
    }
    if (c == 0x08) {
      if (!line.empty()) {
        line.pop_back();
        static const std::uint8_t rubOut[3] = {8, ' ', 8};
        Output(Device::ConsoleOut, rubOut, 3);
      }
      continue;
    }
    if (maximum == 0 || line.size() + 1 >= maximum) {
      OutputChar(7);  // the line is full: DOS beeps
      continue;
    }
    line.push_back(static_cast<char>(c));
    OutputChar(c);
  }
}

std::size_t Dos::ReadConsole(std::uint8_t* to, std::size_t count) {
  if (!context_.console().keys().IsTerminal() && consoleLine_.empty() && !pendingScan_ && !context_.console().Holding())
    return context_.console().keys().ReadBytes(to, count);  // redirected input: the bytes as they are
  if (consoleLine_.empty()) {
    std::string line;
    switch (ReadLine(127, line)) {
      case Read::Char: break;
      case Read::Wait: context_.AwaitKey(); return 0;
      case Read::Ended: context_.EndForInput(); return 0;
    }
    OutputChar(0x0A);
    consoleLine_.assign(line.begin(), line.end());
    consoleLine_.push_back(0x0D);
    consoleLine_.push_back(0x0A);
  }
  std::size_t done = 0;
  while (done < count && !consoleLine_.empty()) {
    to[done++] = consoleLine_.front();
    consoleLine_.pop_front();
  }
  return done;
}

std::string Dos::NameAt(std::uint16_t segment, std::uint16_t offset) const {
  std::string name = context_.memory().ReadString(segment, offset, 128);
  // DOS ignores trailing blanks in a name.
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// ---- services of INT 21H: console, date and time, the system -------------

void Dos::GetDate() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  context_.Set(Reg::CX, static_cast<std::uint16_t>(local.tm_year + 1900));
  context_.Set(Reg::DX, static_cast<std::uint16_t>(((local.tm_mon + 1) << 8) | local.tm_mday));
  context_.Set(Reg::AX, static_cast<std::uint16_t>((Get(Reg::AX) & 0xFF00) | local.tm_wday));
}

void Dos::GetTime() {
  // The time of day follows the BIOS tick count, so it moves with the virtual clock.
  std::uint64_t ticks = BiosTickCount(context_.memory());
  std::uint64_t hundredths = ticks * 65536 * 100 / 1193180;
  std::uint64_t seconds = hundredths / 100;
  context_.Set(Reg::CX, static_cast<std::uint16_t>(((seconds / 3600 % 24) << 8) | (seconds / 60 % 60)));
  context_.Set(Reg::DX, static_cast<std::uint16_t>(((seconds % 60) << 8) | (hundredths % 100)));
}

void Dos::SetAl(std::uint8_t value) {
  context_.Set(Reg::AX, static_cast<std::uint16_t>((Get(Reg::AX) & 0xFF00) | value));
}

void Dos::KeyToAl(bool echo) {
  std::uint8_t c = 0;
  switch (ReadChar(c)) {
    case Read::Char: break;
    case Read::Wait: return context_.AwaitKey();
    case Read::Ended: return context_.EndForInput();
  }
  if (echo) OutputChar(c);
  SetAl(c);
}

void Dos::KeyWithEcho() { KeyToAl(true); }

void Dos::KeyWithoutEcho() { KeyToAl(false); }

void Dos::CharOutput() {
  OutputChar(Low(Get(Reg::DX)));
  SetAl(Low(Get(Reg::DX)));
}

void Dos::AuxInput() { SetAl(0); }  // no serial port

void Dos::NoDevice() {}  // serial port and printer: nowhere to go

void Dos::DirectConsole() {
  std::uint8_t dl = Low(Get(Reg::DX));
  if (dl != 0xFF) {
    OutputChar(dl);
    SetAl(dl);
    return;
  }
  if (!PollChar()) {
    SetAl(0);
    context_.SetCallerFlag(kZeroFlag, true);
    return;
  }
  KeyToAl(false);
  context_.SetCallerFlag(kZeroFlag, false);
}

void Dos::StringOutput() {
  std::string text = context_.memory().ReadString(Get(Reg::DS), Get(Reg::DX), 0xFFFF, '$');
  Output(Device::ConsoleOut, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  SetAl('$');
}

void Dos::BufferedInput() {
  Memory& m = context_.memory();
  std::uint16_t ds = Get(Reg::DS), dx = Get(Reg::DX);
  std::uint8_t maximum = m.Read8(ds, dx);
  if (maximum == 0) return;
  std::string line;
  switch (ReadLine(maximum, line)) {
    case Read::Char: break;
    case Read::Wait: return context_.AwaitKey();
    case Read::Ended: return context_.EndForInput();
  }
  m.Write8(ds, static_cast<std::uint16_t>(dx + 1), static_cast<std::uint8_t>(line.size()));
  m.WriteBlock(ds, static_cast<std::uint16_t>(dx + 2), line.data(), line.size());
  m.Write8(ds, static_cast<std::uint16_t>(dx + 2 + line.size()), 0x0D);
}

void Dos::InputStatus() { SetAl(PollChar() ? 0xFF : 0x00); }

void Dos::FlushAndInput() {
  pendingScan_.reset();
  consoleLine_.clear();
  std::uint8_t al = Low(Get(Reg::AX));
  if (al == 0x01 || al == 0x06 || al == 0x07 || al == 0x08 || al == 0x0A) {
    // The input function asked for runs as a call of its own.
    context_.Set(Reg::AX, static_cast<std::uint16_t>((al << 8) | al));
    Int21();
  }
}

void Dos::DiskReset() {}

void Dos::SelectDisk() { SetAl(3); }  // drives A: to C:, and C: stays current

void Dos::CurrentDisk() { SetAl(2); }

void Dos::SetDta() { dta_ = {Get(Reg::DS), Get(Reg::DX)}; }

void Dos::SetVector() { context_.memory().SetVector(Low(Get(Reg::AX)), {Get(Reg::DS), Get(Reg::DX)}); }

void Dos::SetDateOrTime() { SetAl(0); }  // the clock is the host's: accepted, not changed

void Dos::GetDta() {
  context_.Set(Reg::ES, dta_.segment);
  context_.Set(Reg::BX, dta_.offset);
}

void Dos::Version() {
  context_.Set(Reg::AX, 0x0005);  // DOS 5.0
  context_.Set(Reg::BX, 0);
  context_.Set(Reg::CX, 0);
}

void Dos::BreakFlag() {
  std::uint8_t al = Low(Get(Reg::AX));
  std::uint16_t dx = Get(Reg::DX);
  if (al == 0) context_.Set(Reg::DX, static_cast<std::uint16_t>((dx & 0xFF00) | breakCheck_));
  else if (al == 1) breakCheck_ = Low(dx) != 0;
  else if (al == 5) context_.Set(Reg::DX, static_cast<std::uint16_t>((dx & 0xFF00) | 3));  // booted from C:
  else SetAl(0xFF);
}

void Dos::GetVector() {
  FarPointer v = context_.memory().Vector(Low(Get(Reg::AX)));
  context_.Set(Reg::ES, v.segment);
  context_.Set(Reg::BX, v.offset);
}

void Dos::SwitchChar() {
  if (Low(Get(Reg::AX)) == 0) context_.Set(Reg::DX, static_cast<std::uint16_t>((Get(Reg::DX) & 0xFF00) | '/'));
  SetAl(0);
}

void Dos::Verify() { SetAl(0); }

namespace {

// The country information of the United States (country 1, code page 437):
// date format, currency symbol, thousands, decimal, date and time
// separators, currency format, digits after the decimal point, time format,
// the case map routine, the data list separator, and 10 bytes reserved.
std::array<std::uint8_t, 34> UsCountryInfo() {
  std::array<std::uint8_t, 34> info{};
  const std::uint8_t head[] = {0, 0, '$', 0, 0, 0, 0, ',', 0, '.', 0, '-', 0, ':', 0, 0, 2, 0};
  std::copy(std::begin(head), std::end(head), info.begin());
  info[18] = static_cast<std::uint8_t>(kCaseMapOffset);
  info[19] = static_cast<std::uint8_t>(kCaseMapOffset >> 8);
  info[20] = static_cast<std::uint8_t>(kBiosSegment);
  info[21] = static_cast<std::uint8_t>(kBiosSegment >> 8);
  info[22] = ',';
  return info;
}

constexpr std::uint16_t kCountry = 1;
constexpr std::uint16_t kCodePage = 437;

}  // namespace

void Dos::CountryInfo() {
  // Only getting the current country's (AL = 0); setting one fails.
  if (Low(Get(Reg::AX)) != 0 || Get(Reg::DX) == 0xFFFF) return Fail(kErrorInvalidFunction);
  std::array<std::uint8_t, 34> info = UsCountryInfo();
  context_.memory().WriteBlock(Get(Reg::DS), Get(Reg::DX), info.data(), info.size());
  context_.Set(Reg::AX, kCountry);
  context_.Set(Reg::BX, kCountry);
  Succeed();
}

void Dos::ExtendedCountryInfo() {
  Memory& m = context_.memory();
  std::uint8_t function = Low(Get(Reg::AX));
  auto upper = [](std::uint8_t c) { return static_cast<std::uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c); };
  // The ID and a far pointer to the table.
  auto pointTo = [&](std::uint16_t table) {
    if (Get(Reg::CX) < 5) return Fail(kErrorInvalidFunction);
    const std::uint8_t answer[] = {function, static_cast<std::uint8_t>(table), static_cast<std::uint8_t>(table >> 8),
                                   static_cast<std::uint8_t>(kBiosSegment),
                                   static_cast<std::uint8_t>(kBiosSegment >> 8)};
    m.WriteBlock(Get(Reg::ES), Get(Reg::DI), answer, sizeof answer);
    context_.Set(Reg::CX, 5);
    Succeed();
  };
  switch (function) {
    case 0x02:  // capitals
    case 0x04:  // capitals in file names: the same
      return pointTo(kUppercaseTable);
    case 0x05: return pointTo(kTerminatorTable);
    case 0x06: return pointTo(kCollatingTable);
    case 0x07: return pointTo(kDbcsTable);
    case 0x01: {  // the general information: ID, size, country, code page, the country information
      std::uint16_t size = Get(Reg::CX);
      if (size < 5) return Fail(kErrorInvalidFunction);
      std::array<std::uint8_t, 41> block{};
      block[0] = 1;
      block[1] = 0x26;
      block[3] = kCountry;
      block[5] = static_cast<std::uint8_t>(kCodePage);
      block[6] = static_cast<std::uint8_t>(kCodePage >> 8);
      std::array<std::uint8_t, 34> info = UsCountryInfo();
      std::copy(info.begin(), info.end(), block.begin() + 7);
      size = std::min<std::uint16_t>(size, static_cast<std::uint16_t>(block.size()));
      m.WriteBlock(Get(Reg::ES), Get(Reg::DI), block.data(), size);
      context_.Set(Reg::CX, size);
      return Succeed();
    }
    case 0x20:  // one character in DL
      context_.Set(Reg::DX, static_cast<std::uint16_t>((Get(Reg::DX) & 0xFF00) | upper(Low(Get(Reg::DX)))));
      return Succeed();
    case 0x21:    // CX characters at DS:DX
    case 0x22: {  // a string at DS:DX up to its NUL
      std::uint16_t ds = Get(Reg::DS), dx = Get(Reg::DX);
      std::uint32_t count = Get(Reg::CX);
      if (function == 0x22) count = static_cast<std::uint32_t>(m.ReadString(ds, dx, 0xFFFF).size());
      for (std::uint32_t i = 0; i < count; ++i) {
        auto at = static_cast<std::uint16_t>(dx + i);
        m.Write8(ds, at, upper(m.Read8(ds, at)));
      }
      return Succeed();
    }
    default: return UnsupportedSubfunction();
  }
}

void Dos::ExtendedError() {
  context_.Set(Reg::AX, lastError_);
  context_.Set(Reg::BX, 0x0101);
  context_.Set(Reg::CX, 0);
}

// ---- the dispatcher --------------------------------------------------------

// The services by function number (AH). A new service is a handler (above,
// in dos_files.cpp or in dos_programs.cpp, declared in dos.h) and one row
// here.
const std::array<Dos::Service, 256>& Dos::Services() {
  static const std::array<Service, 256> table = [] {
    const struct {
      std::uint8_t function;
      Service handler;
    } rows[] = {
        {0x00, &Dos::ProgramTerminate},
        {0x01, &Dos::KeyWithEcho},
        {0x02, &Dos::CharOutput},
        {0x03, &Dos::AuxInput},
        {0x04, &Dos::NoDevice},
        {0x05, &Dos::NoDevice},
        {0x06, &Dos::DirectConsole},
        {0x07, &Dos::KeyWithoutEcho},
        {0x08, &Dos::KeyWithoutEcho},
        {0x09, &Dos::StringOutput},
        {0x0A, &Dos::BufferedInput},
        {0x0B, &Dos::InputStatus},
        {0x0C, &Dos::FlushAndInput},
        {0x0D, &Dos::DiskReset},
        {0x0E, &Dos::SelectDisk},
        {0x19, &Dos::CurrentDisk},
        {0x1A, &Dos::SetDta},
        {0x25, &Dos::SetVector},
        {0x29, &Dos::ParseFileName},
        {0x2A, &Dos::GetDate},
        {0x2B, &Dos::SetDateOrTime},
        {0x2C, &Dos::GetTime},
        {0x2D, &Dos::SetDateOrTime},
        {0x2F, &Dos::GetDta},
        {0x30, &Dos::Version},
        {0x31, &Dos::KeepProgram},
        {0x33, &Dos::BreakFlag},
        {0x35, &Dos::GetVector},
        {0x36, &Dos::DiskFree},
        {0x37, &Dos::SwitchChar},
        {0x38, &Dos::CountryInfo},
        {0x39, &Dos::MakeDirectory},
        {0x3A, &Dos::RemoveDirectory},
        {0x3B, &Dos::ChangeDirectory},
        {0x3C, &Dos::Create},
        {0x3D, &Dos::Open},
        {0x3E, &Dos::Close},
        {0x3F, &Dos::ReadHandle},
        {0x40, &Dos::WriteHandle},
        {0x41, &Dos::Delete},
        {0x42, &Dos::Seek},
        {0x43, &Dos::Attributes},
        {0x44, &Dos::Ioctl},
        {0x45, &Dos::DuplicateHandle},
        {0x46, &Dos::ForceDuplicate},
        {0x47, &Dos::CurrentDirectory},
        {0x48, &Dos::Allocate},
        {0x49, &Dos::FreeBlock},
        {0x4A, &Dos::ResizeBlock},
        {0x4B, &Dos::Exec},
        {0x4C, &Dos::Exit},
        {0x4D, &Dos::ReturnCode},
        {0x4E, &Dos::FindFirst},
        {0x4F, &Dos::FindNext},
        {0x50, &Dos::SetPsp},
        {0x51, &Dos::GetPsp},
        {0x54, &Dos::Verify},
        {0x56, &Dos::Rename},
        {0x57, &Dos::FileTimes},
        {0x58, &Dos::AllocationStrategy},
        {0x59, &Dos::ExtendedError},
        {0x5B, &Dos::CreateNew},
        {0x62, &Dos::GetPsp},
        {0x65, &Dos::ExtendedCountryInfo},
        {0x6C, &Dos::ExtendedOpen},
    };
    std::array<Service, 256> byFunction{};
    for (const auto& row : rows) byFunction[row.function] = row.handler;
    return byFunction;
  }();
  return table;
}

bool Dos::CheckBreak(std::uint8_t function) {
  // The console functions check always, except direct console I/O (06H)
  // and input without echo (07H); the others when the break flag is on.
  bool checks = function >= 0x01 && function <= 0x0C ? function != 0x06 && function != 0x07 : breakCheck_;
  if (!breakSeen_ || !checks) return false;
  breakSeen_ = false;
  context_.console().DropBreakKey();
  lineSoFar_.reset();
  pendingScan_.reset();
  static const std::uint8_t kEcho[] = {'^', 'C', 0x0D, 0x0A};
  Output(Device::ConsoleOut, kEcho, sizeof kEcho);
  // INT 23H with the caller's registers and stack, as at its INT 21H; it
  // returns to the DOS stub, which sees from SP how it returned.
  Memory& m = context_.memory();
  std::uint16_t ss = Get(Reg::SS);
  std::uint16_t sp = Get(Reg::SP);
  std::uint16_t flags = m.Read16(ss, static_cast<std::uint16_t>(sp + 4));
  breakSp_ = sp;
  sp = static_cast<std::uint16_t>(sp - 6);
  m.Write16(ss, sp, kBreakReturnOffset);
  m.Write16(ss, static_cast<std::uint16_t>(sp + 2), kBiosSegment);
  m.Write16(ss, static_cast<std::uint16_t>(sp + 4), flags);
  context_.Set(Reg::SP, sp);
  context_.Set(Reg::FLAGS, static_cast<std::uint16_t>(flags & ~(kInterruptFlag | kTrapFlag)));
  FarPointer handler = m.Vector(0x23);
  context_.Set(Reg::CS, handler.segment);
  context_.Set(Reg::IP, handler.offset);
  return true;
}

void Dos::BreakReturn() {
  // IRET (SP as it was): go on. RETF leaves the flags: carry set ends the
  // program, carry clear goes on.
  std::uint16_t sp = Get(Reg::SP);
  if (sp != breakSp_) {
    context_.Set(Reg::SP, static_cast<std::uint16_t>(sp + 2));
    if (Get(Reg::FLAGS) & kCarryFlag) return BreakExit();
  }
  // The function is run again from the start of the DOS stub.
  context_.Set(Reg::CS, kBiosSegment);
  context_.Set(Reg::IP, kDosEntryOffset);
}

void Dos::UnsupportedSubfunction() {
  char name[40];
  std::snprintf(name, sizeof name, "DOS function %02X%02XH", High(Get(Reg::AX)), Low(Get(Reg::AX)));
  context_.Unsupported(name);
  Fail(kErrorInvalidFunction);
}

void Dos::Int21() {
  context_.Charge(ServiceCost::kDosCall);
  std::uint8_t function = High(Get(Reg::AX));
  if (CheckBreak(function)) return;
  if (Service handler = Services()[function]) return (this->*handler)();
  char name[32];
  std::snprintf(name, sizeof name, "DOS function %02XH", function);
  context_.Unsupported(name);
  Fail(kErrorInvalidFunction);
}

}  // namespace m2::pc
