// The video adapter: video memory, the CRT controller's registers, and the
// BIOS's text routines over them and the BIOS data area.
#include "profiler/pc/video.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

namespace m2::pc {
namespace {

// Character 20H in the low byte, attribute 07H in the high; SetMode stores it low byte first, as
// video memory holds a cell.
constexpr std::uint16_t kBlank = 0x0720;  // a blank in light grey on black
// Bit 5 of the mode control register, both in the BIOS data area copy and in writes to 3B8H/3D8H,
// which blink_ follows.
constexpr std::uint8_t kBlinkEnable = 0x20;

// A pageSize of 0 (the 80x30 entry) is read back by PageSize() as 1000H; a text mode's clearSize
// is the whole 32 KB window.
struct ModeInfo {
  std::uint8_t columns;
  std::uint8_t rows;
  std::uint32_t base;       // where the mode's memory begins
  std::uint32_t clearSize;  // what a mode set clears
  std::uint16_t pageSize;
  std::uint8_t modeControl;  // the CGA mode control register's value
};

// The modes of a colour adapter of the VGA's generation that programs of the
// time set; others are refused as the BIOS refuses them.
const ModeInfo* Info(std::uint8_t mode) {
  // Modes that share an entry, such as 00H and 01H, differ only in the mode number stored in the
  // data area.
  static const ModeInfo text40{40, 25, kColourBase, kTextWindow, 0x0800, 0x28};
  static const ModeInfo text80{80, 25, kColourBase, kTextWindow, 0x1000, 0x29};
  static const ModeInfo mono{80, 25, kMonoBase, kTextWindow, 0x1000, 0x29};
  static const ModeInfo cga40{40, 25, kColourBase, 0x4000, 0x4000, 0x2A};
  static const ModeInfo cga80{80, 25, kColourBase, 0x4000, 0x4000, 0x1E};
  static const ModeInfo ega40{40, 25, kGraphicsBase, 0x10000, 0x2000, 0x29};
  static const ModeInfo ega80{80, 25, kGraphicsBase, 0x10000, 0x4000, 0x29};
  static const ModeInfo vga80{80, 30, kGraphicsBase, 0x10000, 0x0000, 0x29};
  switch (mode) {
    case 0x00:
    case 0x01: return &text40;
    case 0x02:
    case 0x03: return &text80;
    case 0x04:
    case 0x05: return &cga40;
    case 0x06: return &cga80;
    case 0x07: return &mono;
    case 0x0D:
    case 0x13: return &ega40;
    case 0x0E:
    case 0x0F:
    case 0x10: return &ega80;
    case 0x11:
    case 0x12: return &vga80;
    // A null entry makes SetMode return before it writes anything.
    default: return nullptr;
  }
}

}  // namespace

void Video::Reset() {
  // SetMode sets graphicsModeSet_ but never clears it, so Reset clears it after the mode set.
  SetMode(0x03);
  graphicsModeSet_ = false;
  statusReads_ = 0;
  bells_ = 0;
}

bool Video::SetMode(std::uint8_t requested) {
  // Bit 7 only keeps memory; the mode stored is without it.
  bool keep = (requested & 0x80) != 0;
  auto mode = static_cast<std::uint8_t>(requested & 0x7F);
  const ModeInfo* info = Info(mode);
  if (info == nullptr) return false;
  Memory& m = memory_;
  m.Write8(kBiosDataSegment, bda::kMode, mode);
  m.Write16(kBiosDataSegment, bda::kColumns, info->columns);
  m.Write16(kBiosDataSegment, bda::kPageSize, info->pageSize);
  m.Write16(kBiosDataSegment, bda::kPageStart, 0);
  // The cursor table's column and row bytes for all 8 pages, each put at row 0, column 0.
  for (std::uint16_t i = 0; i < 16; ++i) m.Write8(kBiosDataSegment, static_cast<std::uint16_t>(bda::kCursor + i), 0);
  m.Write8(kBiosDataSegment, bda::kActivePage, 0);
  m.Write16(kBiosDataSegment, bda::kCrtcPort, mode == 7 ? 0x3B4 : 0x3D4);
  m.Write8(kBiosDataSegment, bda::kModeControl, info->modeControl);
  m.Write8(kBiosDataSegment, bda::kPalette, mode == 6 ? 0x3F : 0x30);
  m.Write8(kBiosDataSegment, bda::kRows, static_cast<std::uint8_t>(info->rows - 1));
  m.Write16(kBiosDataSegment, bda::kCharHeight, 16);
  // Zeroing every CRTC register puts the start address (0CH) and the hardware cursor (0EH) at
  // offset 0, matching page 0's cursor; SetCursorShape then refills 0AH and 0BH.
  std::fill(std::begin(crtc_), std::end(crtc_), 0);
  blink_ = true;
  // Sticky until Reset, even after a text mode is set again.
  if (!IsText(mode)) graphicsModeSet_ = true;
  SetCursorShape(mode == 7 ? 0x0B0C : 0x0607);
  if (!keep) {
    // Memory is written directly through data(): a text mode fills its 8000H bytes with 4000H
    // blanks, a graphics mode zeroes its clearSize.
    std::uint8_t* base = m.data() + info->base;
    if (IsText(mode)) {
      for (std::uint32_t i = 0; i < info->clearSize; i += 2) {
        base[i] = static_cast<std::uint8_t>(kBlank);
        base[i + 1] = static_cast<std::uint8_t>(kBlank >> 8);
      }
    } else {
      std::memset(base, 0, info->clearSize);
    }
  }
  return true;
}

std::uint8_t Video::Mode() const { return memory_.Read8(kBiosDataSegment, bda::kMode); }

// The clamp keeps the divisor in Snapshot at least 1: a program writing 0 to 0040:004AH gets 1
// column, one writing 132 gets 80.
int Video::Columns() const {
  // As the BIOS takes it from its data area, kept to what a text page holds.
  return std::clamp<int>(memory_.Read16(kBiosDataSegment, bda::kColumns), 1, 80);
}

// Masked to 7: the cursor table holds 8 pages.
std::uint8_t Video::ActivePage() const { return memory_.Read8(kBiosDataSegment, bda::kActivePage) & 7; }

std::uint16_t Video::PageSize() const {
  std::uint16_t size = memory_.Read16(kBiosDataSegment, bda::kPageSize);
  return size == 0 ? 0x1000 : size;
}

void Video::SetActivePage(std::uint8_t page) {
  page &= 7;
  Memory& m = memory_;
  // The start in bytes; the CRTC's start address counts characters, so it gets half: page 1 in
  // mode 03H starts at 1000H, register 0CH gets 0800H.
  auto start = static_cast<std::uint16_t>(page * PageSize());
  m.Write8(kBiosDataSegment, bda::kActivePage, page);
  m.Write16(kBiosDataSegment, bda::kPageStart, start);
  SetCrtcWord(0x0C, static_cast<std::uint16_t>(start / 2));
  PlaceHardwareCursor();
}

Video::Position Video::Cursor(std::uint8_t page) const {
  // The data area holds the column first and the row next, so the row is the byte at at + 1.
  auto at = static_cast<std::uint16_t>(bda::kCursor + 2 * (page & 7));
  return {memory_.Read8(kBiosDataSegment, static_cast<std::uint16_t>(at + 1)), memory_.Read8(kBiosDataSegment, at)};
}

void Video::SetCursor(std::uint8_t page, Position at) {
  page &= 7;
  auto where = static_cast<std::uint16_t>(bda::kCursor + 2 * page);
  memory_.Write8(kBiosDataSegment, where, at.column);
  memory_.Write8(kBiosDataSegment, static_cast<std::uint16_t>(where + 1), at.row);
  // Only the active page's cursor is the one the hardware shows.
  if (page == ActivePage()) PlaceHardwareCursor();
}

void Video::PlaceHardwareCursor() {
  std::uint8_t page = ActivePage();
  Position at = Cursor(page);
  // In characters: page 0, row 2, column 5 in 80 columns gives 2*80+5 = 165 (00A5H).
  SetCrtcWord(0x0E, static_cast<std::uint16_t>(page * PageSize() / 2 + at.row * Columns() + at.column));
}

// Bit 7 of each line byte is dropped.
std::uint16_t Video::CursorShape() const { return memory_.Read16(kBiosDataSegment, bda::kCursorShape) & 0x7F7F; }

void Video::SetCursorShape(std::uint16_t shape) {
  memory_.Write16(kBiosDataSegment, bda::kCursorShape, shape);
  // Start line (high byte) to register 0AH, end line to 0BH, where Snapshot reads them.
  crtc_[0x0A] = static_cast<std::uint8_t>(shape >> 8);
  crtc_[0x0B] = static_cast<std::uint8_t>(shape);
}

void Video::SetBlink(bool on) {
  // blink_ is what Snapshot turns into brightBackground; the data area's copy follows it.
  blink_ = on;
  std::uint8_t control = memory_.Read8(kBiosDataSegment, bda::kModeControl);
  control = static_cast<std::uint8_t>(on ? (control | kBlinkEnable) : (control & ~kBlinkEnable));
  memory_.Write8(kBiosDataSegment, bda::kModeControl, control);
}

std::uint16_t Video::CellOffset(std::uint8_t page, Position at) const {
  // A byte offset wrapped into the 32 KB window: page 1, row 1, column 0 in mode 03H gives 1000H +
  // 160 = 10A0H.
  return static_cast<std::uint16_t>(((page & 7) * PageSize() + (at.row * Columns() + at.column) * 2) &
                                    (kTextWindow - 1));
}

std::uint16_t Video::ReadWord(std::uint16_t offset) const {
  std::uint32_t base = Window();
  // Each byte's offset is masked on its own, so a word at 7FFFH takes its high byte from offset 0.
  return static_cast<std::uint16_t>(memory_.Read8(base + (offset & (kTextWindow - 1))) |
                                    (memory_.Read8(base + ((offset + 1) & (kTextWindow - 1))) << 8));
}

void Video::WriteWord(std::uint16_t offset, std::uint16_t cell) {
  std::uint32_t base = Window();
  memory_.Write8(base + (offset & (kTextWindow - 1)), static_cast<std::uint8_t>(cell));
  memory_.Write8(base + ((offset + 1) & (kTextWindow - 1)), static_cast<std::uint8_t>(cell >> 8));
}

void Video::Scroll(bool up, std::uint8_t lines, std::uint8_t attribute, Position topLeft, Position bottomRight) {
  ScrollPage(ActivePage(), up, lines, attribute, topLeft, bottomRight);
}

void Video::ScrollPage(std::uint8_t page, bool up, std::uint8_t lines, std::uint8_t attribute, Position topLeft,
                       Position bottomRight) {
  // Graphics modes are left as they are.
  if (Graphics()) return;
  // Only the bottom-right corner is clamped to the screen; a window that ends up empty does
  // nothing.
  int bottom = std::min<int>(bottomRight.row, Rows() - 1);
  int right = std::min<int>(bottomRight.column, Columns() - 1);
  int top = topLeft.row;
  int left = topLeft.column;
  if (top > bottom || left > right) return;
  int height = bottom - top + 1;
  int count = (lines == 0 || lines > height) ? height : lines;
  auto cell = [&](int row, int column) {
    return CellOffset(page, {static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column)});
  };
  auto copyRow = [&](int from, int to) {
    for (int c = left; c <= right; ++c) WriteWord(cell(to, c), ReadWord(cell(from, c)));
  };
  auto blankRow = [&](int row) {
    for (int c = left; c <= right; ++c) WriteWord(cell(row, c), static_cast<std::uint16_t>(' ' | (attribute << 8)));
  };
  if (up) {
    // Up copies from the top down and down copies from the bottom up, so each source row is read
    // before it is overwritten; scrolling rows 0 to 24 up by 1 copies rows 1-24 to 0-23 and blanks
    // row 24.
    for (int r = top; r + count <= bottom; ++r) copyRow(r + count, r);
    for (int r = bottom - count + 1; r <= bottom; ++r) blankRow(r);
  } else {
    for (int r = bottom; r - count >= top; --r) copyRow(r - count, r);
    for (int r = top; r < top + count; ++r) blankRow(r);
  }
}

std::uint16_t Video::ReadCell(std::uint8_t page) const {
  // Graphics modes read as character 0, attribute 0.
  if (Graphics()) return 0;
  return ReadWord(CellOffset(page, Cursor(page)));
}

void Video::WriteCells(std::uint8_t page, std::uint8_t character, const std::uint8_t* attribute, std::uint16_t count) {
  if (Graphics()) return;  // the BIOS would draw the character's pixels: not kept
  // The cells run across row ends from the cursor on, offsets wrapping in the window; without an
  // attribute each cell keeps the attribute it had.
  std::uint16_t offset = CellOffset(page, Cursor(page));
  std::uint32_t base = Window();
  for (std::uint16_t i = 0; i < count; ++i) {
    auto at = static_cast<std::uint16_t>(offset + 2 * i);
    memory_.Write8(base + (at & (kTextWindow - 1)), character);
    if (attribute != nullptr) memory_.Write8(base + ((at + 1) & (kTextWindow - 1)), *attribute);
  }
}

// Without an attribute, a written character keeps the attribute already in its cell.
void Video::Teletype(std::uint8_t character) { TeletypeOn(ActivePage(), character, nullptr); }

void Video::WriteString(std::uint8_t page, Position at, const std::uint8_t* text, std::uint16_t count,
                        std::uint8_t attribute, bool pairs, bool moveCursor) {
  page &= 7;
  Position before = Cursor(page);
  // The teletype writes at the page's cursor, so the cursor goes to `at` first; `before` brings it
  // back when moveCursor is false.
  SetCursor(page, at);
  for (std::uint16_t i = 0; i < count; ++i) {
    std::uint8_t character = *text++;
    // With pairs, text advances two bytes per character, and the attribute last read is the one
    // used.
    if (pairs) attribute = *text++;
    TeletypeOn(page, character, &attribute);
  }
  if (!moveCursor) SetCursor(page, before);
}

void Video::TeletypeOn(std::uint8_t page, std::uint8_t character, const std::uint8_t* attribute) {
  Position before = Cursor(page);
  int row = before.row;
  int column = before.column;
  int columns = Columns();
  int rows = Rows();
  switch (character) {
    // BEL is only counted: no cell changes and the cursor stays.
    case 7: ++bells_; return;
    case 8:
      // BS stops at column 0 and erases nothing; LF changes only the row.
      if (column > 0) --column;
      break;
    case '\r': column = 0; break;
    case '\n': ++row; break;
    case '\t':
      // As DOS's console does: blanks up to the next tab stop.
      do {
        // At least one blank is written: column 5 gets blanks at 5, 6 and 7; column 8 gets eight,
        // up to 16; at column 79 the wrap to column 0 ends it.
        TeletypeOn(page, ' ', attribute);
      } while (Cursor(page).column % 8 != 0);
      return;
    default:
      // In a graphics mode nothing is written, but the cursor still moves on.
      if (!Graphics()) {
        std::uint16_t kept =
            attribute != nullptr ? static_cast<std::uint16_t>(*attribute << 8) : ReadCell(page) & 0xFF00;
        WriteWord(CellOffset(page, before), static_cast<std::uint16_t>(character | kept));
      }
      ++column;
  }
  // Past the last column the cursor wraps to the next row, which may then scroll.
  if (column >= columns) {
    column = 0;
    ++row;
  }
  if (row >= rows) {
    // The new bottom row takes the attribute found at the cursor.
    auto fill = static_cast<std::uint8_t>(ReadCell(page) >> 8);
    ScrollPage(page, true, 1, fill, {0, 0},
               {static_cast<std::uint8_t>(rows - 1), static_cast<std::uint8_t>(columns - 1)});
    row = rows - 1;
  }
  SetCursor(page, {static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column)});
}

// The count is handed over and reset in one step.
int Video::TakeBells() { return std::exchange(bells_, 0); }

void Video::SetCrtcWord(std::uint8_t high, std::uint16_t value) {
  // High byte at `high`, low at high + 1, as the 0CH/0DH and 0EH/0FH pairs hold them.
  crtc_[high] = static_cast<std::uint8_t>(value >> 8);
  crtc_[high + 1] = static_cast<std::uint8_t>(value);
}

std::uint16_t Video::CrtcWord(std::uint8_t high) const {
  return static_cast<std::uint16_t>((crtc_[high] << 8) | crtc_[high + 1]);
}

void Video::PortWrite(std::uint16_t port, std::uint32_t value, int size) {
  // A word written to the index port sets the index and then the register.
  for (int i = 0; i < size; ++i) {
    // Bytes go low first to port, port + 1 and so on: AX 0A0EH to 3D4H sets index 0EH, then 3D5H
    // writes 0AH into register 0EH.
    auto byte = static_cast<std::uint8_t>(value >> (8 * i));
    switch (static_cast<std::uint16_t>(port + i)) {
      case 0x3B4:
      // Masked to 1FH so the index stays inside crtc_'s 32 registers.
      case 0x3D4: crtcIndex_ = byte & 0x1F; break;
      case 0x3B5:
      case 0x3D5: crtc_[crtcIndex_] = byte; break;
      case 0x3B8:
      // Only blink_ follows a write here; the data area's mode control byte is left as it was.
      case 0x3D8: blink_ = (byte & kBlinkEnable) != 0; break;
      default: break;  // palette, attribute and sequencer registers: accepted
    }
  }
}

std::uint32_t Video::PortRead(std::uint16_t port, int size) {
  std::uint32_t value = 0;
  for (int i = 0; i < size; ++i) {
    std::uint8_t byte = 0;
    // Ports not handled read as 0.
    switch (static_cast<std::uint16_t>(port + i)) {
      case 0x3B4:
      case 0x3D4: byte = crtcIndex_; break;
      case 0x3B5:
      case 0x3D5: byte = crtc_[crtcIndex_]; break;
      case 0x3BA:
      case 0x3DA:
        // The retrace bits change on every read, so that a program that
        // waits for the retrace to begin or end never waits long.
        byte = (++statusReads_ & 1) ? 0x09 : 0x00;
        break;
      default: break;
    }
    value |= std::uint32_t{byte} << (8 * i);
  }
  return value;
}

void Video::Snapshot(Frame& frame) const {
  std::uint8_t mode = Mode();
  frame.text = IsText(mode);
  frame.mono = mode == 7;
  frame.brightBackground = !blink_;
  frame.columns = Columns();
  frame.rows = Rows();
  if (!frame.text) {
    frame.cells.clear();
    frame.cursorVisible = false;
    return;
  }
  // Graphics modes leave cells empty and the cursor hidden; text modes take columns by 25 cells.
  auto cells = static_cast<std::size_t>(frame.columns * frame.rows);
  frame.cells.resize(cells);
  std::uint16_t start = CrtcWord(0x0C);
  // Cells are read from the CRTC start address (in characters), so what is shown follows register
  // 0CH, not the data area's active page; ReadWord wraps the reads in the window.
  for (std::size_t i = 0; i < cells; ++i) frame.cells[i] = ReadWord(static_cast<std::uint16_t>((start + i) * 2));
  // The hardware cursor, as a character position counted from the start of
  // what is shown; the cursor start register's bit 5, or a start below the
  // end line, hides it.
  auto at = static_cast<std::size_t>((CrtcWord(0x0E) - start) & (kTextWindow / 2 - 1));
  std::uint8_t first = crtc_[0x0A];
  std::uint8_t last = crtc_[0x0B] & 0x1F;
  frame.cursorVisible = at < cells && (first & 0x20) == 0 && (first & 0x1F) <= last;
  frame.cursorRow = at < cells ? static_cast<int>(at) / frame.columns : 0;
  frame.cursorColumn = at < cells ? static_cast<int>(at) % frame.columns : 0;
}

bool Video::GraphicsMemoryUsed() const {
  const std::uint8_t* base = memory_.data() + kGraphicsBase;
  // All 64 KB from A0000H are scanned, whatever mode is set.
  return std::any_of(base, base + 0x10000, [](std::uint8_t b) { return b != 0; });
}

}  // namespace m2::pc
