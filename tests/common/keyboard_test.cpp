#include "common/keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "common/keydecoder.h"
#include "common/lineinput.h"
#include "common/program.h"
#include "common/termination.h"
#include "tests/support/files.h"
#include "tests/support/pty.h"

namespace m2 {
namespace {

PcKey Ext(std::uint8_t scanCode) { return PcKey{0, scanCode}; }

// A keyboard over a pipe whose writing end the test holds.
struct PipeKeyboard {
  int fds[2];
  PipeKeyboard() {
    if (pipe(fds) != 0) std::abort();
  }
  ~PipeKeyboard() {
    close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
  }
  void Type(std::string_view bytes) {
    ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void End() {
    close(fds[1]);
    fds[1] = -1;
  }
};

TEST(KeyboardDevice, PipeInputPeekReadAndEndOfInput) {
  PipeKeyboard pipeEnds;
  KeyboardDevice keyboard(pipeEnds.fds[0]);
  EXPECT_FALSE(keyboard.IsTerminal());
  EXPECT_FALSE(keyboard.PeekKey());  // nothing typed: no waiting
  pipeEnds.Type("a\x1b");
  ASSERT_TRUE(keyboard.PeekKey());
  EXPECT_EQ(*keyboard.PeekKey(), (PcKey{'a', 30}));  // peeking does not take it
  EXPECT_EQ(keyboard.ReadKey(), (PcKey{'a', 30}));
  // On a pipe a lone ESC waits for the next byte, however long it takes.
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  EXPECT_FALSE(keyboard.PeekKey());
  pipeEnds.Type("[B!");
  EXPECT_EQ(keyboard.ReadKey(), Ext(80));
  EXPECT_EQ(keyboard.ReadKey(), (PcKey{'!', 2}));
  pipeEnds.Type("\x1b");
  pipeEnds.End();
  EXPECT_FALSE(keyboard.AtEnd());
  EXPECT_EQ(keyboard.ReadKey(), (PcKey{0x1B, 1}));  // ended by the end of input
  EXPECT_TRUE(keyboard.AtEnd());
  try {
    keyboard.ReadKey();
    ADD_FAILURE() << "no error at the end of input";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, kBreakExitCode);
  }
}

struct LineCase {
  const char* typed;
  std::size_t maxLength;
  const char* text;
  bool cancelled;
  const char* echo;
};

TEST(LineInput, ReadLineEditsEchoesAndEnds) {
  const LineCase cases[] = {
      {"hello\r", 66, "hello", false, "hello"},
      {"ab\x7f"
       "c\r",
       66, "ac", false, "ab\b \bc"},  // Backspace
      {"\x7f\x7f"
       "x\r",
       66, "x", false, "x"},                                     // nothing to remove
      {"abc\x08xy\r", 66, "xy", false, "abc\b \b\b \b\b \bxy"},  // Ctrl-Backspace clears all
      {"ab\x1b\r", 66, "", true, "ab\b \b\b \b"},                // Esc clears and ends
      {"abcdef\r", 3, "abc", false, "abc"},                      // beyond the maximum: neither stored nor echoed
      {"abcd\x7f"
       "e\r",
       3, "abe", false, "abc\b \be"},
      {"a\x1b[Ab\t\x01"
       "c\r",
       66, "abc", false, "abc"},  // other keys are ignored
      {"\r", 66, "", false, ""},
  };
  for (const LineCase& c : cases) {
    PipeKeyboard pipeEnds;
    pipeEnds.Type(c.typed);
    pipeEnds.End();
    KeyboardDevice keyboard(pipeEnds.fds[0]);
    std::FILE* console = std::tmpfile();
    InputLine line;
    {
      TextOutput screen(console);
      line = ReadLine(keyboard, screen, c.maxLength);
    }
    std::rewind(console);
    char buf[256] = {};
    std::size_t n = std::fread(buf, 1, sizeof buf, console);
    std::fclose(console);
    EXPECT_EQ(line.text, c.text) << c.typed;
    EXPECT_EQ(line.cancelled, c.cancelled) << c.typed;
    EXPECT_EQ(std::string(buf, n), c.echo) << c.typed;
  }
}

std::string ReadBack(std::FILE* f) {
  std::rewind(f);
  std::string s;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
  return s;
}

TEST(LineInput, OpenOutputAsksAgainAndEscKeepsTheScreen) {
  m2test::TempDir dir;
  std::string bad = dir / "no/such/dir/X";
  PipeKeyboard pipeEnds;
  pipeEnds.Type("\r" + bad + "\r" + dir / "REPORT" + "\r");
  pipeEnds.Type("\x1b!");
  pipeEnds.End();
  KeyboardDevice keyboard(pipeEnds.fds[0]);
  std::FILE* console = std::tmpfile();
  {
    TextOutput out(console);
    ASSERT_TRUE(OpenOutput(out, keyboard, "TXT"));
    out.WriteString("ticks:");
    out.WriteLn();
    EXPECT_TRUE(CloseOutput(out));
    EXPECT_FALSE(OpenOutput(out, keyboard));  // Esc
    out.WriteString("on screen");
    out.WriteLn();
  }
  EXPECT_EQ(m2test::ReadFile(dir / "REPORT.TXT"), "ticks:\r\n");
  EXPECT_EQ(ReadBack(console), "out> \nout> " + bad + "\nout> " + dir / "REPORT" + "\nout> \non screen\n");
  std::fclose(console);
}

// The real thing: a program reading keys on a pseudo-terminal.
std::string ProbePath() { return std::string(M2_BINARY_DIR) + "/tests/key_probe"; }

TEST(KeyboardOnTerminal, RawModeKeysLoneEscSplitSequenceAndRestore) {
  // The terminal starts in cooked mode; the probe sets raw mode before it
  // says "ready" and restores the cooked settings when it ends.
  m2test::PtyProcess term({ProbePath()});
  ASSERT_TRUE(term.WaitFor("ready\r\n"));
  termios raw = term.Settings();
  EXPECT_FALSE(raw.c_lflag & ICANON);
  EXPECT_FALSE(raw.c_lflag & ECHO);
  EXPECT_FALSE(raw.c_iflag & IXON);
  EXPECT_TRUE(raw.c_lflag & ISIG);

  // Typed keys are not echoed by the terminal, and ^S, ^Q, ^Z are keys.
  term.Send("a\x13\x11\x1a");
  ASSERT_TRUE(term.WaitFor("1A 2C\r\n"));
  EXPECT_EQ(term.Screen().substr(term.Screen().find("ready")), "ready\r\n61 1E\r\n13 1F\r\n11 10\r\n1A 2C\r\n");

  // A lone ESC is Esc once nothing followed it for a while.
  auto start = std::chrono::steady_clock::now();
  term.Send("\x1b");
  ASSERT_TRUE(term.WaitFor("1B 01\r\n", 5));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));

  term.Send("\x1bOP\x1bx");
  ASSERT_TRUE(term.WaitFor("00 3B\r\n00 2D\r\n"));

  term.Send("q");
  EXPECT_EQ(term.Wait(), 0);
  termios after = term.Settings();
  EXPECT_TRUE(after.c_lflag & ICANON);
  EXPECT_TRUE(after.c_lflag & ECHO);
  EXPECT_TRUE(after.c_iflag & IXON);
}

TEST(KeyboardOnTerminal, EscapeSequenceSplitAcrossReadsIsOneKey) {
  // The terminal may take longer here, so that the pause between the two
  // halves surely makes two reads.
  m2test::PtyProcess term({ProbePath(), "slow"});
  ASSERT_TRUE(term.WaitFor("ready\r\n"));
  term.Send("\x1b[1;5");
  term.Drain(0.2);
  EXPECT_EQ(term.Unconsumed(), "");
  term.Send("C\x1b[15;");
  term.Drain(0.2);
  term.Send("2~q");
  ASSERT_TRUE(term.WaitFor("00 74\r\n00 58\r\n71 10\r\n"));
  EXPECT_EQ(term.Wait(), 0);
}

TEST(KeyboardOnTerminal, SequencesWithAModifierOutsideTheTableAreIgnored) {
  // Ctrl-Shift-Right, Alt-Shift-F1, Ctrl-Alt-F5, the last one split across
  // two reads: none is a key, and nothing of them is left over as keys.
  m2test::PtyProcess term({ProbePath(), "slow"});
  ASSERT_TRUE(term.WaitFor("ready\r\n"));
  term.Send("a\x1b[1;6C\x1b[1;4P\x1b[15;");
  term.Drain(0.2);
  term.Send("7~q");
  ASSERT_TRUE(term.WaitFor("71 10\r\n"));
  EXPECT_EQ(term.Wait(), 0);
  EXPECT_EQ(term.Screen().substr(term.Screen().find("ready")), "ready\r\n61 1E\r\n71 10\r\n");
}

TEST(KeyboardOnTerminal, CtrlCStopsWith130AndRestoresTheTerminal) {
  m2test::PtyProcess term({ProbePath()});
  ASSERT_TRUE(term.WaitFor("ready\r\n"));
  EXPECT_FALSE(term.Settings().c_lflag & ICANON);
  term.Send("\x03");
  EXPECT_EQ(term.Wait(), kBreakExitCode);
  EXPECT_TRUE(term.Settings().c_lflag & ICANON);
  EXPECT_TRUE(term.Settings().c_lflag & ECHO);
}

TEST(KeyboardOnTerminal, ReadLineRubsOutOnTheScreen) {
  m2test::PtyProcess term({ProbePath(), "line"});
  ASSERT_TRUE(term.WaitFor("ready\r\n"));
  term.Send(
      "abc\x7f"
      "d\r");  // a terminal's Backspace is 7FH
  ASSERT_TRUE(term.WaitFor("line=abd\r\n"));
  EXPECT_EQ(term.Screen().substr(term.Screen().find("ready")), "ready\r\nabc\b \bd\r\nline=abd\r\n");
  EXPECT_EQ(term.Wait(), 0);
  EXPECT_TRUE(term.Settings().c_lflag & ICANON);
}

TEST(KeyboardOnTerminal, HangUpEndsInputAs130) {
  m2test::PtyProcess term({ProbePath()});
  ASSERT_TRUE(term.WaitFor("ready\r\n"));
  term.HangUp();
  EXPECT_EQ(term.Wait(), kBreakExitCode);
}

}  // namespace
}  // namespace m2
