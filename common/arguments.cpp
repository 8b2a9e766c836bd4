/*
 * Turns host arguments into the tool's argument list. Each argument, taken from argv (program name
 * skipped) or from a given list, goes through SplitSwitchTail. The pieces are queued in order, and
 * NextArgument hands them out one at a time.
 */
#include "common/arguments.h"

namespace m2 {

std::vector<std::string> SplitSwitchTail(std::string_view argument, SwitchTest isSwitch, SwitchEnd switchEnd) {
  std::vector<std::string> pieces;
  // Without a switch test, or with a single character, nothing can be split.
  if (isSwitch == nullptr || argument.size() < 2) {
    pieces.emplace_back(argument);
    return pieces;
  }
  // Slashes after the first character, and the segment each begins.
  std::vector<std::size_t> slashes;
  // Starting at 1 keeps a leading slash, as in "/O" or an absolute path, from ever opening a
  // split.
  for (std::size_t i = 1; i < argument.size(); ++i)
    if (argument[i] == '/') slashes.push_back(i);
  if (switchEnd == SwitchEnd::ArgumentEnd) {
    // The first slash that begins a switch takes the rest with it.
    for (std::size_t at : slashes) {
      if (isSwitch(argument.substr(at))) {
        pieces.emplace_back(argument.substr(0, at));
        pieces.emplace_back(argument.substr(at));
        return pieces;
      }
    }
    pieces.emplace_back(argument);
    return pieces;
  }
  // The split starts at the first slash from which every segment is a switch.
  std::size_t first = slashes.size();
  // Walks back from the last slash while each segment is a switch. For "build/PROG/O/S" with /O
  // and /S known, first stops at the slash before O, since "/PROG" is not a switch, giving
  // "build/PROG", "/O", "/S".
  for (std::size_t k = slashes.size(); k-- > 0;) {
    std::size_t end = k + 1 < slashes.size() ? slashes[k + 1] : argument.size();
    if (!isSwitch(argument.substr(slashes[k], end - slashes[k]))) break;
    first = k;
  }
  std::size_t start = 0;
  for (std::size_t k = first; k < slashes.size(); ++k) {
    pieces.emplace_back(argument.substr(start, slashes[k] - start));
    start = slashes[k];
  }
  pieces.emplace_back(argument.substr(start));
  return pieces;
}

ArgumentScanner::ArgumentScanner(std::vector<std::string> hostArguments, SwitchTest isSwitch, SwitchEnd end) {
  for (const std::string& a : hostArguments)
    for (std::string& piece : SplitSwitchTail(a, isSwitch, end)) arguments_.push_back(std::move(piece));
}

static std::vector<std::string> Collect(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

ArgumentScanner::ArgumentScanner(int argc, char** argv, SwitchTest isSwitch, SwitchEnd end)
    : ArgumentScanner(Collect(argc, argv), isSwitch, end) {}

std::string ArgumentScanner::NextArgument() {
  if (next_ >= arguments_.size()) return {};
  return arguments_[next_++];
}

}  // namespace m2
