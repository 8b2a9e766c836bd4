/*
 * Runs the lumocfg session: a main menu that leads to the Display, Options and Commands dialogues,
 * then saving the configuration file. Each dialogue sets its part of settings_ or bindings_ and
 * raises a changed flag, and those flags decide both whether anything is saved and which fields of
 * an existing file get rewritten. The Commands dialogue redirects out_ to the help listing,
 * captures two key sequences for every command, echoes them to the screen and listing, and feeds
 * them to the binding table. An ambiguous sequence, an overlong one or a full table stops the
 * whole run.
 */
#include "edconfig/configurator.h"

#include <unistd.h>

#include "common/files.h"
#include "common/hostfs.h"
#include "common/lineinput.h"
#include "common/outputfile.h"
#include "common/program.h"

namespace lumocfg {

namespace {

constexpr KeyCode kReturnKey = 13;
constexpr KeyCode kCtrlBackspaceKey = 127;

std::uint8_t FoldUpper(std::uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 32) : c; }

}  // namespace

Configurator::Configurator(m2::KeyboardDevice& keyboard, m2::TextOutput& screen, m2::TextOutput& out)
    : keyboard_(keyboard), screen_(screen), out_(out), maxNameLength_(MaxNameLength()) {}

int Configurator::Run() {
  screen_.WriteString(kBanner);
  screen_.WriteLn();
  screen_.WriteString(kRightsNotice);
  screen_.WriteLn();
  MainMenu();
  // Quitting without completing any dialogue writes no file.
  if (attributesChanged_ || optionsChanged_ || commandsChanged_) SaveConfiguration();
  return 0;
}

// --- Keys on the screen

KeyCode Configurator::ReadKey() {
  // The listing so far is on disk whenever a key is awaited, so that a stop
  // by Ctrl-C keeps it, as DOS wrote out open files when a program ended. It
  // goes out before the screen's prompt, which is what the user answers.
  out_.Flush();
  screen_.Flush();
  return KeyCodeOf(keyboard_.ReadKey());
}

std::uint8_t Configurator::ReadCharacter() {
  screen_.Flush();
  // Unlike ReadKey, this does not flush out_; it is used only outside the Commands dialogue, where
  // out_ is the ordinary output.
  return keyboard_.ReadKey().character;
}

void Configurator::Echo(std::uint8_t character) {
  // Control characters would move the cursor or start a terminal sequence.
  if (character >= 0x20 && character != 0x7F) screen_.WriteString(m2::Cp437ToUtf8(character));
}

void Configurator::ShowKey(KeyCode code) {
  std::string text = KeyText(keyNames_, code);
  // Codes 128 to below kExtendedBase are shown as their code page 437 character, converted for the
  // terminal.
  if (code >= 128 && code < kExtendedBase) text = m2::Cp437ToUtf8(static_cast<std::uint8_t>(code));
  screen_.WriteString(text);
  screen_.Write(' ');
}

void Configurator::EraseKey(KeyCode code) {
  // Rubs out as many columns as ShowKey wrote, plus its trailing blank: an extended key's name
  // length, two for a control code shown as a caret pair, one otherwise.
  std::size_t shown = code >= kExtendedBase ? keyNames_[code - kExtendedBase].size() : code < 32 ? 2 : 1;
  for (std::size_t i = 0; i < shown + 1; ++i) m2::RubOut(screen_);
}

void Configurator::PadName(m2::TextOutput& channel, std::string_view name) {
  channel.WriteString(name);
  // Pads to one column past the longest command name, which is 29 characters, so "Cursor left"
  // (11) gets 19 blanks; a longer label gets none.
  if (name.size() <= maxNameLength_) channel.WriteString(std::string(maxNameLength_ - name.size() + 1, ' '));
}

[[noreturn]] void Configurator::FatalError(std::string_view message, unsigned line) {
  screen_.WriteString("---");
  screen_.WriteString(message);
  screen_.WriteLn();
  m2::Halt(line);
}

// --- Main menu and the two short dialogues

void Configurator::MainMenu() {
  for (;;) {
    screen_.WriteLn();
    screen_.WriteString(" configure Commands, Display, Options or Quit (C,D,O,Q)? ");
    std::uint8_t choice = FoldUpper(ReadCharacter());
    screen_.WriteLn();
    // Any other key just redraws the prompt, without echo.
    if (choice != 'C' && choice != 'D' && choice != 'O' && choice != 'Q') continue;
    screen_.WriteLn();
    switch (choice) {
      case 'D': DisplayDialog(); break;
      case 'O': OptionsDialog(); break;
      case 'C': ConfigureCommands(); break;
      // Only 'Q' reaches here, returning to Run or to SaveConfiguration.
      default: return;
    }
  }
}

std::uint8_t Configurator::AskYesNo(std::string_view question) {
  screen_.WriteString(question);
  std::uint8_t answer = FoldUpper(ReadCharacter());
  Echo(answer);
  screen_.WriteLn();
  return answer;
}

std::uint16_t Configurator::AskAttribute(std::string_view prompt, std::uint8_t defaultAttribute) {
  for (;;) {
    screen_.WriteString(prompt);
    m2::InputLine entry = m2::ReadLine(keyboard_, screen_, 3);
    screen_.WriteLn();
    // An invalid entry asks the same question again, so the result is always a valid attribute
    // word.
    if (std::optional<std::uint16_t> attribute = ParseAttribute(entry.text, defaultAttribute)) return *attribute;
  }
}

void Configurator::DisplayDialog() {
  screen_.WriteString("Please choose the attribute byte value to be used on the status line,");
  screen_.WriteLn();
  screen_.WriteString("when displaying normal text, and to highlight marked blocks of text.");
  screen_.WriteLn();
  screen_.WriteLn();
  // Declining leaves all three attributes and the changed flag as they were.
  if (AskYesNo(" would you like to proceed? ") != 'Y') return;
  screen_.WriteLn();
  screen_.WriteString("All entries must be 2 hexadecimal characters.");
  screen_.WriteLn();
  screen_.WriteLn();
  screen_.WriteString("To accept the defaults (white on black and reverse video)");
  screen_.WriteLn();
  screen_.WriteString("just press <RETURN>");
  screen_.WriteLn();
  screen_.WriteLn();
  settings_.normalAttr = AskAttribute("Attribute to use for normal text display (07):  ", 0x07);
  settings_.statusAttr = AskAttribute("Status line attribute (70):                     ", 0x70);
  settings_.blockAttr = AskAttribute("Attribute to use to display marked blocks (70): ", 0x70);
  // Set even when every entry took its default, so saving rewrites the attribute field.
  attributesChanged_ = true;
}

void Configurator::OptionsDialog() {
  static constexpr std::string_view kIntroduction[] = {
      "Selecting editor Options: ",
      "  If you continue, all options will be set to default, except",
      "  for those that you set",
      "  Tab spacing: how far appart would you like your tab stops?",
      "  Expand TABs: would you like your inserted tabs to be expanded",
      "   to spaces?",
      "  Snowy CGA: if you have a color graphics adapter that causes snow",
      "   when we write directly to its display memory, answer Y",
  };
  for (std::string_view line : kIntroduction) {
    screen_.WriteString(line);
    screen_.WriteLn();
  }
  screen_.WriteLn();
  if (AskYesNo(" would you like to proceed? ") != 'Y') return;
  screen_.WriteLn();
  screen_.WriteString("Tab spacing to use [4]:       ");
  std::uint8_t spacing = ReadCharacter();
  Echo(spacing);
  // Any key but 1 to 9 keeps the tab spacing already held; digit 8 gives spacing 8.
  if (spacing >= '1' && spacing <= '9') settings_.tabSpacing = static_cast<std::uint16_t>(spacing - '0');
  screen_.WriteLn();
  // Any answer but N means yes.
  settings_.expandTabs = AskYesNo("Expand TABs to spaces [Y]?    ") != 'N';
  settings_.snowyCGA = AskYesNo("Do you have a Snowy CGA [Y] ? ") != 'N';
  optionsChanged_ = true;
}

// --- The Commands dialogue

void Configurator::OpenListing() {
  for (;;) {
    screen_.WriteString("Log file name [LUMO.HLP]: ");
    m2::InputLine line = m2::ReadLine(keyboard_, screen_, m2::kMaxPathInput);
    std::string name = line.text.empty() ? std::string(kDefaultListingName) : line.text;
    // Asks again until the listing opens; an empty entry takes the default name.
    if (out_.RedirectOutput(name)) break;
  }
  screen_.WriteLn();
}

void Configurator::ConfigureCommands() {
  // Starts over, so entering Commands a second time replaces every binding recorded before.
  bindings_.Clear();
  OpenListing();
  screen_.WriteLn();
  screen_.WriteString("To backspace when you make a mistake use CtrlBackspace");
  screen_.WriteLn();
  screen_.WriteString("To terminate an entry use the Return key");
  screen_.WriteLn();
  screen_.WriteLn();
  // Command numbers start at 1 because 0 marks a node inside a sequence.
  for (int command = 1; command <= kCommandCount; ++command) {
    // Each command gets two sequences, its own and an alternate, both ending in the same command
    // number.
    for (std::string_view label : {commandNames[command], kAlternateLabel}) {
      PadName(screen_, label);
      PadName(out_, label);
      screen_.WriteString(" : ");
      out_.WriteString(" : ");
      CaptureSequence(static_cast<std::uint8_t>(command));
      screen_.WriteLn();
      out_.WriteLn();
    }
  }
  if (!out_.RestoreOutput()) {
    // A listing cut short (a full disk) never takes the previous one's
    // place; the bindings themselves are kept for the configuration file.
    screen_.WriteString("---cannot write the help listing");
    screen_.WriteLn();
  }
  commandsChanged_ = true;
}

void Configurator::CaptureSequence(std::uint8_t command) {
  KeyCode keys[kMaxSequenceKeys + 1];
  std::size_t n = 0;
  for (;;) {
    // Checked before each key, so an eleventh stored key stops the run at the next turn, before
    // Return can be read.
    if (n > kMaxSequenceKeys) FatalError("sequence too long");
    KeyCode k = ReadKey();
    // Letters are folded to upper case, so a and A bind the same.
    if (k >= 'a' && k <= 'z') k = static_cast<KeyCode>(k - 32);
    if (k == kReturnKey) break;
    if (k == kCtrlBackspaceKey) {
      if (n > 0) EraseKey(keys[--n]);
      continue;
    }
    // Keys are stored first and reach the table only after Return, so CtrlBackspace can erase
    // them; an empty sequence adds nothing.
    keys[n++] = k;
    ShowKey(k);
  }
  for (std::size_t i = 0; i < n; ++i) {
    // The command goes on the last key only, which is what BindingTable::AddKey requires.
    AddKey(i + 1 == n ? command : 0, keys[i]);
    // The listing gets only the keys kept, never erased ones.
    out_.WriteString(KeyText(keyNames_, keys[i]));
    out_.Write(' ');
  }
}

void Configurator::AddKey(std::uint8_t command, KeyCode key) {
  // Any result but Added ends the run, so the table never holds half of an ambiguous sequence.
  switch (bindings_.AddKey(command, key)) {
    case AddResult::Added: return;
    case AddResult::Ambiguous: FatalError("Key sequence ambiguous");
    case AddResult::TableFull: FatalError("binding table full");
  }
}

// --- Saving

Configurator::SaveOutcome Configurator::TrySave(const std::string& name) {
  // The file is made in memory as writing it in place would leave it, and
  // written beside the old one, whose place it takes only when complete: a
  // full disk or a stop leaves the old file as it was.
  bool rewriteWhole = false;
  bool opened = false;
  std::string contents;
  std::string hostPath;
  if (std::optional<std::string> existing = m2::ResolveExistingFile(name)) {
    hostPath = *existing;
    // The file counts as opened only when it is readable, writable and read whole.
    opened = ::access(hostPath.c_str(), R_OK | W_OK) == 0 && m2::ReadWholeFile(hostPath, contents);
  }
  if (!opened) {
    // A new configuration file is made only when a binding table was entered.
    if (!commandsChanged_) {
      screen_.WriteString(" --- cannot open");
      screen_.WriteLn();
      return SaveOutcome::Retry;
    }
    hostPath = m2::ResolveForCreate(name);
    contents.clear();
    rewriteWhole = true;
  } else if (contents.size() < kSignature.size() || contents.compare(0, kSignature.size(), kSignature) != 0) {
    // Without new bindings there is nothing to rebuild it with.
    if (!commandsChanged_) return SaveOutcome::OldFile;
    rewriteWhole = true;
  }
  m2::OutputFile file;
  if (!file.Open(hostPath)) {
    screen_.WriteString(" --- cannot create");
    screen_.WriteLn();
    return SaveOutcome::Retry;
  }

  // Written over the old bytes, never shortening the file.
  auto put = [&contents](std::uint64_t at, std::string_view bytes) {
    // Bytes past the old end are filled with zeros first, so a node block longer than before
    // extends the file.
    const auto from = static_cast<std::size_t>(at);
    if (contents.size() < from + bytes.size()) contents.resize(from + bytes.size(), '\0');
    contents.replace(from, bytes.size(), bytes);
  };
  bool nodesWritten = false;
  // NodeBytes includes node 0, so a table entered is at least 7 bytes.
  std::string nodes = commandsChanged_ ? bindings_.NodeBytes() : std::string();
  if (rewriteWhole) {
    std::string head(kSignature);
    head += AttributeBytes(settings_);
    head += OptionBytes(settings_);
    put(0, head + nodes);
    nodesWritten = true;
  } else {
    // Only the fields changed in this run are patched; the others keep the file's bytes.
    if (attributesChanged_) put(kAttributesOffset, AttributeBytes(settings_));
    if (optionsChanged_) put(kOptionsOffset, OptionBytes(settings_));
    if (commandsChanged_) {
      put(kNodesOffset, nodes);
      nodesWritten = true;
    }
  }
  const bool written = file.file().WriteAll(contents.data(), contents.size()) && file.Commit();
  // Only a save that carries the node block reports a failure: it is the
  // part that makes the file grow.
  if (!written && nodesWritten) {
    file.Abandon();
    screen_.WriteString(" --- error writing output");
    screen_.WriteLn();
    return SaveOutcome::Retry;
  }
  return SaveOutcome::Saved;
}

void Configurator::SaveConfiguration() {
  for (;;) {
    screen_.WriteString("Config file name [LUMO.CFG]: ");
    m2::InputLine line = m2::ReadLine(keyboard_, screen_, m2::kMaxPathInput);
    std::string name = line.text.empty() ? std::string(kDefaultConfigName) : line.text;
    switch (TrySave(name)) {
      case SaveOutcome::Saved:
        screen_.WriteLn();  // the shell's prompt starts on a line of its own
        return;
      case SaveOutcome::Retry: break;
      case SaveOutcome::OldFile:
        screen_.WriteLn();
        screen_.WriteString("Sorry, your config file is old");
        screen_.WriteLn();
        screen_.WriteString("You have to reconfigure your command keys");
        screen_.WriteLn();
        // The user goes back to the menu, where entering Commands allows the next try to rebuild
        // the whole file.
        MainMenu();
        break;
    }
  }
}

}  // namespace lumocfg
