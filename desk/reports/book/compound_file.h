// The compound file (OLE2, version 3 with 512-byte sectors) that holds a workbook stream.
//
// compoundFile() lays out one stream the simple way: the FAT sectors first, then one directory
// sector (the root entry, the stream's entry and two unused entries), then the stream in
// contiguous sectors, the last one padded with zeros. There is no mini stream, so the stream
// must be at least the mini-stream cutoff of 4096 bytes long: readers decide where a stream
// lives from its size alone, and would look for a shorter one in a mini stream that is not
// there. The FAT must fit the 109 slots of the header (no DIFAT sectors), which caps the stream
// at 7,087,104 bytes.
//
// Pure functions over bytes; safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace book {

inline constexpr size_t kMiniStreamCutoff = 4096;
inline constexpr size_t kMaxStreamBytes = 7087104;

// The CLSID of the root entry of an Excel 5.0 workbook, {00020810-0000-0000-C000-000000000046},
// as its 16 stored bytes.
inline constexpr std::array<uint8_t, 16> kExcel5Clsid = {
    0x10, 0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// The bytes of a compound file holding stream under name (at most 31 characters of ASCII, none
// of / \ : !). REQUIRES: kMiniStreamCutoff <= stream.size(); throws std::invalid_argument
// otherwise or for a bad name, and std::length_error when stream.size() > kMaxStreamBytes.
std::string compoundFile(const std::string& name, const std::string& stream,
                         const std::array<uint8_t, 16>& rootClsid = kExcel5Clsid);

}  // namespace book
