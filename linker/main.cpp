// tarvik: links a Modula-2 program for DOS.
#include <malloc.h>

#include "common/arguments.h"
#include "common/console.h"
#include "common/program.h"
#include "linker/linker.h"

int main(int argc, char** argv) {
  // A link lives for milliseconds and builds tables of megabytes, some of
  // them only for a phase: memory it frees stays in the heap for the next
  // table instead of going back to the system and coming back as fresh,
  // faulting pages.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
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
