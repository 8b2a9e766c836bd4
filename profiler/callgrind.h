// The callgrind profile format, as valgrind's callgrind writes it and
// callgrind_annotate and KCachegrind read it: one event, timer ticks, per
// source line of each function, and the calls between functions with the
// ticks spent below each.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace m2::profiler {

struct CallgrindProfile {
  struct Function {
    std::string object;  // the module; "???" for code outside the program
    std::string file;    // the source file; "???" where there is none
    std::string name;
    std::uint16_t firstLine = 0;  // where a call to it goes; 0 when unknown
    // (line, ticks), ascending by line, each line once; line 0: ticks at no
    // source line.
    std::vector<std::pair<std::uint16_t, std::uint64_t>> lines;
  };
  struct Call {
    std::uint32_t caller = 0;  // index into functions
    std::uint16_t line = 0;    // the line of the call in the caller
    std::uint32_t callee = 0;
    std::uint64_t ticks = 0;  // ticks that found this call on the stack (at least 1)
  };

  std::string command;                    // the program and its arguments
  std::vector<std::string> descriptions;  // "desc:" lines, "Type: text"
  std::uint64_t totalTicks = 0;
  std::vector<Function> functions;
  std::vector<Call> calls;  // ordered by caller, line, callee
};

// The text of the profile file.
std::string FormatCallgrind(const CallgrindProfile& profile);

// Writes `text` to the host file `path` whole or not at all: a regular file
// (or a new one) is written beside its target and renamed into place when
// complete; a target that is no regular file (a device, a FIFO) is written
// directly. Returns the reason of a failure.
std::optional<std::string> WriteFileWhole(const std::string& path, const std::string& text);

// Whether a file can be written at `path`; the reason when not (a folder, a
// missing folder, no permission).
std::optional<std::string> CheckWritablePath(const std::string& path);

}  // namespace m2::profiler
