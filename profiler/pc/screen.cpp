// The PC's text screen drawn on the host's terminal with ANSI escape
// sequences: what changed since the last drawing, cell by cell.
#include "profiler/pc/screen.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>

#include "common/keydecoder.h"
#include "common/termination.h"

namespace m2::pc {
namespace {

// Code page 437 as the PC's screen shows it: the control codes as their
// glyphs (NUL as a blank), 7FH as the house; the rest as the keyboard's
// code page maps them.
constexpr char16_t kControlGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 00H
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 10H
};
constexpr char16_t kHouse = 0x2302;

struct Utf8Glyph {
  char bytes[3];
  std::uint8_t length;
};

std::array<Utf8Glyph, 256> MakeGlyphs() {
  std::array<Utf8Glyph, 256> glyphs{};
  for (std::size_t i = 0; i < 256; ++i) {
    char32_t c = i < 0x20 ? kControlGlyphs[i] : i == 0x7F ? kHouse : m2::Cp437ToUnicode(static_cast<std::uint8_t>(i));
    std::string bytes = m2::EncodeUtf8(c);
    Utf8Glyph& g = glyphs[i];
    std::copy(bytes.begin(), bytes.end(), g.bytes);
    g.length = static_cast<std::uint8_t>(bytes.size());
  }
  return glyphs;
}

// Built once, before the program starts: the way out at a signal reads it.
const std::array<Utf8Glyph, 256> kGlyphs = MakeGlyphs();

// The CGA's colour numbers (blue 1, green 2, red 4) in ANSI's order (red 1, green 2, blue 4).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// How far the drawing runs on over unchanged cells rather than moving the
// cursor past them (a move costs about 8 bytes).
constexpr int kRunOn = 4;

// The widest text screen (Video::Columns keeps to it).
constexpr int kMaxColumns = 80;

constexpr char kLeaveSequence[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

bool BlankCharacter(std::uint8_t c) { return c == 0 || c == ' ' || c == 0xFF; }

Frame PowerOnFrame() {
  Frame frame;
  frame.columns = 80;
  frame.rows = 25;
  frame.cells.assign(80 * 25, 0x0720);
  return frame;
}

void AppendNumber(std::string& out, int n) { out += std::to_string(n); }

// The SGR sequence for an attribute. Colour: foreground 30-37 or, with the
// intensity bit, 90-97; background 40-47, or 100-107 for bit 7 when it
// brightens the background (when it is the blink bit, it is not shown:
// blinking text on a terminal is left out). Monochrome: underline for
// attribute 01H, reverse video for 70H, bright for the intensity bit.
void AppendSgr(std::string& out, std::uint8_t attribute, bool mono, bool brightBackground) {
  out += "\x1b[0;";
  if (mono) {
    bool reverse = (attribute & 0x77) == 0x70;
    if ((attribute & 0x07) == 0x01) out += "4;";
    AppendNumber(out, reverse ? 30 : ((attribute & 0x08) ? 97 : 37));
    out += reverse ? ";47m" : ";40m";
    return;
  }
  int foreground = kAnsiColour[attribute & 7] + ((attribute & 0x08) ? 90 : 30);
  int background = kAnsiColour[(attribute >> 4) & 7] + ((brightBackground && (attribute & 0x80)) ? 100 : 40);
  AppendNumber(out, foreground);
  out += ';';
  AppendNumber(out, background);
  out += 'm';
}

// One row as text, trailing blanks left out; `to` holds at least 3 bytes a
// column. No allocation: the way out at a signal uses it.
std::size_t RowText(const Frame& frame, int row, char* to) noexcept {
  int end = std::min(frame.columns, kMaxColumns);
  const std::uint16_t* cells = frame.cells.data() + static_cast<std::size_t>(row) * frame.columns;
  while (end > 0 && BlankCharacter(static_cast<std::uint8_t>(cells[end - 1]))) --end;
  std::size_t n = 0;
  for (int c = 0; c < end; ++c) {
    const Utf8Glyph& g = kGlyphs[static_cast<std::uint8_t>(cells[c])];
    for (std::uint8_t i = 0; i < g.length; ++i) to[n++] = g.bytes[i];
  }
  return n;
}

// The rows up to the last that is not blank.
int RowsWithText(const Frame& frame) noexcept {
  // (A frame caught by a signal in the middle of its update is left out.)
  if (!frame.text || frame.cells.size() < static_cast<std::size_t>(frame.rows) * frame.columns) return 0;
  for (int row = frame.rows; row > 0; --row) {
    const std::uint16_t* cells = frame.cells.data() + static_cast<std::size_t>(row - 1) * frame.columns;
    for (int c = 0; c < frame.columns; ++c)
      if (!BlankCharacter(static_cast<std::uint8_t>(cells[c]))) return row;
  }
  return 0;
}

void WriteAll(int fd, const char* data, std::size_t count) noexcept {
  while (count > 0) {
    ssize_t n = ::write(fd, data, count);
    if (n <= 0) return;
    data += n;
    count -= static_cast<std::size_t>(n);
  }
}

}  // namespace

std::string_view TerminalScreen::Glyph(std::uint8_t code) {
  return std::string_view(kGlyphs[code].bytes, kGlyphs[code].length);
}

std::string TerminalScreen::Text(const Frame& frame) {
  std::string text;
  char row[kMaxColumns * 3 + 1];
  int rows = RowsWithText(frame);
  for (int r = 0; r < rows; ++r) {
    text.append(row, RowText(frame, r, row));
    text += '\n';
  }
  return text;
}

TerminalScreen::TerminalScreen(std::FILE* terminal, std::chrono::milliseconds interval)
    : terminal_(terminal), fd_(::fileno(terminal)), interval_(interval), shown_(PowerOnFrame()) {}

TerminalScreen::~TerminalScreen() {
  // Left without Finish (an error on the way): the terminal is given back all the same.
  if (active_.load()) {
    std::fflush(terminal_);
    Leave(shown_, true);
  }
  if (termProcInstalled_) RemoveTermProc(&TerminalScreen::LeaveOnExit, this);
}

void TerminalScreen::Poll(Video& video) {
  auto now = std::chrono::steady_clock::now();
  if (nextLook_ == std::chrono::steady_clock::time_point{}) {
    // The first look waits one interval: a program that is done by then
    // leaves its text on the terminal without the screen flashing up.
    nextLook_ = now + interval_;
    return;
  }
  if (now < nextLook_) return;
  nextLook_ = now + interval_;
  Draw(video);
}

void TerminalScreen::Draw(Video& video) {
  video.Snapshot(current_);
  int bells = video.TakeBells();
  std::string out;
  if (!current_.text) {
    // A graphics mode: the terminal keeps the last text screen.
    if (bells > 0) out += '\a';
  } else {
    bool full = false;
    if (!active_.load()) {
      if (current_ == shown_) {
        // A bell alone does not take the terminal.
        if (bells > 0) {
          std::fputc('\a', terminal_);
          std::fflush(terminal_);
        }
        return;
      }
      Activate(out);
      full = true;
    } else {
      // A terminal resized since the last drawing is drawn afresh.
      bool resized = TakeTerminalSize();
      full = resized || current_.columns != shown_.columns || current_.rows != shown_.rows ||
             current_.mono != shown_.mono || current_.brightBackground != shown_.brightBackground ||
             shown_.cells.size() != current_.cells.size();
      if (full) out += "\x1b[0m\x1b[2J";
    }
    if (bells > 0) out += '\a';
    Render(out, full);
    std::swap(shown_, current_);
  }
  if (out.empty()) return;
  std::fwrite(out.data(), 1, out.size(), terminal_);
  std::fflush(terminal_);
}

bool TerminalScreen::TakeTerminalSize() {
  winsize size{};
  if (::ioctl(fd_, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
  bool changed = size.ws_row != terminalRows_ || size.ws_col != terminalColumns_;
  terminalRows_ = size.ws_row;
  terminalColumns_ = size.ws_col;
  return changed;
}

void TerminalScreen::Activate(std::string& out) {
  TakeTerminalSize();
  if (!termProcInstalled_) termProcInstalled_ = InstallTermProc(&TerminalScreen::LeaveOnExit, this);
  active_.store(true);
  out += "\x1b[?1049h\x1b[0m\x1b[H\x1b[2J";
  sgrAttribute_ = -1;
  cursorShown_ = true;
}

void TerminalScreen::MoveTo(std::string& out, int row, int column) {
  out += "\x1b[";
  AppendNumber(out, row + 1);
  out += ';';
  AppendNumber(out, column + 1);
  out += 'H';
}

void TerminalScreen::AppendCell(std::string& out, std::uint16_t cell) {
  auto attribute = static_cast<std::uint8_t>(cell >> 8);
  auto character = static_cast<std::uint8_t>(cell);
  if (attribute != sgrAttribute_) {
    AppendSgr(out, attribute, current_.mono, current_.brightBackground);
    sgrAttribute_ = attribute;
  }
  // The monochrome adapter shows nothing for attributes 00H, 08H, 80H, 88H.
  if (current_.mono && (attribute & 0x77) == 0) character = ' ';
  out.append(Glyph(character));
}

void TerminalScreen::Render(std::string& out, bool full) {
  // Whatever the terminal wrote meanwhile (the host's own text before the
  // screen was taken) may have changed its attributes.
  sgrAttribute_ = -1;
  const Frame& now = current_;
  int rows = std::min(now.rows, terminalRows_);
  int columns = std::min(now.columns, terminalColumns_);
  int cursorRow = -1;  // where the terminal's cursor is after the last cell written; -1 unknown
  int cursorColumn = -1;
  for (int r = 0; r < rows; ++r) {
    const std::uint16_t* cells = now.cells.data() + static_cast<std::size_t>(r) * now.columns;
    const std::uint16_t* before = full ? nullptr : shown_.cells.data() + static_cast<std::size_t>(r) * now.columns;
    for (int c = 0; c < columns; ++c) {
      if (before != nullptr && cells[c] == before[c]) continue;
      if (cursorRow == r && cursorColumn >= 0 && cursorColumn <= c && c - cursorColumn <= kRunOn) {
        for (int k = cursorColumn; k < c; ++k) AppendCell(out, cells[k]);
      } else {
        MoveTo(out, r, c);
      }
      AppendCell(out, cells[c]);
      cursorRow = r;
      // Past the terminal's last column the cursor waits to wrap: unknown.
      cursorColumn = c + 1 < terminalColumns_ ? c + 1 : -1;
    }
  }
  bool visible = now.cursorVisible && now.cursorRow < rows && now.cursorColumn < columns;
  if (visible) {
    if (full || cursorRow >= 0 || now.cursorRow != shown_.cursorRow || now.cursorColumn != shown_.cursorColumn ||
        !cursorShown_)
      MoveTo(out, now.cursorRow, now.cursorColumn);
    if (!cursorShown_) out += "\x1b[?25h";
  } else if (cursorShown_) {
    out += "\x1b[?25l";
  }
  cursorShown_ = visible;
}

void TerminalScreen::Finish(Video& video) {
  video.Snapshot(current_);
  video.TakeBells();
  std::fflush(terminal_);
  Leave(current_.text ? current_ : shown_, true);
  if (termProcInstalled_) {
    RemoveTermProc(&TerminalScreen::LeaveOnExit, this);
    termProcInstalled_ = false;
  }
  shown_ = PowerOnFrame();
  nextLook_ = {};
}

void TerminalScreen::Leave(const Frame& last, bool print) noexcept {
  if (active_.exchange(false)) WriteAll(fd_, kLeaveSequence, sizeof kLeaveSequence - 1);
  if (!print) return;
  char row[kMaxColumns * 3 + 1];
  int rows = RowsWithText(last);
  for (int r = 0; r < rows; ++r) {
    std::size_t n = RowText(last, r, row);
    row[n++] = '\n';
    WriteAll(fd_, row, n);
  }
}

void TerminalScreen::LeaveOnExit(void* self) noexcept {
  auto* screen = static_cast<TerminalScreen*>(self);
  // At a signal the screen the user saw stays in the scroll-back.
  if (screen->active_.load()) screen->Leave(screen->shown_, true);
}

}  // namespace m2::pc
