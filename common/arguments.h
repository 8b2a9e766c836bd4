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

// Answers whether `segment` (a "/" and the text the switch runs over) is one
// of the tool's switches.
using SwitchTest = bool (*)(std::string_view segment);

// Where a switch in the tail ends: at the next "/" or the end of the
// argument (tarvik's /S, /H, /O, ...), or at the end of the argument, "/"s
// and all (pellund's /2, which takes whatever follows it).
enum class SwitchEnd { NextSlash, ArgumentEnd };

// Splits one host argument by the rule above.
std::vector<std::string> SplitSwitchTail(std::string_view argument, SwitchTest isSwitch,
                                         SwitchEnd end = SwitchEnd::NextSlash);

class ArgumentScanner {
 public:
  ArgumentScanner(std::vector<std::string> hostArguments, SwitchTest isSwitch = nullptr,
                  SwitchEnd end = SwitchEnd::NextSlash);
  ArgumentScanner(int argc, char** argv, SwitchTest isSwitch = nullptr, SwitchEnd end = SwitchEnd::NextSlash);

  // The next argument; empty when none is left.
  std::string NextArgument();

 private:
  std::vector<std::string> arguments_;
  std::size_t next_ = 0;
};

}  // namespace m2
