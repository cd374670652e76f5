#include "shared/xbase/table.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "shared/xbase/byte_order.h"
#include "shared/xbase/cdx_index.h"
#include "shared/xbase/error.h"
#include "shared/xbase/field_kind.h"
#include "shared/xbase/notice.h"
#include "shared/xbase/table_parts.h"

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
  sizeSeen_ = size;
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
  // A table file does not shrink (bytes past the counted rows aside): the rows a size once
  // measured holds are there still. The size is measured again, after the count as in
  // readHeader, only when the count claims more.
  auto fits = [&] {
    return (sizeSeen_ - std::min<uint64_t>(sizeSeen_, headerLength_)) / fields_->recordLength();
  };
  if (count > fits()) sizeSeen_ = file_.size();
  count_ = static_cast<uint32_t>(std::min<uint64_t>(count, fits()));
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
}  // namespace xbase
