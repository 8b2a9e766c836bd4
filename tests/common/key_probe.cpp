// Reads keys through the keyboard layer and prints each as "CC SS" (character
// and scan code in hexadecimal), one per line, until the key q. With the
// argument "line" it reads one line with ReadLine instead and prints it; with
// "slow" a terminal may take 5 s to finish an escape sequence.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "common/console.h"
#include "common/keyboard.h"
#include "common/lineinput.h"
#include "common/program.h"

int main(int argc, char** argv) {
  m2::TextOutput out(stdout);
  bool lineMode = argc > 1 && std::strcmp(argv[1], "line") == 0;
  bool slow = argc > 1 && std::strcmp(argv[1], "slow") == 0;
  m2::KeyboardDevice keyboard(0, slow ? std::chrono::milliseconds(5000) : m2::KeyboardDevice::kEscapeWait);
  return m2::RunProgram(out, [&] {
    keyboard.PeekKey();  // raw mode is on from here
    out.WriteString("ready");
    out.WriteLn();
    out.Flush();
    if (lineMode) {
      m2::InputLine line = m2::ReadLine(keyboard, out, 10);
      out.WriteLn();
      out.WriteString(line.cancelled ? "cancelled" : "line=" + line.text);
      out.WriteLn();
      return 0;
    }
    for (;;) {
      m2::PcKey key = keyboard.ReadKey();
      out.WriteHex(key.character, 2);
      out.Write(' ');
      out.WriteHex(key.scanCode, 2);
      out.WriteLn();
      out.Flush();
      if (key.character == 'q') return 0;
    }
  });
}
