// Console line input with echo, and the redirection of the standard text
// output to a file whose name is asked for on the console.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/console.h"
#include "common/keyboard.h"

namespace m2 {

// Longest file name taken at a prompt. DOS cut names at 66 characters; host
// paths keep their full length.
inline constexpr std::size_t kMaxPathInput = 4095;

struct InputLine {
  std::string text;
  bool cancelled = false;  // ended with Esc (the text is then empty)
};

// Rubs out the character left of the cursor: backspace, blank, backspace.
void RubOut(TextOutput& screen);

// Reads a line with echo on `screen`: printable characters (20H to 7EH) are
// stored and echoed up to `maxLength`, further ones neither; Backspace removes
// the last character, Ctrl-Backspace (character 127) removes all, Esc clears
// the line and ends with an empty, cancelled result, Return ends. Other keys
// are ignored, and the Return is not echoed.
InputLine ReadLine(KeyboardDevice& keyboard, TextOutput& screen, std::size_t maxLength);

// Asks "out> " for a file name on the console and redirects `out` into that
// file (created, or emptied when it exists), asking again while the name
// cannot be created. A name without an extension gets `defaultExtension`
// (none when empty). Esc leaves the output on the console and gives false.
// The line typed is ended on the console either way.
bool OpenOutput(TextOutput& out, KeyboardDevice& keyboard, std::string_view defaultExtension = {});
// Closes the file of OpenOutput; the output returns to the console. False when
// writing the file failed.
bool CloseOutput(TextOutput& out);

}  // namespace m2
