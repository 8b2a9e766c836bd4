#include "respgen/pellund.h"

#include <cstdlib>

#include "common/hostfs.h"
#include "common/text.h"
#include "respgen/import_walk.h"
#include "respgen/stop.h"

namespace pellund {

bool IsPellundSwitch(std::string_view segment) { return segment.size() >= 2 && segment[1] == '2'; }

std::string StripExtension(std::string_view name) {
  // Backwards from the last character to the second one.
  for (std::size_t i = name.size(); i-- > 1;) {
    char c = name[i];
    if (c == '.') return std::string(name.substr(0, i));
    if (c == '\\' || c == '/' || c == ':') break;
  }
  return std::string(name);
}

bool IsOs2Switch(std::string_view argument) {
  return argument.size() >= 2 && argument[0] == '/' && m2::UpperAscii(argument[1]) == '2';
}

int Pellund::Run(m2::ArgumentScanner& arguments) {
  out_.WriteString(kBanner);
  out_.WriteString(kRightsNotice);
  out_.WriteLn();

  std::string first = arguments.NextArgument();
  if (first.empty()) throw PellundStop{StopReason::Usage, {}};
  std::string program = StripExtension(first);
  table_.Start(MakeModuleName(program));

  const char* m2lib = std::getenv("M2LIB");
  ImportWalk walk(table_, out_, m2::SplitSearchPath(m2lib ? m2lib : ""));
  walk.Walk();

  std::string second = m2::CutTo(arguments.NextArgument(), 8);
  WriteResponse(program, IsOs2Switch(second));
  return 0;
}

void Pellund::WriteResponse(const std::string& program, bool os2Mode) {
  std::string responseName = program + ".LNK";
  // When the file cannot be created the text goes to the console instead.
  // The file takes the place of an existing one only when it is complete,
  // so that no cut-off file is left that the linker would take for the
  // whole program.
  const bool toFile = out_.RedirectOutput(responseName);

  for (int i = 0; i <= table_.lastModule(); ++i) {
    out_.WriteString(table_[i].objectFile);
    if (i < table_.lastModule()) out_.Write('+');
    out_.WriteLn();
  }
  out_.WriteString(program);
  out_.WriteLn();
  out_.WriteString(program);
  out_.WriteLn();
  if (os2Mode) {
    out_.WriteString("C:\\OS2\\DOSCALLS");
    out_.WriteLn();
    out_.WriteString("/MAP/NOI/LI");
  } else {
    out_.WriteString("/MAP/NOI/LI;");
  }
  out_.WriteLn();

  if (toFile && !out_.RestoreOutput()) throw PellundStop{StopReason::CannotWrite, responseName};
}

}  // namespace pellund
