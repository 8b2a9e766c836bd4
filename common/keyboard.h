// The keyboard of a DOS program on the host: PC key presses read from a file
// descriptor (standard input). On a terminal the input is put in raw mode
// from the first key awaited until the program ends, and always restored.
// Input from a pipe or a file is decoded the same way, so dialogues can be
// scripted. A lone ESC on a terminal is the Esc key when nothing follows it
// within 50 ms; on a pipe, when the next byte begins no sequence or the input
// ends.
#pragma once

#include <termios.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "common/keydecoder.h"

namespace m2 {

class KeyboardDevice {
 public:
  static constexpr std::chrono::milliseconds kEscapeWait{50};

  // `escapeWait`: how long a terminal may take to send the rest of an
  // escape sequence.
  explicit KeyboardDevice(int fd = 0, std::chrono::milliseconds escapeWait = kEscapeWait);
  ~KeyboardDevice();
  KeyboardDevice(const KeyboardDevice&) = delete;
  KeyboardDevice& operator=(const KeyboardDevice&) = delete;

  bool IsTerminal() const { return isTerminal_; }

  // Waits for the next key and takes it (BIOS INT 16H function 00H). When the
  // input ends first, the program stops as on Ctrl-Break: this throws
  // ProgramExit{kBreakExitCode}.
  PcKey ReadKey();
  // The same, but nothing when the input ends first.
  std::optional<PcKey> TryReadKey();
  // The next key, if one is ready, without waiting and without taking it
  // (INT 16H function 01H).
  std::optional<PcKey> PeekKey();
  // The input has ended and every key of it has been taken.
  bool AtEnd();
  // Waits up to `timeoutMs` (-1: no limit) for a key or the end of the input;
  // true when either is there. A signal that the program handles and goes on
  // from (a Ctrl-C noted for a program in the embedded PC) ends the wait.
  bool WaitForKey(int timeoutMs);

  // Plain bytes, for a program that reads a redirected standard input as a
  // file: the bytes not yet taken as keys, exactly as they came (a key only
  // peeked at is given back as its bytes). Waits only when none is there;
  // 0 at the end of the input.
  std::size_t ReadBytes(std::uint8_t* to, std::size_t count);

  // Puts the terminal back as it was; raw mode returns with the next key
  // awaited. Safe inside a signal handler.
  void RestoreTerminal() noexcept;

 private:
  enum class Fill { Data, Timeout, Interrupted, End };

  // Decodes until a key is queued; with `wait`, waits for input as long as
  // needed. False when no key is ready (or none will come).
  bool MakeKeyReady(bool wait);
  // The same, waiting until `deadline` at most; with `signalEndsWait`, a
  // signal ends the wait too.
  bool MakeKeyReadyBy(std::chrono::steady_clock::time_point deadline, bool signalEndsWait);
  Fill FillBuffer(int timeoutMs);
  void EnterRawMode();
  static void RestoreOnExit(void* self) noexcept;

  int fd_;
  bool isTerminal_;
  std::chrono::milliseconds escapeWait_;
  std::atomic<bool> rawMode_{false};
  bool termProcInstalled_ = false;
  termios saved_{};
  KeyDecoder decoder_;
  std::string buffer_;  // bytes read and not yet decoded start at bufferPos_
  std::size_t bufferPos_ = 0;
  // The first byte whose key has not been taken yet (at most bufferPos_).
  std::size_t keyStart_ = 0;
  bool ended_ = false;
  std::chrono::steady_clock::time_point lastArrival_{};
};

}  // namespace m2
