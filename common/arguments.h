// NextArgument on the host: the shell has already split the command line, so
// each host argument is one argument, except that a tail made only of the
// tool's own switches is split off ("PROG/O" gives "PROG" and "/O", while
// "build/PROG" stays whole).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace m2 {

// Answers whether `segment` (a "/" and the text up to the next "/" or the end
// of the argument) is one of the tool's switches.
using SwitchTest = bool (*)(std::string_view segment);

// Splits one host argument by the rule above.
std::vector<std::string> SplitSwitchTail(std::string_view argument, SwitchTest isSwitch);

class ArgumentScanner {
 public:
  ArgumentScanner(std::vector<std::string> hostArguments, SwitchTest isSwitch = nullptr);
  ArgumentScanner(int argc, char** argv, SwitchTest isSwitch = nullptr);

  // The next argument; empty when none is left.
  std::string NextArgument();

 private:
  std::vector<std::string> arguments_;
  std::size_t next_ = 0;
};

}  // namespace m2
