/*
 * Serves the tags of an MDX index file: reads its header and tag table, walks and searches the tag
 * trees through cursors, and changes them inside write sessions. Reads take the index lock and
 * reload whatever another program has changed since the last hold, so cached nodes, tags and
 * cursor positions are usable only under that lock. A write session takes the lock once, refreshes
 * the tags, lets insert, remove, addTag, deleteTag or rebuild change the trees, and writes tag
 * headers and the file header when the outermost endWrite runs. Cursors notice changes through a
 * generation number kept per tag.
 */
#include "shared/xbase/mdx_index.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "shared/xbase/byte_order.h"
#include "shared/xbase/error.h"
#include "shared/xbase/mdx_tree.h"
#include "shared/xbase/platform_file.h"

namespace xbase {

namespace {

using mdx::Entry;
using mdx::kFirstDataPage;
using mdx::kPage;
using mdx::Node;
using mdx::Path;
using mdx::putDate;

constexpr uint32_t kTagTable = 544;  // entry i (0-based) at kTagTable + 32 * i
constexpr uint32_t kTagEntry = 32;
constexpr int kMaxTags = 47;
constexpr int kMaxCharKey = 100;

// A tag: its tree, and what the tag table and the lock know of it.
struct Tag : mdx::Tree {
  // Kept so that writeTagTable can copy back the bytes it does not compute itself.
  std::array<uint8_t, kTagEntry> entry{};  // the tag table entry as found
  uint64_t checkedHold = 0;  // the hold of the index lock under which the header was read last
};

class MdxIndex;

// A position in one tag, in the tag's own order: for a descending tag, first() and next() walk the
// file's ascending entries from the end backwards. The current key and record number are copies,
// so they stay readable after the lock is released, while moving takes the lock again.
class MdxCursor : public TagCursor {
 public:
  // REQUIRES a valid tag number, since the name is read from tags_ at once; MdxIndex::cursor
  // checks it. The index must outlive the cursor, which keeps a reference to it.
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
  // deleteTag moves later tags down by one number, so the number alone does not identify the tag.
  // Moves and seeks compare this name with the one now at tag_ and throw when they differ.
  std::string name_;
  // The tag's generation when path_ was last loaded. While it equals the tag's, path_ still leads
  // to the current entry; otherwise step() finds the place again from key_ and recno_.
  uint64_t generation_ = 0;
  Path path_;
  bool valid_ = false;
  std::string key_;
  uint32_t recno_ = 0;
};

// The open index file. tags_ holds the working state of the trees, infos_ the part shown to
// callers; node access, block allocation and the session mark come from MdxTree.
class MdxIndex : public IndexFile, private mdx::MdxTree {
 public:
  MdxIndex(File file, std::shared_ptr<const FieldList> fields)
      : MdxTree(std::move(file)), fields_(std::move(fields)) {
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
    int c = mdx::compareKeys(tags_[tag].type, a, b);
    // The sign is turned for a descending tag, so the result follows the order in which a cursor
    // walks: for keys 3 and 5 it is positive there, because 5 comes first.
    return tags_[tag].info.descending ? -c : c;
  }

  // Keeps the lock until endRead, so that the reads in between see one unchanged state of the file
  // and tag headers are checked once per hold rather than at each move.
  void beginRead() override {
    acquire();
    ++readSessions_;
  }
  void endRead() override {
    // Checked before the count drops, because a surplus call would otherwise release a hold that
    // belongs to somebody else.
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
        // During a write session the check is skipped: beginWrite has refreshed the tags, and
        // since then the newest state may be in memory and not yet in the file.
        if (index_.writeDepth_ == 0 && t.checkedHold != index_.lock_.holdNumber()) {
          index_.refreshTag(tag);
          t.checkedHold = index_.lock_.holdNumber();
        }
      } catch (...) {
        // The destructor does not run when a constructor throws, so the hold must be given back
        // here.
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
    // A write session can make many changes under a single hold, and acquire() trims the cache
    // just when a hold begins, so the limit is enforced before each change as well.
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

  std::string normalizeKey(const Tag& t, std::string_view key) const;

  std::string keyFor(const Tag& t, const Record& rec) const {
    return mdx::encodeKey(t.type, t.info.keyLength, rec, t.info.keyField);
  }
  void writeTagTable();

  // May be null; then fieldOfExpression finds no field and tags read from the file get keyField
  // -1.
  std::shared_ptr<const FieldList> fields_;
  std::vector<Tag> tags_;
  // Parallel to tags_: the same number means the same tag, so both must be added to and erased
  // from together.
  std::vector<TagInfo> infos_;
  // Nesting depth of beginWrite; the lock is taken on the step from 0 to 1 and the work is
  // finished on the step back to 0.
  int writeDepth_ = 0;
  int readSessions_ = 0;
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
  // The size is compared as well as the header, so that a file that has grown or shrunk is
  // reloaded even when its header bytes look the same.
  if (changed || file_.size() != fileSize_) loadAll();
}

void MdxIndex::refreshTag(int tag) {
  Tag& t = tags_[tag];
  bool changed = false;
  if (!t.head.poll(file_, changed)) damaged("tag header of " + t.info.name + " is cut short");
  if (changed) {
    // Cached nodes may come from the tree as it was before the change, so none may be used again.
    // The new generation then makes cursors on this tag look up their entry afresh instead of
    // following an old path.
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
  // The factor is the number of pages in a block, and the size must agree with it. Later
  // arithmetic divides and allocates by these values, so a contradiction is refused here.
  if (blockFactor_ < 1 || blockFactor_ > 32 || blockSize_ != blockFactor_ * kPage) {
    damaged("block size " + std::to_string(blockSize_) + " with block factor " +
            std::to_string(blockFactor_));
  }
  int count = readLE16(h + 28);
  int entryLength = h[26];
  // The entry length matters just when there are entries; an empty table is accepted whatever it
  // says.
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
    // Computed in 64 bits, because a large page number times the page size would wrap around in 32
    // bits and seem to lie inside the file.
    if (page < kFirstDataPage || uint64_t{page} * kPage + kPage > fileSize_) {
      damaged("tag header page " + std::to_string(page) + " outside the file");
    }
    // The check above vouches for one page of the tag header. If the file ends before the full
    // 1024 bytes, the rest stays zero and parses as absent text.
    std::vector<uint8_t> block(1024, 0);
    file_.readAt(uint64_t{page} * kPage, block.data(), block.size());
    tags[i].headerPage = page;
    tags[i].head.moveTo(uint64_t{page} * kPage);
    parseTag(tags[i], block.data(), entry);
  }
  tags_ = std::move(tags);
  infos_.clear();
  for (Tag& t : tags_) {
    // Numbers come from one counter for the whole index and go up with each use, so a reloaded tag
    // cannot match the generation a cursor remembers.
    t.generation = ++generations_;
    infos_.push_back(t.info);
  }
}

// Takes over the part of a tag header that changes as the tree changes. Type, key length and
// expressions are read by parseTag alone, when the whole file is loaded.
void MdxIndex::parseTagHead(Tag& t, const uint8_t* head) {
  t.head.assign(head);
  t.root = readLE32(head);
  t.pagesUsed = readLE32(head + 4);
}

void MdxIndex::parseTag(Tag& t, const uint8_t* block, const uint8_t* entry) {
  char name[12] = {};
  // Copies 11 bytes into a zeroed array of 12, so the name ends in a zero even when the entry
  // fills its whole width.
  std::memcpy(name, entry + 4, 11);
  t.info.name = name;
  std::memcpy(t.entry.data(), entry, kTagEntry);
  parseTagHead(t, block);
  uint8_t format = block[8];
  t.type = static_cast<char>(block[9]);
  t.info.keyLength = readLE16(block + 12);
  t.itemLength = readLE16(block + 18);
  t.maxKeys = readLE16(block + 14);
  // An item needs 4 bytes for the record or page number besides its key, and a block needs 12
  // bytes besides its items. This also guarantees that fit below is at least 1 and that the
  // division is not by zero.
  if (t.info.keyLength < 1 || t.itemLength < t.info.keyLength + 4 ||
      8 + t.itemLength + 4 > static_cast<int>(blockSize_)) {
    damaged("tag " + t.info.name + " has key length " + std::to_string(t.info.keyLength) +
            " in items of " + std::to_string(t.itemLength) + " bytes");
  }
  int fit = static_cast<int>(blockSize_ - 12) / t.itemLength;
  // A stored limit that is missing or larger than the block can hold is replaced by what fits.
  // With blocks of 1024 bytes and items of 16, that is (1024 - 12) / 16 = 63.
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
  // An empty forExpression means that the tag has no condition, so a tag flagged as conditional
  // but without text gets a condition that is true for every record.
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
    // One character outside letters, digits and the underscore rules out a plain field name:
    // UPPER(NAME) fails at its parenthesis. Trailing blanks were already removed when the text was
    // read.
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return -1;
  }
  int field = fields_->indexOf(name);
  if (field < 0) return -1;
  const FieldDef& f = (*fields_)[field];
  // The key must have exactly the form that keys built from the field have: the field's own width
  // for characters, 12 bytes for numbers, 8 for dates. A character tag of length 10 on a field of
  // width 12 therefore counts as keyed on an expression.
  bool fits = (type == 'C' && f.type == 'C' && f.length == keyLength) ||
              (type == 'N' && (f.type == 'N' || f.type == 'F') && keyLength == 12) ||
              (type == 'D' && f.type == 'D' && keyLength == 8);
  return fits ? field : -1;
}

// ---- keys -------------------------------------------------------------------------------------

std::string MdxIndex::keyOf(int tag, const Record& rec) const {
  checkTag(tag);
  const Tag& t = tags_[tag];
  // The second test guards against a record whose table has fewer fields than the one the tag was
  // matched with.
  if (t.info.keyField < 0 || t.info.keyField >= static_cast<int>(rec.fieldList().size())) {
    throw Error(path_, "tag " + t.info.name + " is not keyed on a field");
  }
  return keyFor(t, rec);
}

// Keys as stored: character keys blank-padded to the key length, others exactly their length.
std::string MdxIndex::normalizeKey(const Tag& t, std::string_view key) const {
  size_t length = static_cast<size_t>(t.info.keyLength);
  if (t.type == 'C') {
    // For a key length of 5, "AB" becomes "AB" and three blanks, and "ABCDEFG" is cut to "ABCDE".
    // Stored keys have this form, so remove() needs it to find what insert() stored.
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

// ---- changes ----------------------------------------------------------------------------------

void MdxIndex::beginWrite() {
  if (!file_.writable())
    throw Error(ErrorKind::ReadOnly, path_, "the index is open for reading only");
  // A nested session just counts: the outer one already holds the lock, and a refresh now could
  // replace unsaved changes with what the file holds.
  if (writeDepth_ > 0) {
    ++writeDepth_;
    return;
  }
  acquire();
  try {
    // Done for the whole set of tags up front, because reads and changes inside the session do not
    // look at the file's tag headers again.
    for (int i = 0; i < static_cast<int>(tags_.size()); ++i) refreshTag(i);
  } catch (...) {
    release();
    throw;
  }
  // Set after the refresh has succeeded, so that a failure leaves no session open and the lock
  // released.
  writeDepth_ = 1;
  headerChanged_ = false;
  for (Tag& t : tags_) t.changed = false;
  openSessionMark();
}

bool MdxIndex::halfWritten() {
  if (writeDepth_ > 0) return interrupted_;
  // The first look is taken without the lock and settles the usual case cheaply. A mark seen there
  // may belong to a writer still at work, so it is looked for again once the lock is held; if it
  // is still there, its writer did not finish.
  if (!markFound()) return false;
  acquire();  // a live writer holds the lock from its mark to its last write
  const bool found = markFound();
  release();
  return found;
}

void MdxIndex::endWrite() {
  if (writeDepth_ == 0) return;
  if (--writeDepth_ > 0) return;
  // The order matters: tag headers, then the file header, and the mark is closed last, so that a
  // stop anywhere before leaves the mark in the file. On an error the mark is abandoned rather
  // than closed, and the lock is released since the depth is already 0.
  try {
    for (Tag& t : tags_) {
      if (t.changed) finishTag(t);
    }
    if (headerChanged_) {
      putDate(header_.seen() + 44);
      writeHeader();
    }
    closeSessionMark();
  } catch (...) {
    abandonSessionMark();
    release();
    throw;
  }
  release();
}

void MdxIndex::insert(int tag, std::string_view rawKey, uint32_t recno) {
  change([&] {
    Tag& t = tagToChange(tag);
    insertEntry(t, normalizeKey(t, rawKey), recno);
  });
}

void MdxIndex::remove(int tag, std::string_view rawKey, uint32_t recno) {
  change([&] {
    Tag& t = tagToChange(tag);
    removeEntry(t, normalizeKey(t, rawKey), recno);
  });
}

// Rewrites the tag table from tags_, with the binary tree of names dBase keeps in bytes 16-18.
void MdxIndex::writeTagTable() {
  size_t count = tags_.size();
  // Sized for the full 47 entries and not for the current count, so that the entries of deleted
  // tags are overwritten with zeros.
  std::vector<uint8_t> table(kMaxTags * kTagEntry, 0);
  for (size_t i = 0; i < count; ++i) {
    uint8_t* e = table.data() + i * kTagEntry;
    const Tag& t = tags_[i];
    std::memcpy(e, t.entry.data(), kTagEntry);
    writeLE32(e, t.headerPage);
    // Bytes 16 and 17 hold the entry for smaller and for other names, byte 18 the parent, all
    // counted from 1 with 0 for none. With tags B, A, C in that order, B gets 2 and 3 in bytes 16
    // and 17, and A and C each get 1 in byte 18.
    e[16] = e[17] = e[18] = 0;
    if (i == 0) continue;
    size_t at = 0;
    // Walks down from the first entry to a free place. Each step leads to an entry placed earlier,
    // so the walk ends within the number of tags; the guard bounds it in any case.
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
    // Checked after upper-casing, so names that differ in case alone count as the same tag.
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
    // Key and 4-byte number, rounded up to a multiple of 4: a 10-byte key gives 17 / 4 * 4 = 16, a
    // date key of 8 gives 15 / 4 * 4 = 12.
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
    // The new tree consists of one block, its empty root, and the count is in pages.
    t.pagesUsed = blockFactor_;
    writeLE32(h.data(), root.page);
    writeLE32(h.data() + 4, t.pagesUsed);
    writeLE32(h.data() + 248, root.page);
    writeLE32(h.data() + 252, root.page);
    // The header and the empty root are written before writeTagTable lists the tag, so the table
    // does not point at a block without a valid header.
    writeAt(uint64_t{t.headerPage} * kPage, h.data(), h.size());
    writeNode(t, root);
    parseTagHead(t, h.data());
    t.generation = ++generations_;
    tags_.push_back(t);
    infos_.push_back(t.info);
    writeTagTable();
    // From here on the element in tags_ is the tag; t was copied into it, and changes that
    // buildTree makes to t would be lost.
    Tag& added = tags_.back();
    std::vector<Entry> list;
    Record rec;
    while (rows(rec)) list.push_back(Entry{rec.recno(), keyFor(added, rec)});
    sortEntries(added, list);
    buildTree(added, std::move(list));
    // Makes endWrite finish the tag, as the header written above describes the empty tree.
    added.changed = true;
  });
}

void MdxIndex::deleteTag(std::string_view name) {
  change([&] {
    requireWhole("deleteTag");
    int tag = tagIndex(name);
    if (tag < 0) throw Error(path_, "no tag " + std::string(name));
    // Collected while the tag is still in tags_, since its root is needed to walk the tree and
    // erase() below drops it.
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
    // Numbers and blocks have shifted, so remaining cursors must find their entries again.
    for (Tag& other : tags_) other.generation = ++generations_;
  });
}

void MdxIndex::rebuild(const FieldList& fields, const std::function<bool(Record&)>& rows) {
  // Asks just for a session and not for whole trees as the other changes do, because a rebuild is
  // what repairs a half-written index.
  requireSession();
  std::vector<size_t> todo;
  for (size_t i = 0; i < tags_.size(); ++i) {
    // Tags that are not maintainable are left as they are, as no key can be computed for them
    // here.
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
    if (mend) forgetFreeList();
    for (size_t j = 0; j < todo.size(); ++j) {
      Tag& t = tags_[todo[j]];
      sortEntries(t, keys[j]);
      // The old blocks are not taken over in this case, so the page count starts again with the
      // new tree.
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

// Turns the outcome of a path search into the cursor's state. Must run under the read lock that
// the search ran under, because the entry is fetched through path_; on failure the path is dropped
// and the cursor becomes invalid.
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
  // True when both flags differ: first() on an ascending tag gives true and starts at the file's
  // first entry, first() on a descending tag gives false and starts at its last.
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
      // Going backwards, the wanted entry is the one before the place found, whether or not the
      // old entry still exists. If nothing at or after it is left, the last entry of the tree is
      // the one before it.
      return load(found ? index_.pathPrev(t, path_) : index_.pathLast(t, path_));
    }
    if (!found) return load(false);
    const Entry& e = index_.node(t, path_.back().page).entries[path_.back().idx];
    // If the old entry is gone, the path already stands on its successor and must not move again.
    // On 20 of 10, 20, 30 with 20 removed, the search lands on 30, which is the answer; with 20
    // still there, pathNext below goes on to 30.
    if (index_.compareEntry(t, e, key_, recno_) != 0) return load(true);
  }
  return load(fileForward ? index_.pathNext(t, path_) : index_.pathPrev(t, path_));
}

bool MdxCursor::seek(std::string_view rawKey) {
  MdxIndex::ReadLock lock(index_, tag_);
  const Tag& t = index_.tags_[tag_];
  if (t.info.name != name_) throw Error(index_.path_, "tag " + name_ + " was deleted");
  std::string key(rawKey);
  // Record number 0 sorts before the real ones, so this lands on the first entry with the key, or
  // on the next larger key when there is none.
  if (!t.info.descending) return load(index_.lowerBound(t, key, 0, path_));
  // Walking backwards, the first entry not above the key is the one before the first entry
  // above it.
  bool found = index_.lowerBound(t, key, UINT32_MAX, path_);
  // With stored keys 1, 3, 5, seeking 4 finds 5 as the first entry above, and the one before it is
  // 3. Seeking 9 finds nothing above, so the last entry, 5, is taken.
  return load(found ? index_.pathPrev(t, path_) : index_.pathLast(t, path_));
}

}  // namespace

std::unique_ptr<IndexFile> openMdx(const std::string& path, std::shared_ptr<const FieldList> fields,
                                   bool writable) {
  File file = File::open(path, writable ? File::Mode::ReadWrite : File::Mode::ReadOnly);
  // The constructor loads the header and the tag table, so a damaged file is reported here and not
  // at first use.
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
  // Must stay equal to the block factor above times the page size, or loadAll refuses the new
  // file.
  writeLE16(b.data() + 22, 1024);
  b[24] = 1;
  b[25] = 48;
  b[26] = kTagEntry;
  b[31] = fields && fields->codePage() == CodePage::Cp1251 ? 0xC9 : 0x65;
  writeLE32(b.data() + 32, kFirstDataPage);
  putDate(b.data() + 44);
  {
    // The inner scope ends this File before openMdx opens the same path again.
    File file = File::create(path);
    file.writeAt(0, b.data(), b.size());
  }
  return openMdx(path, std::move(fields), true);
}

}  // namespace xbase
