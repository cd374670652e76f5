// One node of a CDX tree, decoded: the encoding and decoding of the 512-byte pages of the
// compound index (formats/xbase.md, section 3) and the sizes that decide when a node is full.
// The lowest layer of the CDX code (the layers: cdx_index.h); it knows nothing of files, locks or
// trees.
//
// Leaves: entries packed from the front (record number, duplicate count, trailing count in
// `entryWidth` bytes), key bytes packed from the back; a key stores only what differs from the
// previous one and drops its trailing pad bytes. Interior nodes: key, then record number and child
// page, both big-endian. A node that fits() encodes into one page.
#pragma once

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

namespace xbase::cdx {

inline constexpr uint32_t kNone = 0xFFFFFFFFu;  // no page (sibling links, unread roots)
inline constexpr uint32_t kPage = 512;
inline constexpr size_t kLeafArea = 488;      // bytes for entries and keys in a leaf
inline constexpr size_t kInteriorArea = 500;  // bytes for entries in an interior node
inline constexpr uint16_t kAttrRoot = 1;
inline constexpr uint16_t kAttrLeaf = 2;

// (key, recno) order of the entries of a tag.
int comparePair(std::string_view ka, uint32_t ra, std::string_view kb, uint32_t rb);
// Compares the first min(sizes) bytes: a shorter key matches as a prefix.
int comparePrefix(std::string_view entryKey, std::string_view key);
size_t trailingPad(std::string_view key, char pad);
size_t commonPrefix(std::string_view a, std::string_view b);

// Bytes per leaf entry: at least 3, widened until the record number field holds maxRecno.
int entryWidth(int keyLen, uint32_t maxRecno);
// Entries an interior node holds.
inline size_t interiorCapacity(int keyLen) { return kInteriorArea / (keyLen + 8); }

// The heap through plain operator new: where the arrays of a node that decodeNode did not make
// take their memory from, and those of one it made once they outgrow the bytes made with it.
std::pmr::memory_resource* heapArrays();

// One decoded page of a tree. A node that decodeNode made holds its arrays at first in bytes
// allocated with it (one allocation per page decoded), and on the heap once they grow past them:
// an array moved out of such a node (std::move of keys, recnos or children) must not outlive it.
struct Node {
  uint32_t offset = 0;
  uint16_t attr = 0;
  uint32_t left = kNone, right = kNone;
  int keyLen = 0;
  char pad = ' ';
  std::pmr::string keys;  // size() * keyLen bytes
  std::pmr::vector<uint32_t> recnos;
  std::pmr::vector<uint32_t> children;  // interior nodes only
  bool dirty = false;

  Node() : Node(heapArrays()) {}
  // A node whose arrays take their memory from arrays.
  explicit Node(std::pmr::memory_resource* arrays)
      : keys(arrays), recnos(arrays), children(arrays) {}

  bool leaf() const { return (attr & kAttrLeaf) != 0; }
  size_t size() const { return recnos.size(); }
  std::string_view key(size_t i) const { return std::string_view(keys).substr(i * keyLen, keyLen); }
  std::string_view lastKey() const { return key(size() - 1); }
  uint32_t lastRecno() const { return recnos.back(); }
  void insertAt(size_t i, std::string_view k, uint32_t r, uint32_t child);
  void eraseAt(size_t i);
  void setEntry(size_t i, std::string_view k, uint32_t r);
  // Index of the first entry >= (k, r), or size().
  size_t lowerBound(std::string_view k, uint32_t r) const;
  // leafBytes of the whole leaf. insertAt keeps it up to date at the cost of the two neighbours
  // of the new entry; after any other change (eraseAt, setEntry, or keys and recnos edited
  // directly, which always changes the entry count) it is measured again from all entries.
  size_t encodedBytes() const;

 private:
  mutable size_t storedBytes_ = 0;  // key bytes the leaf stores after compression
  mutable uint32_t maxRecno_ = 0;   // the largest record number, which sets the entry width
  mutable size_t measuredAt_ = 0;   // size() when the two were right; kUnmeasured after a change
  static constexpr size_t kUnmeasured = static_cast<size_t>(-1);
};

using NodePtr = std::shared_ptr<Node>;

// Compressed size of the entries [from, to) of a leaf when they form one node.
size_t leafBytes(const Node& n, size_t from, size_t to);
bool fits(const Node& n);
// Where an overfull leaf splits: the first entry of the new right half. The left half takes as
// many entries as fit in half of the whole leaf's bytes (at least one), then moves the cut right
// until the right half fits.
size_t leafSplitPoint(const Node& n);

// Writes the node into page (kPage bytes). REQUIRES fits(n).
void encodeNode(const Node& n, uint8_t* page);

// Decodes the page at offset off of a tree whose keys have keyLen bytes padded with pad. Throws
// Error (Damaged, naming path and the tree) for counts or entry widths the page cannot hold.
NodePtr decodeNode(const uint8_t* page, uint32_t off, int keyLen, char pad, const std::string& path,
                   const std::string& treeName);

}  // namespace xbase::cdx
