// The PC's text screen on the host's terminal while a program runs: the
// terminal's alternate screen shows the 80x25 cells (the code page 437
// characters as their Unicode counterparts in UTF-8, the attributes as ANSI
// colours) and the cursor, redrawn at most every 40 ms of host time with only
// the changed cells sent. It is taken at the first change the program makes
// to its screen; when the program ends, the terminal gets its normal screen
// back and the program's last screen is written into it as text.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "profiler/pc/video.h"

namespace m2::pc {

class TerminalScreen : public Display {
 public:
  static constexpr std::chrono::milliseconds kRedrawInterval{40};

  // `terminal`: the stream of the terminal (standard output), which the
  // host program's own output shares.
  explicit TerminalScreen(std::FILE* terminal, std::chrono::milliseconds interval = kRedrawInterval);
  ~TerminalScreen() override;
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  void Poll(Video& video) override;
  void Draw(Video& video) override;
  void Finish(Video& video) override;
  bool Showing() const override { return active_.load(); }

  // The UTF-8 text with which the screen shows a character of code page 437.
  static std::string_view Glyph(std::uint8_t code);
  // The frame's rows up to the last one that is not blank, each without its
  // trailing blanks and ending in "\n": what stays on the terminal.
  static std::string Text(const Frame& frame);

 private:
  void Activate(std::string& out);
  // The terminal's size (unknown: 80x25 or as last known); true when it changed.
  bool TakeTerminalSize();
  void Render(std::string& out, bool full);
  void MoveTo(std::string& out, int row, int column);
  void AppendCell(std::string& out, std::uint16_t cell);
  // The one way back: the normal screen, the cursor shown, the attributes
  // reset, then `last` as text when `print`. Only write() calls, as it also
  // runs at a signal through the termination procedures.
  void Leave(const Frame& last, bool print) noexcept;
  static void LeaveOnExit(void* self) noexcept;

  std::FILE* terminal_;
  int fd_;
  std::chrono::milliseconds interval_;
  std::chrono::steady_clock::time_point nextLook_{};
  std::atomic<bool> active_{false};
  bool termProcInstalled_ = false;
  Frame shown_;    // what the terminal shows (the PC's screen at power on until the first drawing)
  Frame current_;  // what the adapter shows now
  int terminalRows_ = 25;
  int terminalColumns_ = 80;
  int sgrAttribute_ = -1;  // the attribute the terminal writes with now; -1 unknown
  bool cursorShown_ = true;
};

}  // namespace m2::pc
