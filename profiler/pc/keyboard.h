// The keyboard as the PC's services see it: keys as (character, scan code)
// pairs, the values INT 16H function 00H gives, decoded from the host's bytes
// by the shared keyboard decoder (escape sequences included).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/keyboard.h"
#include "common/keydecoder.h"

namespace m2::pc {

using Key = m2::PcKey;

class KeySource {
 public:
  virtual ~KeySource() = default;
  // Is a key waiting? Never blocks.
  virtual bool KeyReady() = 0;
  // The next key; waits for it. Nothing when the input has ended.
  virtual std::optional<Key> ReadKey() = 0;
  // Plain bytes, for reads from a redirected standard input (DOS handle 0
  // when it is no terminal): the bytes not yet taken as keys, as they came.
  // Returns 0 at the end of the input.
  virtual std::size_t ReadBytes(std::uint8_t* to, std::size_t count) = 0;
  // True when the input is a terminal (line input is then edited and echoed).
  virtual bool IsTerminal() const = 0;
  // Waits up to `timeoutMs` (-1: no limit) for a key or the end of the input;
  // true when either is there. A Ctrl-C noted for the program ends the wait.
  // A source whose input is all there never waits.
  virtual bool WaitKey(int /*timeoutMs*/) { return true; }
  // The input has ended and every key has been taken.
  virtual bool AtEnd() { return !KeyReady(); }
};

// The host's keyboard (standard input) as the PC sees it. The device is
// shared: a host program that holds a dialogue of its own on the same
// device reads from the same stream of bytes, so nothing is lost or
// reordered between its reads and the program's.
class KeyboardKeySource : public KeySource {
 public:
  explicit KeyboardKeySource(KeyboardDevice& device) : device_(device) {}
  bool KeyReady() override { return device_.PeekKey().has_value(); }
  std::optional<Key> ReadKey() override { return device_.TryReadKey(); }
  std::size_t ReadBytes(std::uint8_t* to, std::size_t count) override { return device_.ReadBytes(to, count); }
  bool IsTerminal() const override { return device_.IsTerminal(); }
  bool WaitKey(int timeoutMs) override { return device_.WaitForKey(timeoutMs); }
  bool AtEnd() override { return device_.AtEnd(); }

 private:
  KeyboardDevice& device_;
};

// Keys from a string, for tests and scripted runs: decoded as input from a
// pipe that ends after the text.
class StringKeySource : public KeySource {
 public:
  explicit StringKeySource(std::string text) : text_(std::move(text)) {}
  bool KeyReady() override { return MakeKeyReady(); }
  std::optional<Key> ReadKey() override;
  std::size_t ReadBytes(std::uint8_t* to, std::size_t count) override;
  bool IsTerminal() const override { return false; }

 private:
  bool MakeKeyReady();

  std::string text_;
  std::size_t fed_ = 0;       // bytes given to the decoder
  std::size_t keyStart_ = 0;  // the first byte whose key has not been taken
  KeyDecoder decoder_;
};

}  // namespace m2::pc
