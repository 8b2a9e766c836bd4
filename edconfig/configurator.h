// lumocfg: the dialogues that bind key sequences to the editor's commands
// and choose its screen attributes and options, and the writing of the
// configuration file and the help listing. All state of a run is here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/banner.h"
#include "common/console.h"
#include "common/keyboard.h"
#include "common/program.h"
#include "edconfig/bindings.h"
#include "edconfig/configfile.h"
#include "edconfig/keys.h"

namespace lumocfg {

inline constexpr std::string_view kBanner = "Lumo command configurator V2.0";
inline constexpr std::string_view kRightsNotice = m2::kRightsNotice;  // the same in every tool
inline constexpr std::string_view kAlternateLabel = "...... Alternate ......";
inline constexpr std::string_view kDefaultListingName = "LUMO.HLP";
inline constexpr std::string_view kDefaultConfigName = "LUMO.CFG";
inline constexpr std::size_t kMaxSequenceKeys = 10;

// The locations that the HALT report names for lumocfg's fatal errors.
inline constexpr m2::StopSite kSequenceTooLongStop{0x0000, 0x00D5};
inline constexpr m2::StopSite kAmbiguousStop{0x0000, 0x00EA};
inline constexpr m2::StopSite kTableFullStop{0x0000, 0x00EB};

class Configurator {
 public:
  // `screen` is the console; `out` is the standard output channel, which
  // the Commands dialogue redirects to the help listing.
  Configurator(m2::KeyboardDevice& keyboard, m2::TextOutput& screen, m2::TextOutput& out);

  // The whole run: banner, main menu, and saving when anything was configured.
  // Returns the exit code.
  int Run();

  void MainMenu();
  void DisplayDialog();
  void OptionsDialog();
  void ConfigureCommands();
  void SaveConfiguration();

  const Settings& settings() const { return settings_; }
  const BindingTable& bindings() const { return bindings_; }

 private:
  KeyCode ReadKey();
  // One character from the keyboard, not echoed.
  std::uint8_t ReadCharacter();
  // Writes an answer key back on the screen, where it is a printable character.
  void Echo(std::uint8_t character);
  // Asks a question answered by one key; gives it folded to upper case, echoed,
  // with the line ended.
  std::uint8_t AskYesNo(std::string_view question);
  std::uint16_t AskAttribute(std::string_view prompt, std::uint8_t defaultAttribute);

  void ShowKey(KeyCode code);
  void EraseKey(KeyCode code);
  void PadName(m2::TextOutput& channel, std::string_view name);
  void OpenListing();
  void CaptureSequence(std::uint8_t command);
  void AddKey(std::uint8_t command, KeyCode key);
  [[noreturn]] void FatalError(std::string_view message, m2::StopSite site);
  // One try at writing the configuration file under the name typed. Retry
  // when it could not be opened, created or written whole (such a file is
  // deleted); OldFile when it has no "EC02" signature and no binding table
  // was entered.
  enum class SaveOutcome { Saved, Retry, OldFile };
  SaveOutcome TrySave(const std::string& name);

  m2::KeyboardDevice& keyboard_;
  m2::TextOutput& screen_;
  m2::TextOutput& out_;
  const KeyNames& keyNames_ = KeyNames::Table();
  const std::size_t maxNameLength_;
  Settings settings_;
  bool attributesChanged_ = false;
  bool optionsChanged_ = false;
  bool commandsChanged_ = false;
  BindingTable bindings_;
};

}  // namespace lumocfg
