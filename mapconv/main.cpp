#include <string>
#include <vector>

#include "common/console.h"
#include "common/program.h"
#include "mapconv/mapconverter.h"

int main(int argc, char** argv) {
  m2::TextOutput out;
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return m2::RunProgram(out, [&]() -> int {
    try {
      return m2::mapconv::RunVistrel(out, arguments);
    } catch (const m2::mapconv::MapAbort& abort) {
      // Abort: the message on the screen, then HALT; a map not finished is
      // dropped, and the previous one stays.
      out.AbandonOutput();
      out.WriteString(" ---- ");
      out.WriteString(abort.message);
      out.WriteLn();
      m2::Halt();
    }
  });
}
