#include "desk/reports/book/compound_file.h"

#include <stdexcept>

#include "desk/reports/book/byte_writer.h"

namespace book {

namespace {

constexpr size_t kSector = 512;
constexpr uint32_t kFreeSect = 0xFFFFFFFF;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFatSect = 0xFFFFFFFD;
constexpr uint32_t kNoStream = 0xFFFFFFFF;
constexpr uint32_t kDifatSlots = 109;
constexpr uint32_t kEntriesPerFatSector = kSector / 4;

// One 128-byte directory entry.
void putEntry(ByteWriter& out, const std::string& name, uint8_t type, uint32_t child,
              const std::array<uint8_t, 16>* clsid, uint32_t start, uint64_t size) {
  const size_t at = out.size();
  for (char c : name) out.u16(static_cast<uint8_t>(c));  // UTF-16LE of ASCII
  out.zeros(64 - 2 * name.size());
  out.u16(name.empty() ? 0 : static_cast<uint16_t>((name.size() + 1) * 2));
  out.u8(type);
  out.u8(type == 0 ? 0 : 1);  // black: a single stream under the root is a valid tree
  out.u32(kNoStream);         // left sibling
  out.u32(kNoStream);         // right sibling
  out.u32(child);
  if (clsid) {
    for (uint8_t b : *clsid) out.u8(b);
  } else {
    out.zeros(16);
  }
  out.u32(0);     // state bits
  out.zeros(16);  // creation and modification times
  out.u32(start);
  out.u32(static_cast<uint32_t>(size));
  out.u32(0);  // high half of the size, 0 in version 3
  if (out.size() - at != 128) throw std::logic_error("directory entry is not 128 bytes");
}

}  // namespace

std::string compoundFile(const std::string& name, const std::string& stream,
                         const std::array<uint8_t, 16>& rootClsid) {
  if (name.empty() || name.size() > 31 || name.find_first_of("/\\:!") != std::string::npos) {
    throw std::invalid_argument("bad stream name '" + name + "'");
  }
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) throw std::invalid_argument("stream name not ASCII");
  }
  if (stream.size() < kMiniStreamCutoff) {
    throw std::invalid_argument("a stream of " + std::to_string(stream.size()) +
                                " bytes would belong in a mini stream");
  }
  if (stream.size() > kMaxStreamBytes) {
    throw std::length_error("a stream of " + std::to_string(stream.size()) +
                            " bytes needs more FAT sectors than the header can list");
  }
  const uint32_t streamSectors = static_cast<uint32_t>((stream.size() + kSector - 1) / kSector);
  uint32_t nFat = 1;
  while (kEntriesPerFatSector * nFat < nFat + 1 + streamSectors) ++nFat;
  const uint32_t dirSector = nFat;
  const uint32_t firstStreamSector = nFat + 1;
  const uint32_t totalSectors = firstStreamSector + streamSectors;

  ByteWriter out;
  out.reserve(kSector * (1 + totalSectors));
  // Header.
  for (uint8_t b : {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}) out.u8(b);
  out.zeros(16);    // header CLSID
  out.u16(0x003E);  // minor version
  out.u16(0x0003);  // major version: 512-byte sectors
  out.u16(0xFFFE);  // byte order
  out.u16(9);       // sector shift
  out.u16(6);       // mini sector shift
  out.zeros(6);
  out.u32(0);  // directory sectors (0 in version 3)
  out.u32(nFat);
  out.u32(dirSector);
  out.u32(0);  // transaction signature
  out.u32(static_cast<uint32_t>(kMiniStreamCutoff));
  out.u32(kEndOfChain);  // no mini FAT
  out.u32(0);
  out.u32(kEndOfChain);  // no DIFAT sectors
  out.u32(0);
  for (uint32_t i = 0; i < kDifatSlots; ++i) out.u32(i < nFat ? i : kFreeSect);

  // FAT.
  for (uint32_t i = 0; i < nFat * kEntriesPerFatSector; ++i) {
    if (i < nFat) {
      out.u32(kFatSect);
    } else if (i == dirSector) {
      out.u32(kEndOfChain);
    } else if (i < totalSectors) {
      out.u32(i + 1 == totalSectors ? kEndOfChain : i + 1);
    } else {
      out.u32(kFreeSect);
    }
  }

  // Directory: the root (no mini stream) with the stream as its only child, then two unused
  // entries to fill the sector.
  putEntry(out, "Root Entry", 5, 1, &rootClsid, kEndOfChain, 0);
  putEntry(out, name, 2, kNoStream, nullptr, firstStreamSector, stream.size());
  for (int i = 0; i < 2; ++i) putEntry(out, "", 0, kNoStream, nullptr, 0, 0);

  out.bytes(stream);
  out.zeros((kSector - stream.size() % kSector) % kSector);
  return out.take();
}

}  // namespace book
