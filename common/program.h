// How a tool's program ends: normally with an exit code, by HALT or a run-time
// error (a report on standard error, exit code 7), or by Ctrl-C (130). Errors
// travel as exceptions to the tool's main, which ends through RunProgram.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/console.h"

namespace m2 {

// Ends the program with this exit code; everything it had to say is written.
struct ProgramExit {
  int code;
};

enum class RunTimeError {
  Halted,
  StackOverflow,
  ValueOutOfRange,
  ArithmeticOverflow,
  FloatingPointError,
  FellThruEnd,
  OutOfMemory,
  Unknown,
};

inline constexpr int kHaltExitCode = 7;

// HALT or a run-time error, with the code location at which the program stopped.
struct HaltError {
  RunTimeError error;
  std::uint16_t segment;
  std::uint16_t offset;
};

// The report of the run-time system: "--- HALTED", a line end, "PC Adrs = "
// and XXXX:XXXX, a line end.
std::string HaltReport(const HaltError& halt);

// A place at which a tool stops through HALT, as the report shows it. Each
// stop of a tool has a constant of its own, declared by the tool, so that the
// report tells the stops apart and stays the same however the source around
// them changes.
struct StopSite {
  std::uint16_t segment;
  std::uint16_t offset;
};

// Stops the program through HALT at the given site.
[[noreturn]] void Halt(StopSite site);

// Runs a tool's body: installs the Ctrl-C handler, turns ProgramExit and
// HaltError into exit codes (writing the halt report), runs the termination
// procedures and flushes the output. Returns the exit code.
int RunProgram(TextOutput& out, const std::function<int()>& body);

}  // namespace m2
