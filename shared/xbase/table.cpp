#include "shared/xbase/table.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "shared/xbase/byte_order.h"
#include "shared/xbase/cdx_index.h"
#include "shared/xbase/error.h"
#include "shared/xbase/field_kind.h"
#include "shared/xbase/notice.h"

namespace xbase {

namespace {

char memoKindOf(uint8_t version) {
  switch (version) {
    case 0x83:
      return '3';
    case 0x8B:
    case 0x7B:
    case 0xCB:
      return '4';
    case 0xF5:
    case 0x30:
    case 0x31:
    case 0x32:
      return 'F';
    default:
      return 0;
  }
}

bool isDBaseVersion(uint8_t v) { return LockScheme::familyOf(v, 0) == LockScheme::Family::DBase; }

struct Today {
  int year, month, day;
};

Today today() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

}  // namespace

Table::~Table() = default;

Table::Lock::~Lock() {
  if (table_) table_->releaseLock(range_, whole_);
}

std::unique_ptr<Table> Table::open(const std::string& dir, const std::string& fileName) {
  return open(dir, fileName, Options{});
}

std::unique_ptr<Table> Table::open(const std::string& dir, const std::string& fileName,
                                   const Options& options) {
  auto path = findNoCase(dir, fileName);
  if (!path) throw Error(ErrorKind::NotFound, joinPath(dir, fileName), "table not found");
  return openPath(*path, options);
}

std::unique_ptr<Table> Table::openPath(const std::string& path, const Options& options) {
  std::unique_ptr<Table> t(new Table);
  t->file_ = File::open(path, options.writable ? File::Mode::ReadWrite : File::Mode::ReadOnly);
  t->writable_ = options.writable;
  t->readHeader(options.codePage);
  if (t->cut_ && options.writable && !options.repair) {
    throw Error(ErrorKind::Damaged, path,
                "the header counts " + std::to_string(t->headerCount_) +
                    " rows but the file holds only " + std::to_string(t->count_) +
                    " whole rows (a copy cut short); the table can be read, and a reindex "
                    "repairs it");
  }
  if (options.writable && !t->fieldDamage_.empty()) {
    throw Error(ErrorKind::Damaged, path,
                t->fieldDamage_ + "; the table can be read but not changed");
  }
  if (!options.openIndex) return t;
  try {
    t->openIndexFile(options);
  } catch (const Error& e) {
    if (!options.repair) throw;
    // The repair rebuilds an unreadable index from the rows; it needs the table open for that.
    t->index_.reset();
    t->indexDamage_ = e.what();
    t->indexDamageFile_ = e.file();
  }
  return t;
}

void Table::readHeader(std::optional<CodePage> codePage) {
  const std::string& p = file_.path();
  unsigned char h[32];
  if (file_.readAt(0, h, 32) != 32)
    throw Error(ErrorKind::Damaged, p, "not a table: the header is truncated");
  // The size is taken after the header: an append writes its row before the count, so a count
  // read first always fits a size read after it, while another program appends.
  uint64_t size = file_.size();
  version_ = h[0];
  if (version_ == 0x02 || version_ == 0x04 || version_ == 0x8C) {
    throw Error(ErrorKind::Damaged, p, "unsupported table version");
  }
  uint32_t count = readLE32(h + 4);
  headerLength_ = h[8] | (h[9] << 8);
  uint32_t recordLength = h[10] | (h[11] << 8);
  flags_ = h[28];
  yearFrom1900_ = h[1] >= 100 || isDBaseVersion(version_);
  if (headerLength_ < 33 || headerLength_ > size)
    throw Error(ErrorKind::Damaged, p, "the header length is invalid");
  if (recordLength < 2) throw Error(ErrorKind::Damaged, p, "the record length is invalid");

  std::string desc(headerLength_ - 32, '\0');
  file_.readExactly(32, desc.data(), desc.size());
  std::vector<FieldDef> defs;
  for (size_t pos = 0; pos + 32 <= desc.size() && desc[pos] != 0x0D; pos += 32) {
    const char* d = desc.data() + pos;
    FieldDef f;
    f.name.assign(d, strnlen(d, 11));
    f.type = d[11];
    f.length = static_cast<unsigned char>(d[16]);
    f.decimals = static_cast<unsigned char>(d[17]);
    if (f.type == 'C' && f.decimals > 0 && version_ != 0x30 && version_ != 0x31 &&
        version_ != 0x32) {
      f.length += f.decimals * 256;  // Clipper's long character fields
      f.decimals = 0;
    }
    if (f.name.empty() || f.length == 0)
      throw Error(ErrorKind::Damaged, p, "a field descriptor is damaged");
    defs.push_back(std::move(f));
  }
  if (defs.empty()) throw Error(ErrorKind::Damaged, p, "the table has no fields");
  fields_ = std::make_shared<FieldList>(std::move(defs), codePage.value_or(codePageOfMark(h[29])),
                                        memoKindOf(version_));
  if (static_cast<uint32_t>(fields_->recordLength()) != recordLength) {
    throw Error(ErrorKind::Damaged, p,
                "the field lengths do not add up to the record length (wrong header length?)");
  }
  headerCount_ = count;
  if (uint64_t(headerLength_) + uint64_t(count) * recordLength > size) {
    // A copy cut short: its whole rows are still good (openPath decides who may write).
    cut_ = true;
    count = static_cast<uint32_t>((size - headerLength_) / recordLength);
  }
  count_ = count;
  locks_ = LockScheme(LockScheme::familyOf(version_, flags_), headerLength_, recordLength);

  bool hasMemo = false;
  for (const auto& f : fields_->fields()) {
    hasMemo = hasMemo || inMemoFile(f);
  }
  if (hasMemo) openMemoFile();
  fieldDamage_ = damagedField();
}

// The first field description a writer cannot trust, or empty: decimals beyond the width of a
// number, a type letter no xBase dialect has, a memo field of a table whose version names no memo
// format and beside which no memo file lies. Rows of such a table can still be read.
std::string Table::damagedField() const {
  static constexpr std::string_view kTypes = "CNFDLMGPBIYTW0V@+OQ";
  for (const FieldDef& f : fields_->fields()) {
    if ((f.type == 'N' || f.type == 'F') && f.decimals > 0 && f.decimals >= f.length) {
      return "the field " + f.name + " (" + f.type + ", width " + std::to_string(f.length) +
             ") has " + std::to_string(f.decimals) + " decimals, as many as its width or more";
    }
    if (kTypes.find(f.type) == std::string_view::npos) {
      const unsigned char c = static_cast<unsigned char>(f.type);
      const std::string shown =
          c >= 0x21 && c < 0x7F ? std::string(1, f.type) : "byte " + std::to_string(c);
      return "the field " + f.name + " has the type " + shown + ", which is no xBase field type";
    }
    if (inMemoFile(f) && !memo_ && fields_->memoKind() == 0) {
      return "the field " + f.name + " is a memo field (" + f.type +
             "), and the table has no memo file";
    }
  }
  return {};
}

// The version byte names the memo format: DBT for the dBase versions, FPT otherwise. A table whose
// version names none (0x03 with a memo field written by a careless program) takes whichever
// companion exists.
void Table::openMemoFile() {
  const std::string& p = path();
  std::string dir = p.substr(0, p.find_last_of('/') + 1);
  std::string base = baseName(withExtension(p, ""));
  char kind = fields_->memoKind();
  bool dbt = kind == '3' || kind == '4';
  auto found = findNoCase(dir, base + (dbt ? ".dbt" : ".fpt"));
  if (!found && kind == 0) {
    found = findNoCase(dir, base + ".dbt");
    dbt = found.has_value();
  }
  if (!found) return;  // reading a memo field then reports the missing file
  memoPath_ = *found;
  if (dbt) {
    memo_ = DbtMemo::open(memoPath_, kind == '4');
  } else {
    memo_ = FptMemo::open(memoPath_, writable_);
  }
}

void Table::openIndexFile(const Options& options) {
  std::string dir = path().substr(0, path().find_last_of('/') + 1);
  std::optional<std::string> ix;
  if (!options.indexFile.empty()) {
    if (options.indexFile.find('/') != std::string::npos) {
      if (fileExists(options.indexFile)) ix = options.indexFile;
    } else {
      ix = findNoCase(dir, options.indexFile);
    }
    if (!ix)
      throw Error(ErrorKind::NotFound, joinPath(dir, options.indexFile), "index file not found");
  } else if (flags_ & 0x01) {
    std::string base = baseName(withExtension(path(), ""));
    const char* first = isDBaseVersion(version_) ? ".mdx" : ".cdx";
    const char* second = isDBaseVersion(version_) ? ".cdx" : ".mdx";
    ix = findNoCase(dir, base + first);
    if (!ix) ix = findNoCase(dir, base + second);
    // A flag without its file: the rows are still readable; changes are refused below.
    indexMissing_ = !ix;
  }
  if (!ix) return;
  index_ = openIndex(*ix, fields_, writable_);
  // A table with a production MDX is a dBase table, whatever its version byte says: lock it as
  // dBase and the BDE do, so that they and we exclude each other.
  if (foldCase(ix->substr(ix->size() - 4)) == ".mdx") {
    locks_ = LockScheme(LockScheme::Family::DBase, headerLength_, fields_->recordLength());
  }
}

int Table::requireField(std::string_view name) const {
  int i = fields_->indexOf(name);
  if (i < 0) throw Error(path(), "no field " + std::string(name));
  return i;
}

void Table::refresh() {
  followReplacedIndex();
  unsigned char h[8];
  file_.readExactly(0, h, 8);
  uint32_t count = readLE32(h + 4);
  uint64_t size = file_.size();
  uint64_t fits = (size - std::min<uint64_t>(size, headerLength_)) / fields_->recordLength();
  count_ = static_cast<uint32_t>(std::min<uint64_t>(count, fits));
  freshUnderLock_ = held_.count(locks_.header()) > 0;
}

// While this object holds the header lock, no other program appends or puts a new index file
// in place (a reindex takes the whole-table lock, the header's with it): what the last refresh
// under the lock read stays true, our own appends keeping count_ up to date.
void Table::refreshUnlessLocked() {
  if (!freshUnderLock_) refresh();
}

Record Table::read(uint32_t recno) const {
  if (recno < 1 || recno > count_) {
    throw Error(path(), "record " + std::to_string(recno) + " is out of range");
  }
  std::string bytes(fields_->recordLength(), '\0');
  file_.readExactly(headerLength_ + uint64_t(recno - 1) * bytes.size(), bytes.data(), bytes.size());
  Record r(fields_, std::move(bytes));
  r.setRecno(recno);
  return r;
}

// Rows are read in blocks of about this many bytes: one read per block instead of one per row,
// and a block small enough to stay in the processor's cache while its rows are visited.
constexpr size_t kRowBlockBytes = 256 * 1024;

void Table::readRows(uint32_t first, uint32_t count, std::string& out) const {
  const size_t bytes = size_t(count) * fields_->recordLength();
  // Growing only: a buffer read into again is not cleared first.
  if (out.size() < bytes) out.resize(bytes);
  file_.readExactly(headerLength_ + uint64_t(first - 1) * fields_->recordLength(), out.data(),
                    bytes);
}

Table::RowReader::RowReader(const Table& table, uint32_t first) : table_(&table), next_(first) {
  if (next_ < 1) next_ = 1;
}

// The slow steps of next() apart, so that the step within a block stays a few instructions.
void Table::RowReader::readBlock() {
  const Table& t = *table_;
  const size_t len = t.fields_->recordLength();
  first_ = next_;
  rows_ = std::min<size_t>(std::max<size_t>(1, kRowBlockBytes / len), t.count_ - next_ + 1);
  t.readRows(first_, static_cast<uint32_t>(rows_), buf_);
}

void Table::RowReader::adopt(Record& out) const { out = Record(table_->fields_); }

bool Table::RowReader::next(Record& out) {
  const Table& t = *table_;
  if (next_ > t.count_) return false;
  if (next_ - first_ >= rows_) readBlock();  // past the block (or before any): the next one
  if (out.fieldListPtr() != t.fields_) [[unlikely]]
    adopt(out);
  const size_t len = t.fields_->recordLength();
  out.load(std::string_view(buf_.data() + size_t(next_ - first_) * len, len), next_);
  ++next_;
  return true;
}

void Table::forEach(const std::function<bool(const Record&)>& f) const {
  RowReader rows(*this);
  Record r(fields_);
  while (rows.next(r)) {
    if (!f(r)) return;
  }
}

std::string Table::blob(const Record& rec, int field) const {
  auto it = rec.pendingBlobs().find(field);
  std::string data;
  if (it != rec.pendingBlobs().end()) {
    data = it->second;
  } else {
    uint32_t block = rec.memoBlock(field);
    if (block == 0) return {};
    if (!memo_) throw Error(ErrorKind::NotFound, path(), "the memo file is missing");
    data = memo_->read(block);
  }
  // A G field written by other database software may hold its picture behind an 8-byte header
  // of that software's own: a 16-bit count of parts (1), a 16-bit type (0x0100) and the 32-bit
  // length of the rest, all little-endian. It belongs to neither the DBF nor the memo file
  // format (the memo block's own header is read by the memo file), so nothing in the files
  // marks it: it is recognised by exactly these six bytes and a length equal to what follows,
  // and skipped, so that every reader gets the bitmap file's bytes. Anything else, every picture
  // this program writes (it stores the bitmap bare) included, is returned as stored.
  if ((*fields_)[field].type == 'G' && data.size() >= 8) {
    auto* p = reinterpret_cast<const unsigned char*>(data.data());
    uint32_t rest = readLE32(p + 4);
    if (p[0] == 1 && p[1] == 0 && p[2] == 0x00 && p[3] == 0x01 && rest == data.size() - 8) {
      data.erase(0, 8);
    }
  }
  return data;
}

void Table::requireWritable() const {
  if (!writable_) throw Error(ErrorKind::ReadOnly, path(), "the table is open for reading only");
  if (cut_) throw Error(ErrorKind::Damaged, path(), "the table is cut short; a reindex repairs it");
}

void Table::requireMaintainable() const {
  requireWritable();
  if (indexMissing_)
    throw Error(ErrorKind::Damaged, path(), "the structural index file is missing");
  if (!indexDamage_.empty()) throw Error(ErrorKind::Damaged, indexDamage_).about(indexDamageFile_);
  if (!index_) return;
  for (const auto& t : index_->tags()) {
    if (!t.maintainable()) {
      throw Error(index_->path(), "tag " + t.name +
                                      " has a key expression or FOR clause that "
                                      "cannot be maintained; the table is read-only");
    }
  }
}

void Table::writeMemos(Record& rec, const Record* old) {
  if (rec.pendingBlobs().empty()) return;
  for (const auto& [field, data] : rec.pendingBlobs()) {
    if (data.empty()) {
      rec.setMemoBlock(field, 0);
      continue;
    }
    if (!memo_) throw Error(ErrorKind::NotFound, path(), "the memo file is missing");
    uint32_t oldBlock = old ? old->memoBlock(field) : 0;
    bool text = (*fields_)[field].type == 'M';
    rec.setMemoBlock(field, memo_->write(data, oldBlock, text));
  }
  rec.clearPendingBlobs();
}

// Writes the date of the last change and the count (bytes 1 to 7); the version byte stays.
void Table::writeHeaderCount(uint32_t count) {
  unsigned char h[7];
  Today d = today();
  // dBase writes year - 1900, FoxPro year mod 100; keep the convention the file uses.
  h[0] = static_cast<unsigned char>(yearFrom1900_ ? d.year - 1900 : d.year % 100);
  h[1] = static_cast<unsigned char>(d.month);
  h[2] = static_cast<unsigned char>(d.day);
  writeLE32(h + 3, count);
  file_.writeAt(1, h, sizeof h);
}

void Table::requireBelongs(const Record& rec) const {
  if (rec.bytes().size() != static_cast<size_t>(fields_->recordLength())) {
    throw Error(path(), "record does not belong to this table");
  }
}

template <typename F>
void Table::inWriteSession(F&& f) {
  index_->beginWrite();
  try {
    f();
  } catch (...) {
    index_->endWrite();
    throw;
  }
  index_->endWrite();
}

// The memo values of the rows written, and the bytes of the rows with the end-of-file mark.
std::string Table::runBytes(Record* rows, size_t n) {
  const size_t len = fields_->recordLength();
  std::string buf;
  buf.reserve(n * len + 1);
  for (size_t i = 0; i < n; ++i) {
    writeMemos(rows[i], nullptr);
    buf += rows[i].bytes();
    buf[i * len] = rows[i].deleted() ? '*' : ' ';
  }
  buf.push_back(0x1A);
  return buf;
}

// Counts the rows written after the first `before`: the header first, then the objects.
void Table::countRows(Record* rows, size_t n, uint32_t before) {
  if (appendHook) appendHook(AppendStep::RowsWritten);
  const uint32_t count = before + static_cast<uint32_t>(n);
  writeHeaderCount(count);
  count_ = count;
  for (size_t i = 0; i < n; ++i) rows[i].setRecno(before + 1 + static_cast<uint32_t>(i));
  if (appendHook) appendHook(AppendStep::Counted);
}

// A run meets a damaged structure of the index (a free list that loops or leaves the file, an
// entry where none can be): the index file is rebuilt from the rows as a reindex does, aside and
// renamed, and the run goes on unless its rows were counted already (the new tags hold them).
// So recording never stops on a fault that only a rebuild mends.
uint32_t Table::appendRun(Record* rows, size_t n) {
  const uint32_t before = count_;
  auto run = [&] { return count_ > before ? count_ : appendRunOnce(rows, n); };
  try {
    return run();
  } catch (const Error& e) {
    if (!index_ || e.kind() != ErrorKind::Damaged || e.file() != index_->path()) throw;
    const std::string what = e.what();
    const Rebuilt r = rebuildIndex({});
    notice(what + "; the index was rebuilt from the rows" +
           (r.keptAs.empty() ? "" : " (the damaged file is kept as " + r.keptAs + ")") +
           " and the append goes on");
  }
  return run();
}

// Writes, counts and indexes one run of rows. REQUIRES: the header lock, refreshed, n at least 1
// and at most kAppendRun when the table has an index, each row of this table. The write session is
// open before the rows are written, so a damaged index fails the append before anything is stored;
// its entries reach the file only at endWrite, after the count.
uint32_t Table::appendRunOnce(Record* rows, size_t n) {
  const uint32_t before = count_;
  const uint64_t at = headerLength_ + uint64_t(before) * fields_->recordLength();
  auto writeAndCount = [&] {
    const std::string buf = runBytes(rows, n);
    if (index_) index_->markUnfinished();  // a kill from here on leaves the tags to be rebuilt
    file_.writeAt(at, buf.data(), buf.size());
    countRows(rows, n, before);
  };
  if (!index_) {
    writeAndCount();
    return count_;
  }
  const int tags = static_cast<int>(index_->tags().size());
  auto insertRow = [&](const Record& r) {
    for (int t = 0; t < tags; ++t) index_->insert(t, index_->keyOf(t, r), r.recno());
  };
  // An index that marks an unfinished session takes the run in one; another takes the last row
  // in a session of its own (see unindexedRows).
  const size_t inFirstSession = index_->marksUnfinishedWrites() || n == 1 ? n : n - 1;
  // Rows a writer that died left counted but unindexed go into the tags first (two tries: the
  // second finds nothing missing unless the index does not keep what it is given).
  for (int attempt = 0;; ++attempt) {
    std::map<uint32_t, Record> old;
    std::vector<std::pair<int, uint32_t>> missing;
    inWriteSession([&] {
      mendIfInterrupted();
      missing = missingEntries(old);
      if (!missing.empty()) return;
      writeAndCount();
      for (size_t i = 0; i < inFirstSession; ++i) insertRow(rows[i]);
    });
    if (missing.empty()) break;
    if (attempt > 0) {
      throw Error(ErrorKind::Damaged, index_->path(),
                  "the index does not keep the entries of row " +
                      std::to_string(missing.front().second) + "; a reindex repairs it");
    }
    indexEntries(missing, old);
  }
  // The last row on its own, once every other entry is in the file: a tag holding it holds the
  // whole run.
  if (inFirstSession < n) inWriteSession([&] { insertRow(rows[n - 1]); });
  return count_;
}

uint32_t Table::append(Record& rec) {
  requireMaintainable();
  requireBelongs(rec);
  Lock header = lockAppends();
  refreshUnlessLocked();
  requireRoom(1);
  return appendRun(&rec, 1);
}

uint32_t Table::maxRows() const {
  const uint64_t limit = uint64_t(1) << 31;
  const uint64_t len = fields_->recordLength();
  // FoxPro locks record n at 0x7FFFFFFE - n: the rows and those locks share the first 2 GB.
  if (locks_.family() == LockScheme::Family::FoxPro) {
    return static_cast<uint32_t>((limit - headerLength_ - 2) / (len + 1));
  }
  return static_cast<uint32_t>((limit - 1 - headerLength_ - 1) / len);
}

// REQUIRES: the header lock, refreshed. Refuses the whole batch before anything is written.
void Table::requireRoom(size_t rows) const {
  if (uint64_t(count_) + rows <= maxRows()) return;
  throw Error(ErrorKind::Full, path(),
              "the table holds " + std::to_string(count_) + " rows, and " + std::to_string(rows) +
                  " more would take it past the " + std::to_string(maxRows()) +
                  " rows of this length the format's 2 GB allow; nothing was written");
}

// An empty table loaded at once: the rows, the count, and every tag built bottom-up from them
// (a build in place frees the old pages and reuses them, which is safe only with nothing in the
// tags a reader could be walking).
void Table::buildIntoEmpty(std::vector<Record>& rows) {
  inWriteSession([&] {
    const std::string buf = runBytes(rows.data(), rows.size());
    index_->markUnfinished();
    file_.writeAt(headerLength_, buf.data(), buf.size());
    countRows(rows.data(), rows.size(), 0);
    index_->rebuild(*fields_, rowSource());
  });
}

void Table::appendBulk(std::vector<Record>& rows) {
  requireMaintainable();
  if (rows.empty()) return;
  for (const Record& r : rows) requireBelongs(r);
  Lock header = lockAppends();
  refreshUnlessLocked();
  requireRoom(rows.size());
  if (!index_) {
    appendRun(rows.data(), rows.size());  // no tags, so one run whatever its length
    return;
  }
  if (count_ == 0 && rows.size() >= kAppendRun) {
    buildIntoEmpty(rows);
    return;
  }
  for (size_t first = 0; first < rows.size(); first += kAppendRun) {
    appendRun(rows.data() + first, std::min<size_t>(kAppendRun, rows.size() - first));
  }
}

void Table::update(Record& rec) {
  requireMaintainable();
  uint32_t recno = rec.recno();
  ByteRange r = locks_.record(recno);
  bool lockRecord = tableLocks_ == 0;
  if (lockRecord) acquire(r);
  try {
    refresh();
    Record old = read(recno);
    auto writeRow = [&] {
      writeMemos(rec, &old);
      file_.writeAt(headerLength_ + uint64_t(recno - 1) * fields_->recordLength(),
                    rec.bytes().data(), rec.bytes().size());
    };
    auto changeRowAndKeys = [&] {
      struct Moved {
        int tag;
        std::string before, after;
      };
      std::vector<Moved> moved;
      for (size_t t = 0; t < index_->tags().size(); ++t) {
        int tag = static_cast<int>(t);
        std::string before = index_->keyOf(tag, old), after = index_->keyOf(tag, rec);
        if (before != after) moved.push_back({tag, std::move(before), std::move(after)});
      }
      // A kill between the row and its entries leaves the file marked, so that no reader
      // misses the row under its new key.
      if (!moved.empty()) index_->markUnfinished();
      writeRow();
      for (const Moved& m : moved) {
        index_->remove(m.tag, m.before, recno);
        index_->insert(m.tag, m.after, recno);
      }
    };
    if (!index_) {
      writeRow();
    } else {
      bool mendFirst = false;
      inWriteSession([&] {
        mendFirst = index_->interruptedWrite();
        if (!mendFirst) changeRowAndKeys();
      });
      if (mendFirst) {
        // Mended from the rows as they are, under the header lock as appends mend it, before
        // this row changes.
        mendInterruptedIndex();
        inWriteSession(changeRowAndKeys);
      }
    }
  } catch (...) {
    if (lockRecord) release(r);
    throw;
  }
  if (lockRecord) release(r);
}

void Table::setDeleted(uint32_t recno, bool deleted) {
  requireMaintainable();
  ByteRange r = locks_.record(recno);
  bool lockRecord = tableLocks_ == 0;
  if (lockRecord) acquire(r);
  char flag = deleted ? '*' : ' ';
  try {
    if (recno < 1 || recno > count_) refresh();
    if (recno < 1 || recno > count_) {
      throw Error(path(), "record " + std::to_string(recno) + " is out of range");
    }
    file_.writeAt(headerLength_ + uint64_t(recno - 1) * fields_->recordLength(), &flag, 1);
  } catch (...) {
    if (lockRecord) release(r);
    throw;
  }
  if (lockRecord) release(r);
}

int Table::tagIndex(std::string_view name) const { return index_ ? index_->tagIndex(name) : -1; }

int Table::tagOfField(int field) const {
  if (!index_) return -1;
  const auto& tags = index_->tags();
  for (size_t i = 0; i < tags.size(); ++i) {
    if (tags[i].keyField == field && tags[i].forExpression.empty()) return static_cast<int>(i);
  }
  return -1;
}

std::unique_ptr<TagCursor> Table::cursor(int tag) {
  if (!index_ || tag < 0 || tag >= static_cast<int>(index_->tags().size())) {
    throw Error(path(), "no such tag");
  }
  if (const ScannedTag* scanned = tagForReading(tag)) return scanned->cursor();
  return index_->cursor(tag);
}

std::vector<uint32_t> Table::recnosEqual(int tag, std::string_view key) {
  if (!index_ || tag < 0 || tag >= static_cast<int>(index_->tags().size())) {
    throw Error(path(), "no such tag");
  }
  if (const ScannedTag* scanned = tagForReading(tag)) return scanned->recnosEqual(key);
  return index_->recnosEqual(tag, key);
}

const ScannedTag* Table::tagForReading(int tag) {
  const bool whole = !index_->halfWritten();
  if (whole && scanning_) notice(index_->path() + ": mended by a writer; read through it again");
  // Once it could not be mended here, it is left to the writers rather than tried at every read.
  if (whole || (!scanning_ && mendForReading())) {
    scanning_ = false;
    scanned_.clear();
    return nullptr;
  }
  // A tag keyed on an expression cannot be built from the rows here: read as stored.
  if (index_->tags()[tag].keyField < 0) return nullptr;
  if (scannedCount_ != count_) scanned_.clear();
  scannedCount_ = count_;
  auto& built = scanned_[tag];
  if (!built) built = std::make_unique<ScannedTag>(*index_, tag, rowSource());
  return built.get();
}

bool Table::mendForReading() {
  const std::string& ix = index_->path();
  auto cannot = [&](const std::string& why) {
    if (!scanning_) {
      notice(ix + ": a program stopped part way through writing the index, which cannot be " +
             "mended here (" + why + "); the table is read by a scan of its rows until a " +
             "writer mends it");
    }
    scanning_ = true;
    return false;
  };
  try {
    if (writable_) {
      mendInterruptedIndex();
    } else {
      Options o;
      o.indexFile = ix;
      o.codePage = fields_->codePage();
      openPath(path(), o)->mendInterruptedIndex();
    }
  } catch (const Error& e) {
    return cannot(e.what());
  }
  if (index_->halfWritten()) return cannot("its tags are not the engine's to rebuild");
  notice(ix +
         ": a program stopped part way through writing the index; its tags were rebuilt from "
         "the rows before reading");
  return true;
}

std::string Table::keyForInteger(int tag, int64_t value) const {
  Record probe(fields_);
  probe.setInteger(index_->tags().at(tag).keyField, value);
  return index_->keyOf(tag, probe);
}

std::string Table::keyForText(int tag, std::string_view utf8) const {
  Record probe(fields_);
  probe.setText(index_->tags().at(tag).keyField, utf8);
  return index_->keyOf(tag, probe);
}

int64_t Table::largestKey(int field) {
  refresh();
  mendInterruptedIndex();  // a half-written tree may hide the largest key
  int64_t best = 0;
  int tag = tagOfField(field);
  if (tag < 0) {
    forEach([&](const Record& r) {
      if (!r.deleted()) best = std::max(best, r.integer(field));
      return true;
    });
    return best;
  }
  // Rows counted but not (yet) in the tag hold keys too: a writer died after counting its row.
  std::map<uint32_t, Record> rows;
  for (uint32_t recno : unindexedRows(tag, rows)) {
    const Record& r = rows.at(recno);
    if (!r.deleted()) best = std::max(best, r.integer(field));
  }
  auto c = index_->cursor(tag);
  bool descending = index_->tags()[tag].descending;
  // The last entry of an ascending tag holds the largest key; skip deleted rows.
  for (bool ok = descending ? c->first() : c->last(); ok; ok = descending ? c->next() : c->prev()) {
    if (c->recno() < 1 || c->recno() > count_) continue;
    Record r = read(c->recno());
    if (r.deleted()) continue;
    return std::max(best, r.integer(field));
  }
  return best;
}

// Every append indexes a run in one write session of a CDX, which a kill part way leaves marked
// for the next writer to rebuild from the rows; an index without the mark gets the run's last
// row in a session of its own, after the others. Either way a tag that holds the table's last
// row holds every row. One that lacks it lacks rows of the last run only (a writer killed after
// its count, or during its index write): those are among the last kAppendRun rows, or run down
// unbroken from the top when the run's index write never began (an empty table's bulk build).
std::vector<uint32_t> Table::unindexedRows(int tag, std::map<uint32_t, Record>& rows) {
  std::vector<uint32_t> missing;
  if (!index_ || !index_->tags()[tag].maintainable()) return missing;
  const uint32_t windowEnd = count_ > kAppendRun ? count_ - kAppendRun + 1 : 1;
  for (uint32_t recno = count_; recno >= 1; --recno) {
    auto it = rows.find(recno);
    if (it == rows.end()) it = rows.emplace(recno, read(recno)).first;
    if (!index_->contains(tag, index_->keyOf(tag, it->second), recno)) {
      missing.push_back(recno);
      continue;
    }
    if (recno == count_ || recno <= windowEnd) break;
  }
  return missing;
}

// The (tag, row) entries the tags lack. REQUIRES: the header lock.
std::vector<std::pair<int, uint32_t>> Table::missingEntries(std::map<uint32_t, Record>& rows) {
  std::vector<std::pair<int, uint32_t>> missing;
  if (!index_) return missing;
  for (size_t t = 0; t < index_->tags().size(); ++t) {
    for (uint32_t recno : unindexedRows(static_cast<int>(t), rows)) {
      missing.emplace_back(static_cast<int>(t), recno);
    }
  }
  return missing;
}

// Inserts the entries in one session of an index that marks unfinished ones; else those of the
// table's last row in a session after the others, so that a kill part way leaves the last row
// out and the next writer looks again (see unindexedRows).
// REQUIRES: the header lock, no index write session open.
void Table::indexEntries(const std::vector<std::pair<int, uint32_t>>& entries,
                         const std::map<uint32_t, Record>& rows) {
  auto insertWhere = [&](auto wanted) {
    inWriteSession([&] {
      for (const auto& [tag, recno] : entries) {
        if (wanted(recno)) index_->insert(tag, index_->keyOf(tag, rows.at(recno)), recno);
      }
    });
  };
  if (index_->marksUnfinishedWrites()) {
    insertWhere([](uint32_t) { return true; });
    return;
  }
  insertWhere([&](uint32_t recno) { return recno != count_; });
  insertWhere([&](uint32_t recno) { return recno == count_; });
}

// REQUIRES: the header lock, no index write session open.
size_t Table::indexMissingRows() {
  if (!index_) return 0;
  std::map<uint32_t, Record> rows;
  std::vector<std::pair<int, uint32_t>> missing;
  inWriteSession([&] {
    mendIfInterrupted();
    missing = missingEntries(rows);
  });
  if (!missing.empty()) indexEntries(missing, rows);
  return missing.size();
}

size_t Table::rollForward() {
  requireMaintainable();
  Lock header = lockAppends();
  refresh();
  return indexMissingRows();
}

// A writer that stopped part way through an index write leaves trees that only a rebuild from the
// rows may touch. REQUIRES: the header lock (so that the rows are all counted ones and nobody
// counts more meanwhile), an open write session.
void Table::mendIfInterrupted() {
  if (index_->interruptedWrite()) index_->rebuild(*fields_, rowSource());
}

void Table::mendInterruptedIndex() {
  if (!writable_ || !index_) return;
  Lock header = lockAppends();
  refreshUnlessLocked();
  inWriteSession([&] { mendIfInterrupted(); });
}

void Table::followReplacedIndex() {
  if (!index_ || index_->isAtPath()) return;
  const std::string path = index_->path();
  // Removed rather than replaced (or out of sight for a moment on a share): go on with the file
  // already open, as before any reindex.
  if (!fileExists(path)) return;
  auto fresh = openIndex(path, fields_, writable_);
  retired_.push_back(std::move(index_));
  index_ = std::move(fresh);
}

int64_t Table::largestKeyWhere(int field, int groupField, int64_t group) {
  refresh();
  mendInterruptedIndex();
  const int tag = tagOfField(field), groupTag = tagOfField(groupField);
  auto inGroup = [&](const Record& r) { return !r.deleted() && r.integer(groupField) == group; };
  // Rows a writer counted but never indexed (see rollForward) are met only by the scan.
  std::map<uint32_t, Record> tail;
  if (tag < 0 || groupTag < 0 || index_->tags()[groupTag].descending ||
      !unindexedRows(tag, tail).empty() || !unindexedRows(groupTag, tail).empty()) {
    int64_t best = 0;
    forEach([&](const Record& r) {
      if (inGroup(r)) best = std::max(best, r.integer(field));
      return true;
    });
    return best;
  }
  // Walk one: the field's tag from the largest key down; its first row of the group holds the
  // answer. Walk two: the group's entries (equal keys, so the walk ends at the first other
  // key), keeping the largest value. Each step reads one row.
  const bool descending = index_->tags()[tag].descending;
  auto top = index_->cursor(tag);
  bool topOk = descending ? top->first() : top->last();
  std::string groupKey;
  try {
    groupKey = keyForInteger(groupTag, group);
  } catch (const Error&) {
    return 0;  // the value does not fit the field, so no row holds it
  }
  auto members = index_->cursor(groupTag);
  bool membersOk = members->seek(groupKey);
  int64_t best = 0;
  auto counted = [&](uint32_t recno) { return recno >= 1 && recno <= count_; };
  while (true) {
    if (!topOk) return 0;  // no row of the group at all
    if (counted(top->recno())) {
      Record r = read(top->recno());
      if (inGroup(r)) return std::max<int64_t>(0, r.integer(field));
    }
    topOk = descending ? top->next() : top->prev();

    if (!membersOk || index_->compare(groupTag, members->key(), groupKey) != 0) {
      return std::max<int64_t>(0, best);
    }
    if (counted(members->recno())) {
      Record r = read(members->recno());
      if (inGroup(r)) best = std::max(best, r.integer(field));
    }
    membersOk = members->next();
  }
}

std::function<bool(Record&)> Table::rowSource() const {
  auto rows = std::make_shared<RowReader>(*this);
  return [rows](Record& out) { return rows->next(out); };
}

void Table::addTag(const std::string& name, const std::string& field) {
  requireWritable();
  int f = requireField(field);
  Lock header = lockAppends();
  refresh();
  if (!index_) {
    std::string cdx = withExtension(path(), ".cdx");
    if (auto existing = findNoCase(path().substr(0, path().find_last_of('/') + 1), baseName(cdx))) {
      index_ = openIndex(*existing, fields_, writable_);
    } else {
      index_ = createCdx(cdx, fields_);
    }
    indexMissing_ = false;
    if (!(flags_ & 0x01)) {
      flags_ |= 0x01;
      file_.writeAt(28, &flags_, 1);
      locks_ = LockScheme(LockScheme::familyOf(version_, flags_), headerLength_,
                          fields_->recordLength());
    }
  }
  inWriteSession([&] {
    mendIfInterrupted();
    index_->addTag(name, f, *fields_, rowSource());
  });
}

void Table::deleteTag(const std::string& name) {
  requireWritable();
  if (!index_) throw Error(path(), "tag " + name + " not found: the table has no index");
  Lock header = lockAppends();
  refresh();  // a reindex elsewhere may have put a new index file in place
  inWriteSession([&] {
    mendIfInterrupted();
    index_->deleteTag(name);
  });
}

void Table::reindex() {
  requireWritable();
  if (!index_) return;
  Lock header = lockAppends();
  refresh();
  inWriteSession([&] { index_->rebuild(*fields_, rowSource()); });
}

namespace {

// The first of "<path>.old", "<path>.old2", ... that names no file.
std::string freeName(const std::string& path, const std::string& suffix) {
  std::string name = path + suffix;
  for (int n = 2; fileExists(name); ++n) name = path + suffix + std::to_string(n);
  return name;
}

// The name under which a rebuild keeps the index file it replaces: "<path>.old", one generation.
// The file kept by the previous rebuild is removed first, and so are the "<path>.old2",
// "<path>.old3", ... that earlier versions kept beside it. Should "<path>.old" not go (another
// machine holding it open on a share that refuses it), the next free name is used this time,
// and the next rebuild removes both.
std::string oldGenerationName(const std::string& path) {
  for (int n = 2;; ++n) {
    const std::string older = path + ".old" + std::to_string(n);
    if (!fileExists(older) || !removeFile(older)) break;
  }
  const std::string old = path + ".old";
  if (fileExists(old) && !removeFile(old)) return freeName(path, ".old");
  return old;
}

}  // namespace

// The bytes past the last whole row go into a file of their own; the count becomes the rows.
std::string Table::keepCutPart() {
  const uint64_t whole = headerLength_ + uint64_t(count_) * fields_->recordLength();
  const uint64_t size = file_.size();
  std::string tail(size > whole ? size - whole : 0, '\0');
  if (!tail.empty()) file_.readExactly(whole, tail.data(), tail.size());
  std::string keep = freeName(path(), ".cut");
  {
    File out = File::create(keep);
    if (!tail.empty()) out.writeAt(0, tail.data(), tail.size());
    out.sync();
  }
  file_.truncate(whole);
  const char eof = 0x1A;
  file_.writeAt(whole, &eof, 1);
  writeHeaderCount(count_);
  file_.sync();
  cut_ = false;
  headerCount_ = count_;
  return keep;
}

// Writes "<index>.tmp" from the rows and renames it over the index; returns the index path.
std::string Table::buildIndexAside(const std::vector<TagDecl>& required, std::string& keptAs) {
  std::vector<std::pair<std::string, int>> tags;
  auto listed = [&](const std::string& name) {
    for (const auto& t : tags) {
      if (sameNameNoCase(t.first, name)) return true;
    }
    return false;
  };
  // Tags of the old file that name fields this table lacks, or expressions, are not carried
  // over: the rows cannot give their keys (a file of another table, or of another program).
  if (index_) {
    for (const TagInfo& t : index_->tags()) {
      if (t.maintainable() && !listed(t.name)) tags.emplace_back(t.name, t.keyField);
    }
  }
  for (const TagDecl& t : required) {
    if (!listed(t.name)) tags.emplace_back(t.name, requireField(t.field));
  }
  const std::string dir = path().substr(0, path().find_last_of('/') + 1);
  std::string target = index_ ? index_->path() : "";
  if (target.empty()) {
    auto existing = findNoCase(dir, baseName(withExtension(path(), ".cdx")));
    target = existing ? *existing : withExtension(path(), ".cdx");
  }
  const std::string fresh = target + ".tmp";
  removeFile(fresh);  // left by a rebuild that was interrupted; ours, never read by anyone
  {
    auto built = createCdx(fresh, fields_);
    built->beginWrite();
    try {
      for (const auto& [name, field] : tags) {
        built->addTag(name, field, *fields_, [](Record&) { return false; });
      }
      built->rebuild(*fields_, rowSource());
    } catch (...) {
      built->endWrite();
      throw;
    }
    built->endWrite();
  }
  {
    File f = File::open(fresh, File::Mode::ReadWrite);
    f.sync();  // complete on disk before its name is the index
  }
  keptAs = fileExists(target) ? oldGenerationName(target) : "";
  replaceKeeping(target, fresh, keptAs);
  return target;
}

uint32_t Table::memoBlocksEnd() const {
  auto* fpt = dynamic_cast<const FptMemo*>(memo_.get());
  if (!fpt) return 0;
  std::vector<int> memoFields;
  for (size_t i = 0; i < fields_->size(); ++i) {
    if (inMemoFile((*fields_)[i])) memoFields.push_back(static_cast<int>(i));
  }
  uint64_t end = 0;
  forEach([&](const Record& r) {
    for (int f : memoFields) {
      uint32_t block = r.memoBlock(f);
      // A pointer to no readable value is a fault of its own (the memo check reports it).
      uint32_t blocks = block ? fpt->blocksAt(block) : 0;
      if (blocks) end = std::max<uint64_t>(end, uint64_t(block) + blocks);
    }
    return true;
  });
  return static_cast<uint32_t>(std::min<uint64_t>(end, UINT32_MAX));
}

// The next free block goes past every value a row names and past the end of the file.
bool Table::repairMemoNextFree() {
  auto* fpt = dynamic_cast<FptMemo*>(memo_.get());
  if (!fpt || !writable_) return false;
  const uint32_t used = memoBlocksEnd();
  if (fpt->nextFreeProblem().empty() && fpt->nextFree() >= used) return false;
  const uint64_t bs = fpt->blockSize();
  // The file's size is read through a fresh look at the memo file (the FPT keeps no size).
  const uint64_t size = File::open(memoPath_, File::Mode::ReadOnly).size();
  fpt->setNextFree(static_cast<uint32_t>(std::max<uint64_t>(used, (size + bs - 1) / bs)));
  return true;
}

Table::Rebuilt Table::rebuildIndex(const std::vector<TagDecl>& required) {
  if (!writable_) throw Error(ErrorKind::ReadOnly, path(), "the table is open for reading only");
  Rebuilt out;
  const bool mdx = index_ && foldCase(index_->path().substr(index_->path().size() - 4)) == ".mdx";
  {
    Lock whole = lockTable();
    refresh();
    if (cut_) out.cutKeptAs = keepCutPart();
    out.memoRepaired = repairMemoNextFree();
    if (mdx) {
      out.indexPath = index_->path();
      index_->beginWrite();
      try {
        index_->rebuild(*fields_, rowSource());
        for (const TagDecl& t : required) {
          if (index_->tagIndex(t.name) < 0) {
            index_->addTag(t.name, requireField(t.field), *fields_, rowSource());
          }
        }
      } catch (...) {
        index_->endWrite();
        throw;
      }
      index_->endWrite();
      return out;
    }
    out.indexPath = buildIndexAside(required, out.keptAs);
    if (index_) retired_.push_back(std::move(index_));
    index_ = openIndex(out.indexPath, fields_, writable_);
    indexMissing_ = false;
    indexDamage_.clear();
    if (!(flags_ & 0x01)) {
      flags_ |= 0x01;
      file_.writeAt(28, &flags_, 1);
    }
  }
  // The lock family follows the flag; changed only once the locks of the old family are gone.
  locks_ =
      LockScheme(LockScheme::familyOf(version_, flags_), headerLength_, fields_->recordLength());
  return out;
}

bool Table::isOpenElsewhere(const std::string& path) { return xbase::isOpenElsewhere(path); }

Table::Lock Table::lockAppends() {
  ByteRange r = locks_.header();
  acquire(r);
  return Lock(this, r);
}

Table::Lock Table::lockTable() {
  acquire(locks_.header());
  try {
    acquire(locks_.table());
  } catch (...) {
    release(locks_.header());
    throw;
  }
  ++tableLocks_;
  return Lock(this, locks_.table(), true);
}

void Table::acquire(const ByteRange& r) {
  int& n = held_[r];
  if (n == 0) file_.lock(r.offset, r.length);
  ++n;
}

void Table::release(const ByteRange& r) {
  auto it = held_.find(r);
  if (it == held_.end()) return;
  if (--it->second == 0) {
    const ByteRange header = locks_.header();
    if (r.offset == header.offset && r.length == header.length) freshUnderLock_ = false;
    file_.unlock(r.offset, r.length);
    held_.erase(it);
  }
}

void Table::releaseLock(const ByteRange& r, bool whole) {
  release(r);
  if (whole) {
    --tableLocks_;
    release(locks_.header());
  }
}

void Table::create(const std::string& path, const std::vector<FieldDecl>& fields,
                   const std::vector<TagDecl>& tags) {
  if (fields.empty()) throw Error(path, "a table needs at least one field");
  std::vector<FieldDef> defs;
  bool hasMemo = false;
  for (const auto& s : fields) {
    FieldDef f;
    f.name = upperCase(s.name);
    if (f.name.size() > 10) throw Error(path, "field name too long: " + s.name);
    f.type = static_cast<char>(std::toupper(static_cast<unsigned char>(s.type)));
    switch (f.type) {
      case 'C':
        f.length = std::clamp(s.length, 1, 254);
        break;
      case 'N':
      case 'F':
        f.length = s.length > 0 ? std::min(s.length, 20) : 11;
        f.decimals = s.decimals;
        break;
      case 'D':
        f.length = 8;
        break;
      case 'L':
        f.length = 1;
        break;
      case 'M':
      case 'G':
      case 'P':
        f.length = 10;
        hasMemo = true;
        break;
      default:
        throw Error(path, std::string("unsupported field type ") + f.type);
    }
    defs.push_back(f);
  }
  FieldList list(defs, CodePage::Cp866, hasMemo ? 'F' : 0);
  const size_t n = defs.size();
  std::string header(32 + 32 * n + 1, '\0');
  auto* h = reinterpret_cast<unsigned char*>(header.data());
  Today d = today();
  h[0] = hasMemo ? 0xF5 : 0x03;
  h[1] = static_cast<unsigned char>(d.year % 100);
  h[2] = static_cast<unsigned char>(d.month);
  h[3] = static_cast<unsigned char>(d.day);
  h[8] = header.size() & 0xFF;
  h[9] = (header.size() >> 8) & 0xFF;
  h[10] = list.recordLength() & 0xFF;
  h[11] = (list.recordLength() >> 8) & 0xFF;
  h[28] = 0;  // set once the index exists
  h[29] = 0x65;
  for (size_t i = 0; i < n; ++i) {
    unsigned char* fd = h + 32 + 32 * i;
    const FieldDef& f = list[i];
    std::memcpy(fd, f.name.data(), f.name.size());
    fd[11] = static_cast<unsigned char>(f.type);
    writeLE32(fd + 12, static_cast<uint32_t>(f.offset));
    fd[16] = static_cast<unsigned char>(f.length);
    fd[17] = static_cast<unsigned char>(f.decimals);
  }
  h[32 + 32 * n] = 0x0D;
  header.push_back(0x1A);

  std::string memoPath = withExtension(path, ".fpt");
  std::string cdxPath = withExtension(path, ".cdx");
  {
    File f = File::create(path);
    f.writeAt(0, header.data(), header.size());
  }
  if (hasMemo && !fileExists(memoPath)) FptMemo::create(memoPath);
  if (tags.empty()) return;
  if (!fileExists(cdxPath)) createCdx(cdxPath, std::make_shared<FieldList>(list));
  Options o;
  auto table = openPath(path, o);
  for (const auto& t : tags) table->addTag(t.name, t.field);
}

}  // namespace xbase
