// pellund: writes the response file of the OS/2 linker for a program, listing
// the object files of its main module and of every module that it imports.
#pragma once

#include <string>
#include <string_view>

#include "common/arguments.h"
#include "common/banner.h"
#include "common/console.h"
#include "respgen/module_table.h"

namespace pellund {

inline constexpr std::string_view kBanner = "Pellund V2.0 ";
inline constexpr std::string_view kRightsNotice = m2::kRightsNotice;

// The switch tail split off a host argument: "/2" and anything after it,
// "/"s included (SwitchEnd::ArgumentEnd).
bool IsPellundSwitch(std::string_view segment);

// Removes the extension: the last "." that stands after the first character
// and after the last directory separator or drive colon, and what follows it.
std::string StripExtension(std::string_view name);

// The second argument selects the OS/2 mode when it reads "/2" (or "/2..."),
// and the default mode otherwise.
bool IsOs2Switch(std::string_view argument);

class Pellund {
 public:
  explicit Pellund(m2::TextOutput& out) : out_(out) {}

  // The whole run: banner, arguments, walk, response file. Returns the exit
  // code of a complete run; every stop travels as a PellundStop.
  int Run(m2::ArgumentScanner& arguments);

  const ModuleTable& table() const { return table_; }

 private:
  void WriteResponse(const std::string& program, bool os2Mode);

  m2::TextOutput& out_;
  ModuleTable table_;
};

}  // namespace pellund
