/*
 * Builds OMF object files for tests: a small module is assembled by nasm once per data size, and
 * extra records such as import comments are spliced in before its MODEND record. RecordStarts and
 * ModendOffset step from record to record by the little-endian length that follows each type byte.
 */
#include "tests/respgen/omf_fixture.h"

#include <map>
#include <stdexcept>

#include "tests/support/process.h"

namespace pellundtest {

// The length counts the contents plus the checksum byte, so two content bytes give 03 00; the
// checksum makes all of the record's bytes sum to zero modulo 256.
Bytes OmfRecord(std::uint8_t type, const Bytes& contents) {
  std::size_t length = contents.size() + 1;
  Bytes record;
  record.reserve(contents.size() + 4);
  record.push_back(type);
  record.push_back(static_cast<std::uint8_t>(length & 0xFF));
  record.push_back(static_cast<std::uint8_t>(length >> 8));
  for (std::uint8_t b : contents) record.push_back(b);
  unsigned sum = 0;
  for (std::uint8_t b : record) sum += b;
  record.push_back(static_cast<std::uint8_t>(-sum & 0xFF));
  return record;
}

Bytes ImportComment(const std::string& moduleName) {
  Bytes contents{0x71, 0xC0};
  contents.insert(contents.end(), moduleName.begin(), moduleName.end());
  return OmfRecord(0x88, contents);
}

namespace {

Bytes RunNasm(std::size_t dataBytes) {
  std::string source =
      "group DGROUP DATA\n"
      "segment CODE public class=CODE\n"
      "extern InOutWriteString\n"
      "global ModuleBody\n"
      "ModuleBody:\n"
      "  push ds\n"
      "  mov ax, DGROUP\n"
      "  mov ds, ax\n"
      "  mov ax, greeting\n"
      "  call far InOutWriteString\n"
      "  pop ds\n"
      "  retf\n"
      "segment DATA public class=DATA\n"
      "greeting db 'hello', 0\n";
  // Each repetition adds three bytes, and dataBytes / 3 + 1 of them always exceed dataBytes: 10
  // gives 4 repetitions, which is 12 bytes.
  if (dataBytes > 0) source += "filler: times " + std::to_string(dataBytes / 3 + 1) + " db 88h, 8Ah, 00h\n";
  m2test::TempDir dir;
  m2test::WriteFile(dir / "module.asm", source);
  m2test::ProcessSpec spec;
  spec.argv = {"/usr/bin/nasm", "-f", "obj", "-o", "module.obj", "module.asm"};
  spec.cwd = dir.path();
  m2test::ProcessResult r = m2test::RunProcess(spec);
  if (r.exitCode != 0) throw std::runtime_error("nasm failed: " + r.err + r.out);
  return m2test::ReadBytes(dir / "module.obj");
}

}  // namespace

Bytes AssembledObject(std::size_t dataBytes) {
  // Kept for the whole process, so nasm runs once per size; each caller gets its own copy through
  // the by-value return.
  static std::map<std::size_t, Bytes> cache;
  auto it = cache.find(dataBytes);
  if (it == cache.end()) it = cache.emplace(dataBytes, RunNasm(dataBytes)).first;
  return it->second;
}

std::vector<std::size_t> RecordStarts(const Bytes& object) {
  std::vector<std::size_t> starts;
  std::size_t at = 0;
  while (at + 3 <= object.size()) {
    starts.push_back(at);
    at += 3 + (object[at + 1] | (object[at + 2] << 8));
  }
  // A length that runs past the end, or one or two stray bytes after the last record, both end the
  // walk away from the object's size and throw here.
  if (at != object.size()) throw std::runtime_error("object ends inside a record");
  // The end offset is a sentinel: there is one more start than records, so each adjacent pair
  // bounds one record, and an empty object gives just {0}.
  starts.push_back(at);
  return starts;
}

std::size_t ModendOffset(const Bytes& object) {
  std::size_t at = 0;
  while (at + 3 <= object.size()) {
    if (object[at] == 0x8A) return at;
    at += 3 + (object[at + 1] | (object[at + 2] << 8));
  }
  throw std::runtime_error("object without MODEND record");
}

Bytes WithRecordsBeforeModend(const Bytes& object, const Bytes& records) {
  std::size_t at = ModendOffset(object);
  // Everything before MODEND, then the new records, then MODEND and whatever follows it.
  Bytes out(object.begin(), object.begin() + static_cast<std::ptrdiff_t>(at));
  out.insert(out.end(), records.begin(), records.end());
  out.insert(out.end(), object.begin() + static_cast<std::ptrdiff_t>(at), object.end());
  return out;
}

Bytes ObjectImporting(const std::vector<std::string>& imports, std::size_t dataBytes) {
  Bytes comments;
  for (const std::string& name : imports) {
    Bytes c = ImportComment(name);
    comments.insert(comments.end(), c.begin(), c.end());
  }
  return WithRecordsBeforeModend(AssembledObject(dataBytes), comments);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Numbered("P", 3) gives "P3".
std::string Numbered(const std::string& prefix, int number) {
  std::string name = prefix;
  name += std::to_string(number);
  return name;
}

}  // namespace pellundtest
