// The DOS services (INT 21H, INT 20H): console, files on the drive C:, memory
// blocks, program loading and ending, and the rest of what DOS programs ask.
// DOS sees the machine only through its ServiceContext. dos.cpp holds the
// table of INT 21H services, dos_files.cpp and dos_programs.cpp the larger
// ones.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "profiler/pc/dos_errors.h"
#include "profiler/pc/drive.h"
#include "profiler/pc/loader.h"
#include "profiler/pc/memory.h"
#include "profiler/pc/services.h"

namespace m2::pc {

struct ExecRequest {
  std::string hostPath;     // the executable on the host
  std::string dosName;      // the name the program sees (after its environment); empty: C:\ and the file's name
  std::string commandTail;  // the characters after the program name, at most 127
  // When not empty, the command tail as an EXEC parameter block points to it
  // (count byte, characters, CR); it takes the place of commandTail, and its
  // first 128 bytes reach PSP:80H as DOS copies them.
  std::vector<std::uint8_t> commandTailBlock;
};

// The DOS stub in the BIOS area (laid out by the machine): STI, the trap and
// IRET at kDosEntryOffset; the trap that INT 23H returns to at kBreakReturnOffset.
inline constexpr std::uint16_t kDosEntryOffset = 0x21 * 8;
inline constexpr std::uint16_t kDosReturnOffset = kDosEntryOffset + 3;
inline constexpr std::uint16_t kBreakReturnOffset = kDosEntryOffset + 4;

// A RETF in the BIOS area: the case map routine that country information
// points to (letters below 80H are the only ones with cases in the PC's DOS).
inline constexpr std::uint16_t kCaseMapOffset = 0x1000;
// After it, the country tables that INT 21H 65H points to.
inline constexpr std::uint16_t kCountryTablesOffset = 0x1010;

inline constexpr std::uint16_t kHostPspSegment = 0x0070;  // the host program's own PSP
inline constexpr std::uint16_t kFirstMcb = 0x0100;

class Dos {
 public:
  explicit Dos(ServiceContext& context);
  ~Dos();

  // The host program's PSP and the standard handles.
  void Initialise();
  void Int21();
  void Int20();
  // INT 27H: ends the program and keeps DX bytes of it resident.
  void Int27();
  // Ctrl-Break's default handler and the divide error's.
  void BreakExit();
  // INT 1BH: the BIOS saw Ctrl-Break; DOS notes it for its next check.
  void BreakKey() { breakSeen_ = true; }
  // Where the program's INT 23H handler returns to: it goes on (the
  // function is run again) or ends the program.
  void BreakReturn();
  void DivideError();

  // EXEC from the host: loads the program with the host PSP as parent and
  // the host's environment ("NAME=value" strings), and sets the CPU to its
  // entry. Returns 0 or the DOS error.
  std::uint16_t ExecFromHost(const ExecRequest& request, const std::vector<std::string>& environment);

 private:
  enum class Device { None, ConsoleIn, ConsoleOut, ConsoleError, Null };
  struct OpenFile {
    int fd = -1;
    Device device = Device::None;
    int references = 0;
    bool written = false;
    std::uint8_t mode = 0;
    std::string hostPath;
  };
  struct Search {
    std::vector<DirectoryEntry> entries;
    std::uint8_t attributes = 0;
  };

  static constexpr std::uint8_t kNoFile = 0xFF;  // a free entry of a handle table
  static std::uint8_t Low(std::uint16_t v) { return static_cast<std::uint8_t>(v); }
  static std::uint8_t High(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }

  // Registers and caller flags.
  std::uint16_t Get(Reg reg) const { return context_.Get(reg); }
  void Succeed();
  void Fail(std::uint16_t error);
  // A subfunction (AL) of a service that the PC does not provide: named
  // once on the error stream, and failed with error 1.
  void UnsupportedSubfunction();

  // Handles: the JFT of the current PSP maps handles to open files.
  std::optional<std::size_t> FileOf(std::uint16_t handle) const;
  int NewFile(OpenFile file);
  std::optional<std::uint16_t> FreeHandle() const;
  void SetHandle(std::uint16_t psp, std::uint16_t handle, std::uint8_t file);
  void Release(std::size_t file);
  void CloseAllOf(std::uint16_t psp);

  // Console.
  void Output(Device device, const std::uint8_t* data, std::size_t count);
  void OutputChar(std::uint8_t c) { Output(Device::ConsoleOut, &c, 1); }
  // What a console read found: a character, nothing yet (the service waits
  // and is run again), or the end of the input.
  enum class Read { Char, Wait, Ended };
  // The next character of a key; an extended key gives 0 first, then its
  // scan code. A Ctrl-Break seen by a function that does not check for it
  // reads as ^C.
  Read ReadChar(std::uint8_t& c);
  bool CharReady();
  // Buffered line input (function 0AH). A line begun and not yet ended is
  // kept across the waits for its keys.
  Read ReadLine(std::uint8_t maximum, std::string& line);
  // What a poll found: the character ready or none; nothing waits.
  bool PollChar();
  std::size_t ReadConsole(std::uint8_t* to, std::size_t count);
  // DOS's check for Ctrl-Break at the entry of a function: true when it has
  // turned the call into one of INT 23H.
  bool CheckBreak(std::uint8_t function);

  std::string NameAt(std::uint16_t segment, std::uint16_t offset) const;
  void SetAl(std::uint8_t value);
  // A key's next character into AL (functions 01H, 06H, 07H, 08H).
  void KeyToAl(bool echo);
  void OpenOrCreate(bool create, bool mustBeNew);
  void OpenOrCreateName(const std::string& name, std::uint8_t mode, bool create, bool mustBeNew);
  void FillDta(const DirectoryEntry& entry);

  // The services of INT 21H, one handler each; Services() is the table from
  // function number to handler. A handler reads its arguments from the
  // registers and answers in them (Succeed, Fail for the carry flag).
  using Service = void (Dos::*)();
  static const std::array<Service, 256>& Services();
  // Console.
  void ProgramTerminate();
  void KeyWithEcho();
  void KeyWithoutEcho();
  void CharOutput();
  void AuxInput();
  void NoDevice();
  void DirectConsole();
  void StringOutput();
  void BufferedInput();
  void InputStatus();
  void FlushAndInput();
  // Drive, vectors, date, time and the system.
  void DiskReset();
  void SelectDisk();
  void CurrentDisk();
  void SetDta();
  void GetDta();
  void SetVector();
  void GetVector();
  void ParseFileName();
  void GetDate();
  void GetTime();
  void SetDateOrTime();
  void Version();
  void BreakFlag();
  void CountryInfo();
  void ExtendedCountryInfo();
  void DiskFree();
  void SwitchChar();
  void Verify();
  void ExtendedError();
  // Directories and files.
  void MakeDirectory();
  void RemoveDirectory();
  void ChangeDirectory();
  void CurrentDirectory();
  void Create();
  void CreateNew();
  void ExtendedOpen();
  void Open();
  void Close();
  void ReadHandle();
  void WriteHandle();
  void Delete();
  void Seek();
  void Attributes();
  void Ioctl();
  void DuplicateHandle();
  void ForceDuplicate();
  void FindFirst();
  void FindNext();
  void Rename();
  void FileTimes();
  // Memory and programs.
  void Allocate();
  void FreeBlock();
  void ResizeBlock();
  void AllocationStrategy();
  void Exec();
  void Exit();
  void KeepProgram();
  void ReturnCode();
  void SetPsp();
  void GetPsp();

  // Ends the current program; returns to its parent, or ends the run when
  // the parent is the host. A program kept resident (type 3) keeps its
  // memory and its files.
  void Terminate(std::uint8_t code, std::uint8_t type);
  // Ends the program with type 3, its memory block cut to `paragraphs`.
  void KeepResident(std::uint8_t code, std::uint16_t paragraphs);

  ServiceContext& context_;
  std::vector<std::optional<OpenFile>> files_;  // the system file table
  std::uint16_t currentPsp_ = kHostPspSegment;
  FarPointer dta_{kHostPspSegment, 0x80};
  std::uint16_t returnCode_ = 0;
  std::uint16_t lastError_ = 0;
  std::optional<std::uint8_t> pendingScan_;
  std::deque<std::uint8_t> consoleLine_;  // the rest of a line read through handle 0
  std::map<std::uint16_t, Search> searches_;
  std::uint16_t nextSearch_ = 1;
  bool breakCheck_ = false;
  bool breakSeen_ = false;                // a Ctrl-Break for DOS's next check
  std::uint16_t breakSp_ = 0;             // SP when INT 23H was called
  std::optional<std::string> lineSoFar_;  // a line being typed (0AH, handle 0)
  // What a parent had before it EXECed a child, by the child's PSP: its DTA,
  // and the registers it gets back (AX, BX, CX, DX, SI, DI, BP, DS, ES).
  struct ParentState {
    FarPointer dta;
    std::array<std::uint16_t, 9> registers{};
  };
  std::map<std::uint16_t, ParentState> parents_;
};

// DOS date and time words of a host time stamp (local time).
std::uint16_t DosTime(std::int64_t seconds);
std::uint16_t DosDate(std::int64_t seconds);

}  // namespace m2::pc
