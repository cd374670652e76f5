// The bytes of an MDX tree, decoded: the key codecs of the three key types and the codec of one
// node block (formats/xbase.md, section 4). The lowest layer of the MDX code (the layers:
// mdx_index.h); it knows nothing of files, locks or trees.
//
// A node block holds its entry count, a link word kept as found, then items of `itemLength`
// bytes (a record number in a leaf or a child block in a branch, then the key), and after the
// last item the word that tells a branch (its last child) from a leaf (0).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shared/xbase/record.h"

namespace xbase::mdx {

inline constexpr uint32_t kPage = 512;
inline constexpr uint32_t kFirstDataPage = 4;  // header page and the three pages of the tag table

// Throws Error (Damaged) naming the file: "damaged index: " + what.
[[noreturn]] void damaged(const std::string& path, const std::string& what);

// Today's date as dBase stamps its headers: year % 100, month, day.
void putDate(uint8_t* p);

// ---- keys ----

// The 12-byte BCD key of a number field's text ("  -12.50"). Text that is not a number reads as
// 0, as Record::number reads it. width goes into bits 2-6 of byte 1, as dBase writes it.
std::string encodeBcd(std::string_view text, int width);
// The little-endian double of a date key.
std::string encodeDouble(double v);
// The key of the field of rec for a tag of the type ('C', 'N' or 'D') and key length: C the
// raw bytes blank-padded, N the BCD number, D the Julian day (0 for a blank date).
std::string encodeKey(char type, int keyLength, const Record& rec, int field);
// < 0, 0, > 0 as a tag of the type orders the two keys: N by value, D by value, others bytewise.
int compareKeys(char type, std::string_view a, std::string_view b);

// ---- nodes ----

struct Entry {
  uint32_t ptr = 0;  // record number in a leaf, child page in a branch
  std::string key;
};

struct Node {
  uint32_t page = 0;
  uint32_t link = 0;  // offset 4, kept as found
  int itemLength = 0;
  std::vector<Entry> entries;
  uint32_t trailing = 0;  // the last child of a branch; 0 marks a leaf
  bool leaf() const { return trailing == 0; }
  size_t children() const { return entries.size() + 1; }
  uint32_t child(size_t i) const { return i < entries.size() ? entries[i].ptr : trailing; }
  void setChild(size_t i, uint32_t page) {
    if (i < entries.size()) {
      entries[i].ptr = page;
    } else {
      trailing = page;
    }
  }
};

// The size of one node block for a tag.
struct NodeShape {
  uint32_t blockSize = 1024;
  int itemLength = 0;
  int keyLength = 0;
};

// Decodes the block (shape.blockSize bytes) found at page. Throws Error (Damaged, naming path)
// for an entry count the block cannot hold or a branch entry without a child.
Node decodeNode(const uint8_t* block, uint32_t page, const NodeShape& shape,
                const std::string& path);
// Writes the node into block (shape.blockSize bytes, zeroed by the caller). REQUIRES: the
// entries fit the block (the tag's maxKeys).
void encodeNode(const Node& n, const NodeShape& shape, uint8_t* block);

}  // namespace xbase::mdx
