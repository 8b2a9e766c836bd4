// The video adapter as a program sees it: the text modes 00H to 03H at B800H
// and 07H at B000H (a character and an attribute byte per cell), the CRT
// controller's registers behind ports 3D4H/3D5H (3B4H/3B5H) that place the
// cursor and the page shown, and the BIOS's text routines over it and the
// BIOS data area (INT 10H). Graphics modes keep their memory; nothing draws
// them. A Display shows the text screen somewhere (screen.h: the host's
// terminal).
#pragma once

#include <cstdint>
#include <vector>

#include "profiler/pc/memory.h"

namespace m2::pc {

inline constexpr std::uint32_t kGraphicsBase = 0xA0000;  // EGA/VGA graphics modes
inline constexpr std::uint32_t kMonoBase = 0xB0000;      // mode 07H
inline constexpr std::uint32_t kColourBase = 0xB8000;    // modes 00H to 06H
inline constexpr std::uint32_t kTextWindow = 0x8000;     // each text adapter's 32 KB

// The video fields of the BIOS data area (segment 0040H).
namespace bda {
inline constexpr std::uint16_t kMode = 0x49;
inline constexpr std::uint16_t kColumns = 0x4A;
inline constexpr std::uint16_t kPageSize = 0x4C;
inline constexpr std::uint16_t kPageStart = 0x4E;
inline constexpr std::uint16_t kCursor = 0x50;       // column, row for each of 8 pages
inline constexpr std::uint16_t kCursorShape = 0x60;  // end line, then start line
inline constexpr std::uint16_t kActivePage = 0x62;
inline constexpr std::uint16_t kCrtcPort = 0x63;
inline constexpr std::uint16_t kModeControl = 0x65;
inline constexpr std::uint16_t kPalette = 0x66;
inline constexpr std::uint16_t kRows = 0x84;  // rows less one
inline constexpr std::uint16_t kCharHeight = 0x85;
}  // namespace bda

// One picture of the text screen, as a display shows it.
struct Frame {
  bool text = true;               // false in a graphics mode: nothing to show
  bool mono = false;              // mode 07H: the monochrome adapter's attributes
  bool brightBackground = false;  // attribute bit 7 brightens the background instead of blinking
  int columns = 0;
  int rows = 0;
  std::vector<std::uint16_t> cells;  // row by row: the character in the low byte, the attribute in the high
  int cursorRow = 0;
  int cursorColumn = 0;
  bool cursorVisible = true;
  bool operator==(const Frame&) const = default;
};

class Video {
 public:
  explicit Video(Memory& memory) : memory_(memory) {}

  // As the BIOS leaves the adapter at power on: mode 03H, the screen cleared.
  void Reset();

  // INT 10H 00H. Bit 7 of `mode` keeps video memory as it is. False for a
  // mode this adapter does not have (nothing is changed).
  bool SetMode(std::uint8_t mode);
  std::uint8_t Mode() const;
  bool Graphics() const { return !IsText(Mode()); }
  // A graphics mode was set since the last Reset.
  bool GraphicsModeSet() const { return graphicsModeSet_; }
  int Columns() const;
  int Rows() const { return 25; }
  std::uint8_t ActivePage() const;
  void SetActivePage(std::uint8_t page);  // INT 10H 05H

  struct Position {
    std::uint8_t row = 0;
    std::uint8_t column = 0;
  };
  Position Cursor(std::uint8_t page) const;
  void SetCursor(std::uint8_t page, Position at);  // INT 10H 02H
  std::uint16_t CursorShape() const;               // start line in the high byte, end in the low
  void SetCursorShape(std::uint16_t shape);        // INT 10H 01H
  // INT 10H 1003H: attribute bit 7 blinks (true) or brightens the background.
  void SetBlink(bool on);

  // INT 10H 06H (up) and 07H (down) on the active page: the window's rows
  // move by `lines` and those left are filled with blanks in `attribute`;
  // 0 lines, or more than the window has, clear it.
  void Scroll(bool up, std::uint8_t lines, std::uint8_t attribute, Position topLeft, Position bottomRight);
  // INT 10H 08H: the character (low byte) and attribute at the page's cursor.
  std::uint16_t ReadCell(std::uint8_t page) const;
  // INT 10H 09H (with an attribute) and 0AH (without): `count` cells from
  // the page's cursor on, which stays where it is.
  void WriteCells(std::uint8_t page, std::uint8_t character, const std::uint8_t* attribute, std::uint16_t count);
  // INT 10H 0EH, and DOS's console output when the screen is shown: BEL, BS,
  // TAB, CR and LF act, anything else is written at the cursor of the
  // active page, which moves on; the screen scrolls up at its end.
  void Teletype(std::uint8_t character);
  // INT 10H 13H: `count` characters (with an attribute each when `pairs`,
  // else all in `attribute`) written from `at` on as the teletype writes,
  // on the given page; the cursor stays after them when `moveCursor`, else
  // it goes back to where it was.
  void WriteString(std::uint8_t page, Position at, const std::uint8_t* text, std::uint16_t count,
                   std::uint8_t attribute, bool pairs, bool moveCursor);
  // BELs rung since the last call.
  int TakeBells();

  // The ports of the adapter (3B0H to 3DFH): the CRT controller's index and
  // data, the mode control register, the status register.
  static bool IsPort(std::uint16_t port) { return port >= 0x3B0 && port <= 0x3DF; }
  void PortWrite(std::uint16_t port, std::uint32_t value, int size);
  std::uint32_t PortRead(std::uint16_t port, int size);

  // What the adapter shows now.
  void Snapshot(Frame& frame) const;
  // Something other than zeros is in the graphics memory at A000H.
  bool GraphicsMemoryUsed() const;

 private:
  static bool IsText(std::uint8_t mode) { return mode <= 3 || mode == 7; }
  std::uint32_t Window() const { return Mode() == 7 ? kMonoBase : kColourBase; }
  std::uint16_t PageSize() const;
  // Offset in the text window of a cell of a page.
  std::uint16_t CellOffset(std::uint8_t page, Position at) const;
  std::uint16_t ReadWord(std::uint16_t offset) const;
  void WriteWord(std::uint16_t offset, std::uint16_t cell);
  void SetCrtcWord(std::uint8_t high, std::uint16_t value);
  std::uint16_t CrtcWord(std::uint8_t high) const;
  // Moves the hardware cursor to the active page's cursor.
  void PlaceHardwareCursor();
  void ScrollPage(std::uint8_t page, bool up, std::uint8_t lines, std::uint8_t attribute, Position topLeft,
                  Position bottomRight);
  // The teletype on a page; with an attribute, written characters take it.
  void TeletypeOn(std::uint8_t page, std::uint8_t character, const std::uint8_t* attribute);

  Memory& memory_;
  std::uint8_t crtc_[32] = {};
  std::uint8_t crtcIndex_ = 0;
  std::uint8_t statusReads_ = 0;
  bool blink_ = true;
  bool graphicsModeSet_ = false;
  int bells_ = 0;
};

// Where the text screen is shown while the program runs.
class Display {
 public:
  virtual ~Display() = default;
  // Called often while the program runs: draws what changed when enough
  // host time has passed since the last look.
  virtual void Poll(Video& video) = 0;
  // Draws what changed now: the program is about to wait for the user.
  virtual void Draw(Video& video) = 0;
  // The program has ended: what the display took is given back, and the
  // last screen stays where the user can read it.
  virtual void Finish(Video& video) = 0;
  // The screen is on the terminal now: messages for the terminal wait for Finish.
  virtual bool Showing() const = 0;
};

}  // namespace m2::pc
