// The files of one fuzz input: a table, its index and its memo file, packed into one byte string
//   byte 0         bit 0: the index is an .mdx (else .cdx); bit 1: the memo is a .dbt (else .fpt)
//   u32 LE, bytes  the .dbf
//   u32 LE, bytes  the index file (length 0: none)
//   the rest       the memo file (empty: none)
// unpack() writes them as "t.dbf", "t.cdx"/"t.mdx" and "t.fpt"/"t.dbt" into a folder of this
// process, replacing what the last input left there; pack() makes an input from files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

struct Files {
  std::string dbf, index, memo;
  bool mdx = false, dbt = false;
};

std::string pack(const Files& f);
// Writes the files of the input; returns the path of the table.
std::string unpack(const uint8_t* data, size_t size);
// The folder unpack() writes into.
const std::string& folder();

}  // namespace fuzz
