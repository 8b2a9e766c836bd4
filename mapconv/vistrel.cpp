#include <utility>

#include "common/arguments.h"
#include "common/banner.h"
#include "common/program.h"
#include "mapconv/mapconverter.h"

namespace m2::mapconv {

// The extension is always appended, also to a name that has one already;
// the name keeps its full length, as host paths do.
std::string DbgFileName(std::string_view argument) { return std::string(argument) + ".dbg"; }
std::string MapFileName(std::string_view argument) { return std::string(argument) + ".map"; }

int RunVistrel(TextOutput& out, std::vector<std::string> arguments) {
  out.WriteString(kBanner);
  out.WriteString(m2::kRightsNotice);
  out.WriteLn();

  ArgumentScanner scanner(std::move(arguments));  // the file name is never split at "/"
  std::string argument = scanner.NextArgument();
  if (argument.empty()) {
    out.WriteString(kUsage);
    out.WriteLn();
    return 1;
  }
  MapConverter converter(out);
  converter.ReadDebugFile(DbgFileName(argument));
  converter.WriteMapFile(MapFileName(argument));
  return 0;
}

}  // namespace m2::mapconv
