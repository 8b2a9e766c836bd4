// m2gen: writes a synthetic Modula-2 program as object modules, from small up
// to the limits of the formats: up to 255 modules, an image close to 1 MB,
// many procedures per module, hundreds of thousands of fixups of all six
// kinds, line-number records, and references that leave plenty for "/O" to
// remove. With --as86 it writes the same program as as86 sources instead,
// for the bin86 linker.
//
// Usage: m2gen [--as86] OUTDIR MODULES [PROCS_PER_MODULE] [SEED] [FILLER_BYTES]
// Writes Main.M2O, System.M2O and Mod003.M2O ... (one per module).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// The shape of one generated program.
struct Plan {
  int modules = 255;  // including Main and System
  int procs = 200;    // per module, the body included
  std::uint32_t seed = 1;
  int filler = 0;  // bytes of plain code (no fixups) added to every procedure
};

std::string ModuleName(int number) {
  if (number == 1) return "Main";
  if (number == 2) return "System";
  char buf[16];
  std::snprintf(buf, sizeof buf, "Mod%03d", number);
  return buf;
}

std::string ProcName(int module, int proc) {
  if (proc == 0) return ModuleName(module);
  char buf[32];
  std::snprintf(buf, sizeof buf, "P%03d_%d", module, proc);
  return buf;
}

// One operation inside a procedure's code.
enum class Op { NearLocal, NearImport, FarCall, DataReloc };

struct Call {
  Op op;
  int importNumber;  // 0: the module itself
  int proc;
};

// What a module holds, decided before any bytes are written.
struct ModuleShape {
  int number;
  std::vector<int> imports;                 // global numbers, import number i + 1
  std::vector<std::vector<Call>> procCode;  // per procedure number
  int dataFixes, procFixes, nearProcFixes, dataBytes;
};

// Procedures 1 .. procs/2 are reachable from the module body; the upper half
// is one chain that nothing reachable calls, for "/O" to remove link by link.
ModuleShape Shape(const Plan& plan, int number, std::mt19937& random) {
  ModuleShape m{number, {}, {}, 10, 10, 60, 32};
  if (number == 2) {  // System: a body only
    m.procCode.resize(1);
    m.dataFixes = m.procFixes = m.nearProcFixes = 0;
    m.dataBytes = 16;
    return m;
  }
  if (number == 1) {
    for (int i = 2; i <= plan.modules; ++i) m.imports.push_back(i);
  } else {
    m.imports.push_back(2);
    for (int k = 0; k < 7; ++k) {
      int other = 3 + static_cast<int>(random() % static_cast<unsigned>(std::max(1, plan.modules - 2)));
      if (other != number && other <= plan.modules &&
          std::find(m.imports.begin(), m.imports.end(), other) == m.imports.end())
        m.imports.push_back(other);
    }
  }
  const int half = plan.procs / 2;
  // Calls go to modules other than System, which has nothing but its body.
  auto importedModule = [&]() { return 2 + static_cast<int>(random() % (m.imports.size() - 1)); };
  auto reachableTarget = [&]() { return 1 + static_cast<int>(random() % static_cast<unsigned>(half)); };
  m.procCode.resize(plan.procs);
  for (int p = 0; p < plan.procs; ++p) {
    std::vector<Call>& code = m.procCode[p];
    bool upper = p > half;
    // About 3.25 near calls, 1.33 data relocs and 0.2 far calls per procedure.
    int nearCalls = 3 + (random() % 4 == 0 ? 1 : 0);
    for (int k = 0; k < nearCalls; ++k) {
      bool importTarget = m.imports.size() > 1 && random() % 8 == 0;
      if (upper) code.push_back({Op::NearLocal, 0, p + 1 < plan.procs ? p + 1 : reachableTarget()});
      else if (importTarget) code.push_back({Op::NearImport, importedModule(), reachableTarget()});
      else code.push_back({Op::NearLocal, 0, reachableTarget()});
    }
    for (int k = 1 + (random() % 3 == 0 ? 1 : 0); k > 0; --k)
      code.push_back({Op::DataReloc, static_cast<int>(random() % (m.imports.size() + 1)), 0});
    if (m.imports.size() > 1 && random() % 5 == 0)
      code.push_back({Op::FarCall, importedModule(), upper ? 0 : reachableTarget()});
  }
  // The body reaches the lower half.
  for (int p = 1; p <= half; ++p) m.procCode[0].push_back({Op::NearLocal, 0, p});
  return m;
}

class Writer {
 public:
  void Byte(std::uint8_t b) { bytes.push_back(b); }
  void Word(unsigned w) {
    Byte(static_cast<std::uint8_t>(w));
    Byte(static_cast<std::uint8_t>(w >> 8));
  }
  void Long(std::uint32_t v) {
    Word(v & 0xFFFF);
    Word(v >> 16);
  }
  void Name(const std::string& s) {
    for (char c : s) Byte(static_cast<std::uint8_t>(c));
    Byte(0);
  }
  std::vector<std::uint8_t> bytes;
};

std::uint32_t Key(int number) { return 0x4B000000u + static_cast<std::uint32_t>(number); }

void Save(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!f) {
    std::fprintf(stderr, "m2gen: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

// What the generated program holds, printed at the end.
struct Totals {
  long procs = 0, fixups = 0;
};

void WriteM2o(const Plan& plan, const ModuleShape& m, const std::string& dir, Totals& totals) {
  Writer w;
  w.Byte(0);  // large model: no 64 KB data group
  w.Name(ModuleName(m.number));
  w.Long(Key(m.number));
  for (std::size_t i = 0; i < m.imports.size(); ++i) {
    w.Byte(1);
    w.Byte(static_cast<std::uint8_t>(i + 1));
    w.Name(ModuleName(m.imports[i]));
    w.Long(Key(m.imports[i]));
  }
  std::vector<std::pair<std::uint8_t, unsigned>> fixes;  // kind, offset
  std::vector<std::pair<unsigned, int>> relocs;          // offset, import number
  unsigned codeSize = 2;
  // Procedures 1.. first, the body last.
  std::vector<int> order;
  for (int p = 1; p < static_cast<int>(m.procCode.size()); ++p) order.push_back(p);
  order.push_back(0);
  for (int p : order) {
    Writer code;
    std::vector<std::pair<unsigned, unsigned>> lines;
    int line = 10 * p + 1;
    for (const Call& c : m.procCode[p]) {
      unsigned at = codeSize + static_cast<unsigned>(code.bytes.size());
      if (lines.size() < 3) lines.emplace_back(line++, at);
      switch (c.op) {
        case Op::NearLocal:
        case Op::NearImport:
          code.Byte(0xE8);
          fixes.emplace_back(7, at + 1);
          code.Word(static_cast<unsigned>(c.importNumber << 8 | c.proc));
          break;
        case Op::FarCall:
          code.Byte(0x9A);
          fixes.emplace_back(4, at + 1);
          code.Word(static_cast<unsigned>(c.proc));
          code.Word(static_cast<unsigned>(c.importNumber));
          break;
        case Op::DataReloc:
          code.Byte(0xA1);
          relocs.emplace_back(at + 1, c.importNumber);
          code.Word(0);
          break;
      }
    }
    for (int k = 0; k < plan.filler / 2; ++k) {  // mov ax, bx
      code.Byte(0x8B);
      code.Byte(0xC3);
    }
    code.Byte(p == 0 ? 0xCB : 0xC3);
    w.Byte(2);
    w.Byte(static_cast<std::uint8_t>(p));
    w.Name(ProcName(m.number, p));
    w.Word(codeSize);
    w.Word(static_cast<unsigned>(code.bytes.size()));
    w.bytes.insert(w.bytes.end(), code.bytes.begin(), code.bytes.end());
    codeSize += static_cast<unsigned>(code.bytes.size());
    if (!lines.empty()) {
      w.Byte(8);
      w.Byte(static_cast<std::uint8_t>(p));
      for (auto [l, o] : lines) {
        w.Word(l);
        w.Word(o);
      }
      w.Word(0);
    }
  }
  // Data: data fixes, proc pointers and near proc pointers, then plain bytes.
  Writer data;
  std::vector<std::pair<std::uint8_t, unsigned>> dataFixes;
  const int half = plan.procs / 2;
  std::mt19937 random(m.number * 7919u + plan.seed);
  for (int i = 0; i < m.dataFixes; ++i) {
    dataFixes.emplace_back(3, static_cast<unsigned>(data.bytes.size()));
    data.Word(static_cast<unsigned>(random() % (m.imports.size() + 1)));
  }
  for (int i = 0; i < m.procFixes; ++i) {
    dataFixes.emplace_back(6, static_cast<unsigned>(data.bytes.size()));
    data.Word(static_cast<unsigned>(1 + random() % static_cast<unsigned>(half)));
    data.Word(0);
  }
  for (int i = 0; i < m.nearProcFixes; ++i) {
    dataFixes.emplace_back(12, static_cast<unsigned>(data.bytes.size()));
    data.Word(static_cast<unsigned>(1 + random() % static_cast<unsigned>(half)));
  }
  for (int i = 0; i < m.dataBytes; ++i) data.Byte(static_cast<std::uint8_t>(i));
  w.Byte(5);
  w.Word(static_cast<unsigned>(data.bytes.size()));
  w.Word(static_cast<unsigned>(data.bytes.size() + 4));
  w.Word(0);
  w.Word(static_cast<unsigned>(data.bytes.size()));
  w.bytes.insert(w.bytes.end(), data.bytes.begin(), data.bytes.end());
  for (auto [kind, offset] : fixes) {
    w.Byte(kind);
    w.Word(offset);
  }
  for (auto [offset, module] : relocs) {
    w.Byte(10);
    w.Word(offset);
    w.Byte(static_cast<std::uint8_t>(module));
  }
  for (auto [kind, offset] : dataFixes) {
    w.Byte(kind);
    w.Word(offset);
  }
  w.Byte(13);
  totals.procs += static_cast<long>(m.procCode.size());
  totals.fixups += static_cast<long>(fixes.size() + relocs.size() + dataFixes.size());
  Save(dir + "/" + ModuleName(m.number) + ".M2O", w.bytes);
}

// The same program for as86: one source per module, the same procedures,
// calls (near calls to exported labels, far calls as calls to other modules'
// labels), data words and code bytes.
void WriteAs86(const Plan& plan, const ModuleShape& m, const std::string& dir) {
  std::string s = ".text\n";
  if (m.number == 1) s += "export _main\n_main:\n";
  for (int p = 0; p < static_cast<int>(m.procCode.size()); ++p) {
    std::string name = "_" + ProcName(m.number, p);
    s += "export " + name + "\n" + name + ":\n";
    for (const Call& c : m.procCode[p]) {
      int target = c.importNumber == 0 ? m.number : m.imports[static_cast<std::size_t>(c.importNumber - 1)];
      switch (c.op) {
        case Op::NearLocal:
        case Op::NearImport: s += "  call _" + ProcName(target, c.proc) + "\n"; break;
        case Op::FarCall: s += "  call _" + ProcName(target, c.proc) + "\n  nop\n  nop\n"; break;
        case Op::DataReloc: s += "  mov ax,[_D" + std::to_string(target) + "]\n"; break;
      }
    }
    for (int k = 0; k < plan.filler / 2; ++k) s += "  mov ax,bx\n";
    s += p == 0 ? "  retf\n" : "  ret\n";
  }
  s += ".data\nexport _D" + std::to_string(m.number) + "\n_D" + std::to_string(m.number) + ":\n";
  const int half = plan.procs / 2;
  for (int i = 0; i < m.dataFixes + 2 * m.procFixes; ++i) s += "  .word _D" + std::to_string(m.number) + "\n";
  for (int i = 0; i < m.nearProcFixes; ++i) s += "  .word _" + ProcName(m.number, 1 + i % half) + "\n";
  s += "  .blkb " + std::to_string(m.dataBytes) + "\n";
  std::vector<std::uint8_t> bytes(s.begin(), s.end());
  Save(dir + "/" + ModuleName(m.number) + ".s", bytes);
}

}  // namespace

int main(int argc, char** argv) {
  bool as86 = argc > 1 && std::string(argv[1]) == "--as86";
  int first = as86 ? 2 : 1;
  if (argc - first < 2) {
    std::fprintf(stderr, "usage: m2gen [--as86] OUTDIR MODULES [PROCS_PER_MODULE] [SEED] [FILLER_BYTES]\n");
    return 2;
  }
  Plan plan;
  std::string dir = argv[first];
  plan.modules = std::atoi(argv[first + 1]);
  if (argc > first + 2) plan.procs = std::atoi(argv[first + 2]);
  if (argc > first + 3) plan.seed = static_cast<std::uint32_t>(std::strtoul(argv[first + 3], nullptr, 10));
  if (argc > first + 4) plan.filler = std::atoi(argv[first + 4]);
  if (plan.modules < 2 || plan.modules > 255 || plan.procs < 4 || plan.procs > 250) {
    std::fprintf(stderr, "m2gen: 2 to 255 modules, 4 to 250 procedures\n");
    return 2;
  }
  std::mt19937 random(plan.seed);
  Totals totals;
  for (int number = 1; number <= plan.modules; ++number) {
    ModuleShape m = Shape(plan, number, random);
    if (as86) WriteAs86(plan, m, dir);
    else WriteM2o(plan, m, dir, totals);
  }
  if (!as86) std::printf("%d modules %ld procedures %ld fixups\n", plan.modules, totals.procs, totals.fixups);
  return 0;
}
