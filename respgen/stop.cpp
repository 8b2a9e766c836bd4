/*
 * Turns each stop reason into its exact console text, with the detail added for the reasons that
 * carry one.
 */
#include "respgen/stop.h"

namespace pellund {

std::string StopText(const PellundStop& stop) {
  switch (stop.reason) {
    case StopReason::Usage: return " usage: Pellund mainModule\n";
    case StopReason::CannotFind: return "\n--- cannot find " + stop.detail + "\n";
    case StopReason::CannotOpen: return "\n--- cannot open " + stop.detail + "\n";
    case StopReason::CannotRead: return "\n--- cannot read " + stop.detail + "\n";
    // This text alone has no leading line break and no detail.
    case StopReason::PastEndOfFile: return "trying to read past e-o-f\n";
    case StopReason::TooManyModules: return "\n--- too many modules, no room for " + stop.detail + "\n";
    case StopReason::CannotWrite: return "\n--- cannot write " + stop.detail + "\n";
  }
  // Reached only by a value outside the named reasons; it shows the detail alone.
  return "\n--- " + stop.detail + "\n";
}

}  // namespace pellund
