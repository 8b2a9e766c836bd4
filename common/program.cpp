/*
 * Turns the way a tool's body ends into an exit code and a halt report on standard error. The
 * output is flushed before the report, so the report follows the program's text. Termination
 * procedures then run, and any output file still open is abandoned.
 */
#include "common/program.h"

#include <cstdio>
#include <new>

#include "common/termination.h"

namespace m2 {

std::string HaltReport(const HaltError& halt) {
  const char* text = "--- unknown runtime error";
  switch (halt.error) {
    case RunTimeError::Halted: text = "--- HALTED"; break;
    case RunTimeError::StackOverflow: text = "--- stack overflow"; break;
    case RunTimeError::ValueOutOfRange: text = "--- value out of range"; break;
    case RunTimeError::ArithmeticOverflow: text = "--- arithmetic overflow"; break;
    case RunTimeError::FloatingPointError: text = "--- floating point error"; break;
    case RunTimeError::FellThruEnd: text = "--- function fell thru the end"; break;
    case RunTimeError::OutOfMemory: text = "--- out of memory"; break;
    case RunTimeError::Unknown: break;
  }
  // Segment and offset are printed as four hex digits each, so segment 0 and offset 12H give
  // "0000:0012".
  return std::string(text) + "\nPC Adrs = " + FormatHex(halt.segment, 4) + ":" + FormatHex(halt.offset, 4) + "\n";
}

void Halt(unsigned line) { throw HaltError{RunTimeError::Halted, 0, static_cast<std::uint16_t>(line)}; }

int RunProgram(TextOutput& out, const std::function<int()>& body) {
  InstallBreakHandler();
  int code = 0;
  std::string report;
  try {
    code = body();
  } catch (const ProgramExit& e) {
    code = e.code;
  } catch (const HaltError& e) {
    report = HaltReport(e);
    code = kHaltExitCode;
  } catch (const std::bad_alloc&) {
    report = HaltReport(HaltError{RunTimeError::OutOfMemory, 0, 0});
    code = kHaltExitCode;
  }
  out.Flush();
  if (!report.empty()) {
    std::fputs(report.c_str(), stderr);
    std::fflush(stderr);
  }
  RunTermProcs();
  // A file the body left open was not finished: the previous one stays.
  out.AbandonOutput();
  out.Flush();
  return code;
}

}  // namespace m2
