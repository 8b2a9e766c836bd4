// Runs the real tarvik in a folder of its own.
#pragma once

#include <string>
#include <vector>

#include "common/banner.h"
#include "tests/linker/m2o_builder.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

namespace m2test {

inline const std::string kTarvikBanner = std::string("Tarvik V2.0 ") + m2::kRightsNotice + "\n";

class TarvikRun {
 public:
  ProcessResult Link(const std::vector<std::string>& args,
                     const std::vector<std::pair<std::string, std::string>>& env = {}) const {
    ProcessSpec spec;
    spec.argv = {ToolPath("tarvik")};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.cwd = dir.path();
    spec.env = env;
    spec.unsetEnv = {"M2LIB"};
    return RunProcess(spec);
  }
  void Put(const std::string& name, const M2oBuilder& module) const { module.WriteTo(dir / name); }
  void Put(const std::string& name, const Bytes& bytes) const { WriteFile(dir / name, bytes); }

  TempDir dir;
};

// A System module with an empty body, as every program needs one.
inline M2oBuilder SystemModule(std::uint8_t model = 0, std::uint32_t key = 0) {
  M2oBuilder b;
  b.Header(model, "System", key).Proc(0, "System", Bytes{0xCB}).End();
  return b;
}

// Little-endian word of a byte string.
inline unsigned WordAt(const Bytes& b, std::size_t at) { return b.at(at) | (b.at(at + 1) << 8); }

}  // namespace m2test
