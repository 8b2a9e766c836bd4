// tarvik: links a Modula-2 program for DOS.
#include "common/arguments.h"
#include "common/console.h"
#include "common/program.h"
#include "linker/linker.h"

int main(int argc, char** argv) {
  m2::TextOutput out;
  tarvik::Linker linker(out);
  return m2::RunProgram(out, [&] {
    m2::ArgumentScanner arguments(argc, argv, tarvik::IsLinkerSwitch);
    try {
      return linker.Run(arguments);
    } catch (const tarvik::LinkError& error) {
      return linker.Stop(error);
    }
  });
}
