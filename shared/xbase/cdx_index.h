// The FoxPro compound index (.cdx): 512-byte pages, a tag directory whose keys are tag names,
// and one B+-tree per tag with compressed leaves. Layout in formats/xbase.md, section 3.
//
// Tags and keys:
//   - tags() lists the tags in directory order (sorted by name). Positions change when a tag is
//     added or deleted, or when another program changes the directory: look tags up by name.
//   - A tag keyed on one plain field name (any case) of type C, N, F, B, D, L or I has keyField
//     set and is maintained. Keys: C the field's raw bytes padded with blanks; N, F, B the value
//     as an IEEE double, big-endian, sign-transformed; D the Julian day as such a double (a blank
//     date is day 0); L "T"/"F"; I (value + 2^31) big-endian. keyOf() builds them.
//   - Tags with any other expression, a FOR clause, a VFP nullable key or a collation other than
//     machine order are read as stored (keyField -1 or forExpression set); changes to them throw.
//     expectedKey() recomputes their keys with KeyExpression where it can, for integrity checks.
//   - Entries are ordered by key bytes, then record number. A descending tag is stored ascending;
//     its cursors walk from the largest entry to the smallest and compare() answers in that order.
//     seek() accepts a key shorter than the tag's key length and then matches it as a prefix.
//   - A unique tag keeps one entry per key: inserting a key it holds adds nothing, and removing an
//     entry it does not hold while it holds the key (a suppressed duplicate) does nothing.
//
// Locking: 1 byte at 0x7FFFFFFE of the .cdx, exclusive (shared when the file is open for reading
// only). Every descent (first, last, seek) and every step onto another page takes it briefly, then
// compares the update counter (offset 8) with the value last seen and drops every cached page when
// it changed. A step inside the leaf already read only re-reads the counter, without the lock (a
// writer bumps it after its pages are written), and serves the entry from memory; so a change by
// another program between two steps is seen at the second one. Inside a read session (beginRead)
// the lock is held throughout: the counter is read once when the session starts and a step reads
// nothing but the pages it enters, the leaf it is on being the tree's as long as the session lasts.
// A write session holds the lock throughout; endWrite writes the pages new in the session, then the
// changed pages that existed, then the changed tag roots, then the links of freed pages, then the
// free list head and the incremented counter (a session that changed nothing leaves it alone): a
// writer killed between two writes leaves a tree that reads; at worst some entries are missing or
// out of place, which check reports and a reindex repairs. A cursor that finds the index changed
// (by this object or another program) repositions itself on the entry it was on, or on its
// neighbour when that entry is gone. Cursors must not outlive the index object that made them.
//
// Writing: leaves start at 3 bytes per entry and widen as record numbers grow; a leaf that
// overflows is split (an append at the right end leaves the old leaf full), interior nodes split
// at ⌊500 / (keylen + 8)⌋ entries, a leaf that empties is unlinked and freed, and a root with
// one child gives way to it. Pages come from the free list first, then from the end of the file.
// addTag and rebuild sort the keys and fill pages bottom-up, written in large batches. readAhead
// before a run of inserts reads each level of the pages they will enter at once, pages near one
// another in one read; it only fills the cache.
//
// A damaged file (offsets beyond the end or off the page grid, key counts that do not fit the
// page, trees deeper than 32 levels, sibling chains that loop) throws Error naming the file.
//
// The CDX code is cut in layers, from the bytes up; each knows only those below it:
//   cdx_node     a page <-> a Node; entry widths, compressed leaf sizes, fits(). Knows nothing of
//                files, locks or trees.
//   index_pages  what CDX and MDX share: the index lock with its nested holds, the watched update
//                counter, the page cache, the batched page writer.
//   cdx_tree     CdxPages (the CDX file's page set: cache, free list, pages new or changed in a
//                write session and the order they reach the disk) and the tree operations over
//                it: descend, step along the leaves, insert with splits, remove, bottom-up build.
//   cdx_index    (this file) the tag directory, the tag headers, the cursors and the IndexFile
//                face.
//
// Not safe for concurrent use from several threads.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "shared/xbase/index_file.h"
#include "shared/xbase/platform_file.h"

namespace xbase {

// Opens an existing .cdx for the table whose fields are given (fields may be null: then no tag
// is maintainable).
std::unique_ptr<IndexFile> openCdx(const std::string& path, std::shared_ptr<const FieldList> fields,
                                   bool writable);

class CdxIndex : public IndexFile {
 public:
  // Throws Error when the file cannot be opened or its header or tag directory is damaged.
  static std::unique_ptr<CdxIndex> open(const std::string& path,
                                        std::shared_ptr<const FieldList> fields, bool writable);
  // Creates a structural CDX with no tags; throws Error if the file exists.
  static std::unique_ptr<CdxIndex> create(const std::string& path,
                                          std::shared_ptr<const FieldList> fields);
  ~CdxIndex() override;

  const std::string& path() const override;
  bool isAtPath() const override;
  const std::vector<TagInfo>& tags() const override;
  std::unique_ptr<TagCursor> cursor(int tag) override;
  void beginRead() override;
  void endRead() override;
  // One descent to the (key, recno) pair.
  bool contains(int tag, std::string_view key, uint32_t recno) override;
  std::string keyOf(int tag, const Record& rec) const override;
  int compare(int tag, std::string_view a, std::string_view b) const override;

  void beginWrite() override;
  void endWrite() override;
  void insert(int tag, std::string_view key, uint32_t recno) override;
  void remove(int tag, std::string_view key, uint32_t recno) override;
  void readAhead(int tag, const std::vector<std::pair<std::string, uint32_t>>& entries) override;
  void addTag(const std::string& name, int keyField, const FieldList& fields,
              const std::function<bool(Record&)>& rows) override;
  void deleteTag(std::string_view name) override;
  void rebuild(const FieldList& fields, const std::function<bool(Record&)>& rows) override;
  bool interruptedWrite() const override;
  bool marksUnfinishedWrites() const override { return true; }
  void markUnfinished() override;
  bool halfWritten() override;

  // The key the tag should hold for rec, computed from the tag's expression (with the VFP null
  // prefix when the tag has one), padded to the key length; nullopt when the FOR clause excludes
  // rec. Throws Error when the expression is not supported or the tag uses a collation.
  std::optional<std::string> expectedKey(int tag, const Record& rec) const;

  // Walks the whole tree of the tag and throws Error describing the first fault: entries out of
  // order, parent entries that differ from the last entry below them, leaves at different
  // depths, broken sibling links. Returns the number of entries.
  size_t verifyTag(int tag);

  // Checks the pages of the whole file: each page belongs to one structure only (the file
  // header, the tag directory, a tag header, one tag's tree), and the free list stays on the page
  // grid inside the file, does not loop and names no page in use; and that no writer left the
  // file half written (the write mark of cdx_tree.h). Returns one line per fault
  // (at most a few dozen); an empty list when the pages are sound.
  std::vector<std::string> verifyPages();

  struct Impl;

 private:
  explicit CdxIndex(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace xbase
