/*
 * Tests the editor configuration. It checks how PC key presses become key codes and the texts
 * shown for them, and it checks the key-name and command-name tables. It checks the binding table,
 * a tree of nodes linked by child and sibling indexes, which stores key sequences and refuses
 * ambiguous ones or ones that do not fit. It also checks the byte images produced for the nodes,
 * attributes and options. Each test builds fresh objects, except the full-table test, which copies
 * its table so that it can try an overlong sequence without spoiling the original.
 */
#include <gtest/gtest.h>

#include <string>

#include "edconfig/bindings.h"
#include "edconfig/configfile.h"
#include "edconfig/keys.h"

namespace lumocfg {
namespace {

// Control characters show as ^ plus the character plus 40H: 01H gives ^A and 1BH gives ^[. For the
// extended keys here, other than scan code 0, the code is 256 plus (scan code + 114) mod 256: scan
// code 116 gives index 230 and code 486, while 142 wraps to index 0 and code 256.
TEST(Keys, KeyPressesBecomeKeyCodesAndTexts) {
  const KeyNames names;
  struct Case {
    m2::PcKey key;
    KeyCode code;
    std::string text;
  } cases[] = {
      {{0x01, 30}, 1, "^A"},                                   // Ctrl-A
      {{0x08, 14}, 8, "^H"},                                   // Backspace
      {{0x1B, 1}, 27, "^["},                                   // Esc
      {{0x0A, 28}, 10, "^J"},                                  // Ctrl-Enter
      {{0x09, 15}, 9, "^I"},                                   // Tab
      {{'a', 30}, 97, "a"},                                    // a plain letter (folded later, when captured)
      {{'~', 41}, 126, "~"},        {{0x82, 0}, 130, "\x82"},  // a character of code page 437
      {{0x00, 3}, 0, "^@"},                                    // Ctrl-@: the NUL character, not an extended key
      {{0x00, 116}, 486, "^Right"}, {{0x00, 114}, 484, "^PrtSc"}, {{0x00, 15}, 385, "-TAB"},  // Shift-Tab
      {{0x00, 14}, 384, "k128"},    {{0x00, 0}, 384, "k128"},     {{0x00, 133}, 503, "k247"},
      {{0x00, 142}, 256, "k  0"},  // wraps to index 0
      {{0x00, 149}, 263, "k  7"},   {{0x00, 59}, 429, "F1"},      {{0x00, 68}, 438, "F10"},
      {{0x00, 45}, 415, "AltX"},    {{0x00, 16}, 386, "AltQ"},    {{0x00, 50}, 420, "AltM"},
      {{0x00, 72}, 442, "Up"},      {{0x00, 83}, 453, "Del"},     {{0x00, 84}, 454, "sF1"},
      {{0x00, 103}, 473, "^F10"},   {{0x00, 113}, 483, "aF10"},   {{0x00, 119}, 489, "^Home"},
      {{0x00, 120}, 490, "Alt1"},   {{0x00, 129}, 499, "Alt0"},   {{0x00, 131}, 501, "Alt="},
      {{0x00, 132}, 502, "^PgUp"},  {{0x00, 76}, 446, "k190"},  // the keypad centre has no name
  };
  // Each case checks both steps: from the key press to its code, and from the code back to the
  // text shown for it.
  for (const Case& c : cases) {
    EXPECT_EQ(KeyCodeOf(c.key), c.code) << c.text;
    EXPECT_EQ(KeyText(names, c.code), c.text);
  }
}

TEST(Keys, KeyNamesTable) {
  const KeyNames names;
  int named = 0;
  // Unnamed slots hold k and the index, right-aligned in four characters: index 7 gives "k  7" and
  // 140 gives "k140".
  for (std::size_t i = 0; i < 256; ++i) {
    ASSERT_LE(names[i].size(), 6u);
    if (names[i][0] == 'k') {
      std::string number = std::to_string(i);
      std::string want(4 - number.size(), ' ');
      want[0] = 'k';
      EXPECT_EQ(names[i], want + number);
    } else {
      ++named;
    }
  }
  // Any slot not starting with k counts as named; 96 of the 256 are.
  EXPECT_EQ(named, 96);
  const std::pair<std::size_t, const char*> spots[] = {
      {129, "-TAB"},  {139, "AltP"}, {140, "k140"}, {144, "AltA"},   {152, "AltL"},  {158, "AltZ"},  {164, "AltM"},
      {173, "F1"},    {182, "F10"},  {185, "Home"}, {186, "Up"},     {187, "PgUp"},  {188, "k188"},  {189, "Left"},
      {191, "Right"}, {193, "End"},  {194, "Down"}, {195, "PgDn"},   {196, "Ins"},   {197, "Del"},   {198, "sF1"},
      {207, "sF10"},  {208, "^F1"},  {218, "aF1"},  {228, "^PrtSc"}, {229, "^Left"}, {231, "^End"},  {232, "^PgDn"},
      {233, "^Home"}, {234, "Alt1"}, {243, "Alt0"}, {244, "Alt-"},   {245, "Alt="},  {246, "^PgUp"}, {247, "k247"},
  };
  for (const auto& [index, name] : spots) EXPECT_EQ(names[index], name) << index;
}

TEST(Keys, CommandNames) {
  EXPECT_EQ(commandNames.size(), 55u);
  // Both "Current line to top of window" and "Delete character under cursor" are 29 characters
  // long.
  EXPECT_EQ(MaxNameLength(), 29u);
  EXPECT_EQ(commandNames[1], "Cursor left");
  EXPECT_EQ(commandNames[15], "Current line to top of window");
  EXPECT_EQ(commandNames[17], "Delete character under cursor");
  EXPECT_EQ(commandNames[19], "Delete Current Line");
  EXPECT_EQ(commandNames[20], "Delete to EOL");
  EXPECT_EQ(commandNames[31], "Close Window");
  EXPECT_EQ(commandNames[48], "Repeat last search/replace");
  EXPECT_EQ(commandNames[54], "Quit");
}

// Adds a sequence key by key; the first result other than Added, if any.
AddResult AddSequence(BindingTable& table, std::uint8_t command, std::initializer_list<KeyCode> keys) {
  std::size_t i = 0;
  for (KeyCode k : keys) {
    // Only the last key carries the command, and the earlier ones pass 0. For {0x11, 0x13} with
    // command 43, the calls are AddKey(0, 0x11) and then AddKey(43, 0x13).
    AddResult result = table.AddKey(++i == keys.size() ? command : 0, k);
    if (result != AddResult::Added) return result;
  }
  return AddResult::Added;
}

TEST(Bindings, SharedPrefixesGrowTheTree) {
  BindingTable table;
  EXPECT_EQ(AddSequence(table, 43, {0x11, 0x13}), AddResult::Added);  // ^Q ^S
  EXPECT_EQ(AddSequence(table, 44, {0x11, 0x04}), AddResult::Added);  // ^Q ^D
  // The count includes node 0, which the NodeBytes tests show stays all zero. The shared ^Q is
  // node 1, and its two second keys are nodes 2 and 3, reached from it as child and then sibling.
  ASSERT_EQ(table.nodeCount(), 4);
  EXPECT_EQ(table.node(1).key, 0x11);
  EXPECT_EQ(table.node(1).child, 2);
  EXPECT_EQ(table.node(1).command, 0);
  EXPECT_EQ(table.node(2).key, 0x13);
  EXPECT_EQ(table.node(2).sibling, 3);
  EXPECT_EQ(table.node(2).command, 43);
  EXPECT_EQ(table.node(3).key, 0x04);
  EXPECT_EQ(table.node(3).command, 44);
  EXPECT_EQ(AddSequence(table, 1, {0x13}), AddResult::Added);  // a new first key joins node 1's list
  EXPECT_EQ(table.node(1).sibling, 4);
  // Node 4 ends its sequence, so it gets no child.
  EXPECT_EQ(table.node(4).child, 0);
}

TEST(Bindings, AmbiguousSequencesAreRefused) {
  {
    BindingTable table;
    EXPECT_EQ(AddSequence(table, 1, {0x0B}), AddResult::Added);
    EXPECT_EQ(AddSequence(table, 2, {0x0B, 0x02}), AddResult::Ambiguous);  // begins with a recorded one
  }
  {
    BindingTable table;
    EXPECT_EQ(AddSequence(table, 1, {0x0B, 0x02}), AddResult::Added);
    EXPECT_EQ(AddSequence(table, 2, {0x0B}), AddResult::Ambiguous);  // is the beginning of a recorded one
    // The refused key adds no node: node 0 plus the two nodes of 0B 02.
    EXPECT_EQ(table.nodeCount(), 3);
  }
  {
    BindingTable table;
    EXPECT_EQ(AddSequence(table, 7, {429, 0x41}), AddResult::Added);
    EXPECT_EQ(AddSequence(table, 7, {429, 0x41}), AddResult::Ambiguous);  // equal, even for the same command
  }
}

TEST(Bindings, FullTableRefusesWithoutWritingPastIt) {
  BindingTable table;
  // 102 sequences of 10 keys with distinct first keys fill nodes 1 to 1020.
  for (KeyCode first = 0; first < 102; ++first) {
    // Keys alternate between first and first + 256, and every sequence has its own first key. So
    // each 10-key sequence takes 10 new nodes: 102 × 10 = 1020, in nodes 1 to 1020.
    for (KeyCode i = 0; i < 9; ++i)
      ASSERT_EQ(table.AddKey(0, static_cast<KeyCode>(first + 256 * (i % 2))), AddResult::Added);
    // Key 33 with command 1 ends each sequence.
    ASSERT_EQ(table.AddKey(1, 33), AddResult::Added);
  }
  ASSERT_EQ(table.nodeCount(), 1021);
  {
    // The copy leaves the original table untouched for the one-key checks below.
    BindingTable longer = table;  // a sequence that runs past the last node
    for (KeyCode i = 0; i < 4; ++i) ASSERT_EQ(longer.AddKey(0, static_cast<KeyCode>(200 + i)), AddResult::Added);
    EXPECT_EQ(longer.nodeCount(), 1025);
    // Four more keys reach node 1024. The fifth would need a further node, so it is refused and
    // the count does not change.
    EXPECT_EQ(longer.AddKey(0, 300), AddResult::TableFull);
    EXPECT_EQ(longer.nodeCount(), 1025);
  }
  // Four one-key sequences take the last nodes; a fifth first key is refused
  // before it is linked into the list.
  for (KeyCode k = 200; k < 204; ++k) ASSERT_EQ(table.AddKey(2, k), AddResult::Added);
  ASSERT_EQ(table.nodeCount(), 1025);
  EXPECT_EQ(table.AddKey(3, 204), AddResult::TableFull);
  // The refused first key leaves the last node's sibling link at 0, so nothing points past the
  // table.
  EXPECT_EQ(table.node(1024).sibling, 0);
  // 203 is already bound as a one-key sequence, so even a full table answers Ambiguous here rather
  // than TableFull.
  EXPECT_EQ(table.AddKey(3, 203), AddResult::Ambiguous);
  // Seven bytes per node, node 0 included: 7 × 1025 = 7175.
  EXPECT_EQ(table.NodeBytes().size(), 7u * 1025);
}

TEST(ConfigFile, NodeBytesOfASingleBinding) {
  BindingTable table;
  ASSERT_EQ(table.AddKey(1, 0x13), AddResult::Added);
  // Node 0 is seven zero bytes. Node 1 starts with the key 13H and ends with the command 01H, with
  // zero bytes between.
  EXPECT_EQ(table.NodeBytes(), std::string("\0\0\0\0\0\0\0"
                                           "\x13\0\0\0\0\0\x01",
                                           14));
  BindingTable empty;
  EXPECT_EQ(empty.NodeBytes(), std::string(7, '\0'));
}

TEST(ConfigFile, SettingsBytes) {
  Settings s;
  // Three attribute words, low byte first: the default normal attribute 0700H comes out as 00 07.
  EXPECT_EQ(AttributeBytes(s), std::string("\x00\x07\x00\x70\x00\x70", 6));
  // The tab spacing as a word, then one byte for expandTabs and one for snowyCGA, as the changed
  // values below show: 4 0 1 0 becomes 8 0 0 1.
  EXPECT_EQ(OptionBytes(s), std::string("\x04\x00\x01\x00", 4));
  s.normalAttr = 0x1F00;
  s.tabSpacing = 8;
  s.expandTabs = false;
  s.snowyCGA = true;
  EXPECT_EQ(AttributeBytes(s), std::string("\x00\x1F\x00\x70\x00\x70", 6));
  EXPECT_EQ(OptionBytes(s), std::string("\x08\x00\x00\x01", 4));
}

TEST(ConfigFile, ParseAttribute) {
  struct Case {
    const char* text;
    std::uint8_t defaultAttribute;
    std::optional<std::uint16_t> want;
  } cases[] = {
      {"", 0x07, 0x0700},         {"", 0x70, 0x7000},          {"1F", 0x07, 0x1F00},        {"7", 0x70, 0x0700},
      {"FF", 0x07, 0xFF00},       {" 1F", 0x07, 0x1F00},       {"   ", 0x07, 0x0000},       {"0", 0x70, 0x0000},
      {"1f", 0x07, std::nullopt}, {"G0", 0x07, std::nullopt},  {"100", 0x07, std::nullopt}, {"1 ", 0x07, std::nullopt},
      {"-1", 0x07, std::nullopt}, {"FFF", 0x07, std::nullopt},
  };
  // Up to two upper-case hex digits, after optional leading spaces, give the high byte: "1F" gives
  // 1F00H. Empty text takes the default, so 07H becomes 0700H, and all spaces give 0. Lower case,
  // a third digit, a sign or a trailing space give no value.
  for (const Case& c : cases) EXPECT_EQ(ParseAttribute(c.text, c.defaultAttribute), c.want) << '"' << c.text << '"';
}

}  // namespace
}  // namespace lumocfg
