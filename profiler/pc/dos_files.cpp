// The DOS services on files and directories of the drive C:: handles mapped
// to host files, directory searches, and the names of DOS.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "profiler/pc/clock.h"
#include "profiler/pc/dos.h"

namespace m2::pc {
namespace {

// Bits of the device information word that IOCTL function 00H reports. kNotWritten is ORed into a
// disk file's word until the file has been written through its handle.
constexpr std::uint16_t kDeviceConsole = 0x80D3;  // device, console input and output, special
constexpr std::uint16_t kDeviceNull = 0x8084;
constexpr std::uint16_t kFileOnDriveC = 0x0002;
constexpr std::uint16_t kNotWritten = 0x0040;

}  // namespace

// The name is read from DS:DX. A create always opens with mode 2 (read and write), matching the
// O_RDWR it uses; an open takes its access mode from AL.
void Dos::OpenOrCreate(bool create, bool mustBeNew) {
  OpenOrCreateName(NameAt(Get(Reg::DS), Get(Reg::DX)), create ? 2 : Low(Get(Reg::AX)), create, mustBeNew);
}

// Whole names CON, NUL, PRN and AUX are matched case-blind and become devices with no host file;
// any other name goes through the drive. On success AX holds the new handle.
void Dos::OpenOrCreateName(const std::string& name, std::uint8_t mode, bool create, bool mustBeNew) {
  std::string upper = name;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The free handle is found before any host file is opened, so a full handle table fails with
  // error 4 and leaves the drive untouched.
  std::optional<std::uint16_t> handle = FreeHandle();
  if (!handle) return Fail(kErrorTooManyFiles);
  OpenFile file;
  file.mode = mode;
  if (upper == "CON" || upper == "NUL" || upper == "PRN" || upper == "AUX") {
    // CON opened for reading (access 0) becomes console input, and any other access gives console
    // output; PRN and AUX are treated the same as NUL.
    file.device = upper == "CON" ? ((mode & 3) == 0 ? Device::ConsoleIn : Device::ConsoleOut) : Device::Null;
  } else {
    int flags;
    DrivePath where;
    if (create) {
      where = context_.drive().ResolveForCreate(name);
      if (where.error != 0) return Fail(where.error);
      if (mustBeNew && where.exists) return Fail(kErrorFileExists);
      // O_TRUNC empties a file that already exists, so a create of an existing name replaces its
      // contents.
      flags = O_RDWR | O_CREAT | O_TRUNC;
    } else {
      where = context_.drive().Resolve(name);
      if (where.error != 0) return Fail(where.error);
      if (where.isDirectory) return Fail(kErrorAccessDenied);
      // Only the low three bits, the access mode, are looked at: 0 read, 1 write, 2 both. Values 3
      // to 7 fail with error 12, and the higher bits are ignored.
      switch (mode & 7) {
        case 0: flags = O_RDONLY; break;
        case 1: flags = O_WRONLY; break;
        case 2: flags = O_RDWR; break;
        default: return Fail(kErrorInvalidAccess);
      }
    }
    // If the final component is a symbolic link, O_NOFOLLOW makes this open fail with ELOOP, and
    // the second open then goes through the link.
    int fd = ::open(where.hostPath.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno == ELOOP) fd = ::open(where.hostPath.c_str(), flags | O_CLOEXEC, 0666);
    // A missing host file maps to error 2; every other host failure maps to error 5.
    if (fd < 0) return Fail(errno == ENOENT ? kErrorFileNotFound : kErrorAccessDenied);
    file.fd = fd;
    file.hostPath = where.hostPath;
  }
  file.references = 1;
  // NewFile gives a negative index when the system file table has no room, and that fails with
  // error 4 before any handle is set.
  int index = NewFile(std::move(file));
  if (index < 0) return Fail(kErrorTooManyFiles);
  // The handle's JFT entry in the current PSP gets the file table index as one byte.
  SetHandle(currentPsp_, *handle, static_cast<std::uint8_t>(index));
  context_.Set(Reg::AX, *handle);
  Succeed();
}

// The data is read into a host buffer first and copied to DS:DX only once the read is complete. AX
// gets the count actually read, which can be below CX at end of file.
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
      // A file opened write-only (access 1) refuses reads with error 5.
      if ((file.mode & 7) == 1) return Fail(kErrorAccessDenied);
      ssize_t n = ::read(file.fd, buffer.data(), count);
      if (n < 0) return Fail(kErrorAccessDenied);
      got = static_cast<std::size_t>(n);
      break;
    }
  }
  // A console read that has to wait leaves memory and registers untouched, because the whole
  // service runs again once a key arrives.
  if (context_.Ended() || context_.Waiting()) return;  // ended, or run again after the wait
  context_.memory().WriteBlock(segment, offset, buffer.data(), got);
  std::uint32_t start = Linear(segment, offset);
  // The bytes just written may overwrite code, so the range from start to start plus got is
  // reported as replaced.
  context_.CodeReplaced(start, start + static_cast<std::uint32_t>(got));
  // The charge uses integer division, so a read shorter than kBytesPerUnit bytes costs nothing
  // extra.
  context_.Charge(got / ServiceCost::kBytesPerUnit);
  context_.Set(Reg::AX, static_cast<std::uint16_t>(got));
  Succeed();
}

// The caller's buffer is copied out before the device check, so devices and disk files take the
// same bytes.
void Dos::WriteHandle() {
  std::optional<std::size_t> index = FileOf(Get(Reg::BX));
  if (!index) return Fail(kErrorInvalidHandle);
  OpenFile& file = *files_[*index];
  std::uint16_t count = Get(Reg::CX);
  std::vector<std::uint8_t> buffer(count);
  context_.memory().ReadBlock(Get(Reg::DS), Get(Reg::DX), buffer.data(), count);
  if (file.device != Device::None) {
    // A handle opened for console input writes to console output. Device writes always report the
    // full CX in AX.
    Output(file.device == Device::ConsoleIn ? Device::ConsoleOut : file.device, buffer.data(), count);
    context_.Set(Reg::AX, count);
    return Succeed();
  }
  // A file opened read-only (access 0) refuses writes with error 5.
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

// AL selects the origin: 0 the start, 1 the current position, 2 the end. CX:DX is the distance,
// and the new position comes back in DX:AX.
void Dos::Seek() {
  std::optional<std::size_t> index = FileOf(Get(Reg::BX));
  if (!index) return Fail(kErrorInvalidHandle);
  OpenFile& file = *files_[*index];
  std::uint8_t how = Low(Get(Reg::AX));
  if (how > 2) return Fail(kErrorInvalidFunction);
  // Devices have no position; a seek on one succeeds and reports 0.
  if (file.device != Device::None) {
    context_.Set(Reg::AX, 0);
    context_.Set(Reg::DX, 0);
    return Succeed();
  }
  // CX:DX is taken as a signed 32-bit distance. For example, CX FFFFh and DX FFFEh give -2, so a
  // seek from the end lands two bytes before it.
  std::int64_t distance = static_cast<std::int32_t>((std::uint32_t{Get(Reg::CX)} << 16) | Get(Reg::DX));
  // From the start the same bits count as unsigned. CX 8000h and DX 0 then mean 2 GiB forward, not
  // a negative offset.
  if (how == 0) distance = static_cast<std::uint32_t>(distance);  // from the start: unsigned
  off_t at = ::lseek(file.fd, static_cast<off_t>(distance), how == 0 ? SEEK_SET : how == 1 ? SEEK_CUR : SEEK_END);
  if (at < 0) return Fail(kErrorSeek);
  context_.Set(Reg::AX, static_cast<std::uint16_t>(at));
  // The high half is taken after a 16-bit shift, so positions above 32 bits lose their upper bits.
  context_.Set(Reg::DX, static_cast<std::uint16_t>(static_cast<std::uint64_t>(at) >> 16));
  Succeed();
}

void Dos::Ioctl() {
  std::uint8_t function = Low(Get(Reg::AX));
  // Subfunction 08H takes a drive number in BL, not a handle, so it is handled before the handle
  // lookup. Drive 0 (the default) and drive 3 (C:) both answer AX 1.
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
      // Disk files report drive C: plus the not-written bit. NUL and the console report their
      // device words. The same word is placed in DX and AX.
      std::uint16_t info = file.device == Device::None
                               ? static_cast<std::uint16_t>(kFileOnDriveC | (file.written ? 0 : kNotWritten))
                           : file.device == Device::Null ? kDeviceNull
                                                         : kDeviceConsole;
      context_.Set(Reg::DX, info);
      context_.Set(Reg::AX, info);
      return Succeed();
    }
    case 0x01: {  // set device information: for devices, with DH 0
      if (file.device == Device::None) return Fail(kErrorInvalidFunction);
      if (High(Get(Reg::DX)) != 0) return Fail(kErrorInvalidData);
      std::uint16_t info = file.device == Device::Null ? kDeviceNull : kDeviceConsole;
      // Nothing is changed by this call: AL just receives the low byte of the device's own word,
      // and AH is kept.
      context_.Set(Reg::AX, static_cast<std::uint16_t>((Get(Reg::AX) & 0xFF00) | (info & 0xFF)));
      return Succeed();
    }
    case 0x06: {  // input status
      // The NUL device and the error console stay ready. Console input asks whether a key is
      // waiting. A disk file is ready while its position is below its size.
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
    // Output status always answers ready, with AL set to FFh.
    case 0x07: context_.Set(Reg::AX, static_cast<std::uint16_t>(Get(Reg::AX) | 0xFF)); return Succeed();
    default: return UnsupportedSubfunction();
  }
}

// The DTA holds the found entry's details at fixed offsets: attribute at 21, time at 22, date at
// 24, size at 26 and 28, and the name at 30. A directory gets attribute 10h and anything else 20h.
void Dos::FillDta(const DirectoryEntry& entry) {
  Memory& m = context_.memory();
  m.Write8(dta_.segment, static_cast<std::uint16_t>(dta_.offset + 21), entry.isDirectory ? 0x10 : 0x20);
  m.Write16(dta_.segment, static_cast<std::uint16_t>(dta_.offset + 22), DosTime(entry.modified));
  m.Write16(dta_.segment, static_cast<std::uint16_t>(dta_.offset + 24), DosDate(entry.modified));
  m.Write16(dta_.segment, static_cast<std::uint16_t>(dta_.offset + 26), static_cast<std::uint16_t>(entry.size));
  m.Write16(dta_.segment, static_cast<std::uint16_t>(dta_.offset + 28), static_cast<std::uint16_t>(entry.size >> 16));
  char name[13] = {};
  // The name field is 13 bytes padded with zeros. At most 12 characters are copied, so byte 12
  // always stays zero.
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
  // A pattern with no match returns error 18 from FindFirst, whether the drive reports error 2 or
  // error 18. Any other drive error is passed on as it is.
  if (error != 0 && error != kErrorNoMoreFiles) return Fail(error == kErrorFileNotFound ? kErrorNoMoreFiles : error);
  for (auto& e : all)
    if (!e.isDirectory || (attributes & 0x10)) search.entries.push_back(std::move(e));
  if (search.entries.empty()) return Fail(kErrorNoMoreFiles);
  // The search goes on from the DTA: its number and position in the reserved bytes.
  std::uint16_t id = nextSearch_++;
  // Search numbers wrap around past 0, so a search number is never 0.
  if (nextSearch_ == 0) nextSearch_ = 1;
  // At most 64 searches are kept; the one with the smallest number is dropped first. A FindNext
  // that still points to a dropped search gets error 18.
  if (searches_.size() >= 64) searches_.erase(searches_.begin());
  searches_[id] = std::move(search);
  Memory& m = context_.memory();
  // The search number goes at offset 13 and the next position at offset 15. The position starts at
  // 1 because entry 0 is filled in now.
  m.Write8(dta_.segment, dta_.offset, 3);  // drive C:
  m.Write16(dta_.segment, static_cast<std::uint16_t>(dta_.offset + 13), id);
  m.Write16(dta_.segment, static_cast<std::uint16_t>(dta_.offset + 15), 1);
  FillDta(searches_[id].entries[0]);
  Succeed();
}

// The search number and position are read back from the current DTA. A program can therefore set
// an earlier DTA again and resume that search.
void Dos::FindNext() {
  Memory& m = context_.memory();
  std::uint16_t id = m.Read16(dta_.segment, static_cast<std::uint16_t>(dta_.offset + 13));
  std::uint16_t position = m.Read16(dta_.segment, static_cast<std::uint16_t>(dta_.offset + 15));
  auto found = searches_.find(id);
  // An exhausted search stays in the table, and each further call keeps failing with error 18.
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
    // Function 0 reports 10h for a directory and 20h otherwise. It adds 01h (read-only) when the
    // host denies write access, and places the result in both CX and AX.
    std::uint16_t attributes = where.isDirectory ? 0x10 : 0x20;
    if (!where.isDirectory && ::access(where.hostPath.c_str(), W_OK) != 0) attributes |= 0x01;
    context_.Set(Reg::CX, attributes);
    context_.Set(Reg::AX, attributes);
    return Succeed();
  }
  // Function 1, setting attributes, succeeds without changing anything.
  if (function == 1) return Succeed();
  UnsupportedSubfunction();
}

void Dos::FileTimes() {
  std::optional<std::size_t> index = FileOf(Get(Reg::BX));
  if (!index) return Fail(kErrorInvalidHandle);
  OpenFile& file = *files_[*index];
  std::uint8_t function = Low(Get(Reg::AX));
  if (function == 0) {
    // A device has no host file, so it reports the current time.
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
      // The DOS date counts years from 1980 in bits 9 to 15, while tm_year counts from 1900; hence
      // the 80 added.
      local.tm_year = (date >> 9) + 80;
      local.tm_mon = ((date >> 5) & 15) - 1;
      local.tm_mday = date & 31;
      // The time word keeps hours in bits 11 to 15, minutes in bits 5 to 10, and two-second units
      // in bits 0 to 4. For example, 53CFh is 10:30:30.
      local.tm_hour = time >> 11;
      local.tm_min = (time >> 5) & 63;
      local.tm_sec = (time & 31) * 2;
      // A value of -1 lets mktime decide whether daylight saving applies. The access time and the
      // modification time are set to the same value.
      local.tm_isdst = -1;
      timespec times[2];
      times[0].tv_sec = times[1].tv_sec = std::mktime(&local);
      times[0].tv_nsec = times[1].tv_nsec = 0;
      ::futimens(file.fd, times);
    }
    return Succeed();
  }
  UnsupportedSubfunction();
}

void Dos::DiskFree() {
  std::uint8_t drive = Low(Get(Reg::DX));
  // A drive other than the default (0) or C: (3) answers AX FFFFh; the carry flag is not touched.
  if (drive != 0 && drive != 3) {
    context_.Set(Reg::AX, 0xFFFF);
    return;
  }
  struct statvfs vfs {};
  std::uint64_t total = 0, available = 0;
  // If statvfs fails, both cluster counts are reported as 0.
  if (::statvfs(context_.drive().Root().c_str(), &vfs) == 0) {
    total = std::uint64_t{vfs.f_blocks} * vfs.f_frsize;
    available = std::uint64_t{vfs.f_bavail} * vfs.f_frsize;
  }
  // 32 KB clusters of 64 sectors; the counts stop at what 16 bits hold.
  constexpr std::uint64_t kCluster = 32768;
  context_.Set(Reg::AX, 64);
  context_.Set(Reg::CX, 512);
  // With 64 sectors of 512 bytes, one cluster is 32768 bytes. For example, 10 GiB free is 327680
  // clusters, which is capped to FFFFh in BX.
  context_.Set(Reg::BX, static_cast<std::uint16_t>(std::min<std::uint64_t>(available / kCluster, 0xFFFF)));
  context_.Set(Reg::DX, static_cast<std::uint16_t>(std::min<std::uint64_t>(total / kCluster, 0xFFFF)));
}

// The name at DS:SI is parsed into the FCB at ES:DI: drive in byte 0, name in bytes 1 to 8,
// extension in bytes 9 to 11. SI moves past the parsed text. AL returns 0, or 1 if wildcards were
// found, or FFh for a drive other than C:.
void Dos::ParseFileName() {
  Memory& m = context_.memory();
  std::uint16_t ds = Get(Reg::DS), si = Get(Reg::SI);
  std::uint16_t es = Get(Reg::ES), di = Get(Reg::DI);
  std::uint8_t options = Low(Get(Reg::AX));
  auto at = [&](std::uint16_t i) { return static_cast<char>(m.Read8(ds, static_cast<std::uint16_t>(si + i))); };
  std::uint16_t i = 0;
  // With option bit 0, one leading separator after any blanks is skipped. The check that the
  // character is not 0 is needed because strchr also matches the string's terminating zero.
  if (options & 1) {
    while (at(i) == ' ' || at(i) == '\t') ++i;
    if (std::strchr(":.;,=+", at(i)) != nullptr && at(i) != 0) ++i;
  }
  while (at(i) == ' ' || at(i) == '\t') ++i;
  std::uint8_t result = 0;
  // A letter followed by a colon sets the FCB drive, where A is 1 and C is 3. With option bit 1
  // and no drive given, the FCB drive byte is kept.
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
        // A wildcard sets the result to 1 unless a bad drive has already set it to FFh.
        result = result == 0xFF ? result : 1;
        continue;
      }
      if (c == '?') result = result == 0xFF ? result : 1;
      if (n < width)
        m.Write8(es, static_cast<std::uint16_t>(di + to + n++),
                 static_cast<std::uint8_t>(std::toupper(static_cast<unsigned char>(c))));
    }
    // When the text has no characters for this field and its keep option is set, the FCB field is
    // left unchanged; otherwise it is padded with spaces.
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

void Dos::MakeDirectory() {
  DrivePath where = context_.drive().ResolveForCreate(NameAt(Get(Reg::DS), Get(Reg::DX)));
  // A missing parent directory is reported as error 3. An existing name, or a failed mkdir, gives
  // error 5.
  if (where.error != 0) return Fail(where.error == kErrorFileNotFound ? kErrorPathNotFound : where.error);
  if (where.exists || ::mkdir(where.hostPath.c_str(), 0777) != 0) return Fail(kErrorAccessDenied);
  Succeed();
}

void Dos::RemoveDirectory() {
  DrivePath where = context_.drive().Resolve(NameAt(Get(Reg::DS), Get(Reg::DX)));
  if (where.error != 0) return Fail(where.error == kErrorFileNotFound ? kErrorPathNotFound : where.error);
  // Error 5 is returned for anything that is not a directory, for a name that resolves to no DOS
  // components, and for any failed rmdir, including a directory that is not empty.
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

void Dos::ExtendedOpen() {
  // BL the access mode, CX the attributes of a new file, DL what to do when
  // the file exists (low half: 0 fail, 1 open, 2 replace) and when it does
  // not (high half: 0 fail, 1 create), DS:SI the name. CX tells what was done.
  if (Low(Get(Reg::AX)) != 0) return UnsupportedSubfunction();
  std::uint8_t action = Low(Get(Reg::DX));
  // DL is checked first: 0, a low nibble above 2, or a high nibble above 1 fails with error 1
  // before the name is examined.
  if (action == 0 || (action & 0x0F) > 2 || (action & 0xF0) > 0x10) return Fail(kErrorInvalidFunction);
  std::string name = NameAt(Get(Reg::DS), Get(Reg::SI));
  std::uint8_t mode = Low(Get(Reg::BX));
  std::string upper = name;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  bool device = upper == "CON" || upper == "NUL" || upper == "PRN" || upper == "AUX";
  DrivePath where = device ? DrivePath{} : context_.drive().ResolveForCreate(name);
  // Device names count as existing. A name whose path cannot be resolved counts as missing, and
  // the resolve error is used if creation is not allowed.
  bool exists = device || (where.error == 0 && where.exists);
  std::uint16_t done = 0;
  std::uint16_t errorBefore = lastError_;
  // lastError_ is cleared so that a nonzero value after the call shows that the open or create
  // failed; on success the earlier value is restored.
  lastError_ = 0;
  if (exists) {
    if ((action & 0x0F) == 0) return Fail(kErrorFileExists);
    // CX reports the action taken: 1 means the file was opened, 3 means it was replaced (opened
    // through create, which truncates it), 2 means it was created.
    done = (action & 0x0F) == 1 ? 1 : 3;
    OpenOrCreateName(name, mode, done == 3, false);
  } else {
    if ((action & 0xF0) == 0) return Fail(where.error != 0 ? where.error : kErrorFileNotFound);
    done = 2;
    OpenOrCreateName(name, mode, true, false);
  }
  if (lastError_ != 0) return;  // failed as open or create fails
  lastError_ = errorBefore;
  context_.Set(Reg::CX, done);
}

void Dos::Close() {
  std::uint16_t handle = Get(Reg::BX);
  std::optional<std::size_t> f = FileOf(handle);
  if (!f) return Fail(kErrorInvalidHandle);
  // Release drops one reference to the file table entry, and the JFT slot is freed, so the handle
  // is invalid afterwards.
  Release(*f);
  SetHandle(currentPsp_, handle, kNoFile);
  Succeed();
}

void Dos::Delete() {
  DrivePath where = context_.drive().Resolve(NameAt(Get(Reg::DS), Get(Reg::DX)));
  if (where.error != 0) return Fail(where.error);
  // Directories cannot be deleted this way and fail with error 5, as does any unlink failure.
  if (where.isDirectory || ::unlink(where.hostPath.c_str()) != 0) return Fail(kErrorAccessDenied);
  Succeed();
}

void Dos::DuplicateHandle() {
  std::optional<std::size_t> f = FileOf(Get(Reg::BX));
  if (!f) return Fail(kErrorInvalidHandle);
  std::optional<std::uint16_t> target = FreeHandle();
  if (!target) return Fail(kErrorTooManyFiles);
  // The new handle shares the same file table entry and position. The reference count keeps that
  // entry open until every handle to it is closed.
  ++files_[*f]->references;
  SetHandle(currentPsp_, *target, static_cast<std::uint8_t>(*f));
  context_.Set(Reg::AX, *target);
  Succeed();
}

void Dos::ForceDuplicate() {
  std::optional<std::size_t> f = FileOf(Get(Reg::BX));
  if (!f) return Fail(kErrorInvalidHandle);
  std::uint16_t target = Get(Reg::CX);
  // CX must be below the handle count stored in the current PSP. An open file on that handle is
  // released before the handle is reused.
  if (target >= context_.memory().Read16(currentPsp_, psp::kHandleCount)) return Fail(kErrorInvalidHandle);
  if (std::optional<std::size_t> old = FileOf(target)) Release(*old);
  ++files_[*f]->references;
  SetHandle(currentPsp_, target, static_cast<std::uint8_t>(*f));
  Succeed();
}

void Dos::CurrentDirectory() {
  std::uint8_t drive = Low(Get(Reg::DX));
  if (drive != 0 && drive != 3) return Fail(kErrorInvalidDrive);
  // The directory name is cut to 63 characters, so with its terminating zero it fills at most 64
  // bytes at DS:SI.
  std::string dir = context_.drive().CurrentDirectory().substr(0, 63);
  context_.memory().WriteBlock(Get(Reg::DS), Get(Reg::SI), dir.c_str(), dir.size() + 1);
  context_.Set(Reg::AX, 0x0100);
  Succeed();
}

void Dos::Rename() {
  std::string from = NameAt(Get(Reg::DS), Get(Reg::DX));
  std::string to = NameAt(Get(Reg::ES), Get(Reg::DI));
  DrivePath source = context_.drive().Resolve(from);
  if (source.error != 0) return Fail(source.error);
  DrivePath target = context_.drive().ResolveForCreate(to);
  if (target.error != 0) return Fail(target.error);
  // Renaming onto an existing name fails with error 5. So does a source that resolves to no DOS
  // components, and any failed host rename.
  if (target.exists) return Fail(kErrorAccessDenied);
  if (source.dosComponents.empty() || ::rename(source.hostPath.c_str(), target.hostPath.c_str()) != 0)
    return Fail(kErrorAccessDenied);
  Succeed();
}

}  // namespace m2::pc
