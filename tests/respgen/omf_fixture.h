// Object files for the tests: nasm writes genuine OMF object modules (THEADR,
// comments of its own, LNAMES, SEGDEF, GRPDEF, EXTDEF, PUBDEF, LEDATA, FIXUPP,
// MODEND), and the import comments are put in before their MODEND record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace pellundtest {

using m2test::Bytes;

// One OMF record: type, length (contents and checksum), contents, checksum.
Bytes OmfRecord(std::uint8_t type, const Bytes& contents);
// A COMENT record of comment type 71H and class C0H naming an imported module.
Bytes ImportComment(const std::string& moduleName);

// A small module assembled by nasm (code, data, a group, an external, a
// public and fixups). nasm is given the source by a name of its own folder,
// so the header record, which holds that name, is the same wherever the
// tests run. `dataBytes` > 0 adds that many data bytes, all 88H,
// 8AH and 00H, so that the file spans several of the reader's buffers.
Bytes AssembledObject(std::size_t dataBytes = 0);

// Where each record begins, found by walking the records from the start;
// the last entry is the end of the last whole record.
std::vector<std::size_t> RecordStarts(const Bytes& object);
// Offset of the MODEND record, found by walking the records.
std::size_t ModendOffset(const Bytes& object);
// The object with `records` put in just before its MODEND record.
Bytes WithRecordsBeforeModend(const Bytes& object, const Bytes& records);
// An assembled object that imports the given modules, in order.
Bytes ObjectImporting(const std::vector<std::string>& imports, std::size_t dataBytes = 0);

Bytes Concat(std::initializer_list<Bytes> parts);

// A name made of a prefix and a number ("M17").
std::string Numbered(const std::string& prefix, int number);

}  // namespace pellundtest
