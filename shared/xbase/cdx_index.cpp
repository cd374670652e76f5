/*
 * Reads, changes, rebuilds and checks a compound index, in which a directory tree maps tag names
 * to tag headers and each header leads to a tree of keys and record numbers. The outermost lock
 * taken for reading or writing refreshes the cached directory if another program changed the file.
 * Changes go between beginWrite and endWrite, and the outermost endWrite writes the pages and then
 * moves the update counter. Cursors share the trees and the generation number with the index, and
 * by that number they notice that their place must be found again.
 */
#include "shared/xbase/cdx_index.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "shared/xbase/byte_order.h"
#include "shared/xbase/cdx_tree.h"
#include "shared/xbase/error.h"
#include "shared/xbase/key_expression.h"

namespace xbase {

using namespace cdx;

namespace {

// The longest key value. readTag accepts 241, because a nullable tag's key carries one marker byte
// in front of its value.
constexpr int kMaxKeyLength = 240;

// The form of a name as a key of the tag directory: upper case, cut or blank-filled to 10 bytes,
// so "Name" becomes "NAME" and six blanks. Entries are inserted and removed with names put through
// here, so that the bytes agree.
std::string padName(std::string_view name) {
  std::string s(name.substr(0, 10));
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  s.resize(10, ' ');
  return s;
}

// Strips trailing blanks and NULs, which undoes the padding of padName. A field of nothing but
// padding gives an empty string, which readTag takes as the machine collation.
std::string trimName(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
  return std::string(s.substr(0, n));
}

// The key of one field of rec as a tag keyed on that field stores it.
std::string fieldKey(const Record& rec, int field, int keyLen) {
  const FieldDef& f = rec.fieldList()[field];
  switch (f.type) {
    case 'C': {
      std::string k(rec.rawField(field));
      // The key has the tag's fixed length whatever the field holds: a shorter value is filled
      // with blanks, a longer one is cut.
      k.resize(keyLen, ' ');
      return k;
    }
    case 'D': {
      // A record without a date still gets a key, that of the number 0, so it has an entry in the
      // tag like the others.
      auto d = rec.date(field);
      return numericKeyBytes(d ? static_cast<double>(julianDay(*d)) : 0.0);
    }
    case 'L':
      // A logical field without a value is keyed like a false one.
      return rec.logical(field).value_or(false) ? "T" : "F";
    case 'I':
      return integerKeyBytes(static_cast<int32_t>(rec.integer(field)));
    default:
      return numericKeyBytes(rec.number(field));
  }
}

}  // namespace

// What the engine keeps of a tag besides its public TagInfo. When an expression could not be used,
// its pointer stays null and the matching error text says why; expectedKey throws that text later,
// so such a tag does not stop the index from being opened.
struct TagState {
  Tree tree;
  uint8_t options = 0;
  bool nullable = false;
  bool machineCollation = true;
  std::shared_ptr<KeyExpression> keyExpr, forExpr;
  std::string keyExprError, forExprError;
};

// The tag directory and the tags over the trees of the file.
struct CdxIndex::Impl : CdxTree {
  Impl(std::string path, File file, bool writable, std::shared_ptr<const FieldList> fields)
      : CdxTree(std::move(path), std::move(file)), writable(writable), fields(std::move(fields)) {}

  bool writable = false;
  std::shared_ptr<const FieldList> fields;

  std::vector<TagInfo> tags;
  std::vector<TagState> states;  // parallel to tags
  Tree dir;
  // The beginRead calls not yet matched by endRead. ReadLock looks at it to know that the lock is
  // held for longer than its own call.
  int readSessions = 0;

  // Holds the index lock for one read; the outermost hold refreshes the cached state.
  class ReadLock {
   public:
    explicit ReadLock(Impl& m) : m_(m) {
      // Inside a read session no outermost hold comes to trim the cache: keep it bounded here.
      if (m_.readSessions > 0 && m_.writeDepth == 0) m_.trimCache();
      m_.lock.acquire([&] {
        m_.refresh();
        m_.trimCache();
      });
    }
    ~ReadLock() { m_.lock.release(); }
    // A copy would release the lock a second time when it is destroyed.
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;

   private:
    Impl& m_;
  };

  // Drops every cached page and re-reads the directory when another program changed the file.
  void refresh() {
    if (!refreshCounter()) return;
    // The directory's root may have moved as well. It is taken from the first four bytes of the
    // file before loadDirectory, which walks the tree from there.
    uint8_t root[4];
    file.readExactly(0, root, sizeof root);
    dir.root = readLE32(root);
    loadDirectory();
  }

  // Writes the two header pages of a tag: numbers in the first, the expressions in the second as
  // NUL-ended texts whose stored lengths count the NUL. For the expression "NAME" the key text is
  // at 0 with length 5, and the empty FOR text follows at 5 with length 1; the memset supplies
  // both NULs. The expression must fit in one page.
  void writeTagHeader(uint32_t at, uint32_t root, const TagInfo& info, uint8_t options) {
    uint8_t h[2 * kPage];
    std::memset(h, 0, sizeof h);
    writeLE32(h, root);
    writeLE16(h + 12, static_cast<uint16_t>(info.keyLength));
    h[14] = options;
    h[15] = 1;
    const std::string& e = info.expression;
    writeLE16(h + 502, info.descending ? 1 : 0);
    writeLE16(h + 504, static_cast<uint16_t>(e.size() + 1));
    writeLE16(h + 506, 1);
    writeLE16(h + 508, 0);
    writeLE16(h + 510, static_cast<uint16_t>(e.size() + 1));
    std::memcpy(h + 512, e.data(), e.size());
    // The mark comes before the bytes it covers, so that a program stopped during the write leaves
    // it set for halfWritten and verifyPages to find.
    markWriting();
    file.writeAt(at, h, sizeof h);
    // This write bypasses the cached pages, so endWrite would not otherwise know that the counter
    // must be bumped.
    diskTouched = true;
  }

  // ---- the tag directory ----

  void loadDirectory() {
    // All entries are gathered before a header is read, and the new lists replace the old ones
    // only at the end. An error in one header therefore leaves tags and states as they were, still
    // parallel to each other.
    std::vector<std::pair<std::string, uint32_t>> entries;
    Pos p = edge(dir, false);
    while (p.valid()) {
      entries.emplace_back(trimName(p.leaf->key(p.i)), p.leaf->recnos[p.i]);
      // Each tag needs pages of its own, so more entries than the file has pages can only come
      // from a chain of leaves that leads back into itself.
      if (entries.size() > pageLimit() / kPage) damaged("the tag directory loops");
      if (!stepRight(dir, p)) break;
    }
    std::vector<TagInfo> newTags;
    std::vector<TagState> newStates;
    for (auto& [name, header] : entries) {
      TagInfo info;
      TagState st;
      readTag(name, header, info, st);
      newTags.push_back(std::move(info));
      newStates.push_back(std::move(st));
    }
    tags.swap(newTags);
    states.swap(newStates);
  }

  // Fills info and st from the tag's two header pages. A header that breaks the layout throws,
  // while an expression that cannot be parsed is only noted in st, so the other tags stay usable.
  void readTag(const std::string& name, uint32_t header, TagInfo& info, TagState& st) {
    // The header must lie on the page grid, after the two pages of the file header, with both of
    // its own pages within the limit. The sum is made in 64 bits because an offset near the top of
    // 32 bits would wrap round and pass.
    if (header % kPage != 0 || header < 2 * kPage ||
        static_cast<uint64_t>(header) + 2 * kPage > pageLimit()) {
      damaged("the header of tag " + name + " is outside the file");
    }
    uint8_t h[2 * kPage];
    file.readExactly(header, h, sizeof h);
    info.name = name;
    info.keyLength = readLE16(h + 12);
    st.options = h[14];
    info.unique = (st.options & 0x01) != 0;
    st.nullable = (st.options & 0x02) != 0;
    info.descending = readLE16(h + 502) != 0;
    std::string collation = trimName(std::string_view(reinterpret_cast<char*>(h + 494), 8));
    st.machineCollation = collation.empty() || collation == "MACHINE";
    // Takes a text from the second page by the position and length stored at the two given
    // offsets. The length counts the closing NUL, so "NAME" is stored with length 5 and the cut at
    // the NUL brings it back to 4.
    auto poolText = [&](int posAt, int lenAt) {
      size_t pos = readLE16(h + posAt), len = readLE16(h + lenAt);
      if (pos + len > kPage) damaged("the expressions of tag " + name + " do not fit");
      std::string s(reinterpret_cast<char*>(h + kPage + pos), len);
      size_t nul = s.find('\0');
      if (nul != std::string::npos) s.resize(nul);
      return s;
    };
    info.expression = poolText(508, 510);
    info.forExpression = poolText(504, 506);
    if (info.keyLength < 1 || info.keyLength > kMaxKeyLength + 1) {
      damaged("tag " + name + " has key length " + std::to_string(info.keyLength));
    }
    // In a nullable tag the first key byte is the marker, so a key of 9 bytes holds a value of 8.
    const int valueLength = info.keyLength - (st.nullable ? 1 : 0);
    if (fields) {
      // A parse error is kept as text and not passed on: the tag can still be walked by a cursor
      // without its expression.
      try {
        st.keyExpr = std::make_shared<KeyExpression>(info.expression, *fields);
      } catch (const Error& e) {
        st.keyExprError = e.what();
      }
      if (!info.forExpression.empty()) {
        try {
          st.forExpr = std::make_shared<KeyExpression>(info.forExpression, *fields);
          // Only a logical FOR expression can say whether a record belongs to the tag. One of
          // another type is dropped, and expectedKey then reports the stored error.
          if (st.forExpr->type() != KeyExpression::Type::Logical) {
            st.forExpr.reset();
            st.forExprError = "the FOR expression of tag " + name + " is not logical";
          }
        } catch (const Error& e) {
          st.forExprError = e.what();
        }
      }
    } else {
      st.keyExprError = "no field list for tag " + name;
    }
    char pad = ' ';
    // The enum value is used as an index into the table, so a type added to KeyExpression::Type
    // needs an entry at the same place here.
    if (st.keyExpr) {
      // In the order of KeyExpression::Type.
      static constexpr KeyType kKeyTypes[] = {KeyType::Character, KeyType::Numeric, KeyType::Date,
                                              KeyType::Logical, KeyType::Integer};
      info.keyType = kKeyTypes[static_cast<int>(st.keyExpr->type())];
      pad = info.keyType == KeyType::Character ? ' ' : '\0';
      int f = st.keyExpr->plainField();
      // keyField is set only if the whole expression is one field, the key has no null marker, the
      // order is plain byte order and the length is the one fieldKey makes. keyOf builds its keys
      // from the field alone and relies on all four.
      if (f >= 0 && !st.nullable && st.machineCollation &&
          valueLength == keyLengthFor((*fields)[f])) {
        info.keyField = f;
      }
    } else {
      // The expression cannot be read here (a VFP long field name, say): guess the padding
      // from the length, since numbers, dates and integers have 8 or 4 bytes.
      info.keyType = KeyType::Other;
      pad = valueLength == 8 || valueLength == 4 ? '\0' : ' ';
    }
    st.tree.header = header;
    st.tree.root = kNone;
    st.tree.keyLen = info.keyLength;
    st.tree.pad = pad;
    st.tree.unique = info.unique;
    st.tree.name = "tag " + name;
  }

  // The key length for a field: its own width for characters, 8 bytes for numbers and dates, 4 for
  // integers, 1 for logicals. The -1 for other types makes addTag refuse the field and can never
  // equal the value length compared in readTag.
  static int keyLengthFor(const FieldDef& f) {
    switch (f.type) {
      case 'C':
        return f.length;
      case 'N':
      case 'F':
      case 'B':
      case 'D':
        return 8;
      case 'I':
        return 4;
      case 'L':
        return 1;
      default:
        return -1;
    }
  }

  // ---- checks ----

  void requireWrite(const char* what) const {
    if (writeDepth == 0) throw Error(path, std::string(what) + " needs a write session");
  }

  // For every change but a rebuild: trees a writer left half written take no more changes.
  void requireWhole(const char* what) const {
    requireWrite(what);
    if (interrupted) {
      throw Error(ErrorKind::Damaged, path,
                  std::string("a program stopped part way through writing the index; it must be "
                              "rebuilt before ") +
                      what);
    }
  }

  // What a rebuild of the maintainable tags must not write over: the tag directory, every tag
  // header and the trees of the other tags.
  std::unordered_set<uint32_t> structurePages() {
    std::unordered_set<uint32_t> keep;
    for (uint32_t p : treePages(dir)) keep.insert(p);
    for (size_t i = 0; i < states.size(); ++i) {
      // The header takes two pages, and both are kept even for a tag whose tree is about to be
      // rebuilt, since the directory goes on pointing at them.
      const uint32_t h = states[i].tree.header;
      keep.insert(h);
      keep.insert(h + kPage);
      if (tags[i].maintainable()) continue;
      try {
        for (uint32_t p : treePages(states[i].tree)) keep.insert(p);
      } catch (const Error&) {
        // never written by this engine, so not ours to mend
      }
    }
    return keep;
  }

  // The checked way to a tag's state. The reference is good until the directory is loaded again,
  // because that replaces the whole vector.
  TagState& state(int tag) {
    if (tag < 0 || static_cast<size_t>(tag) >= states.size()) {
      throw Error(path, "no tag number " + std::to_string(tag));
    }
    return states[tag];
  }

  // The gate for calls that work on single entries: the tag must be one this engine can keep up to
  // date, and the key must already have the tag's exact length, since nothing is padded here.
  TagState& maintainable(int tag, std::string_view key) {
    TagState& st = state(tag);
    const TagInfo& info = tags[tag];
    if (!info.maintainable()) {
      throw Error(path, "tag " + info.name + " (" + info.expression +
                            (info.forExpression.empty() ? "" : " FOR " + info.forExpression) +
                            ") cannot be maintained");
    }
    if (key.size() != static_cast<size_t>(info.keyLength)) {
      throw Error(path, "a key of " + std::to_string(key.size()) + " bytes for tag " + info.name +
                            ", which has " + std::to_string(info.keyLength));
    }
    return st;
  }

  // Runs a change inside the session; a failure half way drops the cached pages at endWrite.
  // Errors found before anything changed (an entry that is absent) leave the session intact.
  template <class F>
  void change(F&& f) {
    runChange(changes, broken, std::forward<F>(f));
  }
};

namespace {

// A place in one tag that outlives changes to the tree. The tag is remembered by its header
// offset, because its number can shift when tags are added or deleted. pos_ counts only while gen_
// equals the index's generation; after that the copies in key_ and recno_ are used to find the
// place again. The cursor refers to the index and must not outlive it.
class CdxCursor : public TagCursor {
 public:
  using Impl = CdxIndex::Impl;
  CdxCursor(Impl& m, int tag)
      : m_(m), header_(m.states[tag].tree.header), descending_(m.tags[tag].descending) {}

  // The stored order is ascending in a descending tag too, so its first entry is at the right edge
  // of the tree. The same reversal turns next into a step to the left.
  bool first() override {
    Impl::ReadLock lock(m_);
    return place(m_.edge(tree(), descending_));
  }
  bool last() override {
    Impl::ReadLock lock(m_);
    return place(m_.edge(tree(), !descending_));
  }
  bool next() override { return step(!descending_); }
  bool prev() override { return step(descending_); }

  // Goes to the first entry, in the tag's own order, that is not before the key. With keys 10, 20
  // and 30, seeking 25 lands on 30 in an ascending tag and on 20 in a descending one. True
  // therefore means that there is such an entry, not that it equals the key; the caller compares
  // key() itself.
  bool seek(std::string_view key) override {
    Impl::ReadLock lock(m_);
    // tree() also sets machineCollation_, so it has to be called before the test below.
    Tree& t = tree();
    if (!machineCollation_) {
      throw Error(m_.path, t.name + " uses a collation: keys cannot be sought in it");
    }
    if (key.size() > static_cast<size_t>(t.keyLen)) key = key.substr(0, t.keyLen);
    if (!descending_) {
      return place(
          m_.locate(t, [&](std::string_view k, uint32_t) { return comparePrefix(k, key) >= 0; }));
    }
    return place(
        m_.lastBefore(t, [&](std::string_view k, uint32_t) { return comparePrefix(k, key) > 0; }));
  }

  bool valid() const override { return valid_; }
  const std::string& key() const override { return key_; }
  uint32_t recno() const override { return recno_; }

 private:
  // Looks the tag up afresh at each call, since a refresh may have replaced the states. Callers
  // take the lock first, so that the reference they get is from the current list.
  Tree& tree() {
    for (size_t i = 0; i < m_.states.size(); ++i) {
      if (m_.states[i].tree.header == header_) {
        machineCollation_ = m_.states[i].machineCollation;
        return m_.states[i].tree;
      }
    }
    throw Error(m_.path, "the tag of this cursor was deleted");
  }

  // Every move ends here. The key and record number are copied out of the leaf, so key() and
  // recno() do not depend on the page and step can search for them later. An invalid position
  // clears them.
  bool place(const Pos& p) {
    pos_ = p;
    gen_ = m_.generation;
    valid_ = p.valid();
    if (valid_) {
      key_.assign(p.leaf->key(p.i));
      recno_ = p.leaf->recnos[p.i];
    } else {
      key_.clear();
      recno_ = 0;
    }
    return valid_;
  }

  // One entry to the right (forward) or left in the stored order.
  bool step(bool right) {
    // A cursor that ran off either end does not come back by stepping; it needs first, last or
    // seek.
    if (!valid_) return false;
    // Inside the leaf already read, the update counter alone tells whether it is still current:
    // a writer bumps it only after its pages are written, so no lock is needed for that.
    bool inLeaf = right ? pos_.i + 1 < pos_.leaf->size() : pos_.i > 0;
    // While this object holds the lock nobody else can change the file.
    bool held = m_.lock.held();
    if (inLeaf && gen_ == m_.generation && (held || m_.counterUnchanged())) {
      right ? ++pos_.i : --pos_.i;
      return place(pos_);
    }
    Impl::ReadLock lock(m_);
    Tree& t = tree();
    // The search is by key and record number together, so equal keys are neither skipped nor
    // repeated. From key B, record 5, a step right finds the first pair above it, such as B with
    // 7, and a step left the last pair below it, such as B with 2. This also works when the entry
    // itself has been removed.
    if (gen_ != m_.generation) {  // the tree changed: find our place again
      std::string k = key_;
      uint32_t r = recno_;
      if (right) {
        return place(m_.locate(
            t, [&](std::string_view ek, uint32_t er) { return comparePair(ek, er, k, r) > 0; }));
      }
      return place(m_.lastBefore(
          t, [&](std::string_view ek, uint32_t er) { return comparePair(ek, er, k, r) >= 0; }));
    }
    Pos p = pos_;
    bool moved = right ? m_.stepRight(t, p) : m_.stepLeft(t, p);
    return place(moved ? p : Pos{});
  }

  Impl& m_;
  uint32_t header_;
  bool descending_;
  bool machineCollation_ = true;
  Pos pos_;
  uint64_t gen_ = 0;
  bool valid_ = false;
  std::string key_;
  uint32_t recno_ = 0;
};

// Ten characters is the width of a directory key; a longer name would be cut by padName and could
// collide with another.
void checkTagName(const std::string& path, const std::string& name) {
  bool ok = !name.empty() && name.size() <= 10 &&
            (std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_');
  for (char c : name) ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
  if (!ok) throw Error(path, "\"" + name + "\" cannot be a tag name");
}

}  // namespace

// ---- CdxIndex ----

void CdxIndex::beginRead() {
  Impl& m = *impl_;
  m.lock.acquire([&] {
    m.refresh();
    m.trimCache();
  });
  // Counted only once the lock is held, so a failed acquire leaves no session behind for endRead
  // to close.
  ++m.readSessions;
}

void CdxIndex::endRead() {
  Impl& m = *impl_;
  if (m.readSessions == 0) throw Error(m.path, "endRead without beginRead");
  --m.readSessions;
  m.lock.release();
}

bool CdxIndex::contains(int tag, std::string_view key, uint32_t recno) {
  // The lock comes before the look-up of the tag: its refresh may reload the directory, and a
  // state taken earlier would then be gone.
  Impl::ReadLock lock(*impl_);
  TagState& st = impl_->maintainable(tag, key);
  return impl_->holdsEntry(st.tree, key, recno);
}

CdxIndex::CdxIndex(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CdxIndex::~CdxIndex() = default;

std::unique_ptr<CdxIndex> CdxIndex::open(const std::string& path,
                                         std::shared_ptr<const FieldList> fields, bool writable) {
  auto m = std::make_unique<Impl>(
      path, File::open(path, writable ? File::Mode::ReadWrite : File::Mode::ReadOnly), writable,
      std::move(fields));
  uint8_t h[2 * kPage];
  if (m->file.readAt(0, h, sizeof h) != sizeof h) {
    throw Error(ErrorKind::Damaged, path,
                "not a compound index: the file is shorter than its header");
  }
  if (readLE16(h + 12) != 10 || (h[14] & 0x60) != 0x60) {
    throw Error(ErrorKind::Damaged, path, "not a compound index (a CDX file header was expected)");
  }
  // The directory's own shape is not stored as a tag's is and must be set before the ReadLock
  // below, whose refresh walks that tree to load the tags.
  m->dir.header = 0;
  m->dir.keyLen = 10;
  m->dir.pad = ' ';
  m->dir.name = "the tag directory";
  { Impl::ReadLock lock(*m); }
  return std::unique_ptr<CdxIndex>(new CdxIndex(std::move(m)));
}

std::unique_ptr<CdxIndex> CdxIndex::create(const std::string& path,
                                           std::shared_ptr<const FieldList> fields) {
  {
    // The new file has three pages: two of header and an empty leaf as the root of the directory.
    // The block ends before open is called, so this handle is closed by then.
    File f = File::create(path);
    uint8_t buf[3 * kPage];
    std::memset(buf, 0, sizeof buf);
    writeLE32(buf, 2 * kPage);  // the directory root follows the header
    writeLE16(buf + 12, 10);
    buf[14] = 0xE0;
    buf[15] = 1;
    // Both header expressions are empty texts of one NUL: the key text at 0, where the memset left
    // the position, and the FOR text at 1.
    writeLE16(buf + 504, 1);
    writeLE16(buf + 506, 1);
    writeLE16(buf + 510, 1);
    Node root;
    root.attr = kAttrRoot | kAttrLeaf;
    root.keyLen = 10;
    encodeNode(root, buf + 2 * kPage);
    f.writeAt(0, buf, sizeof buf);
  }
  return open(path, std::move(fields), true);
}

std::unique_ptr<IndexFile> openCdx(const std::string& path, std::shared_ptr<const FieldList> fields,
                                   bool writable) {
  return CdxIndex::open(path, std::move(fields), writable);
}

std::unique_ptr<IndexFile> createCdx(const std::string& path,
                                     std::shared_ptr<const FieldList> fields) {
  return CdxIndex::create(path, std::move(fields));
}

const std::string& CdxIndex::path() const { return impl_->path; }
bool CdxIndex::isAtPath() const { return impl_->file.isAt(impl_->path); }
const std::vector<TagInfo>& CdxIndex::tags() const { return impl_->tags; }

std::unique_ptr<TagCursor> CdxIndex::cursor(int tag) {
  // Called for its check alone: the cursor's constructor indexes the lists without one.
  impl_->state(tag);
  impl_->trimCache();
  return std::make_unique<CdxCursor>(*impl_, tag);
}

std::string CdxIndex::keyOf(int tag, const Record& rec) const {
  const TagInfo& info = impl_->tags.at(tag);
  if (info.keyField < 0) {
    throw Error(impl_->path, "tag " + info.name + " is not keyed on one field");
  }
  return fieldKey(rec, info.keyField, info.keyLength);
}

// Compares bytes as unsigned values, a key that is the beginning of another coming first: "AB"
// against "ABC" gives -1, and 1 in a descending tag. The result is brought to -1, 0 or 1 before
// the sign is turned, since memcmp promises only a sign.
int CdxIndex::compare(int tag, std::string_view a, std::string_view b) const {
  const TagInfo& info = impl_->tags.at(tag);
  int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (c == 0 && a.size() != b.size()) c = a.size() < b.size() ? -1 : 1;
  c = c < 0 ? -1 : (c > 0 ? 1 : 0);
  return info.descending ? -c : c;
}

void CdxIndex::beginWrite() {
  Impl& m = *impl_;
  if (!m.writable) throw Error(ErrorKind::ReadOnly, m.path, "the index is open for reading only");
  // Nested sessions only count. The depth goes up before the lock is taken, so each failure below
  // must set it back to 0, and the second one must release the lock as well.
  if (m.writeDepth++ > 0) return;
  try {
    m.lock.acquire([&] { m.refresh(); });
  } catch (...) {
    m.writeDepth = 0;
    throw;
  }
  try {
    m.dir.root = m.resetFreeState();
  } catch (...) {
    m.writeDepth = 0;
    m.lock.release();
    throw;
  }
  m.modified = m.diskTouched = m.broken = false;
}

void CdxIndex::endWrite() {
  Impl& m = *impl_;
  if (m.writeDepth == 0) throw Error(m.path, "endWrite without beginWrite");
  // Only the outermost call writes. The depth is already 0 here, so the session is over even if
  // writing fails, and the catch below gives the lock back.
  if (--m.writeDepth > 0) return;
  try {
    if (m.broken) {
      m.dropSession();
    } else if (m.modified) {
      m.flushDirty();
    }
    // The counter moves last, after the pages are written, because CdxCursor::step takes an
    // unchanged counter as proof that its leaf is current. A broken session that reached the disk
    // still bumps it, so that other programs drop their pages, but passes no new directory root.
    if (m.broken && m.diskTouched) {
      m.bumpCounter(nullptr);
    } else if (m.diskTouched) {
      m.bumpCounter(&m.dir.root);
    }
  } catch (...) {
    m.lock.release();
    throw;
  }
  m.lock.release();
}

void CdxIndex::insert(int tag, std::string_view key, uint32_t recno) {
  Impl& m = *impl_;
  // The checks stay outside change(), so that a wrong tag or key throws before the session is
  // touched.
  m.requireWhole("insert");
  TagState& st = m.maintainable(tag, key);
  m.trimCache();
  m.change([&] { m.insertEntry(st.tree, key, recno); });
}

void CdxIndex::remove(int tag, std::string_view key, uint32_t recno) {
  Impl& m = *impl_;
  m.requireWhole("remove");
  TagState& st = m.maintainable(tag, key);
  m.trimCache();
  m.change([&] { m.removeEntry(st.tree, key, recno); });
}

void CdxIndex::readAhead(int tag, const std::vector<std::pair<std::string, uint32_t>>& entries) {
  Impl& m = *impl_;
  // Reading ahead changes no result, so where insert would throw this simply returns.
  if (m.writeDepth == 0 || m.interrupted || tag < 0 || static_cast<size_t>(tag) >= m.tags.size() ||
      !m.tags[tag].maintainable()) {
    return;
  }
  m.trimCache();
  m.readAhead(m.states[tag].tree, entries);
}

// Builds a tag on one field from the rows that the callback delivers until it returns false. All
// rows are read and sorted before the first change, so an error in the callback leaves the index
// as it was.
void CdxIndex::addTag(const std::string& name, int keyField, const FieldList& fields,
                      const std::function<bool(Record&)>& rows) {
  Impl& m = *impl_;
  m.requireWhole("addTag");
  checkTagName(m.path, name);
  if (tagIndex(name) >= 0) throw Error(m.path, "tag " + name + " exists already");
  if (keyField < 0 || static_cast<size_t>(keyField) >= fields.size()) {
    throw Error(m.path, "tag " + name + ": no such field");
  }
  const FieldDef& f = fields[keyField];
  int keyLen = Impl::keyLengthFor(f);
  if (keyLen < 1 || keyLen > kMaxKeyLength) {
    throw Error(m.path, "tag " + name + ": field " + f.name + " cannot be indexed");
  }
  TagInfo info;
  info.name = padName(name).substr(0, name.size());
  info.expression = f.name;
  info.keyLength = keyLen;
  info.keyField = keyField;
  EntryList entries(keyLen);
  Record rec;
  uint32_t count = 0;
  while (rows(rec)) {
    ++count;
    // A row without a record number gets its place in the sequence: the third one delivered
    // becomes record 3.
    entries.add(fieldKey(rec, keyField, keyLen), rec.recno() ? rec.recno() : count);
  }
  entries.sort(false);
  m.change([&] {
    Tree t;
    t.keyLen = keyLen;
    t.pad = f.type == 'C' ? ' ' : '\0';
    t.name = "tag " + info.name;
    // The directory entry comes last because it needs the header's offset, and the header needs
    // the tree's root. loadDirectory then reads the tag back from the file, where writeTagHeader
    // has already put the header.
    uint32_t header = m.allocHeaderPages();
    uint32_t root = m.buildTree(t, entries);
    m.writeTagHeader(header, root, info, 0x60);
    m.insertEntry(m.dir, padName(info.name), header);
    ++m.generation;
    m.loadDirectory();
  });
}

void CdxIndex::deleteTag(std::string_view name) {
  Impl& m = *impl_;
  m.requireWhole("deleteTag");
  int tag = tagIndex(name);
  if (tag < 0) throw Error(m.path, "no tag " + std::string(name));
  m.change([&] {
    // A copy, since the tree is still needed to free its pages after the directory entry is gone.
    // The reload at the end renumbers the tags that followed this one.
    Tree t = m.states[tag].tree;
    m.removeEntry(m.dir, padName(m.tags[tag].name), t.header);
    m.freeTree(t);
    m.freePage(t.header + kPage);
    m.freePage(t.header);
    m.loadDirectory();
  });
}

// Makes the trees of all maintainable tags anew from the rows; other tags stay untouched. It asks
// for a write session only and not for a whole index, because it is the way out of an interrupted
// write.
void CdxIndex::rebuild(const FieldList& fields, const std::function<bool(Record&)>& rows) {
  Impl& m = *impl_;
  m.requireWrite("rebuild");
  std::vector<int> which;
  std::vector<EntryList> lists;
  for (size_t i = 0; i < m.tags.size(); ++i) {
    if (!m.tags[i].maintainable()) continue;
    which.push_back(static_cast<int>(i));
  }
  // The tags share the memory budget of one build; each spills what is over its share.
  for (int tag : which) {
    // With six tags each gets half of the default budget. The division is reached only when there
    // is at least one tag.
    lists.emplace_back(m.tags[tag].keyLength, EntryList::kDefaultBudget * 3 / which.size());
  }
  if (which.empty()) return;
  Record rec;
  uint32_t count = 0;
  while (rows(rec)) {
    ++count;
    uint32_t recno = rec.recno() ? rec.recno() : count;
    // One pass over the rows feeds every list, and nothing in the file has changed until it is
    // complete.
    for (size_t k = 0; k < which.size(); ++k) lists[k].add(keyOf(which[k], rec), recno);
  }
  m.change([&] {
    // After an interrupted write the old trees may not be walkable, so their pages cannot be freed
    // one by one. Everything outside the structure pages is reclaimed instead.
    if (m.interrupted) {
      m.reclaimAllBut(m.structurePages());
    } else {
      for (int tag : which) m.freeTree(m.states[tag].tree);
    }
    for (size_t k = 0; k < which.size(); ++k) {
      Tree& t = m.states[which[k]].tree;
      lists[k].sort(t.unique);
      uint32_t root = m.buildTree(t, lists[k]);
      m.setRoot(t, root);
      lists[k] = EntryList(1);  // release the memory before the next tag
    }
    ++m.generation;
  });
  // Reached only if the change did not throw, so a failed rebuild leaves the index closed to other
  // changes.
  m.interrupted = false;
}

bool CdxIndex::interruptedWrite() const { return impl_->interrupted; }

void CdxIndex::markUnfinished() {
  Impl& m = *impl_;
  m.requireWrite("markUnfinished");
  m.markWriting();
  m.diskTouched = true;  // so that endWrite's header write clears it
}

bool CdxIndex::halfWritten() {
  Impl& m = *impl_;
  // Inside a write session the mark may be this object's own, so the answer is what was found out
  // about earlier writers.
  if (m.writeDepth > 0) return m.interrupted;
  uint8_t mark = 0;
  if (m.file.readAt(kWriteMarkAt, &mark, 1) != 1 || mark == 0) return false;
  // Set by a writer in its session, or left by one that stopped: under the lock, only the latter.
  Impl::ReadLock lock(m);
  return m.file.readAt(kWriteMarkAt, &mark, 1) == 1 && mark != 0;
}

// The key the record should have in the tag, worked out from the tag's expressions, or nothing
// when the FOR expression leaves the record out. Unlike keyOf it also serves tags keyed on more
// than a bare field.
std::optional<std::string> CdxIndex::expectedKey(int tag, const Record& rec) const {
  Impl& m = *impl_;
  const TagState& st = m.state(tag);
  const TagInfo& info = m.tags[tag];
  if (!st.machineCollation) {
    throw Error(m.path, "tag " + info.name + " uses a collation: its keys cannot be rebuilt");
  }
  if (!info.forExpression.empty()) {
    if (!st.forExpr) throw Error(m.path, st.forExprError);
    if (!st.forExpr->evaluateFor(rec)) return std::nullopt;
  }
  if (!st.keyExpr) throw Error(m.path, st.keyExprError);
  std::string k = st.keyExpr->key(rec);
  // The value is padded first and the marker put in front afterwards: for a nullable key of 9
  // bytes the value is brought to 8, then 0x80 makes it 9.
  k.resize(info.keyLength - (st.nullable ? 1 : 0), st.tree.pad);
  if (st.nullable) k.insert(k.begin(), '\x80');
  return k;
}

// Checks that each page has one use. Headers and tree nodes are claimed first, then the free list
// is held against the claims. Problems are collected, up to 20 lines, so one fault does not hide
// the others.
std::vector<std::string> CdxIndex::verifyPages() {
  Impl& m = *impl_;
  Impl::ReadLock lock(m);
  constexpr size_t kLimit = 20;
  std::vector<std::string> problems;
  auto report = [&](const std::string& line) {
    if (problems.size() < kLimit) problems.push_back(line);
  };
  // Under the lock no writer is in a session, so a mark left set is a writer that stopped.
  uint8_t mark = 0;
  if (m.file.readAt(kWriteMarkAt, &mark, 1) == 1 && mark != 0) {
    report(
        "a program stopped part way through writing the file; the next change to the table "
        "rebuilds its tags");
  }
  std::unordered_map<uint32_t, std::string> owner;
  // Records who uses a page; the first owner stays. A false result keeps walk from entering the
  // page again, which also ends loops between nodes.
  auto claim = [&](uint32_t off, const std::string& who) {
    auto [it, fresh] = owner.emplace(off, who);
    if (!fresh) {
      report("page " + std::to_string(off) + " belongs to " + it->second + " and to " + who);
    }
    return fresh;
  };
  // The nodes of one tree, breadth first; a page met again is reported and not entered again.
  // A page that cannot be read ends the walk of that tree (verifyTag tells what is wrong).
  auto walk = [&](Tree& t) {
    std::vector<uint32_t> level;
    try {
      level.push_back(m.rootOf(t));
    } catch (const Error&) {
      return;
    }
    for (int depth = 0; !level.empty() && depth <= kMaxDepth; ++depth) {
      std::vector<uint32_t> below;
      for (uint32_t off : level) {
        if (!claim(off, t.name)) continue;
        NodePtr n;
        try {
          n = m.load(t, off, false);
        } catch (const Error&) {
          continue;
        }
        if (!n->leaf()) below.insert(below.end(), n->children.begin(), n->children.end());
      }
      level.swap(below);
    }
  };
  claim(0, "the file header");
  claim(kPage, "the file header");
  walk(m.dir);
  for (TagState& st : m.states) {
    claim(st.tree.header, "the header of " + st.tree.name);
    claim(st.tree.header + kPage, "the header of " + st.tree.name);
    Tree t = st.tree;  // a copy: the walk must not cache anything in the live tree
    walk(t);
  }
  uint8_t h[8];
  m.file.readExactly(0, h, sizeof h);
  // Without this set a free list that leads back to one of its own pages would be followed for
  // ever.
  std::unordered_set<uint32_t> seen;
  // Bytes 4 to 7 of the file name the first free page, and each free page begins with the offset
  // of the next; 0 or kNone ends the list. After a fault the walk stops, as the links beyond it
  // mean nothing.
  for (uint32_t off = readLE32(h + 4); off != 0 && off != kNone;) {
    if (off % kPage != 0 || off < 2 * kPage || uint64_t(off) + kPage > m.pageLimit()) {
      report("the free list names offset " + std::to_string(off) +
             ", which is off the page grid or past the end of the file");
      break;
    }
    if (!seen.insert(off).second) {
      report("the free list loops at page " + std::to_string(off));
      break;
    }
    if (auto it = owner.find(off); it != owner.end()) {
      report("the free list names page " + std::to_string(off) + ", which is in use by " +
             it->second);
      break;
    }
    uint8_t next[4];
    m.file.readExactly(off, next, sizeof next);
    off = readLE32(next);
  }
  return problems;
}

// Walks the tag level by level from the root, throws at the first fault and otherwise returns the
// number of leaf entries. Each level is listed from left to right, so a node's siblings must be
// its neighbours in the list: in a, b, c the node b must name a and c.
size_t CdxIndex::verifyTag(int tag) {
  Impl& m = *impl_;
  Impl::ReadLock lock(m);
  Tree& t = m.state(tag).tree;
  std::unordered_set<uint32_t> seen;
  std::vector<uint32_t> level{m.rootOf(t)};
  // Parallel to level: the entry at i is what the parent says is the last one of the node
  // level[i].
  std::vector<std::pair<std::string, uint32_t>> expect_;  // last entries the parents name
  size_t entries = 0;
  auto fault = [&](uint32_t off, const std::string& what) {
    throw Error(ErrorKind::Damaged, m.path, t.name + ", page " + std::to_string(off) + ": " + what);
  };
  for (int depth = 0; !level.empty(); ++depth) {
    if (depth > kMaxDepth) fault(level[0], "the tree is deeper than 32 levels");
    std::vector<uint32_t> below;
    std::vector<std::pair<std::string, uint32_t>> expectLast;  // from the parent entries
    bool leaves = false;
    std::string prevKey;
    uint32_t prevRecno = 0;
    bool havePrev = false;
    for (size_t i = 0; i < level.size(); ++i) {
      uint32_t off = level[i];
      if (!seen.insert(off).second) fault(off, "the page is used twice");
      NodePtr n = m.load(t, off, false);
      if (i == 0) leaves = n->leaf();
      if (n->leaf() != leaves) fault(off, "leaves at different depths");
      if (((n->attr & kAttrRoot) != 0) != (depth == 0)) fault(off, "wrong root attribute");
      if (n->left != (i == 0 ? kNone : level[i - 1])) fault(off, "wrong left sibling");
      if (n->right != (i + 1 == level.size() ? kNone : level[i + 1])) {
        fault(off, "wrong right sibling");
      }
      // Only a tag without entries may have an empty node, the single leaf that is its root.
      if (n->size() == 0 && !(depth == 0 && n->leaf())) fault(off, "an empty node");
      for (size_t e = 0; e < n->size(); ++e) {
        // The previous entry is carried from one node to the next, so the order is checked across
        // the whole level. Key A with record 3 may be followed by A with 4, but not by A with 3
        // again.
        if (havePrev && comparePair(prevKey, prevRecno, n->key(e), n->recnos[e]) >= 0) {
          fault(off, "entries out of order");
        }
        prevKey.assign(n->key(e));
        prevRecno = n->recnos[e];
        havePrev = true;
      }
      if (depth > 0) {
        if (n->size() == 0) fault(off, "an empty node");
        auto& [k, r] = expect_[i];
        if (n->lastKey() != k || n->lastRecno() != r) {
          fault(off, "the parent entry differs from the last entry of the node");
        }
      }
      if (!n->leaf()) {
        for (size_t e = 0; e < n->size(); ++e) {
          below.push_back(n->children[e]);
          expectLast.emplace_back(std::string(n->key(e)), n->recnos[e]);
        }
      } else {
        // Entries of interior nodes repeat those of the nodes below, so only leaves are counted.
        entries += n->size();
      }
    }
    expect_.swap(expectLast);
    level.swap(below);
  }
  return entries;
}

}  // namespace xbase
