// lumocfg: binds key sequences to the commands of the Lumo editor and writes
// its configuration file and help listing.
#include <cstdio>

#include "common/console.h"
#include "common/keyboard.h"
#include "common/program.h"
#include "edconfig/configurator.h"

int main() {
  m2::TextOutput out(stdout);
  m2::TextOutput screen(stdout);
  m2::KeyboardDevice keyboard(0);
  return m2::RunProgram(out, [&] {
    lumocfg::Configurator configurator(keyboard, screen, out);
    return configurator.Run();
  });
}
