// ReadSelection: the a/m/p dialogue and the profile table built from the
// program's debug information file.
#include <utility>

#include "common/files.h"
#include "common/keydecoder.h"
#include "common/lineinput.h"
#include "debuginfo/dbgformat.h"
#include "profiler/profiler.h"

namespace m2::profiler {
namespace {

[[noreturn]] void Abandon(std::string_view message) { throw AbandonProfile{std::string(message)}; }

// A word of a record. The file ending before it is an error at once (the
// next read would report it anyway): a record is never taken half read.
std::uint16_t ReadField(dbg::DbgReader& reader) {
  std::uint16_t word = 0;
  reader.ReadDbgWord(word);
  if (reader.dbgEof()) throw dbg::DbgReadError(dbg::DbgFault::PastEndOfFile);
  return word;
}

// The next record key; false at the end of the file.
bool NextKey(dbg::DbgReader& reader, unsigned& key) {
  reader.ReadDbgKey(key);
  return !reader.dbgEof();
}

// A name read only to skip it, or to compare it with a typed one, is kept
// nowhere; only the names of the rows go to the name pool.
void SkipName(dbg::DbgReader& reader) {
  std::uint8_t byte;
  do {
    byte = 0;  // the end of the file ends the name; the next field reports it
    reader.ReadDbgBytes(&byte, 1);
  } while (byte != 0);
}

// The text of a name, read as into an empty name pool: the pool's size
// bounds it, its 00H included.
std::string ReadNameText(dbg::DbgReader& reader) {
  std::string name;
  for (;;) {
    if (name.size() >= kNameSpaceSize) throw dbg::DbgReadError(dbg::DbgFault::NameSpaceOverflow);
    std::uint8_t byte = 0;
    reader.ReadDbgBytes(&byte, 1);
    if (byte == 0) return name;
    name.push_back(static_cast<char>(byte));
  }
}

void SkipLinePairs(dbg::DbgReader& reader) {
  while (ReadField(reader) != 0) ReadField(reader);
}

// Skips the fields of a record whose key is 82H to 85H.
void SkipRecord(dbg::DbgReader& reader, unsigned key) {
  switch (key) {
    case dbg::kModuleKey:
    case dbg::kDataModuleKey:
      SkipName(reader);
      ReadField(reader);
      ReadField(reader);
      return;
    case dbg::kProcKey:
      SkipName(reader);
      ReadField(reader);
      return;
    case dbg::kLineKey: SkipLinePairs(reader); return;
    default: Abandon(kBadKey);
  }
}

}  // namespace

Profiler::Profiler(TextOutput& out, KeyboardDevice& keyboard)
    : out_(out), keyboard_(keyboard), nameSpace_(kNameSpaceSize, false) {}

void Profiler::AddRow(std::uint16_t value, std::uint16_t label) {
  // Row 0 and the end row frame the rows taken from the file.
  if (entryCount_ > kMaxSelectedRows) Abandon(kTableFull);
  table_[entryCount_++] = ProfileEntry{value, label, 0};
}

void Profiler::ReadSelection(const std::string& dbgPath, std::uint16_t announcedEntrySegment) {
  File file = File::OpenRead(dbgPath);
  if (!file.IsOpen()) Abandon(kCannotOpenDbg);
  dbg::DbgReader reader(std::move(file));
  ReadSelection(reader, announcedEntrySegment);
}

void Profiler::ReadSelection(dbg::DbgReader& reader, std::uint16_t announcedEntrySegment) {
  table_[0] = ProfileEntry{};
  entryCount_ = 1;
  unsigned key = 0;
  reader.ReadDbgKey(key);
  if (key != dbg::kLargeModelKey && key != dbg::kMediumModelKey) Abandon(kBadMapFile);
  // The header is no record: a file that ends right after the entry offset
  // only sets the end of the file here, and the first key read after the
  // dialogue reports it.
  std::uint16_t entryOffset = 0;
  std::uint16_t entrySegment = 0;
  reader.ReadDbgWord(entryOffset);
  reader.ReadDbgWord(entrySegment);
  loadBase_ = static_cast<std::uint16_t>(announcedEntrySegment - entrySegment);

  AskSelection();
  switch (profileMode_) {
    case ProfileMode::All: ReadAll(reader); break;
    case ProfileMode::Module:
      FindModule(reader, key);
      ReadModuleProcs(reader);
      break;
    case ProfileMode::Proc:
      FindModule(reader, key);
      ReadProcLines(reader);
      break;
  }
  for (ProfileEntry& row : table_) row.ticks = 0;
  table_[entryCount_++] = ProfileEntry{kEndValue, 0, 0};
  reader.Close();
}

void Profiler::AskSelection() {
  for (;;) {
    out_.WriteString(kQuestion);
    out_.Flush();
    PcKey key = keyboard_.ReadKey();
    // The key is shown as typed when it is a character a screen shows.
    if (key.character >= 0x20 && key.character < 0x7F) {
      out_.Write(static_cast<char>(key.character));
    } else if (key.character >= 0x80) {
      out_.WriteString(Cp437ToUtf8(key.character));
    }
    out_.WriteLn();
    std::uint8_t c = key.character;
    if (c >= 'a' && c <= 'z') c = static_cast<std::uint8_t>(c - 'a' + 'A');
    if (c == 'A') {
      profileMode_ = ProfileMode::All;
      return;
    }
    if (c == 'M') {
      profileMode_ = ProfileMode::Module;
      moduleName_ = AskName(kModulePrompt);
      return;
    }
    if (c == 'P') {
      profileMode_ = ProfileMode::Proc;
      moduleName_ = AskName(kProcModulePrompt);
      procName_ = AskName(kProcPrompt);
      return;
    }
  }
}

std::string Profiler::AskName(std::string_view prompt) {
  out_.WriteString(prompt);
  InputLine line = ReadLine(keyboard_, out_, kTypedNameSize);
  out_.WriteLn();
  out_.Flush();
  return line.text;
}

void Profiler::ReadAll(dbg::DbgReader& reader) {
  unsigned key = 0;
  while (NextKey(reader, key)) {
    if (key != dbg::kModuleKey) {
      SkipRecord(reader, key);
      continue;
    }
    if (entryCount_ > kMaxSelectedRows) Abandon(kTableFull);
    dbg::NameIndex name = reader.ReadDbgName(nameSpace_);
    std::uint16_t codePara = ReadField(reader);
    ReadField(reader);  // codeSize
    AddRow(static_cast<std::uint16_t>(codePara + loadBase_), name);
  }
}

void Profiler::FindModule(dbg::DbgReader& reader, unsigned& key) {
  while (NextKey(reader, key)) {
    if (key != dbg::kModuleKey) {
      SkipRecord(reader, key);
      continue;
    }
    bool match = ReadNameText(reader) == moduleName_;
    std::uint16_t codePara = ReadField(reader);
    ReadField(reader);  // codeSize
    if (match) {
      moduleSegment_ = static_cast<std::uint16_t>(codePara + loadBase_);
      return;
    }
  }
  Abandon(kModuleNotFound);
}

void Profiler::ReadModuleProcs(dbg::DbgReader& reader) {
  unsigned key = 0;
  while (NextKey(reader, key)) {
    if (key == dbg::kModuleKey || key == dbg::kDataModuleKey) return;
    if (key == dbg::kLineKey) {
      SkipLinePairs(reader);
    } else if (key == dbg::kProcKey) {
      if (entryCount_ > kMaxSelectedRows) Abandon(kTableFull);
      dbg::NameIndex name = reader.ReadDbgName(nameSpace_);
      AddRow(ReadField(reader), name);
    } else {
      Abandon(kBadKey);
    }
  }
}

void Profiler::ReadProcLines(dbg::DbgReader& reader) {
  unsigned key = 0;
  for (;;) {
    if (!NextKey(reader, key) || key == dbg::kModuleKey || key == dbg::kDataModuleKey) Abandon(kProcNotFound);
    if (key == dbg::kLineKey) {
      SkipLinePairs(reader);
    } else if (key == dbg::kProcKey) {
      bool match = ReadNameText(reader) == procName_;
      ReadField(reader);  // the procedure's offset
      if (match) break;
    } else {
      Abandon(kBadKey);
    }
  }
  // The line-number record must follow the procedure record directly.
  if (!NextKey(reader, key) || key != dbg::kLineKey) Abandon(kNoLineInfo);
  for (;;) {
    std::uint16_t line = ReadField(reader);
    if (line == 0) return;
    std::uint16_t offset = ReadField(reader);
    AddRow(offset, line);
  }
}

}  // namespace m2::profiler
