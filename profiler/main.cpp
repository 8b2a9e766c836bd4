/*
 * Entry point: passes the arguments after the program's own name, and a copy of the process
 * environment, to RunHalvex through RunProgram.
 */
#include <string>
#include <vector>

#include "common/console.h"
#include "common/keyboard.h"
#include "common/program.h"
#include "profiler/halvex.h"

extern char** environ;

int main(int argc, char** argv) {
  m2::TextOutput out;
  m2::KeyboardDevice keyboard(0);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  // The program inherits halvex's environment.
  std::vector<std::string> environment;
  // The copy stops at the null pointer that ends environ.
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  return m2::RunProgram(out, [&] { return m2::profiler::RunHalvex(out, keyboard, arguments, environment); });
}
