#include "profiler/pc/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>

#include "common/hostfs.h"
#include "profiler/pc/bios.h"
#include "profiler/pc/clock.h"

namespace m2::pc {
namespace {

constexpr std::uint8_t kNoFile = 0xFF;
constexpr std::size_t kMaxFiles = 255;
constexpr std::uint16_t kDeviceConsole = 0x80D3;  // device, console input and output, special
constexpr std::uint16_t kDeviceNull = 0x8084;
constexpr std::uint16_t kFileOnDriveC = 0x0002;
constexpr std::uint16_t kNotWritten = 0x0040;

std::uint8_t Low(std::uint16_t v) { return static_cast<std::uint8_t>(v); }
std::uint8_t High(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }

// Where the DOS service stub returns to after its trap: its IRET.
FarPointer DosReturnPoint() { return {kBiosSegment, 0x21 * 8 + 3}; }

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
  std::FILE* to = device == Device::ConsoleError ? context_.console().errors() : context_.console().output();
  if (device == Device::Null || count == 0) return;
  std::fwrite(data, 1, count, to);
  context_.Charge(count / ServiceCost::kBytesPerUnit);
}

std::optional<std::uint8_t> Dos::ReadChar() {
  if (pendingScan_) {
    std::uint8_t scan = *pendingScan_;
    pendingScan_.reset();
    return scan;
  }
  std::fflush(context_.console().errors());
  std::optional<Key> key = context_.console().TakeKey();
  if (!key) return std::nullopt;
  if (key->character == 0) pendingScan_ = key->scanCode;
  return key->character;
}

bool Dos::CharReady() { return pendingScan_.has_value() || context_.console().KeyReady(); }

bool Dos::ReadLine(std::uint8_t maximum, std::string& line) {
  line.clear();
  for (;;) {
    std::optional<std::uint8_t> c = ReadChar();
    if (!c) return false;
    if (*c == 0) {  // an extended key: not part of a line
      ReadChar();
      continue;
    }
    if (*c == 0x0D) {
      OutputChar(0x0D);
      return true;
    }
    if (*c == 0x08) {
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
    line.push_back(static_cast<char>(*c));
    OutputChar(*c);
  }
}

std::size_t Dos::ReadConsole(std::uint8_t* to, std::size_t count) {
  if (!context_.console().keys().IsTerminal() && consoleLine_.empty() && !pendingScan_ && !context_.console().Holding())
    return context_.console().keys().ReadBytes(to, count);  // redirected input: the bytes as they are
  if (consoleLine_.empty()) {
    std::string line;
    if (!ReadLine(127, line)) {
      context_.EndForInput();
      return 0;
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

// ---- files -----------------------------------------------------------------

void Dos::OpenOrCreate(bool create, bool mustBeNew) {
  std::string name = NameAt(Get(Reg::DS), Get(Reg::DX));
  std::uint8_t mode = create ? 2 : Low(Get(Reg::AX));
  std::string upper = name;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::optional<std::uint16_t> handle = FreeHandle();
  if (!handle) return Fail(kErrorTooManyFiles);
  OpenFile file;
  file.mode = mode;
  if (upper == "CON" || upper == "NUL" || upper == "PRN" || upper == "AUX") {
    file.device = upper == "CON" ? ((mode & 3) == 0 ? Device::ConsoleIn : Device::ConsoleOut) : Device::Null;
  } else {
    int flags;
    DrivePath where;
    if (create) {
      where = context_.drive().ResolveForCreate(name);
      if (where.error != 0) return Fail(where.error);
      if (mustBeNew && where.exists) return Fail(kErrorFileExists);
      flags = O_RDWR | O_CREAT | O_TRUNC;
    } else {
      where = context_.drive().Resolve(name);
      if (where.error != 0) return Fail(where.error);
      if (where.isDirectory) return Fail(kErrorAccessDenied);
      switch (mode & 7) {
        case 0: flags = O_RDONLY; break;
        case 1: flags = O_WRONLY; break;
        case 2: flags = O_RDWR; break;
        default: return Fail(kErrorInvalidAccess);
      }
    }
    int fd = ::open(where.hostPath.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno == ELOOP) fd = ::open(where.hostPath.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) return Fail(errno == ENOENT ? kErrorFileNotFound : kErrorAccessDenied);
    file.fd = fd;
    file.hostPath = where.hostPath;
  }
  file.references = 1;
  int index = NewFile(std::move(file));
  if (index < 0) return Fail(kErrorTooManyFiles);
  SetHandle(currentPsp_, *handle, static_cast<std::uint8_t>(index));
  context_.Set(Reg::AX, *handle);
  Succeed();
}

void Dos::ReadHandle() {
  std::optional<std::size_t> index = FileOf(Get(Reg::BX));
  if (!index) return Fail(kErrorInvalidHandle);
  OpenFile& file = *files_[*index];
  std::uint16_t count = Get(Reg::CX);
  std::uint16_t segment = Get(Reg::DS);
  std::uint16_t offset = Get(Reg::DX);
  std::vector<std::uint8_t> buffer(count);
  std::size_t got = 0;
  switch (file.device) {
    case Device::ConsoleIn:
    case Device::ConsoleOut:
    case Device::ConsoleError: got = ReadConsole(buffer.data(), count); break;
    case Device::Null: got = 0; break;
    case Device::None: {
      if ((file.mode & 7) == 1) return Fail(kErrorAccessDenied);
      ssize_t n = ::read(file.fd, buffer.data(), count);
      if (n < 0) return Fail(kErrorAccessDenied);
      got = static_cast<std::size_t>(n);
      break;
    }
  }
  if (context_.Ended()) return;
  context_.memory().WriteBlock(segment, offset, buffer.data(), got);
  std::uint32_t start = Linear(segment, offset);
  context_.CodeReplaced(start, start + static_cast<std::uint32_t>(got));
  context_.Charge(got / ServiceCost::kBytesPerUnit);
  context_.Set(Reg::AX, static_cast<std::uint16_t>(got));
  Succeed();
}

void Dos::WriteHandle() {
  std::optional<std::size_t> index = FileOf(Get(Reg::BX));
  if (!index) return Fail(kErrorInvalidHandle);
  OpenFile& file = *files_[*index];
  std::uint16_t count = Get(Reg::CX);
  std::vector<std::uint8_t> buffer(count);
  context_.memory().ReadBlock(Get(Reg::DS), Get(Reg::DX), buffer.data(), count);
  if (file.device != Device::None) {
    Output(file.device == Device::ConsoleIn ? Device::ConsoleOut : file.device, buffer.data(), count);
    context_.Set(Reg::AX, count);
    return Succeed();
  }
  if ((file.mode & 7) == 0) return Fail(kErrorAccessDenied);
  if (count == 0) {
    // A write of nothing cuts the file at the current position.
    off_t here = ::lseek(file.fd, 0, SEEK_CUR);
    if (here < 0 || ::ftruncate(file.fd, here) != 0) return Fail(kErrorAccessDenied);
    file.written = true;
    context_.Set(Reg::AX, 0);
    return Succeed();
  }
  ssize_t n = ::write(file.fd, buffer.data(), count);
  if (n < 0) return Fail(kErrorAccessDenied);
  file.written = true;
  context_.Charge(static_cast<std::uint64_t>(n) / ServiceCost::kBytesPerUnit);
  context_.Set(Reg::AX, static_cast<std::uint16_t>(n));
  Succeed();
}

void Dos::Seek() {
  std::optional<std::size_t> index = FileOf(Get(Reg::BX));
  if (!index) return Fail(kErrorInvalidHandle);
  OpenFile& file = *files_[*index];
  std::uint8_t how = Low(Get(Reg::AX));
  if (how > 2) return Fail(kErrorInvalidFunction);
  if (file.device != Device::None) {
    context_.Set(Reg::AX, 0);
    context_.Set(Reg::DX, 0);
    return Succeed();
  }
  std::int64_t distance = static_cast<std::int32_t>((std::uint32_t{Get(Reg::CX)} << 16) | Get(Reg::DX));
  if (how == 0) distance = static_cast<std::uint32_t>(distance);  // from the start: unsigned
  off_t at = ::lseek(file.fd, static_cast<off_t>(distance), how == 0 ? SEEK_SET : how == 1 ? SEEK_CUR : SEEK_END);
  if (at < 0) return Fail(kErrorSeek);
  context_.Set(Reg::AX, static_cast<std::uint16_t>(at));
  context_.Set(Reg::DX, static_cast<std::uint16_t>(static_cast<std::uint64_t>(at) >> 16));
  Succeed();
}

void Dos::Ioctl() {
  std::uint8_t function = Low(Get(Reg::AX));
  if (function == 0x08) {  // removable media? drive C: is fixed
    std::uint8_t drive = Low(Get(Reg::BX));
    if (drive != 0 && drive != 3) return Fail(kErrorInvalidDrive);
    context_.Set(Reg::AX, 1);
    return Succeed();
  }
  std::optional<std::size_t> index = FileOf(Get(Reg::BX));
  if (!index) return Fail(kErrorInvalidHandle);
  OpenFile& file = *files_[*index];
  switch (function) {
    case 0x00: {
      std::uint16_t info = file.device == Device::None
                               ? static_cast<std::uint16_t>(kFileOnDriveC | (file.written ? 0 : kNotWritten))
                           : file.device == Device::Null ? kDeviceNull
                                                         : kDeviceConsole;
      context_.Set(Reg::DX, info);
      context_.Set(Reg::AX, info);
      return Succeed();
    }
    case 0x01: return Succeed();
    case 0x06: {  // input status
      bool ready = true;
      if (file.device == Device::ConsoleIn || file.device == Device::ConsoleOut) ready = CharReady();
      if (file.device == Device::None) {
        struct stat st {};
        off_t here = ::lseek(file.fd, 0, SEEK_CUR);
        ready = ::fstat(file.fd, &st) == 0 && here < st.st_size;
      }
      context_.Set(Reg::AX, static_cast<std::uint16_t>((Get(Reg::AX) & 0xFF00) | (ready ? 0xFF : 0)));
      return Succeed();
    }
    case 0x07: context_.Set(Reg::AX, static_cast<std::uint16_t>(Get(Reg::AX) | 0xFF)); return Succeed();
    default: return Fail(kErrorInvalidFunction);
  }
}

void Dos::FillDta(const DirectoryEntry& entry) {
  Memory& m = context_.memory();
  m.Write8(dta_.segment, static_cast<std::uint16_t>(dta_.offset + 21), entry.isDirectory ? 0x10 : 0x20);
  m.Write16(dta_.segment, static_cast<std::uint16_t>(dta_.offset + 22), DosTime(entry.modified));
  m.Write16(dta_.segment, static_cast<std::uint16_t>(dta_.offset + 24), DosDate(entry.modified));
  m.Write16(dta_.segment, static_cast<std::uint16_t>(dta_.offset + 26), static_cast<std::uint16_t>(entry.size));
  m.Write16(dta_.segment, static_cast<std::uint16_t>(dta_.offset + 28), static_cast<std::uint16_t>(entry.size >> 16));
  char name[13] = {};
  std::memcpy(name, entry.dosName.data(), std::min<std::size_t>(entry.dosName.size(), 12));
  m.WriteBlock(dta_.segment, static_cast<std::uint16_t>(dta_.offset + 30), name, 13);
}

void Dos::FindFirst() {
  std::string pattern = NameAt(Get(Reg::DS), Get(Reg::DX));
  std::uint8_t attributes = Low(Get(Reg::CX));
  Search search;
  search.attributes = attributes;
  std::vector<DirectoryEntry> all;
  std::uint16_t error = context_.drive().FindMatches(pattern, all);
  if (error != 0 && error != kErrorNoMoreFiles) return Fail(error == kErrorFileNotFound ? kErrorNoMoreFiles : error);
  for (auto& e : all)
    if (!e.isDirectory || (attributes & 0x10)) search.entries.push_back(std::move(e));
  if (search.entries.empty()) return Fail(kErrorNoMoreFiles);
  // The search goes on from the DTA: its number and position in the reserved bytes.
  std::uint16_t id = nextSearch_++;
  if (nextSearch_ == 0) nextSearch_ = 1;
  if (searches_.size() >= 64) searches_.erase(searches_.begin());
  searches_[id] = std::move(search);
  Memory& m = context_.memory();
  m.Write8(dta_.segment, dta_.offset, 3);  // drive C:
  m.Write16(dta_.segment, static_cast<std::uint16_t>(dta_.offset + 13), id);
  m.Write16(dta_.segment, static_cast<std::uint16_t>(dta_.offset + 15), 1);
  FillDta(searches_[id].entries[0]);
  Succeed();
}

void Dos::FindNext() {
  Memory& m = context_.memory();
  std::uint16_t id = m.Read16(dta_.segment, static_cast<std::uint16_t>(dta_.offset + 13));
  std::uint16_t position = m.Read16(dta_.segment, static_cast<std::uint16_t>(dta_.offset + 15));
  auto found = searches_.find(id);
  if (found == searches_.end() || position >= found->second.entries.size()) return Fail(kErrorNoMoreFiles);
  m.Write16(dta_.segment, static_cast<std::uint16_t>(dta_.offset + 15), static_cast<std::uint16_t>(position + 1));
  FillDta(found->second.entries[position]);
  Succeed();
}

void Dos::Attributes() {
  std::string name = NameAt(Get(Reg::DS), Get(Reg::DX));
  DrivePath where = context_.drive().Resolve(name);
  if (where.error != 0) return Fail(where.error);
  std::uint8_t function = Low(Get(Reg::AX));
  if (function == 0) {
    std::uint16_t attributes = where.isDirectory ? 0x10 : 0x20;
    if (!where.isDirectory && ::access(where.hostPath.c_str(), W_OK) != 0) attributes |= 0x01;
    context_.Set(Reg::CX, attributes);
    context_.Set(Reg::AX, attributes);
    return Succeed();
  }
  if (function == 1) return Succeed();
  Fail(kErrorInvalidFunction);
}

void Dos::FileTimes() {
  std::optional<std::size_t> index = FileOf(Get(Reg::BX));
  if (!index) return Fail(kErrorInvalidHandle);
  OpenFile& file = *files_[*index];
  std::uint8_t function = Low(Get(Reg::AX));
  if (function == 0) {
    std::int64_t when = std::time(nullptr);
    struct stat st {};
    if (file.fd >= 0 && ::fstat(file.fd, &st) == 0) when = st.st_mtime;
    context_.Set(Reg::CX, DosTime(when));
    context_.Set(Reg::DX, DosDate(when));
    return Succeed();
  }
  if (function == 1) {
    if (file.fd >= 0) {
      std::uint16_t time = Get(Reg::CX), date = Get(Reg::DX);
      std::tm local{};
      local.tm_year = (date >> 9) + 80;
      local.tm_mon = ((date >> 5) & 15) - 1;
      local.tm_mday = date & 31;
      local.tm_hour = time >> 11;
      local.tm_min = (time >> 5) & 63;
      local.tm_sec = (time & 31) * 2;
      local.tm_isdst = -1;
      timespec times[2];
      times[0].tv_sec = times[1].tv_sec = std::mktime(&local);
      times[0].tv_nsec = times[1].tv_nsec = 0;
      ::futimens(file.fd, times);
    }
    return Succeed();
  }
  Fail(kErrorInvalidFunction);
}

void Dos::DiskFree() {
  std::uint8_t drive = Low(Get(Reg::DX));
  if (drive != 0 && drive != 3) {
    context_.Set(Reg::AX, 0xFFFF);
    return;
  }
  struct statvfs vfs {};
  std::uint64_t total = 0, available = 0;
  if (::statvfs(context_.drive().Root().c_str(), &vfs) == 0) {
    total = std::uint64_t{vfs.f_blocks} * vfs.f_frsize;
    available = std::uint64_t{vfs.f_bavail} * vfs.f_frsize;
  }
  // 32 KB clusters of 64 sectors; the counts stop at what 16 bits hold.
  constexpr std::uint64_t kCluster = 32768;
  context_.Set(Reg::AX, 64);
  context_.Set(Reg::CX, 512);
  context_.Set(Reg::BX, static_cast<std::uint16_t>(std::min<std::uint64_t>(available / kCluster, 0xFFFF)));
  context_.Set(Reg::DX, static_cast<std::uint16_t>(std::min<std::uint64_t>(total / kCluster, 0xFFFF)));
}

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

void Dos::ParseFileName() {
  Memory& m = context_.memory();
  std::uint16_t ds = Get(Reg::DS), si = Get(Reg::SI);
  std::uint16_t es = Get(Reg::ES), di = Get(Reg::DI);
  std::uint8_t options = Low(Get(Reg::AX));
  auto at = [&](std::uint16_t i) { return static_cast<char>(m.Read8(ds, static_cast<std::uint16_t>(si + i))); };
  std::uint16_t i = 0;
  if (options & 1) {
    while (at(i) == ' ' || at(i) == '\t') ++i;
    if (std::strchr(":.;,=+", at(i)) != nullptr && at(i) != 0) ++i;
  }
  while (at(i) == ' ' || at(i) == '\t') ++i;
  std::uint8_t result = 0;
  if (std::isalpha(static_cast<unsigned char>(at(i))) && at(static_cast<std::uint16_t>(i + 1)) == ':') {
    char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(at(i))));
    m.Write8(es, di, static_cast<std::uint8_t>(drive - 'A' + 1));
    if (drive != 'C') result = 0xFF;
    i = static_cast<std::uint16_t>(i + 2);
  } else if (!(options & 2)) {
    m.Write8(es, di, 0);
  }
  auto field = [&](std::uint16_t to, int width, bool keep) {
    bool given = false;
    int n = 0;
    for (;;) {
      char c = at(i);
      if (c == 0 || std::strchr(" \t.\"/\\[]:|<>+=;,\r", c) != nullptr) break;
      given = true;
      ++i;
      if (c == '*') {
        for (; n < width; ++n) m.Write8(es, static_cast<std::uint16_t>(di + to + n), '?');
        result = result == 0xFF ? result : 1;
        continue;
      }
      if (c == '?') result = result == 0xFF ? result : 1;
      if (n < width)
        m.Write8(es, static_cast<std::uint16_t>(di + to + n++),
                 static_cast<std::uint8_t>(std::toupper(static_cast<unsigned char>(c))));
    }
    if (!given && keep) return;
    for (; n < width; ++n) m.Write8(es, static_cast<std::uint16_t>(di + to + n), ' ');
  };
  field(1, 8, (options & 4) != 0);
  if (at(i) == '.') {
    ++i;
    field(9, 3, false);
  } else if (!(options & 8)) {
    for (int n = 0; n < 3; ++n) m.Write8(es, static_cast<std::uint16_t>(di + 9 + n), ' ');
  }
  context_.Set(Reg::SI, static_cast<std::uint16_t>(si + i));
  context_.Set(Reg::AX, static_cast<std::uint16_t>((Get(Reg::AX) & 0xFF00) | result));
}

// ---- programs --------------------------------------------------------------

std::uint16_t Dos::ExecFromHost(const ExecRequest& request, const std::vector<std::string>& environment) {
  std::ifstream in(request.hostPath, std::ios::binary);
  if (!in) return kErrorFileNotFound;
  std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LoadRequest load;
  load.file = &file;
  for (const auto& entry : environment) {
    if (load.environment.size() + entry.size() + 1 > 0x7F00) break;  // DOS keeps it under 32 KB
    load.environment.insert(load.environment.end(), entry.begin(), entry.end());
    load.environment.push_back(0);
  }
  load.programName = request.dosName;
  if (load.programName.empty()) {
    std::string base = request.hostPath.substr(request.hostPath.find_last_of('/') + 1);
    load.programName = "C:\\" + DosKey(base);
  }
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
  load.terminateAddress = m.Vector(0x22);
  load.breakAddress = m.Vector(0x23);
  load.criticalAddress = m.Vector(0x24);
  LoadedProgram loaded = LoadProgram(m, context_.arena(), load);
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
  context_.Set(Reg::FLAGS, 0x0202);
  return 0;
}

void Dos::Exec() {
  Memory& m = context_.memory();
  if (Low(Get(Reg::AX)) != 0) return Fail(kErrorInvalidFunction);
  std::string name = NameAt(Get(Reg::DS), Get(Reg::DX));
  DrivePath where = context_.drive().Resolve(name);
  if (where.error != 0) return Fail(where.error);
  if (where.isDirectory) return Fail(kErrorAccessDenied);
  std::ifstream in(where.hostPath, std::ios::binary);
  if (!in) return Fail(kErrorAccessDenied);
  std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  std::uint16_t es = Get(Reg::ES), bx = Get(Reg::BX);
  std::uint16_t envSegment = m.Read16(es, bx);
  FarPointer tailAt{m.Read16(es, static_cast<std::uint16_t>(bx + 4)), m.Read16(es, static_cast<std::uint16_t>(bx + 2))};
  FarPointer fcb1{m.Read16(es, static_cast<std::uint16_t>(bx + 8)), m.Read16(es, static_cast<std::uint16_t>(bx + 6))};
  FarPointer fcb2{m.Read16(es, static_cast<std::uint16_t>(bx + 12)), m.Read16(es, static_cast<std::uint16_t>(bx + 10))};

  LoadRequest load;
  load.file = &file;
  if (envSegment == 0) envSegment = m.Read16(currentPsp_, psp::kEnvironment);
  if (envSegment != 0) {
    // The strings up to the closing NUL.
    for (std::uint32_t i = 0; i < 0x8000; ++i) {
      std::uint8_t c = m.Read8(Linear(envSegment, 0) + i);
      if (c == 0 && (load.environment.empty() || load.environment.back() == 0)) break;
      load.environment.push_back(c);
    }
  }
  std::string shown = name;
  for (auto& c : shown) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (shown.size() < 2 || shown[1] != ':') {
    std::string dir = context_.drive().CurrentDirectory();
    if (!shown.empty() && (shown[0] == '\\' || shown[0] == '/')) shown = "C:" + shown;
    else shown = "C:\\" + (dir.empty() ? "" : dir + "\\") + shown;
  }
  load.programName = shown;
  std::uint8_t tailLength = std::min<std::uint8_t>(m.Read8(tailAt.segment, tailAt.offset), 126);
  load.commandTail.push_back(tailLength);
  for (std::uint16_t i = 1; i <= tailLength; ++i)
    load.commandTail.push_back(m.Read8(tailAt.segment, static_cast<std::uint16_t>(tailAt.offset + i)));
  load.commandTail.push_back(0x0D);
  auto readFcb = [&](FarPointer at, std::vector<std::uint8_t>& out) {
    if (at.segment == 0xFFFF && at.offset == 0xFFFF) return;
    out.resize(16);
    m.ReadBlock(at.segment, at.offset, out.data(), 16);
  };
  readFcb(fcb1, load.fcb1);
  readFcb(fcb2, load.fcb2);
  load.parentPsp = currentPsp_;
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
    bool inherit = f && !(files_[*f]->mode & 0x80);
    m.Write8(loaded.psp, static_cast<std::uint16_t>(psp::kHandles + h),
             inherit ? static_cast<std::uint8_t>(*f) : kNoFile);
    if (inherit) ++files_[*f]->references;
  }
  m.SetVector(0x22, load.terminateAddress);
  parentDta_[loaded.psp] = dta_;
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

void Dos::Terminate(std::uint8_t code, std::uint8_t type) {
  Memory& m = context_.memory();
  std::uint16_t child = currentPsp_;
  if (child == kHostPspSegment) {
    context_.ProgramEnded(static_cast<std::uint16_t>((type << 8) | code));
    return;
  }
  FarPointer returnTo{m.Read16(child, psp::kTerminate + 2), m.Read16(child, psp::kTerminate)};
  m.SetVector(0x22, returnTo);
  m.SetVector(0x23, {m.Read16(child, psp::kBreak + 2), m.Read16(child, psp::kBreak)});
  m.SetVector(0x24, {m.Read16(child, psp::kCritical + 2), m.Read16(child, psp::kCritical)});
  CloseAllOf(child);
  context_.arena().FreeOwnedBy(child);
  returnCode_ = static_cast<std::uint16_t>((type << 8) | code);
  std::uint16_t parent = m.Read16(child, psp::kParent);
  pendingScan_.reset();
  currentPsp_ = parent;
  if (parent == kHostPspSegment || parent == child) {
    currentPsp_ = kHostPspSegment;
    dta_ = {kHostPspSegment, 0x80};
    context_.ProgramEnded(returnCode_);
    return;
  }
  auto saved = parentDta_.find(child);
  dta_ = saved != parentDta_.end() ? saved->second : FarPointer{parent, 0x80};
  if (saved != parentDta_.end()) parentDta_.erase(saved);
  context_.Set(Reg::SS, m.Read16(parent, psp::kSavedStack + 2));
  context_.Set(Reg::SP, m.Read16(parent, psp::kSavedStack));
  context_.Set(Reg::CS, returnTo.segment);
  context_.Set(Reg::IP, returnTo.offset);
}

void Dos::Int20() {
  context_.Charge(ServiceCost::kDosCall);
  Terminate(0, 0);
}

void Dos::BreakExit() { Terminate(0, 1); }

void Dos::DivideError() {
  static const char kText[] = "\r\nDivide overflow\r\n";
  Output(Device::ConsoleOut, reinterpret_cast<const std::uint8_t*>(kText), sizeof kText - 1);
  Terminate(0, 0);
}

// ---- the services of INT 21H, one handler each --------------------------

void Dos::SetAl(std::uint8_t value) {
  context_.Set(Reg::AX, static_cast<std::uint16_t>((Get(Reg::AX) & 0xFF00) | value));
}

void Dos::KeyToAl(bool echo) {
  std::optional<std::uint8_t> c = ReadChar();
  if (!c) return context_.EndForInput();
  if (echo) OutputChar(*c);
  SetAl(*c);
}

void Dos::ProgramTerminate() { Terminate(0, 0); }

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
  if (!CharReady()) {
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
  if (!ReadLine(maximum, line)) return context_.EndForInput();
  m.Write8(ds, static_cast<std::uint16_t>(dx + 1), static_cast<std::uint8_t>(line.size()));
  m.WriteBlock(ds, static_cast<std::uint16_t>(dx + 2), line.data(), line.size());
  m.Write8(ds, static_cast<std::uint16_t>(dx + 2 + line.size()), 0x0D);
}

void Dos::InputStatus() { SetAl(CharReady() ? 0xFF : 0x00); }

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

void Dos::MakeDirectory() {
  DrivePath where = context_.drive().ResolveForCreate(NameAt(Get(Reg::DS), Get(Reg::DX)));
  if (where.error != 0) return Fail(where.error == kErrorFileNotFound ? kErrorPathNotFound : where.error);
  if (where.exists || ::mkdir(where.hostPath.c_str(), 0777) != 0) return Fail(kErrorAccessDenied);
  Succeed();
}

void Dos::RemoveDirectory() {
  DrivePath where = context_.drive().Resolve(NameAt(Get(Reg::DS), Get(Reg::DX)));
  if (where.error != 0) return Fail(where.error == kErrorFileNotFound ? kErrorPathNotFound : where.error);
  if (!where.isDirectory || where.dosComponents.empty() || ::rmdir(where.hostPath.c_str()) != 0)
    return Fail(kErrorAccessDenied);
  Succeed();
}

void Dos::ChangeDirectory() {
  std::uint16_t error = context_.drive().ChangeDirectory(NameAt(Get(Reg::DS), Get(Reg::DX)));
  return error != 0 ? Fail(error) : Succeed();
}

void Dos::Create() { OpenOrCreate(true, false); }

void Dos::Open() { OpenOrCreate(false, false); }

void Dos::CreateNew() { OpenOrCreate(true, true); }

void Dos::Close() {
  std::uint16_t handle = Get(Reg::BX);
  std::optional<std::size_t> f = FileOf(handle);
  if (!f) return Fail(kErrorInvalidHandle);
  Release(*f);
  SetHandle(currentPsp_, handle, kNoFile);
  Succeed();
}

void Dos::Delete() {
  DrivePath where = context_.drive().Resolve(NameAt(Get(Reg::DS), Get(Reg::DX)));
  if (where.error != 0) return Fail(where.error);
  if (where.isDirectory || ::unlink(where.hostPath.c_str()) != 0) return Fail(kErrorAccessDenied);
  Succeed();
}

void Dos::DuplicateHandle() {
  std::optional<std::size_t> f = FileOf(Get(Reg::BX));
  if (!f) return Fail(kErrorInvalidHandle);
  std::optional<std::uint16_t> target = FreeHandle();
  if (!target) return Fail(kErrorTooManyFiles);
  ++files_[*f]->references;
  SetHandle(currentPsp_, *target, static_cast<std::uint8_t>(*f));
  context_.Set(Reg::AX, *target);
  Succeed();
}

void Dos::ForceDuplicate() {
  std::optional<std::size_t> f = FileOf(Get(Reg::BX));
  if (!f) return Fail(kErrorInvalidHandle);
  std::uint16_t target = Get(Reg::CX);
  if (target >= context_.memory().Read16(currentPsp_, psp::kHandleCount)) return Fail(kErrorInvalidHandle);
  if (std::optional<std::size_t> old = FileOf(target)) Release(*old);
  ++files_[*f]->references;
  SetHandle(currentPsp_, target, static_cast<std::uint8_t>(*f));
  Succeed();
}

void Dos::CurrentDirectory() {
  std::uint8_t drive = Low(Get(Reg::DX));
  if (drive != 0 && drive != 3) return Fail(kErrorInvalidDrive);
  std::string dir = context_.drive().CurrentDirectory().substr(0, 63);
  context_.memory().WriteBlock(Get(Reg::DS), Get(Reg::SI), dir.c_str(), dir.size() + 1);
  context_.Set(Reg::AX, 0x0100);
  Succeed();
}

void Dos::Allocate() {
  ArenaResult r = context_.arena().Allocate(Get(Reg::BX), currentPsp_);
  if (r.error != 0) {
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
  if (segment == currentPsp_)
    context_.memory().Write16(segment, psp::kMemoryTop, static_cast<std::uint16_t>(segment + Get(Reg::BX)));
  Succeed();
}

void Dos::Exit() { Terminate(Low(Get(Reg::AX)), 0); }

void Dos::ReturnCode() {
  context_.Set(Reg::AX, returnCode_);
  returnCode_ = 0;
  Succeed();
}

void Dos::SetPsp() { currentPsp_ = Get(Reg::BX); }

void Dos::GetPsp() { context_.Set(Reg::BX, currentPsp_); }

void Dos::Verify() { SetAl(0); }

void Dos::Rename() {
  std::string from = NameAt(Get(Reg::DS), Get(Reg::DX));
  std::string to = NameAt(Get(Reg::ES), Get(Reg::DI));
  DrivePath source = context_.drive().Resolve(from);
  if (source.error != 0) return Fail(source.error);
  DrivePath target = context_.drive().ResolveForCreate(to);
  if (target.error != 0) return Fail(target.error);
  if (target.exists) return Fail(kErrorAccessDenied);
  if (source.dosComponents.empty() || ::rename(source.hostPath.c_str(), target.hostPath.c_str()) != 0)
    return Fail(kErrorAccessDenied);
  Succeed();
}

void Dos::AllocationStrategy() {
  if (Low(Get(Reg::AX)) == 0) context_.Set(Reg::AX, 0);  // first fit
  Succeed();
}

void Dos::ExtendedError() {
  context_.Set(Reg::AX, lastError_);
  context_.Set(Reg::BX, 0x0101);
  context_.Set(Reg::CX, 0);
}

// ---- the dispatcher --------------------------------------------------------

// The services by function number (AH). A new service is a handler above and
// one row here.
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
        {0x33, &Dos::BreakFlag},
        {0x35, &Dos::GetVector},
        {0x36, &Dos::DiskFree},
        {0x37, &Dos::SwitchChar},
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
    };
    std::array<Service, 256> byFunction{};
    for (const auto& row : rows) byFunction[row.function] = row.handler;
    return byFunction;
  }();
  return table;
}

void Dos::Int21() {
  context_.Charge(ServiceCost::kDosCall);
  std::uint8_t function = High(Get(Reg::AX));
  if (Service handler = Services()[function]) return (this->*handler)();
  char name[32];
  std::snprintf(name, sizeof name, "DOS function %02XH", function);
  context_.Unsupported(name);
  Fail(kErrorInvalidFunction);
}

}  // namespace m2::pc
