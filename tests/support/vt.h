// A small terminal for tests: reads what a program wrote to a terminal
// (UTF-8 text, CR, LF, BS, and the escape sequences CUP, SGR, ED, EL, cursor
// moves, the alternate screen and the cursor's visibility) back into cells
// with their colours, so that a test checks what a user would see.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace m2test {

class VtScreen {
 public:
  struct Cell {
    char32_t character = U' ';
    int foreground = 39;  // the SGR number: 30-37, 90-97, or 39 for the default
    int background = 49;  // 40-47, 100-107, or 49
    bool underline = false;
  };

  explicit VtScreen(int rows = 25, int columns = 80);

  void Feed(std::string_view bytes);

  // The screen in use: the alternate one while it is on.
  bool Alternate() const { return alternate_; }
  const Cell& At(int row, int column) const;
  // A row as UTF-8, trailing blanks left out.
  std::string Row(int row) const;
  int CursorRow() const { return row_; }
  int CursorColumn() const { return column_; }
  bool CursorVisible() const { return cursorVisible_; }
  int Bells() const { return bells_; }
  // What the normal screen holds with what scrolled off its top: the lines
  // a user can scroll back to, trailing blank lines left out.
  std::vector<std::string> NormalLines() const;
  // Escape sequences that were not understood (a test fails on them).
  const std::vector<std::string>& Unknown() const { return unknown_; }

 private:
  using Grid = std::vector<std::vector<Cell>>;
  Grid& Current() { return alternate_ ? alternateGrid_ : normal_; }
  const Grid& Current() const { return alternate_ ? alternateGrid_ : normal_; }
  void Put(char32_t c);
  void LineFeed();
  void Csi(char final);
  void Clear(int fromRow, int fromColumn, int toRow, int toColumn);
  static std::string Text(const std::vector<Cell>& row);

  int rows_, columns_;
  Grid normal_, alternateGrid_;
  std::vector<std::string> scrolledOff_;
  bool alternate_ = false;
  int row_ = 0, column_ = 0;
  int savedRow_ = 0, savedColumn_ = 0;
  bool pendingWrap_ = false;
  bool cursorVisible_ = true;
  int bells_ = 0;
  Cell pen_;
  enum class State { Ground, Escape, Csi } state_ = State::Ground;
  std::string sequence_;
  char32_t utf8_ = 0;
  int utf8Left_ = 0;
  std::vector<std::string> unknown_;
};

}  // namespace m2test
