// The PC's text screen: video memory, INT 10H and the CRT controller kept as
// a video adapter keeps them, and shown on a real terminal while the program
// runs, read back into cells by a small terminal of the tests.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/keydecoder.h"
#include "profiler/pc/screen.h"
#include "profiler/pc/video.h"
#include "tests/profiler/pc_programs.h"
#include "tests/support/files.h"
#include "tests/support/pty.h"
#include "tests/support/vt.h"

namespace m2test {
namespace {

using m2::pc::Frame;
using m2::pc::TerminalScreen;
using m2::pc::Video;

// A program run by pcrun on a terminal of 25 rows, and what its screen shows.
class TerminalRun {
 public:
  // `screen`: the value of HALVEX_SCREEN for the run, or none.
  TerminalRun(const std::string& dir, const std::string& program, const char* screen = nullptr)
      : pty_(Arguments(program, screen), dir, 25, 80) {
    unsetenv("HALVEX_SCREEN");
  }

  // Reads the terminal until `done` holds for what it shows.
  bool WaitUntil(const std::function<bool(const VtScreen&)>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      Update();
      if (done(vt_)) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      pty_.Drain(0.05);
    }
  }
  int End() {
    int code = pty_.Wait(20);
    Update();
    return code;
  }
  PtyProcess& pty() { return pty_; }
  const VtScreen& vt() const { return vt_; }

 private:
  // The program's command line; the environment it inherits is set on the way.
  static std::vector<std::string> Arguments(const std::string& program, const char* screen) {
    if (screen != nullptr) setenv("HALVEX_SCREEN", screen, 1);
    else unsetenv("HALVEX_SCREEN");
    return {ToolPath("pcrun"), program};
  }
  void Update() {
    vt_.Feed(std::string_view(pty_.Screen()).substr(fed_));
    fed_ = pty_.Screen().size();
  }

  PtyProcess pty_;
  VtScreen vt_;
  std::size_t fed_ = 0;
};

TEST(PcScreen, VideoMemoryCursorAndTeletypeShowOnTheTerminal) {
  TempDir dir;
  std::string exe = BuildProgram("screen", dir.path());
  TerminalRun run(dir.path(), exe);
  ASSERT_TRUE(run.WaitUntil([](const VtScreen& s) {
    return s.Alternate() && s.Row(10) == "     Teledos" && s.CursorRow() == 12 && s.CursorColumn() == 20;
  })) << run.pty().Screen();
  const VtScreen& vt = run.vt();
  EXPECT_EQ(vt.Row(2), "          ABC");
  // Yellow (bright brown) on blue; the blink bit is not shown.
  EXPECT_EQ(vt.At(2, 10).foreground, 93);
  EXPECT_EQ(vt.At(2, 10).background, 44);
  EXPECT_EQ(vt.At(2, 12).foreground, 93);
  EXPECT_EQ(vt.At(2, 12).background, 41);
  EXPECT_EQ(vt.Row(5), "╔═══╗");
  EXPECT_EQ(vt.Row(6), "║   ║");
  EXPECT_EQ(vt.Row(7), "╚═══╝");
  EXPECT_EQ(vt.At(6, 0).foreground, 96);
  EXPECT_EQ(vt.At(6, 0).background, 40);
  EXPECT_EQ(vt.Row(8), "░▒▓█☺");
  // Blanks are the PC's light grey on black, not the terminal's own colours.
  EXPECT_EQ(vt.At(20, 40).foreground, 37);
  EXPECT_EQ(vt.At(20, 40).background, 40);
  EXPECT_TRUE(vt.CursorVisible());

  run.pty().Send("x");
  EXPECT_EQ(run.End(), 0);
  // The terminal is given back, and the last screen stays on it as text.
  EXPECT_FALSE(run.vt().Alternate());
  EXPECT_TRUE(run.vt().CursorVisible());
  EXPECT_EQ(run.vt().NormalLines(), (std::vector<std::string>{"", "", "          ABC", "", "", "╔═══╗", "║   ║",
                                                              "╚═══╝", "░▒▓█☺", "", "     Teledos"}));
  EXPECT_EQ(run.vt().Unknown(), std::vector<std::string>{});
}

TEST(PcScreen, TheTerminalIsGivenBackWhenTheRunIsStopped) {
  TempDir dir;
  std::string exe = BuildProgram("screen", dir.path());
  TerminalRun run(dir.path(), exe);
  ASSERT_TRUE(run.WaitUntil([](const VtScreen& s) { return s.Alternate() && s.Row(10) == "     Teledos"; }));
  run.pty().Signal(SIGTERM);
  EXPECT_EQ(run.End(), 130);
  EXPECT_FALSE(run.vt().Alternate());
  EXPECT_TRUE(run.vt().CursorVisible());
  EXPECT_EQ(run.vt().At(0, 0).foreground, 39) << "attributes reset";
  std::vector<std::string> lines = run.vt().NormalLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "     Teledos");
  EXPECT_NE(run.pty().Settings().c_lflag & ICANON, 0u) << "the keyboard's raw mode is undone";
}

TEST(PcScreen, ConsoleOutputScrollsTheScreenAndItsEndStays) {
  TempDir dir;
  std::string exe = BuildProgram("scroll", dir.path());
  TerminalRun run(dir.path(), exe);
  EXPECT_EQ(run.End(), 0);
  std::vector<std::string> expected;
  for (int i = 7; i <= 30; ++i) expected.push_back("line " + std::to_string(i));
  EXPECT_FALSE(run.vt().Alternate());
  EXPECT_EQ(run.vt().NormalLines(), expected);
  EXPECT_EQ(run.vt().Unknown(), std::vector<std::string>{});
}

TEST(PcScreen, HalvexScreenZeroKeepsTheBytesOnTheTerminal) {
  TempDir dir;
  std::string exe = BuildProgram("scroll", dir.path());
  TerminalRun run(dir.path(), exe, "0");
  EXPECT_EQ(run.End(), 0);
  std::string all;
  // The program's CR LF as the terminal passes it on (LF made CR LF).
  for (int i = 1; i <= 30; ++i) all += "line " + std::to_string(i) + "\r\r\n";
  EXPECT_EQ(run.pty().Screen(), all);
  ProcessResult r = RunInPc(dir.path(), {exe}, "", {{"HALVEX_SCREEN", "yes"}});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "pcrun: HALVEX_SCREEN is neither 0 nor 1: yes\n");
}

TEST(PcScreen, TheRestOfTheVideoRangeIsMemory) {
  TempDir dir;
  std::string exe = BuildProgram("vidmem", dir.path());
  ProcessResult r = RunInPc(dir.path(), {exe});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "A000 0055 C000 FFFF\r\n");
  EXPECT_EQ(r.err, "--- the program wrote to video memory at A000H; graphics are not shown\n");
  r = RunInPc(dir.path(), {exe, "13"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "A000 0055 C000 FFFF\r\n");
  EXPECT_EQ(r.err, "--- the program set video mode 13H; graphics are not shown\n");
}

// The screen drawn into a file, read back by the test terminal.
class Drawing : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = std::tmpfile();
    ASSERT_NE(file_, nullptr);
    video_.Reset();
  }
  void TearDown() override {
    screen_.reset();
    std::fclose(file_);
  }
  // What the screen wrote since the last call.
  std::string Written() {
    std::fflush(file_);
    std::string all;
    std::rewind(file_);
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) all.append(buffer, n);
    std::string fresh;
    // As a terminal's output processing (ONLCR) turns a line end into CR LF.
    for (char c : all.substr(read_)) fresh += c == '\n' ? std::string("\r\n") : std::string(1, c);
    read_ = all.size();
    return fresh;
  }
  std::string Draw() {
    screen_->Draw(video_);
    std::string bytes = Written();
    vt_.Feed(bytes);
    return bytes;
  }
  void Put(int row, int column, std::uint8_t character, std::uint8_t attribute) {
    std::uint32_t at = video_.Mode() == 7 ? m2::pc::kMonoBase : m2::pc::kColourBase;
    memory_.Write8(at + (row * 80 + column) * 2, character);
    memory_.Write8(at + (row * 80 + column) * 2 + 1, attribute);
  }

  m2::pc::Memory memory_;
  Video video_{memory_};
  std::FILE* file_ = nullptr;
  std::unique_ptr<TerminalScreen> screen_ = nullptr;
  std::size_t read_ = 0;
  VtScreen vt_;
};

TEST_F(Drawing, OnlyWhatChangedIsSent) {
  screen_ = std::make_unique<TerminalScreen>(file_, std::chrono::milliseconds(0));
  // Nothing changed since power on: the terminal is not taken.
  EXPECT_EQ(Draw(), "");
  EXPECT_FALSE(screen_->Showing());
  Put(3, 7, 'x', 0x07);
  Draw();
  EXPECT_TRUE(screen_->Showing());
  EXPECT_TRUE(vt_.Alternate());
  EXPECT_EQ(vt_.Row(3), "       x");
  EXPECT_EQ(Draw(), "");
  // One cell and the cursor: a few bytes, not the screen again.
  Put(20, 70, 'y', 0x4F);
  video_.SetCursor(0, {21, 0});
  std::string second = Draw();
  EXPECT_LT(second.size(), 40u) << second;
  EXPECT_EQ(vt_.Row(20).substr(70), "y");
  EXPECT_EQ(vt_.At(20, 70).foreground, 97);
  EXPECT_EQ(vt_.At(20, 70).background, 41);
  EXPECT_EQ(vt_.Row(3), "       x");
  EXPECT_EQ(vt_.CursorRow(), 21);
  EXPECT_EQ(vt_.CursorColumn(), 0);
  // A cursor that the program hides (shape 2000H) is hidden.
  video_.SetCursorShape(0x2000);
  Draw();
  EXPECT_FALSE(vt_.CursorVisible());
  screen_->Finish(video_);
  vt_.Feed(Written());
  EXPECT_FALSE(vt_.Alternate());
  EXPECT_TRUE(vt_.CursorVisible());
  std::vector<std::string> lines(21);
  lines[3] = "       x";
  lines[20] = std::string(70, ' ') + "y";
  EXPECT_EQ(vt_.NormalLines(), lines);
  EXPECT_EQ(vt_.Unknown(), std::vector<std::string>{});
}

TEST_F(Drawing, WhatTheCrtControllerSaysIsShown) {
  screen_ = std::make_unique<TerminalScreen>(file_, std::chrono::milliseconds(0));
  Put(0, 0, 'p', 0x07);
  // The cursor moved by the program's own OUTs (a word to the index port:
  // index, then the register), as a character position: row 3, column 5.
  video_.PortWrite(0x3D4, 0x000E, 2);
  video_.PortWrite(0x3D4, 0xF50F, 2);
  Draw();
  EXPECT_EQ(vt_.CursorRow(), 3);
  EXPECT_EQ(vt_.CursorColumn(), 5);
  video_.PortWrite(0x3D4, 0x0F, 1);
  EXPECT_EQ(video_.PortRead(0x3D5, 1), 0xF5u);
  // The BIOS's cursor of the page stays where it was.
  EXPECT_EQ(video_.Cursor(0).row, 0);
  // Page 1 made active: its cells and its cursor are shown.
  memory_.Write8(m2::pc::kColourBase + 0x1000, 'q');
  video_.SetCursor(1, {1, 1});
  video_.SetActivePage(1);
  Draw();
  EXPECT_EQ(vt_.Row(0), "q");
  EXPECT_EQ(vt_.CursorRow(), 1);
  EXPECT_EQ(vt_.CursorColumn(), 1);
  video_.SetActivePage(0);
  Draw();
  EXPECT_EQ(vt_.Row(0), "p");
  EXPECT_EQ(vt_.Unknown(), std::vector<std::string>{});
}

TEST_F(Drawing, AttributesAsTheAdapterShowsThem) {
  screen_ = std::make_unique<TerminalScreen>(file_, std::chrono::milliseconds(0));
  struct Case {
    std::uint8_t attribute;
    bool blink;  // attribute bit 7 blinks (the BIOS's default) or brightens the background
    int foreground, background;
  };
  const Case cases[] = {
      {0x07, true, 37, 40}, {0x0F, true, 97, 40},   {0x1E, true, 93, 44},   {0x2A, true, 92, 42},
      {0x31, true, 34, 46}, {0x5D, true, 95, 45},   {0x64, true, 31, 43},   {0x70, true, 30, 47},
      {0x9C, true, 91, 44}, {0x9C, false, 91, 104}, {0xF0, false, 30, 107}, {0x08, true, 90, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int{c.attribute} << (c.blink ? " blink" : " bright"));
    video_.SetBlink(c.blink);
    Put(0, 0, '#', c.attribute);
    Draw();
    EXPECT_EQ(vt_.At(0, 0).character, U'#');
    EXPECT_EQ(vt_.At(0, 0).foreground, c.foreground);
    EXPECT_EQ(vt_.At(0, 0).background, c.background);
  }
  // Mode 07H: the monochrome adapter's underline, reverse and invisible text.
  video_.SetMode(7);
  Put(1, 0, 'u', 0x01);
  Put(1, 1, 'r', 0x70);
  Put(1, 2, 'i', 0x00);
  Put(1, 3, 'b', 0x0F);
  Draw();
  EXPECT_TRUE(vt_.At(1, 0).underline);
  EXPECT_EQ(vt_.At(1, 1).foreground, 30);
  EXPECT_EQ(vt_.At(1, 1).background, 47);
  EXPECT_EQ(vt_.At(1, 2).character, U' ');
  EXPECT_EQ(vt_.At(1, 3).foreground, 97);
  EXPECT_FALSE(vt_.At(1, 3).underline);
  EXPECT_EQ(vt_.Unknown(), std::vector<std::string>{});
}

TEST(PcScreenSize, ATerminalSmallerThanTheScreenShowsItsTopLeftAndAResizeRedraws) {
  int master = -1, slave = -1;
  winsize size{10, 40, 0, 0};
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  std::FILE* terminal = fdopen(slave, "w");
  ASSERT_NE(terminal, nullptr);
  m2::pc::Memory memory;
  Video video(memory);
  video.Reset();
  auto put = [&](int row, int column, char c) { memory.Write8(m2::pc::kColourBase + (row * 80 + column) * 2, c); };
  auto read = [&] {
    std::string bytes;
    char buffer[8192];
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, 100) > 0) {
      ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
  };
  {
    TerminalScreen screen(terminal, std::chrono::milliseconds(0));
    put(2, 39, 'a');
    put(2, 40, 'b');  // beyond the terminal's 40 columns
    put(12, 0, 'c');  // beyond its 10 rows
    screen.Draw(video);
    VtScreen small(10, 40);
    small.Feed(read());
    EXPECT_EQ(small.Row(2), std::string(39, ' ') + "a");
    EXPECT_EQ(small.Unknown(), std::vector<std::string>{});
    size = {25, 80, 0, 0};
    ASSERT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
    put(0, 0, 'd');
    screen.Draw(video);
    VtScreen large(25, 80);
    large.Feed(read());
    EXPECT_EQ(large.Row(0), "d");
    EXPECT_EQ(large.Row(2), std::string(39, ' ') + "ab");
    EXPECT_EQ(large.Row(12), "c");
    screen.Finish(video);
  }
  std::fclose(terminal);
  close(master);
}

TEST(PcVideo, TeletypeMovesWrapsAndScrollsAsTheBiosDoes) {
  m2::pc::Memory memory;
  Video video(memory);
  video.Reset();
  auto cell = [&](int row, int column) { return memory.Read16(m2::pc::kColourBase + (row * 80 + column) * 2); };
  auto at = [&] { return std::pair<int, int>{video.Cursor(0).row, video.Cursor(0).column}; };
  for (char c : std::string("ab\b\bX\ty\a")) video.Teletype(static_cast<std::uint8_t>(c));
  EXPECT_EQ(cell(0, 0), 0x0758);  // BS went back over both
  EXPECT_EQ(cell(0, 1), 0x0720);  // TAB writes blanks up to the next multiple of 8
  EXPECT_EQ(cell(0, 8), 0x0779);
  EXPECT_EQ(at(), (std::pair<int, int>{0, 9}));
  EXPECT_EQ(video.TakeBells(), 1);
  // The last column of the last row: the character is written, the screen
  // scrolls up, and the new row takes the attribute found at the cursor.
  video.SetCursor(0, {24, 79});
  memory.Write8(m2::pc::kColourBase + (24 * 80 + 79) * 2 + 1, 0x1E);
  video.Teletype('z');
  EXPECT_EQ(at(), (std::pair<int, int>{24, 0}));
  EXPECT_EQ(cell(23, 79), 0x1E7A);
  EXPECT_EQ(cell(24, 0), 0x1E20);
  EXPECT_EQ(cell(24, 79), 0x1E20);
  EXPECT_EQ(cell(0, 0), 0x0720);  // row 0 went off the top
  // CR and LF on the last row: the cursor stays on it.
  video.Teletype('\r');
  video.Teletype('\n');
  EXPECT_EQ(at(), (std::pair<int, int>{24, 0}));
  EXPECT_EQ(cell(22, 79), 0x1E7A);
}

TEST(PcScreenGlyphs, EveryCharacterOfCodePage437HasItsOwnGlyph) {
  std::vector<std::string> seen;
  for (int code = 0; code < 256; ++code) {
    auto c = static_cast<std::uint8_t>(code);
    std::string glyph(TerminalScreen::Glyph(c));
    if (code >= 0x80) {
      EXPECT_EQ(glyph, m2::Cp437ToUtf8(c)) << code;
    } else if (code >= 0x20 && code < 0x7F) {
      EXPECT_EQ(glyph, std::string(1, static_cast<char>(code)));
    }
    // One character each, and none shared but the blank that NUL shows.
    VtScreen vt(1, 4);
    vt.Feed(glyph);
    EXPECT_EQ(vt.CursorColumn(), 1) << code;
    if (code != 0) {
      EXPECT_EQ(std::count(seen.begin(), seen.end(), glyph), 0) << code;
      seen.push_back(glyph);
    }
  }
  EXPECT_EQ(TerminalScreen::Glyph(0x00), " ");
  EXPECT_EQ(TerminalScreen::Glyph(0x01), "☺");
  EXPECT_EQ(TerminalScreen::Glyph(0x1B), "←");
  EXPECT_EQ(TerminalScreen::Glyph(0x7F), "⌂");
  EXPECT_EQ(TerminalScreen::Glyph(0xC5), "┼");
}

}  // namespace
}  // namespace m2test
