/*
 * Holds the command names, the translation of PC keyboard events into key codes, and the printable
 * names of those codes. KeyCodeOf maps a key to a code; KeyText turns a code back into text
 * through the single KeyNames table, which Table builds on first use. Codes below kExtendedBase
 * are characters; codes from kExtendedBase up are extended keys indexed by a transformed scan
 * code.
 */
#include "edconfig/keys.h"

#include "common/console.h"

namespace lumocfg {

// Entry 0 is empty so that a command's number indexes its name.
const std::array<std::string_view, kCommandCount + 1> commandNames = {
    "",
    "Cursor left",
    "Cursor right",
    "Cursor up",
    "Cursor down",
    "Previous word",
    "Next word",
    "Page up",
    "Page down",
    "Cursor to beginning of line",
    "Cursor to end of line",
    "Cursor to top of window",
    "Cursor to bottom of window",
    "To beginning of file",
    "To end of file",
    "Current line to top of window",
    "Toggle insert/overtype",
    "Delete character under cursor",
    "Delete previous character",
    "Delete Current Line",
    "Delete to EOL",
    "Delete Word",
    "Indent Line",
    "Unindent Line",
    "Indent Block",
    "Unindent Block",
    "New file",
    "Read file",
    "Write block",
    "Save file",
    "Open window",
    "Close Window",
    "Next window",
    "Previous window",
    "Split screen",
    "Mark beginning of block",
    "Mark end of block",
    "Goto beginning of block",
    "Goto end of block",
    "Clear block marks",
    "Copy block",
    "Delete block",
    "Move block",
    "Search forward",
    "Search backwards",
    "Replace forward",
    "Replace backwards",
    "Global replace",
    "Repeat last search/replace",
    "Goto next error",
    "Goto previous error",
    "Goto line",
    "Set options",
    "Redraw the screen",
    "Quit",
};

std::size_t MaxNameLength() {
  std::size_t longest = 0;
  // The empty entry 0 cannot raise the maximum.
  for (std::string_view name : commandNames)
    if (name.size() > longest) longest = name.size();
  return longest;
}

KeyCode KeyCodeOf(m2::PcKey key) {
  if (key.character != 0) return key.character;
  // A key with neither character nor scan code gets the slot at index 128.
  if (key.scanCode == 0) return kExtendedBase + 128;
  if (key.scanCode == 3) return 0;  // Ctrl-@ delivers the NUL character
  // The scan code is shifted by 114 and kept below 256: F1, scan 59, gives index 173 ("F1"), and
  // scan 15 gives 129 ("-TAB").
  return static_cast<KeyCode>(kExtendedBase + ((key.scanCode + 114) % 256));
}

namespace {

struct NamedRange {
  std::size_t firstIndex;
  std::initializer_list<const char*> names;
};

}  // namespace

KeyNames::KeyNames() {
  for (std::size_t i = 0; i < keyNames_.size(); ++i) {
    // Every slot first gets "k" followed by its index formatted by FormatCard with width 3, so
    // unnamed keys still print.
    keyNames_[i].assign(1, 'k');
    keyNames_[i] += m2::FormatCard(i, 3);
  }
  const NamedRange named[] = {
      {129, {"-TAB"}},
      {130, {"AltQ", "AltW", "AltE", "AltR", "AltT", "AltY", "AltU", "AltI", "AltO", "AltP"}},
      {144, {"AltA", "AltS", "AltD", "AltF", "AltG", "AltH", "AltJ", "AltK", "AltL"}},
      {158, {"AltZ", "AltX", "AltC", "AltV", "AltB", "AltN", "AltM"}},
      {173, {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10"}},
      {185, {"Home", "Up", "PgUp"}},
      {189, {"Left"}},
      {191, {"Right"}},
      {193, {"End", "Down", "PgDn", "Ins", "Del"}},
      {198, {"sF1", "sF2", "sF3", "sF4", "sF5", "sF6", "sF7", "sF8", "sF9", "sF10"}},
      {208, {"^F1", "^F2", "^F3", "^F4", "^F5", "^F6", "^F7", "^F8", "^F9", "^F10"}},
      {218, {"aF1", "aF2", "aF3", "aF4", "aF5", "aF6", "aF7", "aF8", "aF9", "aF10"}},
      {228, {"^PrtSc", "^Left", "^Right", "^End", "^PgDn", "^Home"}},
      {234, {"Alt1", "Alt2", "Alt3", "Alt4", "Alt5", "Alt6", "Alt7", "Alt8", "Alt9", "Alt0"}},
      {244, {"Alt-", "Alt="}},
      {246, {"^PgUp"}},
  };
  for (const NamedRange& range : named) {
    std::size_t index = range.firstIndex;
    // Each range fills consecutive slots from its first index: AltQ is 130, AltW 131.
    for (const char* name : range.names) keyNames_[index++] = name;
  }
}

const KeyNames& KeyNames::Table() {
  // Built once on the first call and shared by every caller.
  static const KeyNames table;
  return table;
}

std::string KeyText(const KeyNames& keyNames, KeyCode code) {
  // The index is masked to 8 bits.
  if (code >= kExtendedBase) return keyNames[(code - kExtendedBase) & 0xFF];
  // Control codes print as a caret pair: 1 gives "^A", 0 gives "^@".
  if (code < 32) return std::string{'^', static_cast<char>(code + 64)};
  return std::string(1, static_cast<char>(code));
}

}  // namespace lumocfg
