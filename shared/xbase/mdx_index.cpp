#include "shared/xbase/mdx_index.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <unordered_map>
#include <unordered_set>

#include "shared/xbase/byte_order.h"
#include "shared/xbase/error.h"
#include "shared/xbase/index_pages.h"
#include "shared/xbase/platform_file.h"

namespace xbase {

namespace {

constexpr uint32_t kPage = 512;
constexpr uint32_t kTagTable = 544;  // entry i (0-based) at kTagTable + 32 * i
constexpr uint32_t kTagEntry = 32;
constexpr uint32_t kFirstDataPage = 4;  // header page and the three pages of the tag table
constexpr int kMaxTags = 47;
constexpr size_t kMaxDepth = 32;
constexpr size_t kHeadBytes = 48;  // the part of the file header that changes
// The write mark: four bytes of the header's tail, which dBase leaves to whatever its memory
// held and every reader ignores. They hold kWriteMark from a session's first write until its
// last one; a signature rather than a flag byte, so that leftover bytes are never taken for it.
constexpr uint32_t kWriteMarkAt = 504;
constexpr uint8_t kWriteMark[4] = {'K', 'V', 'W', 'M'};
constexpr size_t kTagHeadBytes = 24;  // the part of a tag header that changes
constexpr size_t kCacheLimit = 4096;  // nodes
constexpr int kMaxCharKey = 100;

void putDate(uint8_t* p) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  p[0] = static_cast<uint8_t>(tm.tm_year % 100);
  p[1] = static_cast<uint8_t>(tm.tm_mon + 1);
  p[2] = static_cast<uint8_t>(tm.tm_mday);
}

// ---- key codecs -------------------------------------------------------------------------------

// A BCD key brought to one form: value = sign * 0.d1d2... * 10^exponent, d1 != 0 unless zero.
struct Decimal {
  int sign = 0;  // -1, 0, 1
  int exponent = 0;
  std::array<uint8_t, 20> digits{};
};

Decimal decodeBcd(std::string_view key) {
  Decimal d;
  if (key.size() < 2) return d;
  std::array<uint8_t, 20> raw{};
  for (size_t i = 0; i < 20; ++i) {
    size_t byte = 2 + i / 2;
    if (byte >= key.size()) break;
    uint8_t b = static_cast<uint8_t>(key[byte]);
    raw[i] = i % 2 == 0 ? b >> 4 : b & 0x0F;
  }
  size_t lead = 0;
  while (lead < raw.size() && raw[lead] == 0) ++lead;
  if (lead == raw.size()) return d;  // every digit zero: the value 0 whatever the sign bit says
  d.sign = (static_cast<uint8_t>(key[1]) & 0x80) ? -1 : 1;
  d.exponent = static_cast<int>(static_cast<uint8_t>(key[0])) - 0x34 - static_cast<int>(lead);
  for (size_t i = lead; i < raw.size(); ++i) d.digits[i - lead] = raw[i];
  return d;
}

int compareBcd(std::string_view a, std::string_view b) {
  Decimal x = decodeBcd(a), y = decodeBcd(b);
  if (x.sign != y.sign) return x.sign < y.sign ? -1 : 1;
  if (x.sign == 0) return 0;
  int magnitude = 0;
  if (x.exponent != y.exponent) {
    magnitude = x.exponent < y.exponent ? -1 : 1;
  } else {
    for (size_t i = 0; i < x.digits.size() && magnitude == 0; ++i) {
      if (x.digits[i] != y.digits[i]) magnitude = x.digits[i] < y.digits[i] ? -1 : 1;
    }
  }
  return x.sign * magnitude;
}

// The BCD key of a number field's text ("  -12.50"). Text that is not a number reads as 0, as
// Record::number reads it. width goes into bits 2-6 of byte 1, as dBase writes it.
std::string encodeBcd(std::string_view text, int width) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::string whole, fraction;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') whole += text[i++];
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') fraction += text[i++];
  }
  while (i < text.size() && text[i] == ' ') ++i;
  if (i != text.size() || (whole.empty() && fraction.empty())) whole.clear(), fraction.clear();

  size_t lead = whole.find_first_not_of('0');
  whole = lead == std::string::npos ? std::string() : whole.substr(lead);
  int exponent;
  std::string digits;
  if (!whole.empty()) {
    exponent = static_cast<int>(whole.size());
    digits = whole + fraction;
  } else {
    size_t z = fraction.find_first_not_of('0');
    exponent = z == std::string::npos ? 0 : -static_cast<int>(z);
    digits = z == std::string::npos ? std::string() : fraction.substr(z);
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  if (digits.size() > 20) digits.resize(20);
  if (digits.empty()) negative = false, exponent = 0;

  std::string key(12, '\0');
  key[0] = static_cast<char>(0x34 + exponent);
  key[1] = static_cast<char>((negative ? 0x80 : 0) | (std::clamp(width, 0, 31) << 2) | 1);
  for (size_t d = 0; d < digits.size(); ++d) {
    auto nibble = static_cast<uint8_t>(digits[d] - '0');
    auto& b = reinterpret_cast<uint8_t&>(key[2 + d / 2]);
    b |= d % 2 == 0 ? nibble << 4 : nibble;
  }
  return key;
}

double decodeDouble(std::string_view key) {
  uint8_t b[8] = {};
  std::memcpy(b, key.data(), std::min<size_t>(8, key.size()));
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = bits << 8 | b[i];
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

std::string encodeDouble(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  std::string key(8, '\0');
  for (int i = 0; i < 8; ++i) key[i] = static_cast<char>(bits >> (8 * i));
  return key;
}

int compareBytes(std::string_view a, std::string_view b) {
  int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (c != 0) return c < 0 ? -1 : 1;
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// ---- tree structures --------------------------------------------------------------------------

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

struct Level {
  uint32_t page = 0;
  int idx = 0;  // entry in a leaf, child in a branch
};
using Path = std::vector<Level>;

struct Tag {
  TagInfo info;
  uint32_t headerPage = 0;
  char type = 'C';
  int itemLength = 0;
  int maxKeys = 0;
  uint32_t root = 0;
  uint32_t pagesUsed = 0;
  WatchedBytes head{0, kTagHeadBytes};     // at the header page; the update counter at 20
  std::array<uint8_t, kTagEntry> entry{};  // the tag table entry as found
  uint64_t generation = 0;
  uint64_t checkedHold = 0;  // the hold of the index lock under which the header was read last
  bool changed = false;      // in this write session
};

class MdxIndex;

class MdxCursor : public TagCursor {
 public:
  MdxCursor(MdxIndex& index, int tag);
  bool first() override { return place(true); }
  bool last() override { return place(false); }
  bool next() override { return step(true); }
  bool prev() override { return step(false); }
  bool seek(std::string_view key) override;
  bool valid() const override { return valid_; }
  const std::string& key() const override { return key_; }
  uint32_t recno() const override { return recno_; }

 private:
  bool place(bool atFirst);
  bool step(bool forward);
  bool load(bool ok);

  MdxIndex& index_;
  int tag_;
  std::string name_;
  uint64_t generation_ = 0;
  Path path_;
  bool valid_ = false;
  std::string key_;
  uint32_t recno_ = 0;
};

class MdxIndex : public IndexFile {
 public:
  MdxIndex(File file, std::shared_ptr<const FieldList> fields)
      : file_(std::move(file)), path_(file_.path()), fields_(std::move(fields)) {
    acquire();  // the first refresh loads everything
    release();
  }

  const std::string& path() const override { return path_; }
  bool isAtPath() const override { return file_.isAt(path_); }
  const std::vector<TagInfo>& tags() const override { return infos_; }
  std::unique_ptr<TagCursor> cursor(int tag) override {
    checkTag(tag);
    return std::make_unique<MdxCursor>(*this, tag);
  }
  std::string keyOf(int tag, const Record& rec) const override;
  int compare(int tag, std::string_view a, std::string_view b) const override {
    checkTag(tag);
    int c = compareKeys(tags_[tag], a, b);
    return tags_[tag].info.descending ? -c : c;
  }

  void beginRead() override {
    acquire();
    ++readSessions_;
  }
  void endRead() override {
    if (readSessions_ == 0) throw Error(path_, "endRead without beginRead");
    --readSessions_;
    release();
  }
  void beginWrite() override;
  void endWrite() override;
  void insert(int tag, std::string_view key, uint32_t recno) override;
  void remove(int tag, std::string_view key, uint32_t recno) override;
  void addTag(const std::string& name, int keyField, const FieldList& fields,
              const std::function<bool(Record&)>& rows) override;
  void deleteTag(std::string_view name) override;
  void rebuild(const FieldList& fields, const std::function<bool(Record&)>& rows) override;
  bool interruptedWrite() const override { return interrupted_; }
  bool marksUnfinishedWrites() const override { return true; }
  void markUnfinished() override {
    requireSession();
    markWriting();
  }
  bool halfWritten() override;

 private:
  friend class MdxCursor;

  // Every write of a session goes through here: the first one sets the write mark.
  void writeAt(uint64_t offset, const void* data, size_t n) {
    markWriting();
    file_.writeAt(offset, data, n);
    ++writes_;
  }
  void markWriting() {
    if (marked_) return;
    file_.writeAt(kWriteMarkAt, kWriteMark, sizeof kWriteMark);
    marked_ = true;
  }
  bool markFound();
  // Runs a change; one that fails after writing leaves the session's mark on the file.
  template <class F>
  void change(F&& f) {
    const uint64_t before = writes_;
    try {
      f();
    } catch (...) {
      if (writes_ != before) broken_ = true;
      throw;
    }
  }
  // Trees a writer left half written take no change but a rebuild.
  void requireWhole(const char* what) const {
    requireSession();
    if (interrupted_) {
      throw Error(ErrorKind::Damaged, path_,
                  std::string("a program stopped part way through writing the index; it must be "
                              "rebuilt before ") +
                      what);
    }
  }

  // Holds the index lock for one read (nothing more when a write session holds it already) and
  // brings the cached state of the tag up to date.
  class ReadLock {
   public:
    ReadLock(MdxIndex& index, int tag) : index_(index) {
      // Inside a read session no outermost hold comes to trim the cache: keep it bounded here.
      if (index_.readSessions_ > 0 && index_.writeDepth_ == 0 && index_.cache_.overLimit()) {
        index_.cache_.clear();
      }
      index_.acquire();
      try {
        index_.checkTag(tag);
        // A tag header read under the hold still holds: nobody else can write meanwhile.
        Tag& t = index_.tags_[tag];
        if (index_.writeDepth_ == 0 && t.checkedHold != index_.lock_.holdNumber()) {
          index_.refreshTag(tag);
          t.checkedHold = index_.lock_.holdNumber();
        }
      } catch (...) {
        index_.release();
        throw;
      }
    }
    ~ReadLock() { index_.release(); }
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;

   private:
    MdxIndex& index_;
  };

  [[noreturn]] void damaged(const std::string& what) const {
    throw Error(ErrorKind::Damaged, path_, "damaged index: " + what);
  }
  void checkTag(int tag) const {
    if (tag < 0 || tag >= static_cast<int>(tags_.size())) {
      throw Error(path_, "no tag number " + std::to_string(tag));
    }
  }
  void requireSession() const {
    if (writeDepth_ == 0) throw Error(path_, "index change outside a write session");
  }
  // The tag that insert or remove is about to change, after checking that it may be changed.
  Tag& tagToChange(int tag) {
    requireWhole("a change");
    checkTag(tag);
    Tag& t = tags_[tag];
    if (!t.info.maintainable()) {
      throw Error(path_, "tag " + t.info.name + " is keyed on an expression and cannot be changed");
    }
    if (cache_.overLimit()) cache_.clear();
    return t;
  }

  void acquire();
  void release();
  void refreshFile();
  void refreshTag(int tag);
  void loadAll();
  void parseTag(Tag& t, const uint8_t* block, const uint8_t* entry);
  void parseTagHead(Tag& t, const uint8_t* head);
  int fieldOfExpression(const std::string& expression, char type, int keyLength) const;

  int compareKeys(const Tag& t, std::string_view a, std::string_view b) const;
  int compareEntry(const Tag& t, const Entry& e, std::string_view key, uint32_t recno) const {
    int c = compareKeys(t, e.key, key);
    if (c != 0) return c;
    return e.ptr == recno ? 0 : (e.ptr < recno ? -1 : 1);
  }
  std::string normalizeKey(const Tag& t, std::string_view key) const;

  // Nodes. A reference stays good until the cache is cleared, which happens only when an
  // operation starts.
  void checkPage(uint32_t page) const;
  const Node& node(const Tag& t, uint32_t page);
  Node& nodeForChange(const Tag& t, uint32_t page) { return const_cast<Node&>(node(t, page)); }
  void writeNode(const Tag& t, const Node& n, bool keepInCache = true);
  uint32_t allocBlock(Tag* owner);
  void freeBlock(Tag* owner, uint32_t page);
  void writeHeader();
  void writeTagHead(Tag& t);
  void finishTag(Tag& t);

  // Walks in file order (ascending keys, then record numbers).
  bool settleForward(const Tag& t, Path& p);
  bool settleBackward(const Tag& t, Path& p);
  bool pathFirst(const Tag& t, Path& p) {
    p.assign(1, Level{t.root, 0});
    return settleForward(t, p);
  }
  bool pathLast(const Tag& t, Path& p) {
    p.assign(1, Level{t.root, INT_MAX});
    return settleBackward(t, p);
  }
  bool pathNext(const Tag& t, Path& p) {
    ++p.back().idx;
    return settleForward(t, p);
  }
  bool pathPrev(const Tag& t, Path& p) {
    --p.back().idx;
    return settleBackward(t, p);
  }
  // Goes to the first entry >= (key, recno); false when there is none.
  bool lowerBound(const Tag& t, std::string_view key, uint32_t recno, Path& p);
  bool findExact(const Tag& t, std::string_view key, uint32_t recno, Path& p);
  void pushDown(Path& p, uint32_t page) {
    if (p.size() >= kMaxDepth) damaged("tree deeper than " + std::to_string(kMaxDepth) + " levels");
    p.push_back(Level{page, 0});
  }

  void maxChanged(Tag& t, const Path& p, size_t level, const std::string& newMax);
  void split(Tag& t, Path& p, size_t level);
  void dropEmpty(Tag& t, Path& p, size_t level);
  std::vector<uint32_t> treePages(const Tag& t);
  // freeOld: the old tree's blocks go to the free list (not when it may be half written).
  void buildTree(Tag& t, std::vector<Entry> sorted, bool freeOld = true);
  void sortEntries(const Tag& t, std::vector<Entry>& list) const;
  std::string keyFor(const Tag& t, const Record& rec) const;
  void writeTagTable();

  File file_;
  std::string path_;
  std::shared_ptr<const FieldList> fields_;
  WatchedBytes header_{0, kHeadBytes};
  uint64_t fileSize_ = 0;
  uint32_t blockFactor_ = 2;
  uint32_t blockSize_ = 1024;
  std::vector<Tag> tags_;
  std::vector<TagInfo> infos_;
  IndexLock lock_{file_, kMdxIndexLock};
  PageCache<Node> cache_{kCacheLimit};
  uint64_t generations_ = 0;
  int writeDepth_ = 0;
  int readSessions_ = 0;
  bool headerChanged_ = false;
  bool interrupted_ = false;  // the session found the mark of one that stopped part way
  bool marked_ = false;       // this session has set the mark
  bool broken_ = false;       // a change of this session failed after writing
  uint64_t writes_ = 0;
};

// ---- loading ----------------------------------------------------------------------------------

void MdxIndex::acquire() {
  lock_.acquire([&] {
    if (cache_.overLimit()) cache_.clear();
    refreshFile();
  });
}

void MdxIndex::release() { lock_.release(); }

void MdxIndex::refreshFile() {
  bool changed = false;
  if (!header_.poll(file_, changed)) damaged("the header is cut short");
  if (changed || file_.size() != fileSize_) loadAll();
}

void MdxIndex::refreshTag(int tag) {
  Tag& t = tags_[tag];
  bool changed = false;
  if (!t.head.poll(file_, changed)) damaged("tag header of " + t.info.name + " is cut short");
  if (changed) {
    cache_.clear();
    parseTagHead(t, t.head.seen());
    t.generation = ++generations_;
  }
}

void MdxIndex::loadAll() {
  cache_.clear();
  fileSize_ = file_.size();
  uint8_t h[kPage] = {};
  if (fileSize_ < kFirstDataPage * kPage || file_.readAt(0, h, kPage) != kPage) {
    damaged("the file is shorter than its header and tag table");
  }
  header_.assign(h);
  blockFactor_ = readLE16(h + 20);
  blockSize_ = readLE16(h + 22);
  if (blockFactor_ < 1 || blockFactor_ > 32 || blockSize_ != blockFactor_ * kPage) {
    damaged("block size " + std::to_string(blockSize_) + " with block factor " +
            std::to_string(blockFactor_));
  }
  int count = readLE16(h + 28);
  int entryLength = h[26];
  if (count > kMaxTags || (count > 0 && entryLength != kTagEntry)) {
    damaged("tag table of " + std::to_string(count) + " entries of " + std::to_string(entryLength) +
            " bytes");
  }
  std::vector<Tag> tags(count);
  std::vector<uint8_t> table(count * kTagEntry);
  if (count > 0) file_.readExactly(kTagTable, table.data(), table.size());
  for (int i = 0; i < count; ++i) {
    const uint8_t* entry = table.data() + i * kTagEntry;
    uint32_t page = readLE32(entry);
    if (page < kFirstDataPage || uint64_t{page} * kPage + kPage > fileSize_) {
      damaged("tag header page " + std::to_string(page) + " outside the file");
    }
    std::vector<uint8_t> block(1024, 0);
    file_.readAt(uint64_t{page} * kPage, block.data(), block.size());
    tags[i].headerPage = page;
    tags[i].head.moveTo(uint64_t{page} * kPage);
    parseTag(tags[i], block.data(), entry);
  }
  tags_ = std::move(tags);
  infos_.clear();
  for (Tag& t : tags_) {
    t.generation = ++generations_;
    infos_.push_back(t.info);
  }
}

void MdxIndex::parseTagHead(Tag& t, const uint8_t* head) {
  t.head.assign(head);
  t.root = readLE32(head);
  t.pagesUsed = readLE32(head + 4);
}

void MdxIndex::parseTag(Tag& t, const uint8_t* block, const uint8_t* entry) {
  char name[12] = {};
  std::memcpy(name, entry + 4, 11);
  t.info.name = name;
  std::memcpy(t.entry.data(), entry, kTagEntry);
  parseTagHead(t, block);
  uint8_t format = block[8];
  t.type = static_cast<char>(block[9]);
  t.info.keyLength = readLE16(block + 12);
  t.itemLength = readLE16(block + 18);
  t.maxKeys = readLE16(block + 14);
  if (t.info.keyLength < 1 || t.itemLength < t.info.keyLength + 4 ||
      8 + t.itemLength + 4 > static_cast<int>(blockSize_)) {
    damaged("tag " + t.info.name + " has key length " + std::to_string(t.info.keyLength) +
            " in items of " + std::to_string(t.itemLength) + " bytes");
  }
  int fit = static_cast<int>(blockSize_ - 12) / t.itemLength;
  if (t.maxKeys < 1 || t.maxKeys > fit) t.maxKeys = fit;
  t.info.keyType = t.type == 'C'   ? KeyType::Character
                   : t.type == 'N' ? KeyType::Numeric
                   : t.type == 'D' ? KeyType::Date
                                   : KeyType::Other;
  t.info.descending = (format & 0x08) != 0;
  t.info.unique = (format & 0x40) != 0 || block[23] == 1;
  auto text = [](const uint8_t* p, size_t n) {
    const auto* s = reinterpret_cast<const char*>(p);
    std::string out(s, strnlen(s, n));
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  };
  t.info.expression = text(block + 24, 220);
  t.info.forExpression = block[245] == 1 ? text(block + 762, 220) : std::string();
  if (block[245] == 1 && t.info.forExpression.empty()) t.info.forExpression = ".T.";
  t.info.keyField = fieldOfExpression(t.info.expression, t.type, t.info.keyLength);
}

// The field a key expression names when it is one plain field whose type the key type matches.
int MdxIndex::fieldOfExpression(const std::string& expression, char type, int keyLength) const {
  if (!fields_) return -1;
  size_t b = expression.find_first_not_of(' ');
  if (b == std::string::npos) return -1;
  std::string name = expression.substr(b);
  for (char c : name) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return -1;
  }
  int field = fields_->indexOf(name);
  if (field < 0) return -1;
  const FieldDef& f = (*fields_)[field];
  bool fits = (type == 'C' && f.type == 'C' && f.length == keyLength) ||
              (type == 'N' && (f.type == 'N' || f.type == 'F') && keyLength == 12) ||
              (type == 'D' && f.type == 'D' && keyLength == 8);
  return fits ? field : -1;
}

// ---- keys -------------------------------------------------------------------------------------

int MdxIndex::compareKeys(const Tag& t, std::string_view a, std::string_view b) const {
  switch (t.type) {
    case 'N':
      return compareBcd(a, b);
    case 'D': {
      double x = decodeDouble(a), y = decodeDouble(b);
      return x < y ? -1 : (y < x ? 1 : 0);
    }
    default:
      return compareBytes(a, b);
  }
}

std::string MdxIndex::keyFor(const Tag& t, const Record& rec) const {
  int field = t.info.keyField;
  const FieldDef& f = rec.fieldList()[field];
  std::string_view raw = rec.rawField(field);
  switch (t.type) {
    case 'N':
      return encodeBcd(raw, f.length);
    case 'D': {
      std::optional<Date> d = rec.date(field);
      return encodeDouble(d ? static_cast<double>(julianDay(*d)) : 0.0);
    }
    default: {
      std::string key(raw);
      key.resize(t.info.keyLength, ' ');
      return key;
    }
  }
}

std::string MdxIndex::keyOf(int tag, const Record& rec) const {
  checkTag(tag);
  const Tag& t = tags_[tag];
  if (t.info.keyField < 0 || t.info.keyField >= static_cast<int>(rec.fieldList().size())) {
    throw Error(path_, "tag " + t.info.name + " is not keyed on a field");
  }
  return keyFor(t, rec);
}

// Keys as stored: character keys blank-padded to the key length, others exactly their length.
std::string MdxIndex::normalizeKey(const Tag& t, std::string_view key) const {
  size_t length = static_cast<size_t>(t.info.keyLength);
  if (t.type == 'C') {
    std::string k(key.substr(0, length));
    k.resize(length, ' ');
    return k;
  }
  if (key.size() != length) {
    throw Error(path_, "key of " + std::to_string(key.size()) + " bytes for tag " + t.info.name +
                           " of key length " + std::to_string(length));
  }
  return std::string(key);
}

// ---- nodes ------------------------------------------------------------------------------------

void MdxIndex::checkPage(uint32_t page) const {
  if (page < kFirstDataPage || uint64_t{page} * kPage + blockSize_ > fileSize_) {
    damaged("node page " + std::to_string(page) + " outside the file");
  }
}

const Node& MdxIndex::node(const Tag& t, uint32_t page) {
  if (const Node* hit = cache_.find(page); hit && hit->itemLength == t.itemLength) return *hit;
  checkPage(page);
  std::vector<uint8_t> b(blockSize_);
  file_.readExactly(uint64_t{page} * kPage, b.data(), b.size());
  Node n;
  n.page = page;
  n.itemLength = t.itemLength;
  uint32_t count = readLE32(b.data());
  n.link = readLE32(b.data() + 4);
  if (count > (blockSize_ - 12) / static_cast<uint32_t>(t.itemLength)) {
    damaged("node " + std::to_string(page) + " claims " + std::to_string(count) + " keys");
  }
  n.entries.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* item = b.data() + 8 + i * t.itemLength;
    n.entries[i].ptr = readLE32(item);
    n.entries[i].key.assign(reinterpret_cast<const char*>(item + 4), t.info.keyLength);
  }
  n.trailing = readLE32(b.data() + 8 + count * t.itemLength);
  if (!n.leaf()) {
    for (const Entry& e : n.entries) {
      if (e.ptr == 0) damaged("branch node " + std::to_string(page) + " has a null child");
    }
  }
  return cache_.put(page, std::move(n));
}

void MdxIndex::writeNode(const Tag& t, const Node& n, bool keepInCache) {
  if (n.entries.size() > static_cast<size_t>(t.maxKeys)) damaged("node overfull while writing");
  std::vector<uint8_t> b(blockSize_, 0);
  writeLE32(b.data(), static_cast<uint32_t>(n.entries.size()));
  writeLE32(b.data() + 4, n.link);
  for (size_t i = 0; i < n.entries.size(); ++i) {
    uint8_t* item = b.data() + 8 + i * t.itemLength;
    writeLE32(item, n.entries[i].ptr);
    std::memcpy(item + 4, n.entries[i].key.data(),
                std::min<size_t>(n.entries[i].key.size(), t.info.keyLength));
  }
  writeLE32(b.data() + 8 + n.entries.size() * t.itemLength, n.trailing);
  writeAt(uint64_t{n.page} * kPage, b.data(), b.size());
  if (keepInCache) {
    Node& c = cache_[n.page];
    if (&c != &n) c = n;
    c.itemLength = t.itemLength;
  } else {
    cache_.erase(n.page);
  }
}

void MdxIndex::writeHeader() {
  writeAt(0, header_.seen(), header_.length());
  headerChanged_ = true;
}

void MdxIndex::writeTagHead(Tag& t) {
  writeLE32(t.head.seen(), t.root);
  writeLE32(t.head.seen() + 4, t.pagesUsed);
  writeAt(t.head.offset(), t.head.seen(), t.head.length());
  t.changed = true;
}

// A block from the free list (when its first entry is a clean freed block) or from the end.
uint32_t MdxIndex::allocBlock(Tag* owner) {
  uint32_t page = 0;
  uint32_t freePage = readLE32(header_.seen() + 36);
  if (freePage != 0 && freePage >= kFirstDataPage &&
      uint64_t{freePage} * kPage + blockSize_ <= fileSize_) {
    uint8_t b[8];
    file_.readExactly(uint64_t{freePage} * kPage, b, 8);
    if (readLE32(b) == 0) {
      page = freePage;
      uint32_t next = readLE32(b + 4);
      writeLE32(header_.seen() + 36, next);
      uint32_t available = readLE32(header_.seen() + 40);
      if (available > 0) writeLE32(header_.seen() + 40, available - 1);
    }
  }
  if (page == 0) {
    uint64_t pages =
        std::max<uint64_t>(readLE32(header_.seen() + 32), (fileSize_ + kPage - 1) / kPage);
    if (pages + blockFactor_ > UINT32_MAX / kPage) throw Error(path_, "the index file is full");
    page = static_cast<uint32_t>(pages);
    writeLE32(header_.seen() + 32, page + blockFactor_);
    std::vector<uint8_t> zero(blockSize_, 0);
    writeAt(uint64_t{page} * kPage, zero.data(), zero.size());
    fileSize_ = std::max<uint64_t>(fileSize_, uint64_t{page + blockFactor_} * kPage);
  }
  cache_.erase(page);
  writeHeader();
  if (owner) {
    owner->pagesUsed += blockFactor_;
    writeTagHead(*owner);
  }
  return page;
}

void MdxIndex::freeBlock(Tag* owner, uint32_t page) {
  std::vector<uint8_t> b(blockSize_, 0);
  writeLE32(b.data() + 4, readLE32(header_.seen() + 36));
  writeAt(uint64_t{page} * kPage, b.data(), b.size());
  cache_.erase(page);
  writeLE32(header_.seen() + 36, page);
  writeLE32(header_.seen() + 40, readLE32(header_.seen() + 40) + 1);
  writeHeader();
  if (owner) {
    owner->pagesUsed = owner->pagesUsed >= blockFactor_ ? owner->pagesUsed - blockFactor_ : 0;
    writeTagHead(*owner);
  }
}

// ---- walking ----------------------------------------------------------------------------------

bool MdxIndex::settleForward(const Tag& t, Path& p) {
  while (!p.empty()) {
    const Node& n = node(t, p.back().page);
    int idx = p.back().idx;
    if (n.leaf()) {
      if (idx < static_cast<int>(n.entries.size())) return true;
    } else if (idx < static_cast<int>(n.children())) {
      uint32_t child = n.child(idx);
      pushDown(p, child);
      continue;
    }
    p.pop_back();
    if (!p.empty()) ++p.back().idx;
  }
  return false;
}

bool MdxIndex::settleBackward(const Tag& t, Path& p) {
  while (!p.empty()) {
    const Node& n = node(t, p.back().page);
    int last =
        n.leaf() ? static_cast<int>(n.entries.size()) - 1 : static_cast<int>(n.entries.size());
    if (p.back().idx > last) p.back().idx = last;
    if (p.back().idx >= 0) {
      if (n.leaf()) return true;
      uint32_t child = n.child(p.back().idx);
      pushDown(p, child);
      p.back().idx = INT_MAX;
      continue;
    }
    p.pop_back();
    if (!p.empty()) --p.back().idx;
  }
  return false;
}

bool MdxIndex::lowerBound(const Tag& t, std::string_view key, uint32_t recno, Path& p) {
  p.clear();
  pushDown(p, t.root);
  for (;;) {
    const Node& n = node(t, p.back().page);
    if (n.leaf()) break;
    // The first child whose separator is >= key; keys equal to a separator may go on into the
    // following children, which the scan below reaches.
    auto it = std::lower_bound(
        n.entries.begin(), n.entries.end(), key,
        [&](const Entry& e, std::string_view k) { return compareKeys(t, e.key, k) < 0; });
    p.back().idx = static_cast<int>(it - n.entries.begin());
    pushDown(p, n.child(p.back().idx));
  }
  for (;;) {
    if (!settleForward(t, p)) return false;
    const Node& n = node(t, p.back().page);
    auto from = n.entries.begin() + p.back().idx;
    auto it = std::lower_bound(from, n.entries.end(), 0, [&](const Entry& e, int) {
      return compareEntry(t, e, key, recno) < 0;
    });
    p.back().idx = static_cast<int>(it - n.entries.begin());
    if (it != n.entries.end()) return true;
  }
}

// The path to the entry (key, recno). Equal keys are normally in record order, but the whole run
// of equal keys is searched in case another program stored them otherwise.
bool MdxIndex::findExact(const Tag& t, std::string_view key, uint32_t recno, Path& p) {
  auto at = [&]() -> const Entry& { return node(t, p.back().page).entries[p.back().idx]; };
  if (lowerBound(t, key, recno, p) && compareEntry(t, at(), key, recno) == 0) return true;
  if (!lowerBound(t, key, 0, p)) return false;
  while (compareKeys(t, at().key, key) == 0) {
    if (at().ptr == recno) return true;
    if (!pathNext(t, p)) return false;
  }
  return false;
}

// ---- changes ----------------------------------------------------------------------------------

void MdxIndex::beginWrite() {
  if (!file_.writable())
    throw Error(ErrorKind::ReadOnly, path_, "the index is open for reading only");
  if (writeDepth_ > 0) {
    ++writeDepth_;
    return;
  }
  acquire();
  try {
    for (int i = 0; i < static_cast<int>(tags_.size()); ++i) refreshTag(i);
  } catch (...) {
    release();
    throw;
  }
  writeDepth_ = 1;
  headerChanged_ = false;
  for (Tag& t : tags_) t.changed = false;
  // Under the lock no other writer is in a session: a mark on the file is one that stopped.
  interrupted_ = markFound();
  marked_ = interrupted_;
  broken_ = false;
}

bool MdxIndex::markFound() {
  uint8_t m[sizeof kWriteMark] = {};
  return file_.readAt(kWriteMarkAt, m, sizeof m) == sizeof m &&
         std::memcmp(m, kWriteMark, sizeof m) == 0;
}

bool MdxIndex::halfWritten() {
  if (writeDepth_ > 0) return interrupted_;
  if (!markFound()) return false;
  acquire();  // a live writer holds the lock from its mark to its last write
  const bool found = markFound();
  release();
  return found;
}

void MdxIndex::endWrite() {
  if (writeDepth_ == 0) return;
  if (--writeDepth_ > 0) return;
  try {
    for (Tag& t : tags_) {
      if (t.changed) finishTag(t);
    }
    if (headerChanged_) {
      putDate(header_.seen() + 44);
      writeHeader();
    }
    // The last write: the trees are whole again (unless a change failed part way, or a file
    // found half written was not rebuilt).
    if (marked_ && !broken_ && !interrupted_) {
      const uint8_t clear[sizeof kWriteMark] = {};
      file_.writeAt(kWriteMarkAt, clear, sizeof clear);
    }
    marked_ = false;
  } catch (...) {
    marked_ = false;
    release();
    throw;
  }
  release();
}

// Bumps the update counter and brings the tag header's leaf pointers and "has keys" flag up to
// date at the end of a write session.
void MdxIndex::finishTag(Tag& t) {
  writeLE16(t.head.seen() + 20, readLE16(t.head.seen() + 20) + 1);
  writeTagHead(t);
  uint8_t tail[12] = {};
  const Node& rootNode = node(t, t.root);
  tail[0] = rootNode.entries.empty() ? 0 : 1;
  uint32_t page = t.root;
  for (size_t depth = 0; !node(t, page).leaf(); ++depth) {
    if (depth >= kMaxDepth) damaged("tree too deep");
    page = node(t, page).child(0);
  }
  writeLE32(tail + 2, page);
  page = t.root;
  for (size_t depth = 0; !node(t, page).leaf(); ++depth) {
    if (depth >= kMaxDepth) damaged("tree too deep");
    page = node(t, page).trailing;
  }
  writeLE32(tail + 6, page);
  writeAt(uint64_t{t.headerPage} * kPage + 246, tail, 10);
  putDate(tail);
  writeAt(uint64_t{t.headerPage} * kPage + 257, tail, 3);
  t.generation = ++generations_;
  t.changed = false;
}

void MdxIndex::insert(int tag, std::string_view rawKey, uint32_t recno) {
  change([&] {
    Tag& t = tagToChange(tag);
    std::string key = normalizeKey(t, rawKey);
    Path p;
    if (t.info.unique && lowerBound(t, key, 0, p) &&
        compareKeys(t, node(t, p.back().page).entries[p.back().idx].key, key) == 0) {
      return;  // a unique tag keeps the first row of each key
    }
    if (!lowerBound(t, key, recno, p)) {
      // After every entry: the end of the rightmost leaf.
      p.clear();
      pushDown(p, t.root);
      while (!node(t, p.back().page).leaf()) {
        const Node& n = node(t, p.back().page);
        p.back().idx = static_cast<int>(n.entries.size());
        pushDown(p, n.trailing);
      }
      p.back().idx = static_cast<int>(node(t, p.back().page).entries.size());
    }
    Node& leaf = nodeForChange(t, p.back().page);
    size_t at = static_cast<size_t>(p.back().idx);
    leaf.entries.insert(leaf.entries.begin() + at, Entry{recno, key});
    bool newMax = at + 1 == leaf.entries.size();
    t.changed = true;
    if (leaf.entries.size() > static_cast<size_t>(t.maxKeys)) {
      if (newMax) maxChanged(t, p, p.size() - 1, key);
      split(t, p, p.size() - 1);
    } else {
      writeNode(t, leaf);
      if (newMax) maxChanged(t, p, p.size() - 1, key);
    }
    t.generation = ++generations_;
  });
}

void MdxIndex::remove(int tag, std::string_view rawKey, uint32_t recno) {
  change([&] {
    Tag& t = tagToChange(tag);
    std::string key = normalizeKey(t, rawKey);
    Path p;
    if (!findExact(t, key, recno, p)) {
      if (t.info.unique) return;  // a duplicate the unique tag never held
      throw Error(path_, "tag " + t.info.name + " has no entry for record " +
                             std::to_string(recno) + " with the given key");
    }
    t.changed = true;
    Node& leaf = nodeForChange(t, p.back().page);
    size_t at = static_cast<size_t>(p.back().idx);
    leaf.entries.erase(leaf.entries.begin() + at);
    if (leaf.entries.empty() && p.size() > 1) {
      dropEmpty(t, p, p.size() - 1);
    } else {
      writeNode(t, leaf);
      if (at == leaf.entries.size() && !leaf.entries.empty()) {
        std::string newMax = leaf.entries.back().key;
        maxChanged(t, p, p.size() - 1, newMax);
      }
    }
    t.generation = ++generations_;
  });
}

// The largest key under p[level] is now newMax: fix the separator above it (the nearest branch
// in which the subtree is not the last child).
void MdxIndex::maxChanged(Tag& t, const Path& p, size_t level, const std::string& newMax) {
  for (size_t l = level; l-- > 0;) {
    Node& b = nodeForChange(t, p[l].page);
    size_t ci = static_cast<size_t>(p[l].idx);
    if (ci < b.entries.size()) {
      if (b.entries[ci].key != newMax) {
        b.entries[ci].key = newMax;
        writeNode(t, b);
      }
      return;
    }
  }
}

// Splits the overfull node p[level] into itself (lower half) and a new block (upper half), and
// enters the new separator into the parent, splitting upwards as needed.
void MdxIndex::split(Tag& t, Path& p, size_t level) {
  Node& n = nodeForChange(t, p[level].page);
  Node right;
  right.itemLength = t.itemLength;
  std::string separator;
  size_t count = n.entries.size();
  bool rightmost = std::all_of(p.begin(), p.begin() + level, [&](const Level& l) {
    return l.idx == static_cast<int>(node(t, l.page).entries.size());
  });
  if (n.leaf()) {
    // Rows are mostly appended with growing keys: then the left half is kept full.
    size_t keep = rightmost && p[level].idx == static_cast<int>(count) - 1 ? count - 1 : count / 2;
    right.entries.assign(n.entries.begin() + keep, n.entries.end());
    n.entries.resize(keep);
    separator = n.entries.back().key;
  } else {
    size_t mid = count / 2;
    right.entries.assign(n.entries.begin() + mid + 1, n.entries.end());
    right.trailing = n.trailing;
    n.trailing = n.entries[mid].ptr;
    separator = n.entries[mid].key;
    n.entries.resize(mid);
  }
  uint32_t leftPage = n.page;
  Node left = n;  // the cache may move when blocks are allocated
  right.page = allocBlock(&t);
  writeNode(t, right);
  writeNode(t, left);
  if (level == 0) {
    Node root;
    root.itemLength = t.itemLength;
    root.page = allocBlock(&t);
    root.entries.push_back(Entry{leftPage, separator});
    root.trailing = right.page;
    writeNode(t, root);
    t.root = root.page;
    writeTagHead(t);
    return;
  }
  Node& parent = nodeForChange(t, p[level - 1].page);
  size_t ci = static_cast<size_t>(p[level - 1].idx);
  parent.entries.insert(parent.entries.begin() + ci, Entry{leftPage, separator});
  parent.setChild(ci + 1, right.page);
  if (parent.entries.size() > static_cast<size_t>(t.maxKeys)) {
    split(t, p, level - 1);
  } else {
    writeNode(t, parent);
  }
}

// p[level] (level > 0) has no entries left: unlink it from its parent and free it.
void MdxIndex::dropEmpty(Tag& t, Path& p, size_t level) {
  freeBlock(&t, p[level].page);
  Node& b = nodeForChange(t, p[level - 1].page);
  size_t ci = static_cast<size_t>(p[level - 1].idx);
  if (b.entries.empty()) {
    // Its only child is gone.
    if (level - 1 == 0) {
      b.trailing = 0;  // the root becomes an empty leaf
      writeNode(t, b);
    } else {
      dropEmpty(t, p, level - 1);
    }
    return;
  }
  bool wasLast = ci == b.entries.size();
  std::string newMax;
  if (wasLast) {
    b.trailing = b.entries.back().ptr;
    newMax = b.entries.back().key;
    b.entries.pop_back();
  } else {
    b.entries.erase(b.entries.begin() + ci);
  }
  if (level - 1 == 0 && b.entries.empty()) {
    // A root with one child: the child becomes the root.
    uint32_t only = b.trailing;
    freeBlock(&t, b.page);
    t.root = only;
    writeTagHead(t);
    return;
  }
  writeNode(t, b);
  if (wasLast) maxChanged(t, p, level - 1, newMax);
}

// Every node block of the tag, each once.
std::vector<uint32_t> MdxIndex::treePages(const Tag& t) {
  std::vector<uint32_t> pages;
  std::unordered_set<uint32_t> seen;
  std::vector<std::pair<uint32_t, size_t>> todo{{t.root, 0}};
  while (!todo.empty()) {
    auto [page, depth] = todo.back();
    todo.pop_back();
    if (depth >= kMaxDepth) damaged("tree deeper than " + std::to_string(kMaxDepth) + " levels");
    if (!seen.insert(page).second) continue;
    const Node& n = node(t, page);
    pages.push_back(page);
    if (!n.leaf()) {
      for (size_t i = 0; i < n.children(); ++i) todo.push_back({n.child(i), depth + 1});
    }
    if (pages.size() > fileSize_ / blockSize_) damaged("more nodes than the file holds");
  }
  return pages;
}

// Replaces the tag's tree by one built bottom-up from the sorted entries, leaves filled evenly.
void MdxIndex::buildTree(Tag& t, std::vector<Entry> sorted, bool freeOld) {
  if (freeOld) {
    for (uint32_t page : treePages(t)) freeBlock(&t, page);
  }
  cache_.clear();
  struct Built {
    uint32_t page;
    std::string max;
  };
  std::vector<Built> level;
  size_t n = sorted.size();
  size_t leaves = std::max<size_t>(1, (n + t.maxKeys - 1) / t.maxKeys);
  size_t next = 0;
  for (size_t i = 0; i < leaves; ++i) {
    size_t take = n / leaves + (i < n % leaves ? 1 : 0);
    Node leaf;
    leaf.page = allocBlock(&t);
    leaf.entries.assign(std::make_move_iterator(sorted.begin() + next),
                        std::make_move_iterator(sorted.begin() + next + take));
    next += take;
    writeNode(t, leaf, false);
    level.push_back({leaf.page, leaf.entries.empty() ? std::string() : leaf.entries.back().key});
  }
  while (level.size() > 1) {
    size_t fan = static_cast<size_t>(t.maxKeys) + 1;
    size_t count = (level.size() + fan - 1) / fan;
    std::vector<Built> upper;
    size_t from = 0;
    for (size_t i = 0; i < count; ++i) {
      size_t take = level.size() / count + (i < level.size() % count ? 1 : 0);
      Node b;
      b.page = allocBlock(&t);
      for (size_t j = from; j + 1 < from + take; ++j)
        b.entries.push_back({level[j].page, level[j].max});
      b.trailing = level[from + take - 1].page;
      writeNode(t, b, false);
      upper.push_back({b.page, level[from + take - 1].max});
      from += take;
    }
    level = std::move(upper);
  }
  t.root = level.front().page;
  writeTagHead(t);
  t.generation = ++generations_;
}

// Sorts entries into file order; a unique tag keeps the first row of each key.
void MdxIndex::sortEntries(const Tag& t, std::vector<Entry>& list) const {
  std::stable_sort(list.begin(), list.end(), [&](const Entry& a, const Entry& b) {
    int c = compareKeys(t, a.key, b.key);
    return c != 0 ? c < 0 : a.ptr < b.ptr;
  });
  if (t.info.unique) {
    auto same = [&](const Entry& a, const Entry& b) { return compareKeys(t, a.key, b.key) == 0; };
    list.erase(std::unique(list.begin(), list.end(), same), list.end());
  }
}

// Rewrites the tag table from tags_, with the binary tree of names dBase keeps in bytes 16-18.
void MdxIndex::writeTagTable() {
  size_t count = tags_.size();
  std::vector<uint8_t> table(kMaxTags * kTagEntry, 0);
  for (size_t i = 0; i < count; ++i) {
    uint8_t* e = table.data() + i * kTagEntry;
    const Tag& t = tags_[i];
    std::memcpy(e, t.entry.data(), kTagEntry);
    writeLE32(e, t.headerPage);
    e[16] = e[17] = e[18] = 0;
    if (i == 0) continue;
    size_t at = 0;
    for (int guard = 0; guard <= kMaxTags; ++guard) {
      uint8_t* parent = table.data() + at * kTagEntry;
      int side = t.info.name < tags_[at].info.name ? 16 : 17;
      if (parent[side] == 0) {
        parent[side] = static_cast<uint8_t>(i + 1);
        e[18] = static_cast<uint8_t>(at + 1);
        break;
      }
      at = parent[side] - 1;
    }
  }
  writeAt(kTagTable, table.data(), table.size());
  writeLE16(header_.seen() + 28, static_cast<uint32_t>(count));
  writeHeader();
}

void MdxIndex::addTag(const std::string& rawName, int keyField, const FieldList& fields,
                      const std::function<bool(Record&)>& rows) {
  change([&] {
    requireWhole("addTag");
    std::string name;
    for (char c : rawName) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    bool plain =
        !name.empty() && name.size() <= 10 && std::isalpha(static_cast<unsigned char>(name[0]));
    for (char c : name) plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
    if (!plain)
      throw Error(path_, "tag name \"" + rawName + "\" is not 1 to 10 letters and digits");
    if (tagIndex(name) >= 0) throw Error(path_, "tag " + name + " exists already");
    if (tags_.size() >= static_cast<size_t>(kMaxTags))
      throw Error(path_, "the index holds 47 tags");
    if (keyField < 0 || keyField >= static_cast<int>(fields.size())) {
      throw Error(path_, "tag " + name + ": no field number " + std::to_string(keyField));
    }
    const FieldDef& f = fields[keyField];
    Tag t;
    if (f.type == 'C' && f.length >= 1 && f.length <= kMaxCharKey) {
      t.type = 'C';
      t.info.keyLength = f.length;
    } else if (f.type == 'N' || f.type == 'F') {
      t.type = 'N';
      t.info.keyLength = 12;
    } else if (f.type == 'D') {
      t.type = 'D';
      t.info.keyLength = 8;
    } else {
      throw Error(path_, "tag " + name + ": field " + f.name + " of type " +
                             std::string(1, f.type) + " and width " + std::to_string(f.length) +
                             " cannot be indexed");
    }
    t.info.name = name;
    t.info.expression = f.name;
    t.info.keyType =
        t.type == 'C' ? KeyType::Character : (t.type == 'N' ? KeyType::Numeric : KeyType::Date);
    t.info.keyField = keyField;
    t.itemLength = (t.info.keyLength + 4 + 3) / 4 * 4;
    t.maxKeys = static_cast<int>(blockSize_ - 12) / t.itemLength;

    t.headerPage = allocBlock(nullptr);
    t.head.moveTo(uint64_t{t.headerPage} * kPage);
    std::memcpy(t.entry.data() + 4, name.data(), name.size());
    t.entry[15] = 0x10;
    t.entry[19] = 0x02;
    t.entry[20] = static_cast<uint8_t>(t.type);
    std::vector<uint8_t> h(blockSize_, 0);
    h[8] = 0x10;
    h[9] = static_cast<uint8_t>(t.type);
    h[11] = 0x1B;
    writeLE16(h.data() + 12, t.info.keyLength);
    writeLE16(h.data() + 14, t.maxKeys);
    writeLE16(h.data() + 16, t.type == 'D' ? 1 : 0);
    writeLE16(h.data() + 18, t.itemLength);
    std::memcpy(h.data() + 24, f.name.data(), std::min<size_t>(f.name.size(), 219));
    putDate(h.data() + 257);
    // The compiled form of a one-field expression, as the genuine dBase file holds it.
    writeLE32(h.data() + 476, t.info.keyLength);
    writeLE16(h.data() + 480, 1);
    std::memcpy(h.data() + 482, f.name.data(), std::min<size_t>(f.name.size(), 11));
    h[509] = 0x41;
    Node root;
    root.page = allocBlock(nullptr);
    t.pagesUsed = blockFactor_;
    writeLE32(h.data(), root.page);
    writeLE32(h.data() + 4, t.pagesUsed);
    writeLE32(h.data() + 248, root.page);
    writeLE32(h.data() + 252, root.page);
    writeAt(uint64_t{t.headerPage} * kPage, h.data(), h.size());
    writeNode(t, root);
    parseTagHead(t, h.data());
    t.generation = ++generations_;
    tags_.push_back(t);
    infos_.push_back(t.info);
    writeTagTable();
    Tag& added = tags_.back();
    std::vector<Entry> list;
    Record rec;
    while (rows(rec)) list.push_back(Entry{rec.recno(), keyFor(added, rec)});
    sortEntries(added, list);
    buildTree(added, std::move(list));
    added.changed = true;
  });
}

void MdxIndex::deleteTag(std::string_view name) {
  change([&] {
    requireWhole("deleteTag");
    int tag = tagIndex(name);
    if (tag < 0) throw Error(path_, "no tag " + std::string(name));
    const std::vector<uint32_t> pages = treePages(tags_[tag]);
    const uint32_t headerPage = tags_[tag].headerPage;
    // The tag leaves the tag table before its blocks are freed (a freed block is written over):
    // a kill in between leaves blocks unused, never a listed tag without its header.
    tags_.erase(tags_.begin() + tag);
    infos_.erase(infos_.begin() + tag);
    writeTagTable();
    for (uint32_t page : pages) freeBlock(nullptr, page);
    freeBlock(nullptr, headerPage);
    cache_.clear();
    for (Tag& other : tags_) other.generation = ++generations_;
  });
}

void MdxIndex::rebuild(const FieldList& fields, const std::function<bool(Record&)>& rows) {
  requireSession();
  std::vector<size_t> todo;
  for (size_t i = 0; i < tags_.size(); ++i) {
    if (tags_[i].info.maintainable()) todo.push_back(i);
  }
  if (todo.empty()) return;
  // One pass over the rows for all tags.
  std::vector<std::vector<Entry>> keys(todo.size());
  Record rec;
  while (rows(rec)) {
    for (size_t j = 0; j < todo.size(); ++j) {
      keys[j].push_back(Entry{rec.recno(), keyFor(tags_[todo[j]], rec)});
    }
  }
  // A file a writer left half written: neither its trees nor its free list are trusted. The new
  // trees take blocks from the end of the file, the old ones are left where they lie (space a
  // reindex into a new file gives back), and the free list starts empty.
  const bool mend = interrupted_;
  change([&] {
    if (mend) {
      writeLE32(header_.seen() + 36, 0);
      writeLE32(header_.seen() + 40, 0);
      writeHeader();
    }
    for (size_t j = 0; j < todo.size(); ++j) {
      Tag& t = tags_[todo[j]];
      sortEntries(t, keys[j]);
      if (mend) t.pagesUsed = 0;
      buildTree(t, std::move(keys[j]), !mend);
      t.changed = true;
    }
  });
  interrupted_ = false;
}

// ---- cursor -----------------------------------------------------------------------------------

MdxCursor::MdxCursor(MdxIndex& index, int tag)
    : index_(index), tag_(tag), name_(index.tags_[tag].info.name) {}

bool MdxCursor::load(bool ok) {
  if (!ok) {
    valid_ = false;
    path_.clear();
    return false;
  }
  const Tag& t = index_.tags_[tag_];
  const Entry& e = index_.node(t, path_.back().page).entries[path_.back().idx];
  key_ = e.key;
  recno_ = e.ptr;
  generation_ = t.generation;
  valid_ = true;
  return true;
}

bool MdxCursor::place(bool atFirst) {
  MdxIndex::ReadLock lock(index_, tag_);
  const Tag& t = index_.tags_[tag_];
  if (t.info.name != name_) throw Error(index_.path_, "tag " + name_ + " was deleted");
  bool fileFirst = atFirst != t.info.descending;
  return load(fileFirst ? index_.pathFirst(t, path_) : index_.pathLast(t, path_));
}

bool MdxCursor::step(bool forward) {
  if (!valid_) return false;
  MdxIndex::ReadLock lock(index_, tag_);
  const Tag& t = index_.tags_[tag_];
  if (t.info.name != name_) throw Error(index_.path_, "tag " + name_ + " was deleted");
  bool fileForward = forward != t.info.descending;
  if (generation_ != t.generation) {
    // The tag changed since the cursor last moved: find its entry (or the first one after it).
    bool found = index_.lowerBound(t, key_, recno_, path_);
    if (!fileForward) {
      return load(found ? index_.pathPrev(t, path_) : index_.pathLast(t, path_));
    }
    if (!found) return load(false);
    const Entry& e = index_.node(t, path_.back().page).entries[path_.back().idx];
    if (index_.compareEntry(t, e, key_, recno_) != 0) return load(true);
  }
  return load(fileForward ? index_.pathNext(t, path_) : index_.pathPrev(t, path_));
}

bool MdxCursor::seek(std::string_view rawKey) {
  MdxIndex::ReadLock lock(index_, tag_);
  const Tag& t = index_.tags_[tag_];
  if (t.info.name != name_) throw Error(index_.path_, "tag " + name_ + " was deleted");
  std::string key(rawKey);
  if (!t.info.descending) return load(index_.lowerBound(t, key, 0, path_));
  // Walking backwards, the first entry not above the key is the one before the first entry
  // above it.
  bool found = index_.lowerBound(t, key, UINT32_MAX, path_);
  return load(found ? index_.pathPrev(t, path_) : index_.pathLast(t, path_));
}

}  // namespace

std::unique_ptr<IndexFile> openMdx(const std::string& path, std::shared_ptr<const FieldList> fields,
                                   bool writable) {
  File file = File::open(path, writable ? File::Mode::ReadWrite : File::Mode::ReadOnly);
  return std::make_unique<MdxIndex>(std::move(file), std::move(fields));
}

std::unique_ptr<IndexFile> createMdx(const std::string& path,
                                     std::shared_ptr<const FieldList> fields) {
  std::vector<uint8_t> b(kFirstDataPage * kPage, 0);
  b[0] = 2;
  putDate(b.data() + 1);
  std::string base = baseName(path);
  size_t dot = base.find_last_of('.');
  if (dot != std::string::npos) base.resize(dot);
  std::memcpy(b.data() + 4, base.data(), std::min<size_t>(base.size(), 15));
  writeLE16(b.data() + 20, 2);
  writeLE16(b.data() + 22, 1024);
  b[24] = 1;
  b[25] = 48;
  b[26] = kTagEntry;
  b[31] = fields && fields->codePage() == CodePage::Cp1251 ? 0xC9 : 0x65;
  writeLE32(b.data() + 32, kFirstDataPage);
  putDate(b.data() + 44);
  {
    File file = File::create(path);
    file.writeAt(0, b.data(), b.size());
  }
  return openMdx(path, std::move(fields), true);
}

}  // namespace xbase
