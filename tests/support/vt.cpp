// The test terminal: a parser of the sequences the tools send, over two grids
// of cells (the normal screen with its scroll-back, and the alternate one).
#include "tests/support/vt.h"

#include <algorithm>
#include <cstdlib>

#include "common/keydecoder.h"

namespace m2test {
namespace {

// Splits CSI parameters at semicolons; an empty part becomes -1 so callers can tell it from 0.
// "1;;5" gives {1, -1, 5}, and an empty text gives {-1}, because the loop also runs when at equals
// the size.
std::vector<int> Parameters(std::string_view text) {
  std::vector<int> values;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find(';', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = text.substr(at, end - at);
    values.push_back(part.empty() ? -1 : std::atoi(std::string(part).c_str()));
    at = end + 1;
  }
  return values;
}

}  // namespace

VtScreen::VtScreen(int rows, int columns)
    : rows_(rows),
      columns_(columns),
      normal_(rows, std::vector<Cell>(columns)),
      alternateGrid_(rows, std::vector<Cell>(columns)) {}

// at() throws std::out_of_range for a position off the screen.
const VtScreen::Cell& VtScreen::At(int row, int column) const { return Current().at(row).at(column); }

std::string VtScreen::Text(const std::vector<Cell>& row) {
  std::size_t end = row.size();
  while (end > 0 && row[end - 1].character == U' ') --end;
  std::string text;
  for (std::size_t i = 0; i < end; ++i) text += m2::EncodeUtf8(row[i].character);
  return text;
}

std::string VtScreen::Row(int row) const { return Text(Current().at(row)); }

std::vector<std::string> VtScreen::NormalLines() const {
  // Scrolled-off lines come first, oldest on top, then the normal grid, even while the alternate
  // screen is shown.
  std::vector<std::string> lines = scrolledOff_;
  for (const auto& row : normal_) lines.push_back(Text(row));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

void VtScreen::Feed(std::string_view bytes) {
  for (char byte : bytes) {
    auto b = static_cast<unsigned char>(byte);
    switch (state_) {
      case State::Escape:
        // Only CSI is understood; any other byte after ESC is logged as unknown, ends the sequence
        // and is not printed.
        if (b == '[') {
          state_ = State::Csi;
          sequence_.clear();
        } else {
          unknown_.push_back(std::string("ESC ") + static_cast<char>(b));
          state_ = State::Ground;
        }
        continue;
      case State::Csi:
        // A byte from 0x40 to 0x7E ends a CSI; the bytes before it collect in sequence_.
        if (b >= 0x40 && b <= 0x7E) {
          state_ = State::Ground;
          Csi(static_cast<char>(b));
        } else {
          sequence_ += static_cast<char>(b);
        }
        continue;
      case State::Ground: break;
    }
    // Continuation bytes extend a pending UTF-8 character: é arrives as 0xC3 0xA9, giving 0x03,
    // then (0x03 << 6) | 0x29 = 0xE9.
    if (utf8Left_ > 0 && (b & 0xC0) == 0x80) {
      utf8_ = (utf8_ << 6) | (b & 0x3F);
      if (--utf8Left_ == 0) Put(utf8_);
      continue;
    }
    // Any other byte drops an unfinished UTF-8 sequence without printing it.
    utf8Left_ = 0;
    if (b >= 0xF0) {
      utf8_ = b & 0x07;
      utf8Left_ = 3;
    } else if (b >= 0xE0) {
      utf8_ = b & 0x0F;
      utf8Left_ = 2;
    } else if (b >= 0xC0) {
      utf8_ = b & 0x1F;
      utf8Left_ = 1;
    } else if (b == 0x1B) {
      state_ = State::Escape;
    } else if (b == '\r') {
      column_ = 0;
      pendingWrap_ = false;
    } else if (b == '\n') {
      LineFeed();
    } else if (b == '\b') {
      if (column_ > 0) --column_;
      pendingWrap_ = false;
    } else if (b == '\a') {
      ++bells_;
    } else if (b >= 0x20 && b < 0x7F) {
      // Other control bytes, such as tab, and DEL and stray continuation bytes change nothing.
      Put(b);
    }
  }
}

void VtScreen::Put(char32_t c) {
  // Printing in the last column leaves the cursor there with pendingWrap_ set; only the next
  // printed character moves to a new line, so 80 characters on 80 columns do not scroll early.
  if (pendingWrap_) {
    column_ = 0;
    LineFeed();
  }
  Cell cell = pen_;
  cell.character = c;
  Current()[row_][column_] = cell;
  if (column_ + 1 < columns_) ++column_;
  else pendingWrap_ = true;
}

void VtScreen::LineFeed() {
  pendingWrap_ = false;
  if (row_ + 1 < rows_) {
    ++row_;
    return;
  }
  Grid& grid = Current();
  // Only the normal screen keeps scroll-back; rows scrolled off the alternate screen are lost.
  if (!alternate_) scrolledOff_.push_back(Text(grid.front()));
  grid.erase(grid.begin());
  grid.emplace_back(columns_, Cell{});
}

void VtScreen::Clear(int fromRow, int fromColumn, int toRow, int toColumn) {
  // Erased cells take the pen's background, as xterm's do.
  Cell blank;
  blank.background = pen_.background;
  Grid& grid = Current();
  // The first row starts at fromColumn and the last ends at toColumn, both inclusive; rows in
  // between are cleared whole.
  for (int r = fromRow; r <= toRow; ++r)
    for (int c = (r == fromRow ? fromColumn : 0); c <= (r == toRow ? toColumn : columns_ - 1); ++c) grid[r][c] = blank;
}

void VtScreen::Csi(char final) {
  // A leading "?" marks a private mode such as ?25h and is stripped before parsing.
  bool privateMode = !sequence_.empty() && sequence_[0] == '?';
  std::vector<int> p = Parameters(privateMode ? std::string_view(sequence_).substr(1) : std::string_view(sequence_));
  auto arg = [&](std::size_t i, int fallback) { return i < p.size() && p[i] >= 0 ? p[i] : fallback; };
  if (privateMode && (final == 'h' || final == 'l')) {
    bool on = final == 'h';
    for (int mode : p) {
      if (mode == 25) {
        cursorVisible_ = on;
      } else if (mode == 1049) {
        // Switching to the screen already shown is ignored, so a repeated 1049h neither clears the
        // alternate grid nor overwrites the saved cursor.
        if (on == alternate_) continue;
        if (on) {
          savedRow_ = row_;
          savedColumn_ = column_;
          alternate_ = true;
          // The alternate grid starts blank on each entry; the normal grid is left untouched and
          // reappears on exit.
          alternateGrid_.assign(rows_, std::vector<Cell>(columns_));
        } else {
          alternate_ = false;
          row_ = savedRow_;
          column_ = savedColumn_;
        }
        pendingWrap_ = false;
      } else {
        unknown_.push_back("CSI " + sequence_ + final);
      }
    }
    return;
  }
  if (privateMode) {
    unknown_.push_back("CSI " + sequence_ + final);
    return;
  }
  switch (final) {
    case 'H':
    case 'f':
      // Positions are 1-based and clamped: CSI 5;200H on 24×80 puts the cursor at row 4, column
      // 79, counted from 0.
      row_ = std::clamp(arg(0, 1), 1, rows_) - 1;
      column_ = std::clamp(arg(1, 1), 1, columns_) - 1;
      pendingWrap_ = false;
      break;
    case 'A': row_ = std::max(0, row_ - arg(0, 1)); break;
    case 'B': row_ = std::min(rows_ - 1, row_ + arg(0, 1)); break;
    case 'C': column_ = std::min(columns_ - 1, column_ + arg(0, 1)); break;
    case 'D': column_ = std::max(0, column_ - arg(0, 1)); break;
    case 'J':
      // Only whole-screen and cursor-to-end erases are handled; other modes are logged as unknown.
      if (arg(0, 0) == 2) Clear(0, 0, rows_ - 1, columns_ - 1);
      else if (arg(0, 0) == 0) Clear(row_, column_, rows_ - 1, columns_ - 1);
      else unknown_.push_back("CSI " + sequence_ + final);
      break;
    case 'K':
      if (arg(0, 0) == 0) Clear(row_, column_, row_, columns_ - 1);
      else if (arg(0, 0) == 2) Clear(row_, 0, row_, columns_ - 1);
      else unknown_.push_back("CSI " + sequence_ + final);
      break;
    case 'm':
      if (p.empty()) p.push_back(0);
      for (int v : p) {
        // An empty parameter gives -1, which resets the pen like 0, so CSI ;4m resets the pen and
        // then turns underline on.
        if (v <= 0) pen_ = Cell{};
        else if (v == 4) pen_.underline = true;
        else if (v == 24) pen_.underline = false;
        else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97) || v == 39) pen_.foreground = v;
        else if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107) || v == 49) pen_.background = v;
        else unknown_.push_back("SGR " + std::to_string(v));
      }
      break;
    default: unknown_.push_back("CSI " + sequence_ + final); break;
  }
}

}  // namespace m2test
