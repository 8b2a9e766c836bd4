// lumocfg as its users meet it: the real program, its dialogues scripted
// through standard input (or typed on a pseudo-terminal), and the files it
// leaves in its folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "edconfig/configurator.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/pty.h"

namespace {

using m2test::TempDir;

// Names of the 54 editor commands, in the order of their command numbers: command n is
// kCommandNames[n − 1], and n is the last byte of each node that ends a sequence (Cursor left is 1
// in Node(0x13, 0, 0, 1)).
const char* const kCommandNames[54] = {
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

// The screen starts with the banner line and the rights notice on a line of its own; every
// expected screen below is built on it.
const std::string kBanner = "Lumo command configurator V2.0\n" + std::string(lumocfg::kRightsNotice) + "\n";
// The menu key is not echoed. A refused key gives one line end and the menu again. A key that is
// taken gives two line ends, as in kMenu + "\n\n".
const std::string kMenu = "\n configure Commands, Display, Options or Quit (C,D,O,Q)? ";
// Shown only when quitting after a dialogue changed something; Return takes LUMO.CFG.
const std::string kConfigPrompt = "Config file name [LUMO.CFG]: ";
// Includes the listing name prompt already answered with Return (nothing echoed, then a line end),
// so it fits only scripts that accept LUMO.HLP.
const std::string kCommandsIntro =
    "Log file name [LUMO.HLP]: \n\nTo backspace when you make a mistake use CtrlBackspace\n"
    "To terminate an entry use the Return key\n\n";

// The 108 entries of the Commands dialogue: slot 2 × (command − 1) is a
// command's primary sequence, the slot after it the alternate.
constexpr int kSlots = 108;
// Slot index of a command's primary entry: Primary(1) is 0 and Primary(54) is 106.
int Primary(int command) { return 2 * (command - 1); }
// The slot right after the primary: Alternate(1) is 1 and Alternate(54) is 107.
int Alternate(int command) { return 2 * (command - 1) + 1; }

// Even slots are labelled with their command's name, odd slots with the alternate placeholder.
// Every label fits in 30 columns; the longest, "Delete character under cursor", has 29.
std::string Label(int slot) {
  // slot / 2 is command − 1, so slot 6 ("Primary(4)") gives "Cursor down".
  std::string label = slot % 2 == 0 ? kCommandNames[slot / 2] : "...... Alternate ......";
  // Padding to 30 plus " : " makes every label 33 characters. "Cursor left" is 11 characters + 19
  // blanks + " : "; adding "^S \r\n" gives the 38 bytes checked in SingleBindingExample.
  return label + std::string(30 - label.size(), ' ') + " : ";
}

// What is typed in the Commands dialogue: the keys of each slot, then Return.
std::string Entries(const std::map<int, std::string>& typed, int slots = kSlots) {
  // Each of the first `slots` entries gets its keys, if any, and then Return. A smaller `slots`
  // lets a script stop part way through the 108-entry dialogue.
  std::string script;
  for (int slot = 0; slot < slots; ++slot) {
    auto it = typed.find(slot);
    if (it != typed.end()) script += it->second;
    script += '\r';
  }
  return script;
}

// The help listing for the key texts of each slot (those of a slot end in a blank).
std::string Listing(const std::map<int, std::string>& shown, int slots = kSlots) {
  // The listing file ends each line with "\r\n", while the screen ends each line with "\n" alone.
  // Slots without keys still get their label line.
  std::string text;
  for (int slot = 0; slot < slots; ++slot) {
    auto it = shown.find(slot);
    text += Label(slot) + (it != shown.end() ? it->second : "") + "\r\n";
  }
  return text;
}

// The tool runs inside the temporary folder, so bare names such as LUMO.CFG and LUMO.HLP land
// there. The whole dialogue comes from the scripted standard input.
m2test::ProcessResult RunLumocfg(const TempDir& dir, const std::string& typed) {
  m2test::ProcessSpec spec;
  spec.argv = {m2test::ToolPath("lumocfg")};
  spec.cwd = dir.path();
  spec.stdinText = typed;
  return m2test::RunProcess(spec);
}

// Each value is cut to one char, so callers pass only values 0 to 255.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// A node of the binding table as the file holds it.
std::string Node(int key, int sibling, int child, int command) {
  // Seven bytes per node: the key, sibling index and child index as 16-bit values (low byte
  // first), then the command byte. Keys above 0xFF name keys that are not characters: Node(445, 3,
  // 0, 1) gives BD 01 03 00 00 00 01.
  return Bytes({key & 0xFF, key >> 8, sibling & 0xFF, sibling >> 8, child & 0xFF, child >> 8, command});
}

// The header of a new file is 14 bytes. After the signature come the normal, status and block
// attributes, each after a zero byte (07, 70, 70). Then the tab spacing 4 and a zero, then
// expand-tabs (1) and snowy CGA (0). Nodes start at offset 14.
const std::string kDefaultHead = "EC02" + Bytes({0x00, 0x07, 0x00, 0x70, 0x00, 0x70, 0x04, 0x00, 0x01, 0x00});
// A current configuration file with settings of its own and a table behind them.
const std::string kExistingFile = "EC02" + Bytes({0x00, 0x1E, 0x00, 0x4F, 0x00, 0x2A, 0x06, 0x00, 0x00, 0x01}) +
                                  std::string(7, '\0') + Node(0x13, 0, 0, 1) + Node(0x18, 0, 0, 2) + "tail";

// A halt exits with 7 and prints "---" plus the message as the last line of standard output.
// Standard error holds 21 fixed characters, then 9 for the address and a line end: 31 in all.
void ExpectHalted(const m2test::ProcessResult& r, const std::string& message) {
  EXPECT_EQ(r.exitCode, 7);
  ASSERT_GE(r.out.size(), message.size() + 4);
  EXPECT_EQ(r.out.substr(r.out.size() - message.size() - 4), "---" + message + "\n");
  EXPECT_EQ(r.err.substr(0, 21), "--- HALTED\nPC Adrs = ");
  EXPECT_EQ(r.err.size(), 31u) << r.err;  // XXXX:XXXX and a line end
}

// Quitting before any dialogue asks for no file name and leaves the folder empty.
TEST(Lumocfg, QuitAtOnceWritesNothing) {
  TempDir dir;
  auto r = RunLumocfg(dir, "q");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kBanner + kMenu + "\n\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(m2test::ListDir(dir.path()).empty());
}

// The F1 escape sequence counts as one refused key, not three, so four refusals plus the first
// menu give five menus.
TEST(Lumocfg, MenuAsksAgainForAnyOtherKey) {
  TempDir dir;
  auto r = RunLumocfg(dir,
                      "x5\x1bOP\r"
                      "Q");  // a letter, a digit, F1, Return, then Quit in capitals
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kBanner + kMenu + "\n" + kMenu + "\n" + kMenu + "\n" + kMenu + "\n" + kMenu + "\n\n");
}

// Input runs out at the alternate entry of slot 1, so the run stops with 130, the same code as
// Ctrl-C on a terminal.
TEST(Lumocfg, EndOfInputStopsAsOnCtrlBreak) {
  TempDir dir;
  m2test::WriteFile(dir / "LUMO.HLP", "the listing before\r\n");
  auto r = RunLumocfg(dir, "c\r\x13\r");
  EXPECT_EQ(r.exitCode, 130);
  EXPECT_EQ(r.err, "");
  // 34 is the line end, the 23-character placeholder, 7 blanks and " : ".
  EXPECT_EQ(r.out.substr(r.out.size() - 34), "\n...... Alternate ......        : ");
  // The listing begun never takes the place of the one before; no
  // configuration file is made.
  EXPECT_EQ(m2test::ReadFile(dir / "LUMO.HLP"), "the listing before\r\n");
  EXPECT_EQ(m2test::ListDir(dir.path()), std::vector<std::string>{"LUMO.HLP"});
}

const std::string kDisplayIntro =
    "Please choose the attribute byte value to be used on the status line,\n"
    "when displaying normal text, and to highlight marked blocks of text.\n\n";
// The three prompts are padded to the same width, so the entries line up under each other.
const std::string kNormalPrompt = "Attribute to use for normal text display (07):  ";
const std::string kStatusPrompt = "Status line attribute (70):                     ";
const std::string kBlockPrompt = "Attribute to use to display marked blocks (70): ";

// Trace of the script: "1f" is refused and "1F" taken. "G0" and "100" are refused, and "7" is
// taken as 07. For "ab" the Esc rubs out both letters, and the block entry takes its default of
// 70.
TEST(Lumocfg, DisplayDialogRefusesBadEntriesAndUpdatesOnlyTheAttributes) {
  TempDir dir;
  m2test::WriteFile(dir / "LUMO.CFG", kExistingFile);
  // Esc empties the third entry, so its default is taken; the Return after
  // it then reaches the menu.
  auto r = RunLumocfg(dir, "dy1f\r1F\rG0\r100\r7\rab\x1b\rq\r");
  // The final "\r" answers the file prompt, so the existing LUMO.CFG is updated.
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kBanner + kMenu + "\n\n" + kDisplayIntro + " would you like to proceed? Y\n" +
                       "\nAll entries must be 2 hexadecimal characters.\n\n"
                       "To accept the defaults (white on black and reverse video)\njust press <RETURN>\n\n" +
                       kNormalPrompt + "1f\n" + kNormalPrompt + "1F\n" + kStatusPrompt + "G0\n" + kStatusPrompt +
                       "100\n" + kStatusPrompt + "7\n" + kBlockPrompt + "ab\b \b\b \b\n" + kMenu + "\n" + kMenu +
                       "\n\n" + kConfigPrompt + "\n");
  std::string want = kExistingFile;
  // Only bytes 4 to 9 change (1F, 07, 70). The options, the nodes and the trailing "tail" stay as
  // they were.
  want.replace(4, 6, Bytes({0x00, 0x1F, 0x00, 0x07, 0x00, 0x70}));
  EXPECT_EQ(m2test::ReadFile(dir / "LUMO.CFG"), want);
}

TEST(Lumocfg, DisplayDefaultsAndDeclining) {
  TempDir dir;
  m2test::WriteFile(dir / "LUMO.CFG", kExistingFile);
  // Declining changes nothing and asks for no file.
  auto declined = RunLumocfg(dir, "dnq");
  EXPECT_EQ(declined.exitCode, 0);
  // "n" echoes as N, and with nothing changed, quitting asks for no file.
  EXPECT_EQ(declined.out,
            kBanner + kMenu + "\n\n" + kDisplayIntro + " would you like to proceed? N\n" + kMenu + "\n\n");
  EXPECT_EQ(m2test::ReadFile(dir / "LUMO.CFG"), kExistingFile);
  // Return at each entry gives 07H, 70H, 70H.
  auto defaults = RunLumocfg(dir, "DY\r\r\rq\r");
  EXPECT_EQ(defaults.exitCode, 0);
  std::string want = kExistingFile;
  want.replace(4, 6, Bytes({0x00, 0x07, 0x00, 0x70, 0x00, 0x70}));
  EXPECT_EQ(m2test::ReadFile(dir / "LUMO.CFG"), want);
}

const std::string kOptionsIntro =
    "Selecting editor Options: \n"
    "  If you continue, all options will be set to default, except\n"
    "  for those that you set\n"
    "  Tab spacing: how far appart would you like your tab stops?\n"
    "  Expand TABs: would you like your inserted tabs to be expanded\n"
    "   to spaces?\n"
    "  Snowy CGA: if you have a color graphics adapter that causes snow\n"
    "   when we write directly to its display memory, answer Y\n\n";

// Tab spacing is a single key with no Return after it.
TEST(Lumocfg, OptionsDialogTwiceUpdatesOnlyTheOptions) {
  TempDir dir;
  m2test::WriteFile(dir / "LUMO.CFG", kExistingFile);
  // First run: 8, no expansion, Return (yes) for the CGA. Second run: 0 keeps
  // the 8, a letter and y answer yes.
  auto r = RunLumocfg(dir, "oy8n\roY0xyq\r");
  // The second run's "x" echoes X and counts as yes. After both runs, bytes 10 to 13 hold 08 00 01
  // 01: tab 8, expand yes, snowy CGA yes.
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kBanner + kMenu + "\n\n" + kOptionsIntro + " would you like to proceed? Y\n" +
                       "\nTab spacing to use [4]:       8\nExpand TABs to spaces [Y]?    N\n"
                       "Do you have a Snowy CGA [Y] ? \n" +
                       kMenu + "\n\n" + kOptionsIntro + " would you like to proceed? Y\n" +
                       "\nTab spacing to use [4]:       0\nExpand TABs to spaces [Y]?    X\n"
                       "Do you have a Snowy CGA [Y] ? Y\n" +
                       kMenu + "\n\n" + kConfigPrompt + "\n");
  std::string want = kExistingFile;
  want.replace(10, 4, Bytes({0x08, 0x00, 0x01, 0x01}));
  EXPECT_EQ(m2test::ReadFile(dir / "LUMO.CFG"), want);
}

// The only file is OTHER.CFG, so the default name fails with " --- cannot open" and the prompt
// comes again.
TEST(Lumocfg, OptionsWithoutAFileAskAgainAfterCannotOpen) {
  TempDir dir;
  m2test::WriteFile(dir / "OTHER.CFG", kExistingFile);
  auto r = RunLumocfg(dir, "oy3yNq\rother.cfg\r");  // the DOS name matches the file OTHER.CFG
  EXPECT_EQ(r.exitCode, 0);
  std::string tail = kConfigPrompt + " --- cannot open\n" + kConfigPrompt + "other.cfg\n";
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  std::string want = kExistingFile;
  want.replace(10, 4, Bytes({0x03, 0x00, 0x01, 0x00}));
  EXPECT_EQ(m2test::ReadFile(dir / "OTHER.CFG"), want);
  // An options update only writes into a file that exists: no LUMO.CFG is created.
  EXPECT_EQ(m2test::ListDir(dir.path()), std::vector<std::string>{"OTHER.CFG"});
}

// The smallest table: an all-zero root at index 0, then ^S at index 1 with command 1 and no
// sibling or child.
TEST(Lumocfg, SingleBindingExample) {
  TempDir dir;
  auto r = RunLumocfg(dir, "c\r" + Entries({{Primary(1), "\x13"}}) + "q\r");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(m2test::ReadFile(dir / "LUMO.CFG"), kDefaultHead + Node(0, 0, 0, 0) + Node(0x13, 0, 0, 1));
  // A control key is shown as a caret and its letter, followed by a blank.
  EXPECT_EQ(m2test::ReadFile(dir / "LUMO.HLP"), Listing({{Primary(1), "^S "}}));
  EXPECT_EQ(m2test::ReadFile(dir / "LUMO.HLP").substr(0, 38), "Cursor left                    : ^S \r\n");
  std::string screen = kBanner + kMenu + "\n\n" + kCommandsIntro;
  // On screen each slot is its label, the echoed keys and "\n", with no carriage return.
  for (int slot = 0; slot < kSlots; ++slot) screen += Label(slot) + (slot == 0 ? "^S " : "") + "\n";
  screen += kMenu + "\n\n" + kConfigPrompt + "\n";
  EXPECT_EQ(r.out, screen);
}

// The nodes form a first-child, next-sibling tree. Node 1 (^Q) ends no command (0) and points to
// child 2. ^S at node 2 holds command 1, and its sibling 3 (^D) holds command 2.
TEST(Lumocfg, SharedPrefixExample) {
  TempDir dir;
  auto r = RunLumocfg(dir, "c\r" + Entries({{Primary(1), "\x11\x13"}, {Primary(2), "\x11\x04"}}) + "q\r");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(m2test::ReadFile(dir / "LUMO.CFG"),
            kDefaultHead + Node(0, 0, 0, 0) + Node(0x11, 0, 2, 0) + Node(0x13, 3, 0, 1) + Node(0x04, 0, 0, 2));
  EXPECT_EQ(m2test::ReadFile(dir / "LUMO.HLP"), Listing({{Primary(1), "^Q ^S "}, {Primary(2), "^Q ^D "}}));
}

// The cases cover cursor keys, function keys, Alt keys and control keys. Byte 0x7F is recorded as
// ^H (0x08), while 0x08 itself is the rub-out key. Esc alone is recorded as ^[. The lowercase "kx"
// becomes the two keys K X, and Esc x becomes the single key AltX.
TEST(Lumocfg, CommandsDialogBindsControlFunctionCursorAndAltKeys) {
  TempDir dir;
  std::map<int, std::string> typed = {
      {Primary(1), "\x13"},
      {Alternate(1), "\x1b[D"},  // ^S, Left
      {Primary(2), "\x04"},
      {Alternate(2), "\x1b[C"},  // ^D, Right
      {Primary(5), "\x01"},
      {Alternate(5), "\x1b[1;5D"},  // ^A, Ctrl-Left
      {Primary(6), "\x06"},
      {Alternate(6), "\x1b[1;5C"},  // ^F, Ctrl-Right
      {Primary(9), "\x1b[H"},
      {Primary(10), "\x1bOF"},  // Home, End
      {Primary(16), "\x1b[2~"},
      {Primary(17), "\x1b[3~"},  // Ins, Del
      {Primary(18), "\x7f"},     // Backspace: ^H
      {Primary(22), "\t"},
      {Alternate(22), "\x1b[Z"},  // Tab, Shift-Tab
      {Primary(27), "\x0b\x02\x08\x12"},
      {Alternate(27), "\x1bOR"},  // ^K ^B, Ctrl-Backspace, ^R; F3
      {Primary(29), "\x0b\x13"},
      {Alternate(29), "\x1b[12~"},  // ^K ^S; F2
      {Primary(43), "\x11\x06"},
      {Primary(44), "\x11\x01"},  // ^Q ^F, ^Q ^A
      {Primary(52), "\x1bOP"},
      {Alternate(52), "\x1b[15;2~"},  // F1, Shift-F5
      {Primary(53), "\x1b"},          // Esc: ^[ (ended by the Return)
      {Primary(54), "\x1bx"},
      {Alternate(54), "kx"},  // Alt-X; k x folded to K X
  };
  // A capital C chooses the Commands dialogue just as "c" does.
  auto r = RunLumocfg(dir, "C\r" + Entries(typed) + "q\r");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::map<int, std::string> shown = {
      {Primary(1), "^S "},     {Alternate(1), "Left "},  {Primary(2), "^D "},      {Alternate(2), "Right "},
      {Primary(5), "^A "},     {Alternate(5), "^Left "}, {Primary(6), "^F "},      {Alternate(6), "^Right "},
      {Primary(9), "Home "},   {Primary(10), "End "},    {Primary(16), "Ins "},    {Primary(17), "Del "},
      {Primary(18), "^H "},    {Primary(22), "^I "},     {Alternate(22), "-TAB "}, {Primary(27), "^K ^R "},
      {Alternate(27), "F3 "},  {Primary(29), "^K ^S "},  {Alternate(29), "F2 "},   {Primary(43), "^Q ^F "},
      {Primary(44), "^Q ^A "}, {Primary(52), "F1 "},     {Alternate(52), "sF5 "},  {Primary(53), "^[ "},
      {Primary(54), "AltX "},  {Alternate(54), "K X "},
  };
  EXPECT_EQ(m2test::ReadFile(dir / "LUMO.HLP"), Listing(shown));
  // Every sequence is appended in the order typed; ^K and ^Q are shared.
  std::string nodes = Node(0, 0, 0, 0) + Node(0x13, 2, 0, 1) +  // 1  ^S
                      Node(445, 3, 0, 1) +                      // 2  Left
                      Node(0x04, 4, 0, 2) +                     // 3  ^D
                      Node(447, 5, 0, 2) +                      // 4  Right
                      Node(0x01, 6, 0, 5) +                     // 5  ^A
                      Node(485, 7, 0, 5) +                      // 6  ^Left
                      Node(0x06, 8, 0, 6) +                     // 7  ^F
                      Node(486, 9, 0, 6) +                      // 8  ^Right
                      Node(441, 10, 0, 9) +                     // 9  Home
                      Node(449, 11, 0, 10) +                    // 10 End
                      Node(452, 12, 0, 16) +                    // 11 Ins
                      Node(453, 13, 0, 17) +                    // 12 Del
                      Node(0x08, 14, 0, 18) +                   // 13 ^H
                      Node(0x09, 15, 0, 22) +                   // 14 ^I
                      Node(385, 16, 0, 22) +                    // 15 -TAB
                      Node(0x0B, 18, 17, 0) +                   // 16 ^K
                      Node(0x12, 19, 0, 27) +                   // 17 ^K ^R
                      Node(431, 20, 0, 27) +                    // 18 F3
                      Node(0x13, 0, 0, 29) +                    // 19 ^K ^S
                      Node(430, 21, 0, 29) +                    // 20 F2
                      Node(0x11, 24, 22, 0) +                   // 21 ^Q
                      Node(0x06, 23, 0, 43) +                   // 22 ^Q ^F
                      Node(0x01, 0, 0, 44) +                    // 23 ^Q ^A
                      Node(429, 25, 0, 52) +                    // 24 F1
                      Node(458, 26, 0, 52) +                    // 25 sF5
                      Node(0x1B, 27, 0, 53) +                   // 26 ^[
                      Node(415, 28, 0, 54) +                    // 27 AltX
                      Node('K', 0, 29, 0) +                     // 28 K
                      Node('X', 0, 0, 54);                      // 29 K X
  EXPECT_EQ(m2test::ReadFile(dir / "LUMO.CFG"), kDefaultHead + nodes);
  // On the screen Ctrl-Backspace rubs out ^B and its blank.
  EXPECT_NE(r.out.find(Label(Primary(27)) + "^K ^B \b \b\b \b\b \b^R \n"), std::string::npos);
  EXPECT_NE(r.out.find(Label(Alternate(6)) + "^Right \n"), std::string::npos);
  // Alt-X is shown as AltX, one key, unlike "K X".
  EXPECT_NE(r.out.find(Label(Primary(54)) + "AltX \n"), std::string::npos);
}

// Neither a missing folder nor a folder can be opened as the listing. The prompt is repeated on
// the same line, with no line end and no message.
TEST(Lumocfg, AListingThatCannotBeOpenedIsAskedForAgain) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  // A missing folder, then a folder: no message, the prompt simply comes again.
  auto r = RunLumocfg(dir, "cno/such/L.HLP\rsub\rMY.HLP\r" + Entries({{Primary(1), "\x13"}}) + "q\r");
  EXPECT_EQ(r.exitCode, 0);
  const std::string prompt = "Log file name [LUMO.HLP]: ";
  const std::string start = kBanner + kMenu + "\n\n" + prompt + "no/such/L.HLP" + prompt + "sub" + prompt +
                            "MY.HLP\n\nTo backspace when you make a mistake use CtrlBackspace\n";
  EXPECT_EQ(r.out.substr(0, start.size()), start);
  EXPECT_EQ(m2test::ReadFile(dir / "MY.HLP"), Listing({{Primary(1), "^S "}}));
  // The default listing name is never used here, so only MY.HLP is written next to LUMO.CFG.
  EXPECT_EQ(m2test::ListDir(dir.path()), (std::vector<std::string>{"LUMO.CFG", "MY.HLP", "sub"}));
}

// The second run starts from an empty table and an empty listing. If the first run's ^S ^A were
// kept, ^S alone would halt as ambiguous.
TEST(Lumocfg, CommandsTwiceRebuildTheTableAndEmptyTheListing) {
  TempDir dir;
  // The second run binds ^S alone, which the first run's ^S ^A would make ambiguous.
  auto r =
      RunLumocfg(dir, "c\r" + Entries({{Primary(1), "\x13\x01"}}) + "c\r" + Entries({{Primary(2), "\x13"}}) + "q\r");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(m2test::ReadFile(dir / "LUMO.HLP"), Listing({{Primary(2), "^S "}}));
  // Only the second run's binding remains: ^S for command 2.
  EXPECT_EQ(m2test::ReadFile(dir / "LUMO.CFG"), kDefaultHead + Node(0, 0, 0, 0) + Node(0x13, 0, 0, 2));
}

// Ctrl-Backspace on an empty entry does nothing, and ten keys are still accepted.
TEST(Lumocfg, CtrlBackspaceWithNothingTypedAndTenKeys) {
  TempDir dir;
  auto r = RunLumocfg(dir, "c\r" +
                               Entries({{Primary(1),
                                         "\x08"
                                         "1234567890"},
                                        {Primary(2),
                                         "ab\x08\x08\x08"
                                         "c"}}) +
                               "q\r");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(m2test::ReadFile(dir / "LUMO.HLP"), Listing({{Primary(1), "1 2 3 4 5 6 7 8 9 0 "}, {Primary(2), "C "}}));
  // 14 header bytes + 12 nodes of 7: the root, the ten digits chained as children, and C.
  EXPECT_EQ(m2test::ReadFile(dir / "LUMO.CFG").size(), 14u + 7u * 12u);
  // "A B " needs four "\b \b" (letter and blank for each key). The third Ctrl-Backspace finds the
  // entry empty and echoes nothing.
  EXPECT_NE(r.out.find(Label(Primary(2)) + "A B \b \b\b \b\b \b\b \bC \n"), std::string::npos);
}

// One sequence that should halt the dialogue, with the entries typed up to the halt.
struct StopCase {
  const char* name;
  std::map<int, std::string> typed;
  // Entries ended with Return before the stop. With Primary(2) at slot 2, the ambiguity shows when
  // the third entry ends.
  int slots;  // entries typed up to the stop
  std::string message;
};

TEST(Lumocfg, AmbiguousAndOverlongSequencesStopWithoutWritingTheConfiguration) {
  const StopCase cases[] = {
      {"prefix recorded first", {{Primary(1), "\x0b"}, {Primary(2), "\x0b\x02"}}, 3, "Key sequence ambiguous"},
      {"longer recorded first", {{Primary(1), "\x0b\x02"}, {Alternate(1), "\x0b"}}, 2, "Key sequence ambiguous"},
      {"primary equals alternate",
       {{Primary(1), "\x1bOP\x01"}, {Alternate(1), "\x1bOP\x01"}},
       2,
       "Key sequence ambiguous"},
      {"eleventh key", {{Primary(3), "1234567890x"}}, 5, "sequence too long"},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    m2test::WriteFile(dir / "LUMO.CFG", kExistingFile);
    m2test::WriteFile(dir / "LUMO.HLP", "the listing before\r\n");
    std::string script = "c\r" + Entries(c.typed, c.slots);
    // The eleventh key halts at once, so the Return that Entries added would belong to the next
    // slot.
    if (c.message == "sequence too long") script.pop_back();  // the stop comes without a Return
    // The trailing empty entries and "q\r" would finish and save if the run went on after the
    // halt. The unchanged files show it does not.
    auto r = RunLumocfg(dir, script + Entries({}) + "q\r");
    ExpectHalted(r, c.message);
    // Both files as they were, and nothing beside them.
    EXPECT_EQ(m2test::ReadFile(dir / "LUMO.HLP"), "the listing before\r\n");
    EXPECT_EQ(m2test::ReadFile(dir / "LUMO.CFG"), kExistingFile);
    EXPECT_EQ(m2test::ListDir(dir.path()), (std::vector<std::string>{"LUMO.CFG", "LUMO.HLP"}));
  }
  TempDir dir;
  // Entries({}, 2) leaves slots 0 and 1 empty, so the ten digits and X go to slot 2, Cursor right.
  auto r = RunLumocfg(dir, "c\r" + Entries({}, 2) + "1234567890X");
  // The message follows the eleventh echoed key on the same line.
  std::string tail = Label(2) + "1 2 3 4 5 6 7 8 9 0 X ---sequence too long\n";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  EXPECT_EQ(r.exitCode, 7);
}

// The 104 first keys are all different from each other. Lowercase letters are left out because
// they fold into the capitals already listed. 0x08 is left out as the rub-out key and Return as
// the end of an entry.
TEST(Lumocfg, FullBindingTableStopsWithAMessage) {
  // Sequences of ten keys with distinct first keys take ten nodes each; the
  // 103rd needs nodes beyond the 1025 of the table.
  std::vector<std::string> firsts;
  // 64 keys: 0x21 to 0x60.
  for (int c = 0x21; c <= 0x60; ++c) firsts.emplace_back(1, static_cast<char>(c));  // punctuation, digits, capitals
  for (int c : {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x0B, 0x0C, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15,
                0x16, 0x17, 0x18, 0x19, 0x1A, 0x1C, 0x1D, 0x1E, 0x1F, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 0x09, 0x20, 0x00})
    firsts.emplace_back(1, static_cast<char>(c));
  for (const char* f : {"\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS", "\x1b[15~", "\x1b[17~"}) firsts.emplace_back(f);
  // 64 + 34 + 6 function keys.
  ASSERT_EQ(firsts.size(), 104u);
  std::map<int, std::string> typed;
  // Each sequence adds ten nodes: the root plus 102 sequences use 1021 nodes, and the 103rd would
  // need 1031.
  for (int slot = 0; slot < 103; ++slot) typed[slot] = firsts[slot] + "123456789";
  TempDir dir;
  auto r = RunLumocfg(dir, "c\r" + Entries(typed) + "q\r");
  ExpectHalted(r, "binding table full");
  // The halt comes before saving, so no configuration file exists.
  EXPECT_FALSE(m2test::FileExists(dir / "LUMO.CFG"));
}

TEST(Lumocfg, SaveCreatesWholeFileAfterCannotCreate) {
  TempDir dir;
  // "q" goes straight into the file name, since the prompt follows at once. The missing folder
  // gives " --- cannot create", and the Return after it takes LUMO.CFG.
  auto r = RunLumocfg(dir, "c\r" + Entries({{Primary(54), "\x1bx"}}) + "q" + "no/such/X.CFG\r\r");
  EXPECT_EQ(r.exitCode, 0);
  std::string tail = kConfigPrompt + "no/such/X.CFG --- cannot create\n" + kConfigPrompt + "\n";
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  // A new file gets the default header before its nodes.
  EXPECT_EQ(m2test::ReadFile(dir / "LUMO.CFG"), kDefaultHead + Node(0, 0, 0, 0) + Node(415, 0, 0, 54));
}

TEST(Lumocfg, SaveUpdatesOnlyTheNodesOfACurrentFile) {
  TempDir dir;
  m2test::WriteFile(dir / "LUMO.CFG", kExistingFile);
  auto r = RunLumocfg(dir, "c\r" + Entries({{Primary(3), "\x05"}}) + "q\r");
  EXPECT_EQ(r.exitCode, 0);
  // Settings stay; the shorter table leaves the old bytes behind it.
  std::string want = kExistingFile;
  // The new table (root and ^E) covers the 14 bytes at offset 14. The old ^X node and "tail" stay
  // behind it, and the header keeps its settings.
  want.replace(14, 14, Node(0, 0, 0, 0) + Node(0x05, 0, 0, 3));
  EXPECT_EQ(m2test::ReadFile(dir / "LUMO.CFG"), want);
}

TEST(Lumocfg, SaveRewritesAnOldFileWholeWithoutShorteningIt) {
  TempDir dir;
  // A 64-byte file with an older signature.
  std::string old = "EC01" + std::string(60, 'Z');
  m2test::WriteFile(dir / "LUMO.CFG", old);
  auto r = RunLumocfg(dir, "c\r" + Entries({{Primary(3), "\x05"}}) + "q\r");
  EXPECT_EQ(r.exitCode, 0);
  std::string fresh = kDefaultHead + Node(0, 0, 0, 0) + Node(0x05, 0, 0, 3);
  // The fresh 28 bytes are written from the start of the file. The last 36 old bytes stay, so the
  // length stays 64.
  EXPECT_EQ(m2test::ReadFile(dir / "LUMO.CFG"), fresh + old.substr(fresh.size()));
}

TEST(Lumocfg, OldFileSendsTheUserBackToTheMenu) {
  TempDir dir;
  // Two bytes cannot hold the four-byte signature, so the file counts as old.
  m2test::WriteFile(dir / "LUMO.CFG", "EC");  // shorter than a signature
  // Options only: the file is old, so back to the menu; there the user
  // configures the commands, and the same name is then rewritten whole.
  auto r = RunLumocfg(dir,
                      "oy5yyq\r"
                      "c\r" +
                          Entries({{Primary(1), "\x13"}}) + "q\r");
  EXPECT_EQ(r.exitCode, 0);
  std::string sorry = kConfigPrompt + "\nSorry, your config file is old\nYou have to reconfigure your command keys\n" +
                      kMenu + "\n\n" + kCommandsIntro;
  EXPECT_NE(r.out.find(sorry), std::string::npos);
  // The file prompt appears only once at the end: after the menu, with the default name taken.
  EXPECT_EQ(r.out.substr(r.out.size() - kConfigPrompt.size() - 1 - kMenu.size() - 2),
            kMenu + "\n\n" + kConfigPrompt + "\n");
  // The options from the first dialogue (5, yes, yes) are still held when the commands are saved,
  // and the attributes are the defaults.
  EXPECT_EQ(m2test::ReadFile(dir / "LUMO.CFG"),
            "EC02" + Bytes({0x00, 0x07, 0x00, 0x70, 0x00, 0x70, 0x05, 0x00, 0x01, 0x01}) + Node(0, 0, 0, 0) +
                Node(0x13, 0, 0, 1));
}

TEST(Lumocfg, OldFileWithOnlyAttributesIsLeftAlone) {
  TempDir dir;
  // Any file without the current signature counts as old.
  m2test::WriteFile(dir / "LUMO.CFG", "OLD CONFIG");
  m2test::WriteFile(dir / "NEW.CFG", kExistingFile);
  auto r = RunLumocfg(dir,
                      "dy\r\r\rq\rq"
                      "NEW.CFG\r");
  EXPECT_EQ(r.exitCode, 0);
  std::string tail = kConfigPrompt + "\nSorry, your config file is old\nYou have to reconfigure your command keys\n" +
                     kMenu + "\n\n" + kConfigPrompt + "NEW.CFG\n";
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  // After "Sorry", the old file stays as it was, and the attributes go into the file named next.
  EXPECT_EQ(m2test::ReadFile(dir / "LUMO.CFG"), "OLD CONFIG");
  std::string want = kExistingFile;
  want.replace(4, 6, Bytes({0x00, 0x07, 0x00, 0x70, 0x00, 0x70}));
  EXPECT_EQ(m2test::ReadFile(dir / "NEW.CFG"), want);
}

TEST(Lumocfg, WriteErrorDeletesTheFileAndAsksAgain) {
  TempDir dir;
  // No file may grow: the node block cannot be written. /dev/null then takes it.
  m2test::ProcessSpec spec;
  // The shell ignores SIGXFSZ and sets the file size limit to zero, so writes fail with an error
  // instead of killing the process. exec "$0" then runs lumocfg, the argument after the script.
  spec.argv = {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 0; exec \"$0\"", m2test::ToolPath("lumocfg")};
  spec.cwd = dir.path();
  spec.stdinText = "c\r" + Entries({{Primary(1), "\x13"}}) + "q\r/dev/null\r";
  auto r = m2test::RunProcess(spec);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string tail = kConfigPrompt + " --- error writing output\n" + kConfigPrompt + "/dev/null\n";
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  // The file that failed is removed rather than left empty, and /dev/null, a device, takes the
  // rewrite.
  EXPECT_FALSE(m2test::FileExists(dir / "LUMO.CFG"));
}

TEST(Lumocfg, AListingCutShortIsReportedAndRemovedWhileTheBindingsAreSaved) {
  TempDir dir;
  m2test::ProcessSpec spec;
  spec.argv = {m2test::ToolPath("lumocfg")};
  spec.cwd = dir.path();
  // FaultEnv makes writes to LUMO.HLP fail after 100 bytes, fewer than one listing line per slot
  // needs.
  spec.env = m2test::FaultEnv({{"M2FAULT_WRITE", "LUMO.HLP:100"}});  // the disk fills after 100 bytes
  spec.stdinText = "c\r" + Entries({{Primary(1), "\x13"}}) + "q\r\r";
  auto r = m2test::RunProcess(spec);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("\n---cannot write the help listing\n"), std::string::npos) << r.out;
  // The listing cut short is deleted, but the bindings are still saved to LUMO.CFG by the final
  // Return.
  EXPECT_FALSE(m2test::FileExists(dir / "LUMO.HLP"));
  ASSERT_TRUE(m2test::FileExists(dir / "LUMO.CFG"));
  EXPECT_NE(m2test::ReadFile(dir / "LUMO.CFG").find(Node(0x13, 0, 0, 1)), std::string::npos);
}

// A person at a terminal binds F1, Ctrl-Right, Alt-X and Esc.
TEST(LumocfgOnTerminal, KeysAreNamedAsTyped) {
  TempDir dir;
  // On a pseudo-terminal, keys arrive with real timing, and the terminal modes are set by the
  // program.
  m2test::PtyProcess term({m2test::ToolPath("lumocfg")}, dir.path());
  ASSERT_TRUE(term.WaitFor("(C,D,O,Q)? "));
  term.Send("c");
  ASSERT_TRUE(term.WaitFor("Log file name [LUMO.HLP]: "));
  term.Send("\r");
  ASSERT_TRUE(term.WaitFor(Label(Primary(1))));
  term.Send("\x1bOP");
  ASSERT_TRUE(term.WaitFor("F1 "));
  term.Send("\r");
  ASSERT_TRUE(term.WaitFor(Label(Alternate(1))));
  term.Send("\x1b[1;5C\r");
  ASSERT_TRUE(term.WaitFor("^Right \r\n"));
  term.Send("\x1bx\r");
  ASSERT_TRUE(term.WaitFor("AltX \r\n"));
  // The Esc is sent without a Return, so its name can appear only after the program stops waiting
  // for more keys.
  term.Send("\x1b");  // a lone Esc: named once the wait for more has run out
  ASSERT_TRUE(term.WaitFor("^[ "));
  term.Send("\r");
  // Slots 0 to 3 are done, so Returns for slots 4 to 107 end the dialogue.
  for (int slot = 4; slot < kSlots; ++slot) term.Send("\r");
  ASSERT_TRUE(term.WaitFor("(C,D,O,Q)? "));
  term.Send("q");
  ASSERT_TRUE(term.WaitFor(kConfigPrompt));
  term.Send("\r");
  EXPECT_EQ(term.Wait(), 0);
  // Echo is on again once the program has exited.
  EXPECT_TRUE(term.Settings().c_lflag & ECHO);
  EXPECT_EQ(m2test::ReadFile(dir / "LUMO.HLP"),
            Listing({{Primary(1), "F1 "}, {Alternate(1), "^Right "}, {Primary(2), "AltX "}, {Alternate(2), "^[ "}}));
  // All four keys are top-level siblings 1 → 2 → 3 → 4, with F1 as 429, ^Right as 486, AltX as 415
  // and Esc as 0x1B.
  EXPECT_EQ(m2test::ReadFile(dir / "LUMO.CFG"), kDefaultHead + Node(0, 0, 0, 0) + Node(429, 2, 0, 1) +
                                                    Node(486, 3, 0, 1) + Node(415, 4, 0, 2) + Node(0x1B, 0, 0, 2));
}

TEST(LumocfgOnTerminal, CtrlCKeepsThePreviousListingAndWritesNoConfiguration) {
  TempDir dir;
  m2test::WriteFile(dir / "LUMO.HLP", "the listing before\r\n");
  m2test::PtyProcess term({m2test::ToolPath("lumocfg")}, dir.path());
  ASSERT_TRUE(term.WaitFor("(C,D,O,Q)? "));
  term.Send("c\r\x13\r");
  ASSERT_TRUE(term.WaitFor(Label(Alternate(1))));
  // Ctrl-C at the alternate entry of slot 1 ends the run with 130.
  term.Send("\x03");
  EXPECT_EQ(term.Wait(), 130);
  // Canonical input is back on after the interrupt, and the folder holds only the earlier listing.
  EXPECT_TRUE(term.Settings().c_lflag & ICANON);
  EXPECT_EQ(m2test::ReadFile(dir / "LUMO.HLP"), "the listing before\r\n");
  EXPECT_EQ(m2test::ListDir(dir.path()), std::vector<std::string>{"LUMO.HLP"});
}

}  // namespace
