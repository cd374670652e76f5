// One DBF table file with its memo file and its structural index.
//
// Open a table by directory and file name (the name matches regardless of letter case) in shared
// mode. Rows are numbered from 1 in file order; deleted rows are still there (deleted() is true)
// and callers skip them. recordCount() is the count read from the header when the table was
// opened or last refreshed, so a row another program appended shows after refresh().
//
// Changes:
//  - append() and appendBulk() take the header lock, re-read the count from disk (unless this
//    object has held the lock since it last did: nobody else can append meanwhile), index the
//    rows a writer that died left counted but unindexed (roll forward), write the memo values, the
//    rows, then the header, then the index tags, and release the lock. A crash leaves at worst
//    rows that are not counted, or counted rows missing from the tags, which the next append (or
//    rollForward) indexes; never a count beyond the rows written or an entry for a row not
//    written. The index write of a run of rows is one session of a CDX or MDX, which marks the
//    file before the rows are written (a session killed part way leaves the file marked, and
//    the next reader or writer rebuilds its tags from the rows before anything else); of an
//    index that does not mark, two: every row but the last, then the last one on its own. So a
//    tag holding the table's last row holds every row, and a tag lacking it lacks rows only
//    among the last kAppendRun (see unindexedRows).
//    An append that meets a damaged structure in the index (a free list that loops, say)
//    rebuilds the index file from the rows as rebuildIndex does, says so through notice(), and
//    goes on: recording never stops on a fault that a rebuild mends.
//  - update() takes the record lock, rewrites the row and moves the index entries whose key
//    changed.
//  - setDeleted() marks or unmarks the row; no index entry changes.
//  - A table whose index has a tag we cannot maintain (a key expression or a FOR clause) refuses
//    every change with an Error rather than leaving that tag stale.
//
// Key allocation: hold an AppendLock (the header lock) from largestKey() to the last append, so
// that no other program appends in between and two programs never take the same key.
// largestKey() counts the rows missing from the tag as well, so a key whose row was counted but
// never indexed is not given out again.
//
// A reindex (rebuildIndex) holds the whole-table lock, builds a new index file from the rows
// beside the old one and renames it into place. Every other Table object notices the new file at
// its next refresh() (every change and every largestKey refresh first) and reads it from then on;
// cursors made before keep reading the old file, which stays under the name it was kept as.
//
// Reads through the index (cursor(), recnosEqual()) first look whether a writer left the index
// file half written (IndexFile::halfWritten: it was killed part way through a write session), in
// which case its trees may lack entries of rows they held before. The reader then mends it as the
// next writer would, under the header lock, rebuilding the tags from the rows (a table open for
// reading only does so through a writable open of its own); where it cannot (a read-only file or
// share, a lock it cannot have), the tags it reads are built from a scan of the rows instead,
// until a writer has mended the file. Either way it says so once through notice() (notice.h) and
// never finds fewer rows than the table holds.
//
// A table whose header counts more rows than the file holds (a copy cut short) opens for reading
// with its whole rows; a writable open fails unless Options::repair is set, and rebuildIndex()
// then sets the count to the whole rows, keeping the cut bytes in a file beside the table.
//
// A Table is not safe for concurrent use from several threads. Two Table objects on one file
// exclude each other's locks even inside one process; use one object for a locked sequence.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shared/xbase/index_file.h"
#include "shared/xbase/lock_scheme.h"
#include "shared/xbase/memo_file.h"
#include "shared/xbase/platform_file.h"
#include "shared/xbase/record.h"
#include "shared/xbase/scanned_tag.h"

namespace xbase {

// A field of a table to be created: its name, type, width and decimals.
struct FieldDecl {
  std::string name;
  char type = 'C';  // C N D L G M F
  int length = 0;   // C: width (255 is stored as 254); N: 0 for the default width of 11
  int decimals = 0;
};

// A tag to be created over one plain field of the table.
struct TagDecl {
  std::string name;
  std::string field;
};

class Table {
 public:
  struct Options {
    bool writable = true;
    // An index file to use instead of the structural one (for instance "questions.mdx"); a path
    // or a name in the table's directory, matched regardless of case.
    std::string indexFile;
    bool openIndex = true;
    // How text fields are read and written. The database's tables are CP866 whatever the code
    // page mark of their header says: marks written by other xBase software are unreliable, and
    // a table made elsewhere marked 1252 or 437 would have its Cyrillic read as garbage and
    // written as "?". std::nullopt reads by the mark, for a file outside a database.
    std::optional<CodePage> codePage = CodePage::Cp866;
    // For a repair (rebuildIndex): a table cut short opens writable, and an index file that cannot
    // be read is left closed (indexDamage() says why) instead of failing the open.
    bool repair = false;
  };

  // What rebuildIndex() did, for the log.
  struct Rebuilt {
    std::string indexPath;      // the new index file
    std::string keptAs;         // where the old index file is kept; empty when there was none
    std::string cutKeptAs;      // where the bytes past the last whole row are kept; empty if none
    bool memoRepaired = false;  // the memo file's next free block was set right
  };

  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  static std::unique_ptr<Table> open(const std::string& dir, const std::string& fileName);
  static std::unique_ptr<Table> open(const std::string& dir, const std::string& fileName,
                                     const Options& options);
  static std::unique_ptr<Table> openPath(const std::string& path, const Options& options);

  // Creates a FoxPro 2.x table (version 0x03, or 0xF5 with an FPT when a memo field exists, code
  // page mark 0x65) with a structural CDX holding the tags. Fails if the file exists.
  static void create(const std::string& path, const std::vector<FieldDecl>& fields,
                     const std::vector<TagDecl>& tags);

  const std::string& path() const { return file_.path(); }
  const FieldList& fields() const { return *fields_; }
  const std::shared_ptr<const FieldList>& fieldListPtr() const { return fields_; }
  int fieldIndex(std::string_view name) const { return fields_->indexOf(name); }
  // As fieldIndex, but throws Error naming the table when there is no such field.
  int requireField(std::string_view name) const;
  uint8_t version() const { return version_; }
  uint32_t headerLength() const { return headerLength_; }

  uint32_t recordCount() const { return count_; }
  // True when the header counted more rows than the file held at open (recordCount() is then
  // the number of whole rows); headerCount() is what the header said.
  bool cutShort() const { return cut_; }
  uint32_t headerCount() const { return headerCount_; }
  // The first field description a writer cannot trust (decimals beyond the width of a number,
  // a type letter no xBase dialect has, a memo field without any memo file), or empty. Such a
  // table opens for reading only: a writable open fails with ErrorKind::Damaged naming the file.
  const std::string& fieldDamage() const { return fieldDamage_; }
  // Why the index file could not be opened (only with Options::repair); empty otherwise.
  const std::string& indexDamage() const { return indexDamage_; }
  // Re-reads the record count from the header, and opens the index file anew when a reindex has
  // replaced it.
  void refresh();

  // REQUIRES: 1 <= recno <= recordCount().
  Record read(uint32_t recno) const;
  // The bytes of rows first .. first + count - 1 in one read, into the start of out (grown to
  // count rows when shorter; a longer out keeps its tail). REQUIRES: 1 <= first, count >= 1,
  // first + count - 1 <= recordCount().
  void readRows(uint32_t first, uint32_t count, std::string& out) const;
  Record blankRecord() const { return Record(fields_); }
  // The memo bytes of the field (a pending value first); empty when the field points nowhere.
  // For G fields an 8-byte clipboard prefix (count 1, type 0x0100, length) is skipped.
  std::string blob(const Record& rec, int field) const;

  // The most rows one header write counts. The rows of a larger appendBulk are written and
  // indexed in runs of this many, one after the other.
  static constexpr uint32_t kAppendRun = 256;
  // Returns the new row's number and sets rec.recno().
  uint32_t append(Record& rec);
  // Appends many rows under one header lock (the answer lines of an attempt, a load of data):
  // per run of up to kAppendRun rows one write of the rows, one header write and one index
  // write session (each CDX page written once per session). Into an empty table a batch of at
  // least kAppendRun rows is indexed by one bottom-up build instead (a kill part way leaves the
  // marked file to the next writer's rebuild). Sets each recno()
  // once its row is counted; a row that does not belong to the table fails the batch before
  // anything is written.
  void appendBulk(std::vector<Record>& rows);

  // The most rows a table of this record length holds within the format's 2 GB (for FoxPro
  // tables, with room for the record locks above the rows). An append or appendBulk that would
  // pass it is refused whole before anything is written (ErrorKind::Full).
  uint32_t maxRows() const;

  // For tests: called inside append() and appendBulk() after the rows of a run are written and
  // before they are counted, and after the count before the index write. An exception thrown
  // there fails the append at that point, as a failing write or a killed program would.
  enum class AppendStep { RowsWritten, Counted };
  std::function<void(AppendStep)> appendHook;
  // REQUIRES: rec.recno() names an existing row.
  void update(Record& rec);
  void setDeleted(uint32_t recno, bool deleted);

  // The memo file, or nullptr when the table has none (or it is missing).
  const MemoFile* memoFile() const { return memo_.get(); }
  // One past the last block any row's memo pointer uses (0 when none), for the FPT's next free
  // block: a new value must go at or after it.
  uint32_t memoBlocksEnd() const;
  uint8_t flags() const { return flags_; }

  // The table's index, or nullptr when it has none.
  IndexFile* index() { return index_.get(); }
  // True when the header says the table has a structural index but no such file was found.
  bool structuralIndexMissing() const { return indexMissing_; }
  // The tag named (any case), or -1.
  int tagIndex(std::string_view name) const;
  // The first tag keyed on the field, or -1.
  int tagOfField(int field) const;
  // A cursor on the tag, and the rows whose key in the tag equals key (in tag order): read from
  // the index file, or from the rows when the file is half written and cannot be mended here (see
  // above). REQUIRES: no read session of this table's index is open (a mend needs its lock).
  std::unique_ptr<TagCursor> cursor(int tag);
  std::vector<uint32_t> recnosEqual(int tag, std::string_view key);
  // The key of a value of the tag's key field, for TagCursor::seek.
  std::string keyForInteger(int tag, int64_t value) const;
  std::string keyForText(int tag, std::string_view utf8) const;

  // The largest value of a numeric field over the rows not deleted, values below 1 counting as
  // 0; read from the field's tag in O(log n) when there is one (together with the last rows when
  // the tag is missing them), otherwise by a scan.
  int64_t largestKey(int field);
  // As largestKey, over the rows whose numeric groupField equals group (the largest question
  // number within one topic). With a tag on each field the two tags are walked in step, the
  // field's from its largest key down until a row of the group comes, the group's over its
  // rows, and the first walk to finish answers: the rows read are bounded by the smaller of
  // the group and the rows above the group's largest value, not by the table. Without both
  // tags, a scan.
  int64_t largestKeyWhere(int field, int groupField, int64_t group);

  // Indexes the counted rows the tags are missing (a writer died after counting its rows), under
  // the header lock. A tag that holds the last row costs one lookup; one that lacks it has every
  // one of the last kAppendRun rows looked up, and the rows below as long as they are missing.
  // Returns the number of entries added.
  size_t rollForward();

  // Tags of the structural index. addTag creates the index file when the table has none.
  void addTag(const std::string& name, const std::string& field);
  void deleteTag(const std::string& name);
  // Rebuilds every tag in place (used after a bulk load into a fresh table).
  void reindex();
  // The repair: under the whole-table lock (waiting a bounded time for the writers), builds a new
  // structural index from the rows alone holding every tag of the old index that is keyed on one
  // field of this table plus the required tags, and renames it into place; the old file is kept
  // as "<index>.old", replacing the one the previous rebuild kept (one generation; see
  // oldGenerationName in table.cpp). A table cut short gets
  // its count set to its whole rows first. A production .mdx is rebuilt in place instead.
  // REQUIRES: opened writable (with Options::repair for a table cut short).
  Rebuilt rebuildIndex(const std::vector<TagDecl>& required);

  // Locks held while the object lives. Nested locks of one kind are counted.
  class Lock {
   public:
    Lock(Lock&& o) noexcept : table_(o.table_), range_(o.range_), whole_(o.whole_) {
      o.table_ = nullptr;
    }
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    friend class Table;
    Lock(Table* t, ByteRange r, bool whole = false) : table_(t), range_(r), whole_(whole) {}
    Table* table_;
    ByteRange range_;
    bool whole_;
  };
  // The header lock: no other program appends while it is held.
  Lock lockAppends();
  // The whole-table lock (header and every record): no other program changes the table.
  Lock lockTable();

  // Whether another program (or another Table object of this process) has the table file open:
  // every open holds the shared open-probe lock (lock_scheme.h). For a restore that must not
  // replace files under a running program.
  static bool isOpenElsewhere(const std::string& path);

  // Visits every row in file order (deleted ones included); stops when f returns false. The rows
  // are read by a RowReader, and one Record is given each row in turn: f copies it to keep it
  // past the call.
  void forEach(const std::function<bool(const Record&)>& f) const;

  // Reads the rows in file order from a given one, for a scan that pulls rows rather than being
  // called for each (a cursor): one read of about 256 KiB of rows at a time instead of one read
  // per row. The rows counted by recordCount() at each step are read; a row another program
  // rewrites after its block was read is seen as it was (a scan's view, as of one read).
  // REQUIRES: the table outlives the reader.
  class RowReader {
   public:
    explicit RowReader(const Table& table, uint32_t first = 1);
    // Makes out the next row (reusing out's storage when it is a row of this table); false past
    // the last counted row.
    bool next(Record& out);

   private:
    void readBlock();
    void adopt(Record& out) const;

    const Table* table_;
    std::string buf_;  // rows first_ .. first_ + rows_ - 1
    uint32_t first_ = 0;
    size_t rows_ = 0;
    uint32_t next_;
  };

 private:
  Table() = default;
  void readHeader(std::optional<CodePage> codePage);
  void openMemoFile();
  std::string damagedField() const;
  void acquire(const ByteRange& r);
  void release(const ByteRange& r);
  void releaseLock(const ByteRange& r, bool whole);
  void requireWritable() const;
  void requireMaintainable() const;
  void writeMemos(Record& rec, const Record* old);
  void writeHeaderCount(uint32_t count);
  void refreshUnlessLocked();
  void requireBelongs(const Record& rec) const;
  void requireRoom(size_t rows) const;
  uint32_t appendRun(Record* rows, size_t n);
  uint32_t appendRunOnce(Record* rows, size_t n);
  void buildIntoEmpty(std::vector<Record>& rows);
  std::string runBytes(Record* rows, size_t n);
  void countRows(Record* rows, size_t n, uint32_t before);
  std::vector<std::pair<int, uint32_t>> missingEntries(std::map<uint32_t, Record>& rows);
  void indexEntries(const std::vector<std::pair<int, uint32_t>>& entries,
                    const std::map<uint32_t, Record>& rows);
  void inWriteSession(const std::function<void()>& f);
  void openIndexFile(const Options& options);
  // Rows 1..recordCount() one by one for the index builders, read as RowReader reads them.
  std::function<bool(Record&)> rowSource() const;
  void followReplacedIndex();
  // Before a read through the index: mends a half-written file, or else makes the reads go to
  // tags built from the rows. Returns the scanned tag to read instead, or nullptr for the file.
  const ScannedTag* tagForReading(int tag);
  // Mends the half-written index file under the header lock (through a writable open of the
  // table when this one is read-only); false, with a notice, when it cannot.
  bool mendForReading();
  void mendIfInterrupted();
  // Takes the header lock and a write session to rebuild an index a writer left half written.
  void mendInterruptedIndex();
  size_t indexMissingRows();
  std::vector<uint32_t> unindexedRows(int tag, std::map<uint32_t, Record>& rows);
  std::string keepCutPart();
  bool repairMemoNextFree();
  std::string buildIndexAside(const std::vector<TagDecl>& required, std::string& keptAs);

  File file_;
  bool writable_ = false;
  uint8_t version_ = 0x03;
  uint8_t flags_ = 0;
  uint32_t headerLength_ = 0;
  uint32_t count_ = 0;
  uint64_t sizeSeen_ = 0;  // the file's size when last measured (readHeader, refresh)
  std::shared_ptr<const FieldList> fields_;
  std::unique_ptr<MemoFile> memo_;
  std::string memoPath_;
  std::unique_ptr<IndexFile> index_;
  // Index objects replaced by a reindex; kept so that cursors made from them stay valid.
  std::vector<std::unique_ptr<IndexFile>> retired_;
  std::string indexDamage_;
  std::string fieldDamage_;
  std::string indexDamageFile_;  // the index file indexDamage_ is about
  bool cut_ = false;
  uint32_t headerCount_ = 0;
  bool yearFrom1900_ = false;    // the header's year byte counts from 1900 (dBase), not mod 100
  bool freshUnderLock_ = false;  // refreshed while the header lock was held, and held since
  LockScheme locks_;
  std::map<ByteRange, int> held_;
  int tableLocks_ = 0;
  bool indexMissing_ = false;
  // While the index file is half written and could not be mended: the tags read so far, built
  // from the rows counted then.
  bool scanning_ = false;
  uint32_t scannedCount_ = 0;
  std::map<int, std::unique_ptr<ScannedTag>> scanned_;
};

}  // namespace xbase
