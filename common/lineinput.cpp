/*
 * Reads a console line key by key with echo, and uses such a line to ask for the file that the
 * text output is redirected into. ReadLine flushes the screen before each key, so the echo shows
 * while it waits. OpenOutput first returns any redirected output to the console, then prompts
 * again until a name opens or Esc cancels.
 */
#include "common/lineinput.h"

namespace m2 {

namespace {

constexpr std::uint8_t kBackspace = 0x08, kReturn = 0x0D, kEsc = 0x1B, kCtrlBackspace = 0x7F;

// The extension is added only when the part after the last slash or backslash has no dot:
// "dir.v/main" with "lst" gives "dir.v/main.lst", while "a.b" stays as it is.
std::string WithDefaultExtension(std::string name, std::string_view extension) {
  if (extension.empty()) return name;
  std::size_t start = name.find_last_of("/\\");
  start = start == std::string::npos ? 0 : start + 1;
  if (name.find('.', start) == std::string::npos) {
    name += '.';
    name += extension;
  }
  return name;
}

}  // namespace

void RubOut(TextOutput& screen) { screen.WriteString("\b \b"); }

InputLine ReadLine(KeyboardDevice& keyboard, TextOutput& screen, std::size_t maxLength) {
  InputLine line;
  auto clear = [&] {
    // One rub-out for each stored character, so the echo disappears from the screen along with the
    // text.
    for (std::size_t i = 0; i < line.text.size(); ++i) RubOut(screen);
    line.text.clear();
  };
  for (;;) {
    screen.Flush();
    std::uint8_t c = keyboard.ReadKey().character;
    switch (c) {
      case kReturn: return line;
      case kEsc:
        clear();
        line.cancelled = true;
        return line;
      case kBackspace:
        if (!line.text.empty()) {
          line.text.pop_back();
          RubOut(screen);
        }
        break;
      case kCtrlBackspace: clear(); break;
      default:
        if (c >= 0x20 && c < 0x7F && line.text.size() < maxLength) {
          line.text += static_cast<char>(c);
          screen.Write(static_cast<char>(c));
        }
        break;
    }
  }
}

bool OpenOutput(TextOutput& out, KeyboardDevice& keyboard, std::string_view defaultExtension) {
  if (out.IsRedirected()) out.RestoreOutput();
  for (;;) {
    out.WriteString("out> ");
    InputLine line = ReadLine(keyboard, out, kMaxPathInput);
    out.WriteLn();
    if (line.cancelled) return false;
    if (!line.text.empty() && out.RedirectOutput(WithDefaultExtension(line.text, defaultExtension))) return true;
  }
}

bool CloseOutput(TextOutput& out) { return out.RestoreOutput(); }

}  // namespace m2
