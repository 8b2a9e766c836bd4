// The ways a run of pellund stops early. Each travels as a PellundStop to the
// program's main, which writes its text on the console and ends with exit
// code 1.
#pragma once

#include <string>

namespace pellund {

inline constexpr int kStopExitCode = 1;

enum class StopReason {
  Usage,           // no main module on the command line
  CannotFind,      // detail: module name
  CannotOpen,      // detail: object file path as found
  CannotRead,      // detail: object file path as found
  PastEndOfFile,   // an object file ends inside a record
  TooManyModules,  // detail: the module that found no room in the table
  CannotWrite,     // detail: response file name
};

struct PellundStop {
  StopReason reason;
  std::string detail;
};

// The exact console text of a stop, line breaks included.
std::string StopText(const PellundStop& stop);

}  // namespace pellund
