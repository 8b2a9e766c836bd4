// Runs a program of the project as a user would: arguments, working
// directory, environment, standard input; collects its output and exit code.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace m2test {

struct ProcessResult {
  std::string out;
  std::string err;
  int exitCode = -1;  // 128 + signal number when killed by a signal
};

struct ProcessSpec {
  std::vector<std::string> argv;                         // argv[0] is the program path
  std::string cwd;                                       // empty: inherit
  std::vector<std::pair<std::string, std::string>> env;  // set (value) or, with an empty name's value, unset
  std::vector<std::string> unsetEnv;
  std::string stdinText;
  bool closeStdin = true;  // standard input is a pipe that ends after stdinText
  double timeoutSeconds = 60;
  // Sends `signal` to the program once the file `signalWhenExists` appears;
  // a name ending in "*" stands for any name in that folder that begins so
  // (a file the program is writing under a name of its own).
  std::string signalWhenExists;
  int signal = 0;
};

ProcessResult RunProcess(const ProcessSpec& spec);

// Environment that preloads the fault-injection library with the given
// M2FAULT_* settings (see tests/support/faultinject.c).
std::vector<std::pair<std::string, std::string>> FaultEnv(
    const std::vector<std::pair<std::string, std::string>>& faults);

// The path of a program built by the project (build/bin/<name>).
std::string ToolPath(const std::string& name);

}  // namespace m2test
