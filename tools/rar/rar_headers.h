// The file entries of a RAR archive as its block headers list them, for checking what
// libarchive extracts: libarchive checks the CRC of compressed entries but not of stored ones,
// so the extractor compares every entry's bytes with the CRC32 read here.
//
// Reads RAR 4.x and RAR 5.0 archives (an SFX stub before the signature is skipped), checks
// every header's own CRC, and lists the file and directory entries in stored order, which is
// the order libarchive gives them in. Service blocks (comments, quick open, recovery records)
// are skipped. Encrypted headers and multi-volume archives are refused.
//
// Throws Failure (kBadArchive) naming the archive for a file that is not a RAR archive, a header
// whose CRC does not match, or a block that runs past the end of the file; xbase::Error when the
// file cannot be opened.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rar {

struct StoredEntry {
  bool directory = false;
  bool hasCrc = false;  // RAR 5.0 entries may carry no CRC32 (a BLAKE2 hash instead)
  uint32_t crc = 0;
  uint64_t size = 0;
  std::string rawName;  // the name's bytes as the header stores them (RAR 4.x: OEM, then Unicode)
};

std::vector<StoredEntry> listStoredEntries(const std::string& archivePath);

}  // namespace rar
