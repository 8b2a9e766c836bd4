// tarvik and vistrel together: the example program linked with /L in each
// memory model gives a map whose segments, entry point, publics and line
// numbers agree with the executable's layout.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

#include "tests/linker/tarvik_fixture.h"
#include "tests/support/dos.h"

namespace m2test {
namespace {

struct Segment {
  unsigned para, size;
};

// Code and data segments from tarvik's listing.
void ParseListing(const std::string& out, std::map<std::string, Segment>& code, std::map<std::string, Segment>& data) {
  std::regex line(R"(^\s+([0-9A-F]{4})\s+([0-9A-F]{4})\s+([CD])\s+(\S+)$)");
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    if (!std::regex_match(l, m, line)) continue;
    Segment s{static_cast<unsigned>(std::stoul(m[1], nullptr, 16)),
              static_cast<unsigned>(std::stoul(m[2], nullptr, 16))};
    (m[3] == "C" ? code : data)[m[4]] = s;
  }
}

struct Model {
  const char* define;
  const char* name;
};

class RoundTrip : public testing::TestWithParam<Model> {};

TEST_P(RoundTrip, MapAgreesWithTheExecutable) {
  const Model model = GetParam();
  const bool small = std::string(model.name) == "small";
  TarvikRun t;
  for (const char* m : {"System", "Terminal", "Maths", "Hello"})
    AssembleFile(std::string("examples/program/") + m + ".asm", t.dir / (std::string(m) + ".M2O"),
                 {std::string("MODEL=") + model.define});
  AssembleFile("examples/program/M2PROCS.asm", t.dir / "M2PROCS.BIN");
  ProcessResult link = t.Link({"Hello", "/l"});
  ASSERT_EQ(link.exitCode, 0) << link.out;
  std::map<std::string, Segment> code, data;
  ParseListing(link.out, code, data);
  ASSERT_EQ(code.size(), 5u);

  ProcessSpec spec;
  spec.argv = {ToolPath("vistrel"), "Hello"};
  spec.cwd = t.dir.path();
  ProcessResult conv = RunProcess(spec);
  ASSERT_EQ(conv.exitCode, 0) << conv.out;
  std::string map = ReadFile(t.dir / "Hello.map");
  // Lines end in CR LF; work on them without.
  std::string text;
  for (char c : map)
    if (c != '\r') text += c;

  char buf[128];
  // Segments: one C line per module except in the small model.
  for (const auto& [name, seg] : code) {
    std::snprintf(buf, sizeof buf, " %04X0H %04XFH 0%04XH C%s", seg.para, seg.para + seg.size / 16 - 1, seg.size,
                  name.c_str());
    EXPECT_EQ(text.find(buf) != std::string::npos, !small) << buf;
  }
  if (std::string(model.name) == "large") {
    for (const auto& [name, seg] : data) {
      std::snprintf(buf, sizeof buf, " %04X0H %04XFH 0%04XH D%s", seg.para, (seg.para + seg.size / 16 - 1) & 0xFFFF,
                    seg.size, name.c_str());
      EXPECT_NE(text.find(buf), std::string::npos) << buf;
    }
  }
  // The entry point is the executable header's CS:IP.
  Bytes exe = ReadBytes(t.dir / "Hello.EXE");
  std::snprintf(buf, sizeof buf, "Program entry point at %04X:%04X\n", WordAt(exe, 0x16), WordAt(exe, 0x14));
  EXPECT_NE(text.find(buf), std::string::npos) << buf;

  // Every public: the address must hold the procedure's first instruction as
  // the linker wrote it, so read the image at that address.
  Bytes image(exe.begin() + WordAt(exe, 8) * 16, exe.end());
  std::regex publicLine(R"(^ ([0-9A-F]{4}):([0-9A-F]{4})       (\w+)_(\w+)$)");
  std::istringstream in(text.substr(text.find("Publics by Value")));
  int publics = 0;
  for (std::string l; std::getline(in, l) && l.rfind("Program entry", 0) != 0;) {
    std::smatch m;
    if (!std::regex_match(l, m, publicLine)) continue;
    ++publics;
    unsigned linear = static_cast<unsigned>(std::stoul(m[1], nullptr, 16) * 16 + std::stoul(m[2], nullptr, 16));
    const Segment& seg = code.at(m[3]);
    EXPECT_GE(linear, seg.para * 16 + 2u) << l;
    EXPECT_LT(linear, seg.para * 16 + seg.size) << l;
    if (m[4] == "Hello") {
      unsigned entry = WordAt(exe, 0x16) * 16 + WordAt(exe, 0x14);
      EXPECT_EQ(linear, entry);
      // The body starts with "mov ax, [cs:0]" (2E A1 00 00).
      EXPECT_EQ(Bytes(image.begin() + linear, image.begin() + linear + 2), (Bytes{0x2E, 0xA1}));
    }
  }
  EXPECT_EQ(publics, 17);
  // Line numbers of Hello: line 20 is the body's first instruction.
  std::size_t lines = text.find("Line numbers for Hello.M2O(Hello.MOD)");
  ASSERT_NE(lines, std::string::npos);
  unsigned entry = WordAt(exe, 0x16) * 16 + WordAt(exe, 0x14);
  // Hello is at paragraph 0, so in every model the body's line reads 0000 and the entry offset.
  std::snprintf(buf, sizeof buf, "    20 0000:%04X", entry);
  EXPECT_NE(text.find(buf, lines), std::string::npos) << buf;
}

INSTANTIATE_TEST_SUITE_P(Models, RoundTrip,
                         testing::Values(Model{"M2O_LARGE", "large"}, Model{"M2O_MEDIUM", "medium"},
                                         Model{"M2O_SMALL", "small"}),
                         [](const testing::TestParamInfo<Model>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace m2test
