/*
 * Presents one table file as an editable dataset: rows_ lists the record numbers to show, narrowed
 * by a master link and a numeric filter and sequenced by an index tag. On an open table, changes
 * of order, link or filter end in rebuild(), which turns link and filter into terms and picks an
 * index walk or a full scan. With no order and no terms, the list stays pending until settleRows()
 * reads it. Records are fetched on demand through cache_. Edits work on buffer_, which
 * writeBuffer() stores before it patches or rebuilds the list.
 */
#include "shared/data/table_dataset.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "shared/data/key_allocation.h"
#include "shared/xbase/codepage.h"
#include "shared/xbase/error.h"
#include "shared/xbase/field_kind.h"
#include "shared/xbase/index_file.h"
#include "shared/xbase/table.h"

namespace kdata {

namespace {

Value::Kind kindOf(const xbase::FieldDef& d) {
  switch (xbase::fieldKind(d)) {
    case xbase::FieldKind::Integer:
      return Value::Kind::Integer;
    case xbase::FieldKind::Real:
      return Value::Kind::Float;
    case xbase::FieldKind::Date:
      return Value::Kind::Date;
    case xbase::FieldKind::Logical:
      return Value::Kind::Logical;
    case xbase::FieldKind::Memo:
    case xbase::FieldKind::Blob:
      return Value::Kind::Blob;
    case xbase::FieldKind::Text:
    case xbase::FieldKind::Other:
      break;
  }
  return Value::Kind::Text;
}

constexpr size_t kCacheRows = 512;

}  // namespace

TableDataset::TableDataset() = default;

TableDataset::TableDataset(std::string name) { setName(std::move(name)); }

// The listener registered with the master captures this object, so it has to go before the object
// does.
TableDataset::~TableDataset() { detachMaster(); }

// --- Source ---

void TableDataset::setTableName(std::string fileName) {
  requireClosed("table name");
  fileName_ = std::move(fileName);
}

void TableDataset::setIndexFile(std::string name) {
  requireClosed("index file");
  indexFile_ = std::move(name);
}

void TableDataset::setReadOnly(bool readOnly) {
  requireClosed("access mode");
  readOnly_ = readOnly;
}

void TableDataset::openSource() {
  if (fileName_.empty()) fail("no table name is set");
  xbase::Table::Options options;
  options.writable = !readOnly_;
  options.indexFile = indexFile_;
  table_ = xbase::Table::open(directory(), fileName_, options);
  // A failure once the table is open, such as a missing order tag or a filter on an unknown field,
  // must leave the dataset as if closed, so everything filled so far is undone before the error
  // goes on.
  try {
    const xbase::FieldList& fl = table_->fields();
    fields_.clear();
    for (const auto& d : fl.fields()) {
      fields_.push_back({d.name, kindOf(d), d.type, d.length, d.decimals});
    }
    orderTag_ = resolveOrderTag(orderTagName_, orderFieldName_);
    rebuild();
  } catch (...) {
    table_.reset();
    fields_.clear();
    rows_.clear();
    rowsPending_ = false;
    cache_.clear();
    orderTag_ = -1;
    throw;
  }
}

void TableDataset::closeSource() {
  table_.reset();
  fields_.clear();
  rows_.clear();
  rowsPending_ = false;
  cache_.clear();
  indexOfRecnoValid_ = false;
  buffer_ = xbase::Record();
  orderTag_ = -1;
}

void TableDataset::refreshSource() {
  table_->refresh();
  rebuild();
}

// --- Order ---

int TableDataset::resolveOrderTag(const std::string& tagName, const std::string& fieldName) const {
  // A tag name wins over a field name; with both empty the result is -1, which stands for file
  // order throughout the class.
  if (!tagName.empty()) {
    int t = table_->tagIndex(tagName);
    if (t < 0) fail("Index '" + tagName + "' not found in " + table_->path());
    return t;
  }
  if (!fieldName.empty()) {
    int f = table_->fieldIndex(fieldName);
    if (f < 0) fail("Field '" + fieldName + "' not found");
    int t = table_->tagOfField(f);
    if (t < 0) fail("No index for field '" + fieldName + "' in " + table_->path());
    return t;
  }
  return -1;
}

void TableDataset::setOrderTag(std::string tagName) { applyOrder(std::move(tagName), {}); }

void TableDataset::setOrderField(std::string fieldName) { applyOrder({}, std::move(fieldName)); }

void TableDataset::applyOrder(std::string tagName, std::string fieldName) {
  if (isOpen()) {
    int t = resolveOrderTag(tagName, fieldName);  // an absent tag changes nothing
    checkBrowseMode();
    uint64_t keep = currentIndex() >= 0 ? rowIdentity(currentIndex()) : 0;
    orderTagName_ = std::move(tagName);
    orderFieldName_ = std::move(fieldName);
    orderTag_ = t;
    rebuild();
    rowsRebuilt(keep, false);
    return;
  }
  orderTagName_ = std::move(tagName);
  orderFieldName_ = std::move(fieldName);
}

std::string TableDataset::orderTag() const {
  if (!table_ || orderTag_ < 0) return {};
  return table_->index()->tags()[orderTag_].name;
}

// --- Detail link ---

void TableDataset::attachMaster() {
  if (!master_) return;
  masterListener_ = master_->addListener([this](const DatasetEvent& e) { masterEvent(e); });
}

void TableDataset::detachMaster() {
  if (master_ && masterListener_) master_->removeListener(masterListener_);
  masterListener_ = 0;
}

void TableDataset::setMasterSource(Dataset* master) {
  if (master == master_) return;
  if (master == this) fail("a dataset cannot be its own master");
  detachMaster();
  master_ = master;
  attachMaster();
  linkChanged();
}

void TableDataset::setMasterField(std::string name) {
  if (name == masterField_) return;
  masterField_ = std::move(name);
  linkChanged();
}

void TableDataset::setDetailField(std::string name) {
  if (name == detailField_) return;
  detailField_ = std::move(name);
  linkChanged();
}

bool TableDataset::linked() const {
  return isOpen() && master_ != nullptr && !masterField_.empty();
}

void TableDataset::masterEvent(const DatasetEvent& e) {
  using K = DatasetEvent::Kind;
  if (e.kind == K::Destroyed) {
    // The listener number is dropped without a call to the vanishing master. With master_ null,
    // linkTerm() gives no condition, and the rebuild applies the filter alone.
    master_ = nullptr;
    masterListener_ = 0;
    if (isOpen() && !masterField_.empty()) linkChanged();
    return;
  }
  if (!isOpen() || masterField_.empty()) return;
  if (e.kind == K::CurrentChanged) {
    linkChanged();
  } else if (e.kind == K::FieldChanged && e.row == master_->currentIndex()) {
    int mf = master_->fieldIndex(masterField_);
    // Only an edit of the master field changes which detail rows belong to it; a negative field
    // number is treated as if it touched that field.
    if (e.field < 0 || e.field == mf) linkChanged();
  }
}

void TableDataset::linkChanged() {
  if (!isOpen()) return;
  checkBrowseMode();
  rebuild();
  rowsRebuilt(0, true);
}

int TableDataset::linkField() const {
  // An explicit detail field wins; otherwise the key field of the order tag serves. The result is
  // negative when there is neither, or when the tag is not keyed on one field.
  if (!detailField_.empty()) {
    const int df = table_->fieldIndex(detailField_);
    if (df < 0) fail("Field '" + detailField_ + "' not found");
    return df;
  }
  return orderTag_ >= 0 ? table_->index()->tags()[orderTag_].keyField : -1;
}

int TableDataset::numericLinkField() const {
  const int df = linkField();
  return df >= 0 && xbase::holdsNumber(table_->fields()[df]) ? df : -1;
}

// The link as a condition on the detail field. noRows: the master shows nothing to follow.
bool TableDataset::linkTerm(Term& out, bool& noRows) const {
  // There are three outcomes: true with out filled; false alone, when no link is set up and
  // nothing is restricted; false with noRows, when the master is closed, has no current row or
  // holds null. Taking the last for the second would show the whole table.
  noRows = false;
  if (master_ == nullptr || masterField_.empty()) return false;
  const int df = linkField();
  if (df < 0) fail("a detail link needs an index order or a detail field");
  if (!master_->isOpen() || master_->currentIndex() < 0) {
    noRows = true;
    return false;
  }
  Value mv = master_->value(master_->requireField(masterField_));
  if (mv.isNull()) {
    noRows = true;
    return false;
  }
  out.field = df;
  const xbase::FieldDef& d = table_->fields()[df];
  if (xbase::holdsNumber(d)) {
    out.text = false;
    out.number = mv.toFloat();
  } else {
    out.text = true;
    out.textValue = mv.toText();
  }
  return true;
}

// --- Filter ---

void TableDataset::setFilter(std::string text) {
  // Parsing comes before any change, so text of a wrong form leaves the old filter in force. While
  // the dataset is closed or the filter is off, field names are not looked up; a wrong name shows
  // when the filter is first applied.
  FilterExpr parsed = parseFilter(text);
  if (isOpen() && filtered_) {
    // filterTerms() reads the member, so the new expression has to be in place to be checked; the
    // old one is moved back if a field is missing or not numeric.
    FilterExpr old = std::move(filterExpr_);
    filterExpr_ = parsed;
    try {
      (void)filterTerms();
    } catch (...) {
      filterExpr_ = std::move(old);
      throw;
    }
    filterText_ = std::move(text);
    checkBrowseMode();
    rebuild();
    rowsRebuilt(0, true);
    return;
  }
  filterExpr_ = std::move(parsed);
  filterText_ = std::move(text);
}

void TableDataset::setFiltered(bool on) {
  if (on == filtered_) return;
  if (!isOpen()) {
    filtered_ = on;
    return;
  }
  if (on) {
    // The flag goes up before the check because filterTerms() returns an empty list while
    // filtered_ is false, and would then accept anything.
    filtered_ = true;
    try {
      (void)filterTerms();
    } catch (...) {
      filtered_ = false;
      throw;
    }
  } else {
    filtered_ = false;
  }
  checkBrowseMode();
  // Switched on, the filter goes to its first row; switched off, the current row is kept.
  uint64_t keep = !on && currentIndex() >= 0 ? rowIdentity(currentIndex()) : 0;
  rebuild();
  rowsRebuilt(keep, on);
}

std::vector<TableDataset::Term> TableDataset::filterTerms() const {
  std::vector<Term> out;
  if (!filtered_) return out;
  for (const FilterTerm& ft : filterExpr_) {
    int f = table_->fieldIndex(ft.field);
    if (f < 0) fail("bad filter '" + filterText_ + "': Field '" + ft.field + "' not found");
    const xbase::FieldDef& d = table_->fields()[f];
    if (!xbase::holdsNumber(d) || xbase::inMemoFile(d)) {
      fail("bad filter '" + filterText_ + "': field '" + ft.field + "' is not numeric");
    }
    out.push_back({f, false, static_cast<double>(ft.value), {}});
  }
  return out;
}

// All conditions must hold, and an empty list passes every row. A blank field fails even a
// comparison with 0: for "N=0" a row with nothing in N is left out, while a stored 0 passes.
// Deletion is not looked at here; callers deal with it.
bool TableDataset::passes(const xbase::Record& rec, const std::vector<Term>& terms) const {
  for (const Term& t : terms) {
    if (rec.isBlank(t.field)) return false;
    if (t.text) {
      if (rec.text(t.field) != t.textValue) return false;
    } else if (rec.number(t.field) != t.number) {
      return false;
    }
  }
  return true;
}

// --- Building the visible rows ---

// The visible rows: those not deleted that pass the link and the filter, in the order's
// sequence. One condition an index can answer narrows the rows read to its key; otherwise
// every row is read once.
void TableDataset::rebuild() {
  // Everything derived from the old rows goes first: cached records may be out of date, and the
  // map from record number to position no longer fits the new list.
  rows_.clear();
  rowsPending_ = false;
  cache_.clear();
  indexOfRecnoValid_ = false;
  if (!table_) return;

  std::vector<Term> terms;
  Term link;
  bool noRows = false;
  if (linkTerm(link, noRows)) terms.push_back(link);
  if (noRows) return;
  std::vector<Term> ft = filterTerms();
  terms.insert(terms.end(), ft.begin(), ft.end());

  int useTag = -1;
  int useTerm = indexedTerm(terms, useTag);
  if (useTerm >= 0) {
    rowsThroughIndex(terms, useTerm, useTag);
  } else {
    rowsByScan(terms);
  }
}

// Picks a condition an index answers: the order tag's own field first (no sorting needed),
// then any field with a tag. A number that is not whole cannot be sought as an integer key.
// Returns the condition's position in terms (and its tag), or -1.
int TableDataset::indexedTerm(const std::vector<Term>& terms, int& tagOut) const {
  xbase::IndexFile* index = table_->index();
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < terms.size(); ++i) {
      const Term& t = terms[i];
      if (!t.text && t.number != std::trunc(t.number)) continue;
      // Pass 0 accepts only the tag that already gives the order, so the rows come out in
      // sequence; pass 1 takes whatever tag the field has. The index pointer is followed only
      // after a tag number was found.
      int tag =
          pass == 0
              ? (orderTag_ >= 0 && index->tags()[orderTag_].keyField == t.field ? orderTag_ : -1)
              : table_->tagOfField(t.field);
      if (tag >= 0 && index->tags()[tag].maintainable()) {
        tagOut = tag;
        return static_cast<int>(i);
      }
    }
  }
  return -1;
}

// The rows whose key in the tag equals the condition's value, that pass every condition, put
// into the order's sequence (file order, or the order tag's when that is another tag).
void TableDataset::rowsThroughIndex(const std::vector<Term>& terms, int useTerm, int useTag) {
  const uint32_t count = table_->recordCount();
  xbase::IndexFile* index = table_->index();
  const Term& t = terms[useTerm];
  std::string key;
  try {
    key = t.text ? table_->keyForText(useTag, t.textValue)
                 : table_->keyForInteger(useTag, static_cast<int64_t>(t.number));
  } catch (const xbase::Error&) {
    return;  // the value does not fit the field, so no row can hold it
  }
  struct Found {
    uint32_t recno;
    std::string orderKey;
  };
  std::vector<Found> found;
  auto cursor = table_->cursor(useTag);
  // The walk uses two tests: the sought condition alone tells when the equal keys are behind, the
  // full list whether a row is shown. With a link on 17 and a filter N=3, a row 17 with N=4 is
  // skipped, while a row 18 ends the walk.
  Term only = t;
  for (bool ok = cursor->seek(key); ok; ok = cursor->next()) {
    uint32_t recno = cursor->recno();
    if (recno < 1 || recno > count) continue;  // appended after our last look at the header
    xbase::Record rec = table_->read(recno);
    // Entries are in key order: the first row whose field differs is past the value. A
    // blank field has a key but never equals, so it neither matches nor ends the walk.
    if (!rec.isBlank(t.field) && !passes(rec, {only})) break;
    if (rec.deleted() || !passes(rec, terms)) continue;
    Found f{recno, {}};
    if (orderTag_ >= 0 && orderTag_ != useTag) f.orderKey = index->keyOf(orderTag_, rec);
    found.push_back(std::move(f));
  }
  // Three cases: file order is restored by record number; another tag's order is made by sorting
  // on its keys; and when the walked tag is the order tag itself, the rows already lie in
  // sequence.
  if (orderTag_ < 0) {
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return a.recno < b.recno; });
  } else if (orderTag_ != useTag) {
    const int tag = orderTag_;
    const bool desc = index->tags()[tag].descending;
    std::stable_sort(found.begin(), found.end(), [&](const Found& a, const Found& b) {
      int c = index->compare(tag, a.orderKey, b.orderKey);
      if (c != 0) return desc ? c > 0 : c < 0;
      return a.recno < b.recno;
    });
  }
  rows_.reserve(found.size());
  for (const Found& f : found) rows_.push_back(f.recno);
}

template <typename Visit>
void TableDataset::forEachRowNotDeleted(Visit visit) const {
  const uint32_t count = table_->recordCount();
  const size_t len = table_->fields().recordLength();
  // Blocks are about 64 KB: records of 100 bytes give 655 rows, so 1000 rows take two reads, of
  // 655 and 345. For a longer record than that the division gives 0, and without the minimum of 1
  // the loop would not advance.
  const uint32_t block = static_cast<uint32_t>(std::max<size_t>(1, (size_t(1) << 16) / len));
  std::string bytes;
  for (uint32_t first = 1; first <= count; first += block) {
    const uint32_t n = std::min(block, count - first + 1);
    table_->readRows(first, n, bytes);
    for (uint32_t i = 0; i < n; ++i) {
      // The first byte of a DBF record is its deletion mark, '*' when deleted, so records need not
      // be taken apart. A visitor returning false ends the walk.
      if (bytes[size_t(i) * len] != '*' && !visit(first + i)) return;
    }
  }
}

void TableDataset::settleRows() const {
  // Fills the list that rowsByScan() put off. Methods that use positions in rows_ call this first,
  // since until then the list is empty although the table may hold rows.
  if (!rowsPending_) return;
  rowsPending_ = false;
  rows_.reserve(table_->recordCount());
  forEachRowNotDeleted([this](uint32_t recno) {
    rows_.push_back(recno);
    return true;
  });
}

int TableDataset::storedCount() const {
  settleRows();
  return static_cast<int>(rows_.size());
}

bool TableDataset::storedEmpty() const {
  if (!rowsPending_) return rows_.empty();
  bool empty = true;
  // The assignment yields false, which stops the walk at the first row not deleted. The list stays
  // pending, so the question need not read the whole table.
  forEachRowNotDeleted([&](uint32_t) { return empty = false; });
  return empty;
}

// Every row read once in file order; ordered by a tag, the passing ones are then taken in the
// tag's sequence.
void TableDataset::rowsByScan(const std::vector<Term>& terms) {
  if (orderTag_ < 0 && terms.empty()) {
    rowsPending_ = true;  // every row not deleted, read when first needed
    return;
  }
  if (orderTag_ < 0) {
    table_->forEach([&](const xbase::Record& rec) {
      if (!rec.deleted() && passes(rec, terms)) rows_.push_back(rec.recno());
      return true;
    });
    return;
  }
  const uint32_t count = table_->recordCount();
  // One flag per record number; numbers start at 1, so slot 0 stays unused. The conditions are
  // tested in file order, and the tag then supplies only the sequence.
  std::vector<bool> visible(size_t(count) + 1, false);
  table_->forEach([&](const xbase::Record& rec) {
    if (!rec.deleted() && passes(rec, terms)) visible[rec.recno()] = true;
    return true;
  });
  auto cursor = table_->cursor(orderTag_);
  // One hold of the index lock for the whole walk rather than a check of the index per entry.
  xbase::IndexReadSession session(*table_->index());
  for (bool ok = cursor->first(); ok; ok = cursor->next()) {
    uint32_t recno = cursor->recno();
    if (recno >= 1 && recno <= count && visible[recno]) {
      rows_.push_back(recno);
      visible[recno] = false;  // a damaged index listing a row twice shows it once
    }
  }
}

// --- Rows ---

void TableDataset::indexRecnos() const {
  // Builds the way back from record number to position on first need. rebuild() and deleteStored()
  // clear the flag because they shift positions; an append at the end adds its one entry.
  settleRows();
  if (indexOfRecnoValid_) return;
  indexOfRecno_.clear();
  indexOfRecno_.reserve(rows_.size());
  for (size_t i = 0; i < rows_.size(); ++i) indexOfRecno_.emplace(rows_[i], static_cast<int>(i));
  indexOfRecnoValid_ = true;
}

uint64_t TableDataset::rowIdentity(int index) const {
  settleRows();
  if (index < 0 || index >= static_cast<int>(rows_.size())) return 0;
  return rows_[index];
}

int TableDataset::indexOfIdentity(uint64_t id) const {
  indexRecnos();
  auto it = indexOfRecno_.find(static_cast<uint32_t>(id));
  return it == indexOfRecno_.end() ? -1 : it->second;
}

const xbase::Record& TableDataset::record(uint32_t recno) const {
  auto it = cache_.find(recno);
  if (it != cache_.end()) return it->second;
  // The reference returned is good only until a later call, which may empty the cache; copy the
  // record to keep it longer.
  if (cache_.size() >= kCacheRows) cache_.clear();
  return cache_.emplace(recno, table_->read(recno)).first->second;
}

Value TableDataset::storedValue(int index, int field) const {
  settleRows();
  return fieldValue(record(rows_[index]), field);
}

uint32_t TableDataset::recno() const {
  if (!isOpen() || state() == DatasetState::Insert) return 0;
  settleRows();
  int i = currentIndex();
  return i >= 0 && i < static_cast<int>(rows_.size()) ? rows_[i] : 0;
}

Value TableDataset::fieldValue(const xbase::Record& rec, int field) const {
  const xbase::FieldList& fl = table_->fields();
  const xbase::FieldDef& d = fl[field];
  if (xbase::inMemoFile(d)) {
    std::string bytes = table_->blob(rec, field);
    if (d.type == 'M') return Value::text(xbase::decode(fl.codePage(), bytes));
    return Value::blob(std::move(bytes));
  }
  switch (d.type) {
    case 'C':
      return Value::text(rec.text(field));
    case 'N':
    case 'F':
    case 'I':
    case 'Y':
    case 'B': {
      if (rec.isBlank(field)) return Value();
      // A number field of kind Integer can still hold a text such as 2.5; the point sends it to
      // the real branch, so the fraction is kept, while 12 comes back as an integer.
      if (fields_[field].kind == Value::Kind::Integer &&
          rec.rawField(field).find('.') == std::string_view::npos) {
        return Value::integer(rec.integer(field));
      }
      return Value::real(rec.number(field));
    }
    case 'D':
    case 'T':
      return Value::date(rec.date(field));
    case 'L':
      return Value::logical(rec.logical(field));
    default:
      return Value::text(rec.text(field));
  }
}

void TableDataset::writeField(xbase::Record& rec, int field, const Value& v) const {
  const xbase::FieldList& fl = table_->fields();
  const xbase::FieldDef& d = fl[field];
  if (xbase::inMemoFile(d)) {
    if (v.isNull()) {
      rec.setBlob(field, {});
    } else if (d.type == 'M') {
      rec.setBlob(field, xbase::encode(fl.codePage(), v.toText()));
    } else {
      rec.setBlob(field, v.bytes());
    }
    return;
  }
  // Spaces or tabs alone count as an emptied field: in a number field they store blank, which
  // fieldValue() reads back as null.
  bool blankText =
      v.kind() == Value::Kind::Text && v.bytes().find_first_not_of(" \t") == std::string::npos;
  switch (d.type) {
    case 'C':
      if (v.isNull()) {
        rec.setBlank(field);
      } else {
        rec.setText(field, v.toText());
      }
      return;
    case 'N':
    case 'F':
    case 'I':
    case 'Y':
    case 'B':
      if (v.isNull() || blankText) {
        rec.setBlank(field);
      } else if (fields_[field].kind == Value::Kind::Integer) {
        rec.setInteger(field, v.toInteger());
      } else {
        rec.setNumber(field, v.toFloat());
      }
      return;
    case 'D':
    case 'T':
      rec.setDate(field, v.toDate());
      return;
    case 'L':
      rec.setLogical(field, blankText ? std::nullopt : v.toLogical());
      return;
    default:
      if (v.isNull()) {
        rec.setBlank(field);
      } else {
        rec.setText(field, v.toText());
      }
  }
}

// --- Editing ---

void TableDataset::beginEdit(int index) {
  settleRows();
  // The row is read through the table and not taken from cache_, whose copy may be older than what
  // the file now holds.
  buffer_ = table_->read(rows_[index]);
  bufferIsNew_ = false;
}

void TableDataset::beginInsert() {
  xbase::Record rec = table_->blankRecord();
  Term link;
  bool noRows = false;
  // A new row starts with the master's value in the detail field, so that it belongs to the rows
  // shown: under master 17 the field holds 17. With no link or no master row the record stays
  // blank.
  if (linkTerm(link, noRows)) {
    writeField(rec, link.field, link.text ? Value::text(link.textValue) : Value::real(link.number));
  }
  buffer_ = std::move(rec);
  bufferIsNew_ = true;
}

Value TableDataset::bufferValue(int field) const { return fieldValue(buffer_, field); }

void TableDataset::setBufferValue(int field, const Value& v) { writeField(buffer_, field, v); }

bool TableDataset::appendsAtEndOfLink(const xbase::Record& rec) const {
  // Ordered by the tag of the link's own field, every visible row has the same key, and rows of
  // equal key follow in record order; a row just appended has the largest record number.
  if (filtered_ || orderTag_ < 0 || !linked()) return false;
  Term link;
  bool noRows = false;
  if (!linkTerm(link, noRows) || table_->index()->tags()[orderTag_].keyField != link.field) {
    return false;
  }
  // The detail field may have been changed in the buffer after beginInsert(); such a row no longer
  // belongs to the link and needs the full rebuild.
  return !rec.isBlank(link.field) && passes(rec, {link});
}

uint64_t TableDataset::writeBuffer(bool inserting) {
  if (inserting && whileAppending) {
    // The lock is counted, so the append's own header lock nests inside it.
    xbase::Table::Lock lock = table_->lockAppends();
    // The callback runs between the refresh and the append, under one lock, so a key it works out
    // from the stored rows cannot be overtaken by another program's append.
    table_->refresh();
    whileAppending(*this);
    table_->append(buffer_);
  } else if (inserting) {
    table_->append(buffer_);
  } else {
    table_->update(buffer_);
  }
  uint32_t recno = buffer_.recno();
  if (rowsPending_) {  // the rows, read when first needed, take the change in
    cache_.erase(recno);
    return recno;
  }
  // With file order, no filter and no link, an edit cannot move a row or hide it, so dropping its
  // cached copy is enough. Otherwise a changed value may do either, and the rows are built again.
  bool plain = orderTag_ < 0 && !filtered_ && !linked();
  if (inserting && (rows_.empty() || rows_.back() < recno) &&
      (plain || appendsAtEndOfLink(buffer_))) {
    // The new row comes after every visible row: add it without reading the others again, so
    // that appending row after row costs the same however many rows are shown.
    rows_.push_back(recno);
    if (indexOfRecnoValid_) indexOfRecno_.emplace(recno, static_cast<int>(rows_.size()) - 1);
    cache_.erase(recno);
  } else if (plain && !inserting) {
    cache_.erase(recno);
  } else {
    rebuild();
  }
  return recno;
}

int64_t TableDataset::largestKey(int field) {
  requireOpen();
  return KeyAllocation::largest({table_.get(), field});
}

std::optional<int64_t> TableDataset::largestKeyInRowsGroup(int field) {
  requireOpen();
  // The group is this dataset's own value in the link field, while largestInLink() takes it from
  // the master. Without a numeric link field there is no group to count in.
  const int group = numericLinkField();
  if (group < 0) return std::nullopt;
  return KeyAllocation::largest({table_.get(), field, group, asInteger(group)});
}

std::optional<int64_t> TableDataset::largestInLink(int field) {
  // nullopt says the question cannot be answered by link group, 0 that the link shows no rows.
  // With the master at 17 and detail rows numbered 1 to 4 under it, the result is 4. Under a
  // filter the group could hold more than the rows shown.
  if (!linked() || filtered_ || !table_->index()) return std::nullopt;
  if (!master_->isOpen()) return 0;  // the link shows no rows
  const int group = numericLinkField();
  if (group < 0) return std::nullopt;
  const Value master = master_->value(masterField_);
  if (master.isNull()) return 0;  // no current master row: the link shows no rows
  return KeyAllocation::largest({table_.get(), field, group, master.toInteger()});
}

void TableDataset::dropBuffer() {
  buffer_ = xbase::Record();
  bufferIsNew_ = false;
}

void TableDataset::deleteStored(int index) {
  // Pending rows are settled before the deletion mark is set; settled after it, the list would
  // already lack the row, and the position would name another.
  settleRows();
  uint32_t recno = rows_[index];
  table_->setDeleted(recno, true);
  rows_.erase(rows_.begin() + index);
  cache_.erase(recno);
  indexOfRecnoValid_ = false;
}

// --- Key search ---

bool TableDataset::findKey(const Value& v) {
  requireOpen();
  if (orderTag_ < 0) fail("a key search needs an index order");
  checkBrowseMode();
  xbase::IndexFile* index = table_->index();
  const int tag = orderTag_;
  const int kf = index->tags()[tag].keyField;
  if (kf < 0) fail("the index order '" + orderTag() + "' is not keyed on one field");
  const xbase::FieldDef& d = table_->fields()[kf];
  Term t;
  t.field = kf;
  t.text = !xbase::holdsNumber(d);
  if (t.text) {
    t.textValue = v.toText();
  } else {
    if (v.isNull()) return false;
    t.number = v.toFloat();
  }
  // The cursor yields record numbers while moveTo() wants positions. The map holds shown rows
  // only, so a record that is deleted or outside the link or filter is not found in it.
  indexRecnos();
  const uint32_t count = table_->recordCount();
  // The index is walked only for an ascending tag and a value it can hold as a key. A descending
  // tag, or a number such as 2.5, goes to the scan below, which takes the first match among the
  // shown rows.
  if (!index->tags()[tag].descending && (t.text || t.number == std::trunc(t.number))) {
    std::string key;
    try {
      key = t.text ? table_->keyForText(tag, t.textValue)
                   : table_->keyForInteger(tag, static_cast<int64_t>(t.number));
    } catch (const xbase::Error&) {
      return false;  // too wide for the field: no row holds it
    }
    auto cursor = table_->cursor(tag);
    for (bool ok = cursor->seek(key); ok; ok = cursor->next()) {
      uint32_t recno = cursor->recno();
      if (recno < 1 || recno > count) continue;
      const xbase::Record& rec = record(recno);
      if (!rec.isBlank(kf) && !passes(rec, {t})) break;
      auto it = indexOfRecno_.find(recno);
      if (it != indexOfRecno_.end() && passes(rec, {t})) return moveTo(it->second);
    }
    return false;
  }
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (passes(record(rows_[i]), {t})) return moveTo(static_cast<int>(i));
  }
  return false;
}

}  // namespace kdata
