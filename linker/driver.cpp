// Start-up, options, the phases of a link, the stops, and the tables'
// operations.
#include <algorithm>

#include "common/banner.h"
#include "common/text.h"
#include "linker/exe_header.h"
#include "linker/linker.h"
#include "linker/loader.h"
#include "linker/swap_storage.h"

namespace tarvik {

namespace {

const char* const kUsage[] = {
    " usage: Tarvik mainModule [/s stack] [/h heap] [/o] [/l] [/swap [path]]",
    "     where: stack     = number of bytes to allocate for the stack",
    "            heap      = number of paragraphs to allocate for the heap",
    "            /o        = optimize (delete unreferenced procedures)",
    "            /l        = process line number information",
    "            /k        = ignore the module keys",
    "            /swap     = use a swap file (for very large programs)",
    "            path      = path to where the swap file should be created",
    "            NOTE: if /o is used, /l is ignored",
};

// StrToCard: decimal, leading blanks skipped; false on a non-digit or a value
// above 65535.
bool StrToCard(std::string_view text, std::uint16_t& value) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size()) return false;
  std::uint32_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + static_cast<std::uint32_t>(text[i] - '0');
    if (v > 0xFFFF) return false;
  }
  value = static_cast<std::uint16_t>(v);
  return true;
}

[[noreturn]] void Usage() { throw LinkError{StopKind::Usage, "", "", 0}; }

}  // namespace

bool IsLinkerSwitch(std::string_view argument) {
  std::string s = m2::UpperAscii(argument);
  return s == "/S" || s == "/H" || s == "/O" || s == "/L" || s == "/K" || s == "/SWAP";
}

int Linker::Run(m2::ArgumentScanner& arguments) {
  out_.WriteString("Tarvik V2.0 ");
  out_.WriteString(m2::kRightsNotice);
  out_.WriteLn();
  mainArgument_ = arguments.NextArgument();
  if (mainArgument_.empty()) Usage();
  ParseOptions(arguments);
  if (options_.optimize) options_.lineInfo = false;
  ChooseStorage();
  Link();
  storage_->Close();
  out_.WriteLn();
  out_.WriteString("Memory left:");
  out_.WriteHex(heap_.FreeParagraphs(), 5);
  out_.WriteString("0H");
  out_.WriteLn();
  return 0;
}

void Linker::ParseOptions(m2::ArgumentScanner& arguments) {
  bool reuse = false;
  std::string argument;
  for (;;) {
    if (!reuse) argument = arguments.NextArgument();
    reuse = false;
    if (argument.empty()) return;
    std::string option = m2::UpperAscii(argument);
    if (option == "/S" || option == "/H") {
      std::string number = arguments.NextArgument();
      if (number.empty()) Usage();
      // A malformed number leaves the setting as it was.
      StrToCard(number, option == "/S" ? options_.stackSize : options_.heapSize);
    } else if (option == "/O") {
      options_.optimize = true;
    } else if (option == "/L") {
      options_.lineInfo = true;
    } else if (option == "/K") {
      options_.ignoreKeys = true;
    } else if (option == "/SWAP") {
      options_.useSwap = true;
      argument = arguments.NextArgument();
      // A directory may follow; on the host an absolute path begins with "/",
      // so only the switches themselves are taken as the next option.
      if (!argument.empty() && !IsLinkerSwitch(argument)) {
        options_.swapPath = argument;
      } else {
        options_.swapPath.clear();
        reuse = true;
      }
    } else {
      Usage();
    }
  }
}

// The one place that asks whether the swap file is used: the storage is
// chosen here, and the swap buffer counted in the heap.
void Linker::ChooseStorage() {
  if (options_.useSwap) {
    heap_.Allocate(HeapModel::kSwapBuffer);
    storage_ = std::make_unique<SwapStorage>(options_.swapPath, options_.optimize, out_, reader_, heap_);
  } else {
    storage_ = std::make_unique<InMemoryStorage>(heap_);
  }
  graph_.StoreWordsIn(storage_->References());
  storage_->Open();
}

// The passes of a link, in order, over the one model of the program.
void Linker::Link() {
  LinkContext c = Context();
  // Load: every module the main module needs, its imports checked and its
  // numbers made global as it comes, so that later passes see one program.
  {
    Loader loader(c, reader_, graph_);
    loader.CreateInitialModules(mainArgument_);
    loader.LoadModules();
  }
  out_.WriteLn();
  // Purge ("/O"): what no reference reaches goes before it takes room.
  if (options_.optimize) {
    out_.WriteString("Purging unreferenced procedures");
    out_.WriteLn();
    PurgeUnreferenced(c, graph_);
  }
  out_.WriteString("Doing fixups");
  out_.WriteLn();
  // Lay out: every segment's place, which the fixups need.
  LayoutSegments(c);
  // Fix up: every placeholder gets its final value, and the relocations
  // are counted, which the header needs.
  ApplyFixups(c);
  // Write: the executable and the debug information file in one walk.
  WriteOutputs(c);
}

void Linker::WriteOutputs(LinkContext& c) {
  // The header's size is a 16-bit count of bytes: refuse the program before
  // any output file exists.
  if (ComputeExeHeader(program_.corePara, program_.relocationCount, options_.stackSize, options_.heapSize).headerSize >
      0xFFFF)
    Fatal("too many relocations (header of 64 KB or more)");
  writer_.Open(mainArgument_, reader_.filePos());
  WriteExecutable(c, writer_);
  writer_.Close();
}

void Linker::Fatal(std::string message, std::string context) const {
  throw LinkError{StopKind::Fatal, std::move(message), std::move(context), reader_.filePos()};
}

int Linker::Stop(const LinkError& error) {
  // What the storage still owes may bring out a stop of its own, which
  // would have come first.
  if (error.kind != StopKind::Usage && storage_ != nullptr)
    if (std::optional<LinkError> owed = storage_->SettleBeforeStop()) return Stop(*owed);
  out_.EndHold();
  out_.WriteString(error.context);
  switch (error.kind) {
    case StopKind::Usage:
      for (const char* line : kUsage) {
        out_.WriteString(line);
        out_.WriteLn();
      }
      break;
    case StopKind::Fatal:
      out_.WriteLn();
      out_.WriteString("--- ");
      out_.WriteString(error.message);
      out_.WriteLn();
      out_.WriteString(" at file position");
      out_.WriteHex(error.filePos, 5);
      out_.WriteLn();
      break;
    case StopKind::Internal:
      out_.WriteLn();
      out_.WriteString("--- internal error: ");
      out_.WriteString(error.message);
      out_.WriteLn();
      break;
    case StopKind::CannotFind:
    case StopKind::CannotOpen:
      out_.WriteLn();
      out_.WriteString(error.kind == StopKind::CannotFind ? "--- cannot find " : "--- cannot open ");
      out_.WriteString(error.message);
      out_.WriteLn();
      break;
  }
  if (storage_ != nullptr) storage_->AfterStop(error.kind);
  return 1;
}

void LinkContext::Fatal(std::string message, std::string context) const {
  throw LinkError{StopKind::Fatal, std::move(message), std::move(context), reader.filePos()};
}

void Words::Fail(const LinkContext& c, const char* message) { c.Fatal(message); }

void LinkContext::ModuleNotFound(std::uint16_t number) const {
  Fatal("ModP: cannot find module", m2::FormatCard(number, 6));
}

void LinkContext::ProcNotFound(const Module& module, std::uint16_t number) const {
  Fatal("ProcP: cannot find proc", module.name + m2::FormatCard(number, 6));
}

}  // namespace tarvik
