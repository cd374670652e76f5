// The index file of a table: a set of named tags, each an ordered list of (key, record number)
// entries. CdxIndex (FoxPro structural compound index) and MdxIndex (dBase IV production index)
// implement it.
//
// Keys are byte strings in the index's own encoding; keyOf() builds the key of a record for a
// tag, and compare() orders two keys of a tag as the file orders them (entries with equal keys
// are ordered by record number). Callers never build key bytes themselves.
//
// Locking: every method that reads the file takes the index lock briefly on its own, so a reader
// never sees a node half rewritten by another program. A read session (beginRead/endRead, or
// IndexReadSession) holds the lock over a walk of many steps instead: inside it nobody else can
// change the file, so the update counter is read once when the session starts and no step reads
// it again or takes the lock; changes made through this object inside the session are seen at
// once as always. Another program's change made before the session is seen at its first step;
// its writes (and, on a writable object, whose lock is exclusive, its reads) wait for the session
// to end, so a session is kept for one walk and no longer. The
// maintenance methods (insert, remove, addTag, deleteTag, rebuild) require the caller to hold the
// index write session (beginWrite), which takes the index lock and refreshes the cached pages if
// another program changed the file; endWrite bumps the update counter and releases the lock.
//
// Not safe for concurrent use from several threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shared/xbase/record.h"

namespace xbase {

enum class KeyType { Character, Numeric, Date, Integer, Logical, Other };

struct TagInfo {
  std::string name;           // upper case, as stored
  std::string expression;     // the key expression as stored
  std::string forExpression;  // empty when the tag has no FOR clause
  KeyType keyType = KeyType::Character;
  int keyLength = 0;
  bool unique = false;
  bool descending = false;
  // The field the tag is keyed on when the expression is one plain field name; -1 otherwise.
  // Tags with keyField == -1 or a FOR clause cannot be maintained: changes are refused.
  int keyField = -1;
  bool maintainable() const { return keyField >= 0 && forExpression.empty(); }
};

// A position in one tag. After construction it is on no entry; first/last/seek place it.
class TagCursor {
 public:
  virtual ~TagCursor() = default;
  // Each returns false (and leaves the cursor on no entry) when there is no such entry.
  virtual bool first() = 0;
  virtual bool last() = 0;
  virtual bool next() = 0;
  virtual bool prev() = 0;
  // Goes to the first entry whose key is >= key (key as built by IndexFile::keyOf).
  virtual bool seek(std::string_view key) = 0;
  virtual bool valid() const = 0;
  virtual const std::string& key() const = 0;
  virtual uint32_t recno() const = 0;
};

class IndexFile {
 public:
  virtual ~IndexFile() = default;

  virtual const std::string& path() const = 0;
  // Whether path() still names the file this object reads (false once a reindex has put a new
  // file in its place): the table then opens the new one.
  virtual bool isAtPath() const = 0;
  virtual const std::vector<TagInfo>& tags() const = 0;
  // Position of the tag named (any case), or -1.
  int tagIndex(std::string_view name) const;

  virtual std::unique_ptr<TagCursor> cursor(int tag) = 0;
  // Read session. Nested calls are counted; a write session inside one is allowed (the lock is
  // already held), and reads inside a write session take nothing more. The defaults do nothing.
  virtual void beginRead() {}
  virtual void endRead() {}

  // The record numbers of the entries whose key equals key, in tag order, read in one read
  // session (a join looks up thousands of keys; a lock per step would dominate).
  virtual std::vector<uint32_t> recnosEqual(int tag, std::string_view key);
  // Whether the tag holds the entry (key, recno); for a unique tag, whether it holds the key (a
  // suppressed duplicate counts as held). Reads under the index lock like the cursors.
  virtual bool contains(int tag, std::string_view key, uint32_t recno);
  // The key of rec for the tag; requires tags()[tag].keyField >= 0.
  virtual std::string keyOf(int tag, const Record& rec) const = 0;
  // < 0, 0, > 0 as the tag orders the two keys.
  virtual int compare(int tag, std::string_view a, std::string_view b) const = 0;

  // Write session. REQUIRES for the methods below: beginWrite() was called and endWrite() not
  // yet. Nested beginWrite calls are counted.
  virtual void beginWrite() = 0;
  virtual void endWrite() = 0;
  virtual void insert(int tag, std::string_view key, uint32_t recno) = 0;
  // Removes the entry; throws Error when it is not there.
  virtual void remove(int tag, std::string_view key, uint32_t recno) = 0;
  // Before a run of inserts or removals of these entries in the tag: may read at once the pages
  // the run will enter, so that pages near one another are read together. Changes nothing and
  // throws nothing (a damaged page is reported by the change that meets it); an index that gains
  // nothing from it does nothing.
  virtual void readAhead(int /*tag*/,
                         const std::vector<std::pair<std::string, uint32_t>>& /*entries*/) {}

  // Adds a tag keyed on one field and fills it from the rows that rows() yields in record order
  // (deleted rows included: a deleted row stays indexed). Throws Error if the name is taken.
  virtual void addTag(const std::string& name, int keyField, const FieldList& fields,
                      const std::function<bool(Record&)>& rows) = 0;
  // Throws Error when the tag is absent.
  virtual void deleteTag(std::string_view name) = 0;
  // Rebuilds every maintainable tag from the rows.
  virtual void rebuild(const FieldList& fields, const std::function<bool(Record&)>& rows) = 0;
  // In a write session: whether the last session before it stopped part way (its program was
  // killed, or its writes failed), so that the trees may be half changed. Until rebuild() has
  // rebuilt them from the rows, every other change is refused.
  virtual bool interruptedWrite() const { return false; }
  // Whether a session stopped part way leaves the file marked, so that the next session finds
  // interruptedWrite(): then what one session writes reaches the tags whole or not at all.
  virtual bool marksUnfinishedWrites() const { return false; }
  // In a write session of an index that marks unfinished ones: sets the mark now, before the
  // caller's own writes to the table (the rows and count of an append, a row whose keys change),
  // so that a program killed between those and the session's end leaves the file marked, and the
  // next reader or writer rebuilds the tags from the rows. Does nothing for one that does not mark.
  virtual void markUnfinished() {}
  // Outside a write session: whether the file is marked as a session left it that stopped part
  // way, so that its trees may lack entries of rows they held before (a reader must not trust
  // them). Read under the index lock, which a live writer holds from its mark to its last write;
  // a file at rest costs one read of a byte. False for an index that does not mark.
  virtual bool halfWritten() { return false; }
};

// Holds a read session of an index for a scope (a walk of a tag).
class IndexReadSession {
 public:
  explicit IndexReadSession(IndexFile& index) : index_(index) { index_.beginRead(); }
  ~IndexReadSession() { index_.endRead(); }
  IndexReadSession(const IndexReadSession&) = delete;
  IndexReadSession& operator=(const IndexReadSession&) = delete;

 private:
  IndexFile& index_;
};

// Opens the index file at path for the table whose fields are given. Chooses the format by the
// extension (.cdx or .mdx). Throws Error for a damaged or unreadable file.
std::unique_ptr<IndexFile> openIndex(const std::string& path,
                                     std::shared_ptr<const FieldList> fields, bool writable);
// Creates an empty structural CDX with no tags.
std::unique_ptr<IndexFile> createCdx(const std::string& path,
                                     std::shared_ptr<const FieldList> fields);

}  // namespace xbase
