// The PC's keyboard: the host's bytes decoded by the shared keyboard decoder,
// and one stream of input for keys and for plain byte reads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "common/keyboard.h"
#include "profiler/pc/keyboard.h"
#include "tests/profiler/pc_programs.h"
#include "tests/support/files.h"

namespace m2test {
namespace {

using m2::pc::Key;
using m2::pc::KeySource;

TEST(PcKeyboard, EscapeSequencesReachTheProgramAsPcKeys) {
  TempDir dir;
  std::string exe = BuildProgram("keys", dir.path());
  // Up, Ctrl-Shift-F5 (modifier 6: no such key, ignored), Ctrl-F5 (xterm
  // modifier 5), then q.
  ProcessResult r = RunInPc(dir.path(), {exe}, "\x1b[A\x1b[15;6~\x1b[15;5~q");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, Crlf("4800\n6200\n1071\nno key\n"));
}

// A key source over the given input, all of which is there from the start
// and then ends.
struct SourceMaker {
  const char* name;
  std::function<std::unique_ptr<KeySource>(const std::string& input)> make;
};

// The shared device over a pipe that the test has filled and closed.
class PipeSource : public KeySource {
 public:
  explicit PipeSource(const std::string& input) {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    readEnd_ = fds[0];
    EXPECT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(fds[1]);
    device_ = std::make_unique<m2::KeyboardDevice>(readEnd_);
    keys_ = std::make_unique<m2::pc::KeyboardKeySource>(*device_);
  }
  ~PipeSource() override {
    keys_.reset();
    device_.reset();
    close(readEnd_);
  }
  bool KeyReady() override { return keys_->KeyReady(); }
  std::optional<Key> ReadKey() override { return keys_->ReadKey(); }
  std::size_t ReadBytes(std::uint8_t* to, std::size_t count) override { return keys_->ReadBytes(to, count); }
  bool IsTerminal() const override { return keys_->IsTerminal(); }

 private:
  int readEnd_ = -1;
  std::unique_ptr<m2::KeyboardDevice> device_;
  std::unique_ptr<m2::pc::KeyboardKeySource> keys_;
};

class PcKeySources : public ::testing::TestWithParam<SourceMaker> {};

std::string Bytes(KeySource& keys, std::size_t count) {
  std::string text(count, '\0');
  std::size_t got = keys.ReadBytes(reinterpret_cast<std::uint8_t*>(text.data()), count);
  text.resize(got);
  return text;
}

TEST_P(PcKeySources, KeysAndBytesShareOneStream) {
  std::unique_ptr<KeySource> keys = GetParam().make("x\x1b[Aabc\x1b[B\x7f\x1b");
  EXPECT_FALSE(keys->IsTerminal());
  EXPECT_EQ(keys->ReadKey(), (Key{'x', 45}));
  // A key looked at but not taken is still in the input as its bytes.
  ASSERT_TRUE(keys->KeyReady());
  EXPECT_EQ(Bytes(*keys, 4), "\x1b[Aa");
  EXPECT_EQ(Bytes(*keys, 2), "bc");
  EXPECT_EQ(keys->ReadKey(), (Key{0, 80}));     // Down
  EXPECT_EQ(keys->ReadKey(), (Key{0x08, 14}));  // a terminal's Backspace
  EXPECT_EQ(keys->ReadKey(), (Key{0x1B, 1}));   // ESC at the end of the input
  EXPECT_FALSE(keys->ReadKey());
  EXPECT_FALSE(keys->KeyReady());
  EXPECT_EQ(Bytes(*keys, 8), "");
}

TEST_P(PcKeySources, BytesGivenBackAreDecodedAgain) {
  // The byte read takes the ESC alone; what follows is no sequence any more.
  std::unique_ptr<KeySource> keys = GetParam().make("\x1b[Bz");
  ASSERT_TRUE(keys->KeyReady());
  EXPECT_EQ(Bytes(*keys, 1), "\x1b");
  EXPECT_EQ(keys->ReadKey(), (Key{'[', 26}));
  EXPECT_EQ(keys->ReadKey(), (Key{'B', 48}));
  EXPECT_EQ(keys->ReadKey(), (Key{'z', 44}));
  EXPECT_FALSE(keys->ReadKey());
}

INSTANTIATE_TEST_SUITE_P(Sources, PcKeySources,
                         ::testing::Values(SourceMaker{"device",
                                                       [](const std::string& input) -> std::unique_ptr<KeySource> {
                                                         return std::make_unique<PipeSource>(input);
                                                       }},
                                           SourceMaker{"string",
                                                       [](const std::string& input) -> std::unique_ptr<KeySource> {
                                                         return std::make_unique<m2::pc::StringKeySource>(input);
                                                       }}),
                         [](const ::testing::TestParamInfo<SourceMaker>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace m2test
