// pellund MainModule [/2]
#include "common/arguments.h"
#include "common/console.h"
#include "common/program.h"
#include "respgen/pellund.h"
#include "respgen/stop.h"

// The second argument reaches Run as "/2" because only a tail whose second character is 2 counts
// as a switch.
int main(int argc, char** argv) {
  m2::TextOutput out;
  m2::ArgumentScanner arguments(argc, argv, pellund::IsPellundSwitch, m2::SwitchEnd::ArgumentEnd);
  return m2::RunProgram(out, [&]() -> int {
    try {
      pellund::Pellund tool(out);
      return tool.Run(arguments);
    } catch (const pellund::PellundStop& stop) {
      out.WriteString(pellund::StopText(stop));
      return pellund::kStopExitCode;
    }
  });
}
