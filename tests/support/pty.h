// Runs a program on a pseudo-terminal, as a user at a terminal would: the
// program's standard input, output and error are the terminal's slave side;
// the test types into the master side and reads what the screen shows.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>
#include <string_view>
#include <vector>

namespace m2test {

class PtyProcess {
 public:
  // The terminal has `rows` rows of `columns` columns.
  explicit PtyProcess(const std::vector<std::string>& argv, const std::string& cwd = {}, int rows = 24,
                      int columns = 80);
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  // Types bytes at the terminal.
  void Send(std::string_view bytes);
  // Reads the screen until `text` shows after what earlier waits consumed;
  // true when it did within the time.
  bool WaitFor(std::string_view text, double seconds = 10);
  // Everything the program wrote so far.
  const std::string& Screen() const { return screen_; }
  // The screen output after the last text that WaitFor found.
  std::string Unconsumed() const { return screen_.substr(consumed_); }
  // Reads whatever arrives within the time.
  void Drain(double seconds);
  // The terminal's current settings.
  termios Settings() const;
  // Sends the program a signal.
  void Signal(int signal);
  // Closes the master side: the program sees its input end (it runs with
  // the hang-up signal ignored).
  void HangUp();
  // Waits for the program to end; its exit code (128 + signal when killed),
  // or -1 when it did not end in time.
  int Wait(double seconds = 10);

 private:
  void ReadAvailable(int timeoutMs);

  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  int exitCode_ = -1;
  std::string screen_;
  std::size_t consumed_ = 0;
};

}  // namespace m2test
