// How a link stops early. Each stop travels to main as a LinkError, which
// prints its text and exits with code 1.
#pragma once

#include <cstdint>
#include <string>

namespace tarvik {

enum class StopKind {
  Usage,       // the usage text
  Fatal,       // "--- " message, " at file position" XXXX; the swap file is removed
  Internal,    // "--- internal error: " message
  CannotFind,  // "--- cannot find " module name
  CannotOpen,  // "--- cannot open " file name
};

struct LinkError {
  StopKind kind;
  std::string message;
  std::string context;  // written just before the stop, so it stands on the line above
  std::uint16_t filePos = 0;
};

}  // namespace tarvik
