// The entries of one tag built from the rows by a scan, held in memory and walked like the tag:
// how a table is read whose index file a writer left half written when this program cannot mend
// it (a read-only share), so that a lookup never finds fewer rows than the table holds.
//
// Built for a tag keyed on one field (keyField >= 0), from every row the source yields (deleted
// ones included, as the file keeps them), in the order IndexFile::compare gives the tag (equal
// keys by record number; a unique tag keeps the first row of each key). Memory: the key length
// plus 8 bytes per row. Cursors share the entries and stay valid after the ScannedTag is gone;
// they see the rows as of the scan.
//
// Not safe for concurrent use from several threads.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shared/xbase/index_file.h"

namespace xbase {

class ScannedTag {
 public:
  // REQUIRES: index.tags()[tag].keyField >= 0; index outlives the cursors.
  ScannedTag(IndexFile& index, int tag, const std::function<bool(Record&)>& rows);

  // A cursor over the entries; seek() matches a shorter key as a prefix, as the tags do.
  std::unique_ptr<TagCursor> cursor() const;
  // The record numbers of the entries whose key equals key, in tag order.
  std::vector<uint32_t> recnosEqual(std::string_view key) const;

  struct Entries {
    size_t keyLength = 0;
    std::string keys;              // entry i at i * keyLength, in tag order
    std::vector<uint32_t> recnos;  // entry i's row
    std::string_view key(size_t i) const { return {keys.data() + i * keyLength, keyLength}; }
    size_t size() const { return recnos.size(); }
  };

 private:
  IndexFile& index_;
  int tag_;
  std::shared_ptr<const Entries> entries_;
};

}  // namespace xbase
