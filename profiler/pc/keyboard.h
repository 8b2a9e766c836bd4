// The keyboard as the PC's services see it: keys as (character, scan code)
// pairs, the values INT 16H function 00H gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace m2::pc {

struct Key {
  std::uint8_t character = 0;
  std::uint8_t scanCode = 0;
  bool operator==(const Key&) const = default;
};

class KeySource {
 public:
  virtual ~KeySource() = default;
  // Is a key waiting? Never blocks.
  virtual bool KeyReady() = 0;
  // The next key; waits for it. Nothing when the input has ended.
  virtual std::optional<Key> ReadKey() = 0;
  // Plain bytes, for reads from a redirected standard input (DOS handle 0
  // when it is no terminal). Returns 0 at the end of the input.
  virtual std::size_t ReadBytes(std::uint8_t* to, std::size_t count) = 0;
  // True when the input is a terminal (line input is then edited and echoed).
  virtual bool IsTerminal() const = 0;
};

// Decodes one plain byte of terminal input into the key it stands for; the
// bytes of escape sequences are not handled here.
Key DecodePlainByte(std::uint8_t byte);

// Keys from a file descriptor (standard input). On a terminal the input is
// put in raw mode while a key is awaited.
class DescriptorKeySource : public KeySource {
 public:
  explicit DescriptorKeySource(int fd = 0);
  ~DescriptorKeySource() override;
  bool KeyReady() override;
  std::optional<Key> ReadKey() override;
  std::size_t ReadBytes(std::uint8_t* to, std::size_t count) override;
  bool IsTerminal() const override { return terminal_; }

 private:
  // Reads more bytes into the buffer; false at the end of the input.
  bool Fill(bool wait, std::size_t most);
  void RawMode(bool on);

  int fd_;
  bool terminal_;
  bool ended_ = false;
  bool raw_ = false;
  std::deque<std::uint8_t> buffer_;
  struct Saved;
  Saved* saved_ = nullptr;
};

// Keys from a string, for tests and scripted runs.
class StringKeySource : public KeySource {
 public:
  explicit StringKeySource(std::string text) : text_(std::move(text)) {}
  bool KeyReady() override { return position_ < text_.size(); }
  std::optional<Key> ReadKey() override;
  std::size_t ReadBytes(std::uint8_t* to, std::size_t count) override;
  bool IsTerminal() const override { return false; }

 private:
  std::string text_;
  std::size_t position_ = 0;
};

}  // namespace m2::pc
