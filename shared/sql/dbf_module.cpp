#include "shared/sql/dbf_module.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "shared/sql/collation.h"
#include "shared/sql/dbf_sampling.h"
#include "shared/sql/dbf_values.h"
#include "shared/xbase/error.h"
#include "shared/xbase/platform_file.h"
#include "shared/xbase/table.h"

namespace sql {

namespace {

using dbf::kBlank;
using dbf::Kind;
using dbf::plainInteger;

constexpr size_t kMaxCachedBytes = 8u << 20;  // bytes of rows kept

// Rows kept within one snapshot as their bytes, one entry per run of rows read at once (the
// answer lines of an attempt) or per row read alone, so that keeping a row costs no allocation
// of its own. Runs may overlap; a row is found in the last run beginning at or before it.
class KeptRows {
 public:
  // The bytes of row recno (len bytes), or nullptr when it is not kept. Good until the next
  // keep() or clear().
  const char* find(uint32_t recno, size_t len) const {
    auto it = runs_.upper_bound(recno);
    if (it == runs_.begin()) return nullptr;
    --it;
    if (recno - it->first >= it->second.rows) return nullptr;
    return bytes_.data() + it->second.at + size_t(recno - it->first) * len;
  }
  // Keeps rows first.. (rows of len bytes, at the start of bytes), dropping everything kept
  // before when the bound would be passed.
  void keep(uint32_t first, uint32_t rows, size_t len, const std::string& bytes) {
    const size_t n = size_t(rows) * len;
    if (bytes_.size() + n + (runs_.size() + 1) * kPerRun > kMaxCachedBytes) clear();
    runs_[first] = {rows, bytes_.size()};
    bytes_.append(bytes.data(), n);
  }
  void clear() {
    runs_.clear();
    bytes_.clear();  // its capacity stays for the next snapshot
  }

 private:
  static constexpr size_t kPerRun = 64;  // bookkeeping counted per run
  struct Run {
    uint32_t rows;
    size_t at;  // offset of the first row in bytes_
  };
  std::map<uint32_t, Run> runs_;  // by first row
  std::string bytes_;
};

// A tag through which equality on one column can be answered.
struct ColumnTag {
  int tag = -1;
  double rowsPerKey = -1;  // sampled lazily; < 0 until then
};

struct DbfTable : sqlite3_vtab {
  ModuleContext* context = nullptr;
  std::unique_ptr<xbase::Table> table;
  std::string runBytes;  // the last rows read for rows, kept to spare a new buffer
  std::vector<Kind> kinds;
  std::vector<ColumnTag> tags;  // per column
  uint32_t sampledAt = 0;       // the row count when rowsPerKey was sampled
  int openCursors = 0;
  uint64_t generation = 0;

  // Within one snapshot, the rows of each key sought and the rows read through a tag are kept,
  // so that the inner loops of a join, which seek the same keys again and again, neither walk
  // the tag nor read the file twice. Dropped when the row count is read again, and when full.
  std::unordered_map<std::string, std::shared_ptr<const std::vector<uint32_t>>> lookups;
  size_t lookupEntries = 0;
  KeptRows rows;
  // For narrowing the rows of one tag by the tag of another column (narrowed()), per column.
  struct Narrowing {
    std::string lastKey, lastBestKey;  // the keys of the last lookup it could have narrowed
    size_t sought = 0;                 // rows not kept sought with lastKey
    // The row numbers lastKey holds in the narrowing tag, in ascending order, once read.
    std::shared_ptr<const std::vector<uint32_t>> members;
    // Narrowing left rows out before: kept from snapshot to snapshot (it steers no result), so
    // that the next statement narrows from its first lookup.
    bool paid = false;
  };
  std::unordered_map<int, Narrowing> narrowing;  // per narrowing column
  void dropCaches() {
    lookups.clear();
    lookupEntries = 0;
    rows.clear();
    for (auto& [column, n] : narrowing) {
      Narrowing fresh;
      fresh.paid = n.paid;
      n = std::move(fresh);
    }
  }
};

constexpr size_t kMaxLookupEntries = 1 << 20;  // row numbers kept for sought keys

struct DbfCursor : sqlite3_vtab_cursor {
  DbfTable& owner() { return *static_cast<DbfTable*>(pVtab); }

  uint32_t limit = 0;  // the rows of the snapshot: 1..limit
  bool eof = true;
  // Scan: the rows blockFirst.. read in one block, blockCount of them.
  std::string block;
  uint32_t blockFirst = 0, blockCount = 0;
  // The current row, a copy of the row read by the scan or kept by the table: it stays good
  // whatever the table's other cursors drop.
  const xbase::Record* row = nullptr;
  xbase::Record scanned;
  // Scan: the next row number to look at. Tag: the rows of the key sought, in tag order.
  uint32_t nextRecno = 1;
  std::shared_ptr<const std::vector<uint32_t>> hits;
  size_t nextHit = 0;
};

// Keeps the engine's kind and file of the failure for the runner, which SQLite's text loses.
void keepFailure(ModuleContext* context, const std::exception& e) {
  if (const auto* x = dynamic_cast<const xbase::Error*>(&e)) context->failure = *x;
}

int fail(sqlite3_vtab* vt, const std::exception& e) {
  keepFailure(static_cast<DbfTable*>(vt)->context, e);
  sqlite3_free(vt->zErrMsg);
  vt->zErrMsg = sqlite3_mprintf("%s", e.what());
  return SQLITE_ERROR;
}

// Whether equality on the column can be answered by its tag: an ascending, non-unique tag on
// the plain field, of a type whose key we can build, that can be sought.
int usableTag(xbase::Table& t, int field, Kind kind) {
  int tag = t.tagOfField(field);
  if (tag < 0 || !t.index()) return -1;
  const xbase::TagInfo& info = t.index()->tags()[tag];
  if (info.descending || info.unique || !info.forExpression.empty()) return -1;
  if (kind == Kind::Integer && t.fields()[field].type != 'I' &&
      info.keyType == xbase::KeyType::Numeric) {
    return tag;
  }
  if (kind == Kind::Text && info.keyType == xbase::KeyType::Character) {
    try {  // a tag with a collation of its own cannot be sought by our keys
      auto c = t.cursor(tag);
      c->seek(t.keyForText(tag, ""));
      return tag;
    } catch (const xbase::Error&) {
      return -1;
    }
  }
  return -1;
}

// What the module of one table file knows: the connection's context and the file's path.
struct TableSource {
  ModuleContext* context;
  std::string path;
};

int connect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out,
            char** err) {
  const auto& source = *static_cast<const TableSource*>(aux);
  ModuleContext* context = source.context;
  std::string name = argc > 2 ? argv[2] : "";
  if (argc > 3 || !isTableFileName(name)) {
    *err = sqlite3_mprintf("%s: not a table file name", name.c_str());
    return SQLITE_ERROR;
  }
  auto vt = std::make_unique<DbfTable>();
  std::memset(static_cast<sqlite3_vtab*>(vt.get()), 0, sizeof(sqlite3_vtab));
  vt->context = context;
  try {
    xbase::Table::Options options;
    options.writable = false;
    vt->table = xbase::Table::openPath(source.path, options);
  } catch (const std::exception& e) {
    keepFailure(context, e);
    *err = sqlite3_mprintf("%s", e.what());
    return SQLITE_ERROR;
  }
  xbase::Table& t = *vt->table;
  std::string schema = "CREATE TABLE x(";
  for (size_t i = 0; i < t.fields().size(); ++i) {
    Kind k = dbf::kindOf(t.fields()[i]);
    vt->kinds.push_back(k);
    vt->tags.push_back({usableTag(t, static_cast<int>(i), k), -1});
    if (i) schema += ", ";
    schema += quoteIdentifier(t.fields()[i].name) + " " + dbf::declaredType(k);
  }
  schema += ")";
  int rc = sqlite3_declare_vtab(db, schema.c_str());
  if (rc != SQLITE_OK) {
    *err = sqlite3_mprintf("%s: %s", t.path().c_str(), sqlite3_errmsg(db));
    return rc;
  }
  *out = vt.release();
  return SQLITE_OK;
}

int disconnect(sqlite3_vtab* vt) {
  delete static_cast<DbfTable*>(vt);
  return SQLITE_OK;
}

std::string estimateKey(DbfTable& vt, int column) {
  xbase::Table& t = *vt.table;
  return t.path() + '\0' + t.fields()[column].name;
}

double rowsPerKey(DbfTable& vt, int column) {
  uint32_t n = vt.table->recordCount();
  if (!estimateStands(vt.sampledAt, n)) {
    for (auto& t : vt.tags) t.rowsPerKey = -1;
    vt.sampledAt = n;
  }
  ColumnTag& ct = vt.tags[column];
  if (ct.rowsPerKey < 0) {
    const std::string key = estimateKey(vt, column);
    if (auto kept = SharedEstimates::instance().find(key, n)) {
      ct.rowsPerKey = *kept;
      return ct.rowsPerKey;
    }
    try {
      ct.rowsPerKey = sampleRowsPerKey(*vt.table, ct.tag);
      ++vt.context->tagsSampled;
      SharedEstimates::instance().keep(key, n, ct.rowsPerKey);
    } catch (const xbase::Error&) {
      ct.rowsPerKey = 10;  // the planner's guess; xFilter reports the failure if it recurs
    }
  }
  return ct.rowsPerKey;
}

bool collationAllowsTag(sqlite3_index_info* info, int i) {
  const char* coll = sqlite3_vtab_collation(info, i);
  return !coll || sqlite3_stricmp(coll, kRussianCollation) == 0 ||
         sqlite3_stricmp(coll, "BINARY") == 0;
}

// Plans: idxNum 0 scans the file; otherwise its low field (kColumnBits) is k > 0, and the tag of
// column k - 1 is sought with the value of argv[0]. The next fields name up to kMoreTags more
// columns with a usable tag whose values are argv[1], argv[2]: the rows found may be narrowed to
// those these tags hold too (see narrowed()). Every usable equality is taken as an argument (the
// others after these are not used), so that the planner counts the tables they depend on among
// the plan's prerequisites and asks again with fewer constraints usable: the row estimate holds
// only for the constraints the plan lists. None is omitted: SQLite checks them all again on
// every row, so a value that the tag cannot seek (a text for a numeric field) may fall back to
// a scan.
constexpr int kColumnBits = 10;  // a DBF table has at most 255 fields (1023 here)
constexpr int kMoreTags = 2;
int columnOf(int idxNum, int slot) {
  return ((idxNum >> (slot * kColumnBits)) & ((1 << kColumnBits) - 1)) - 1;
}

// Whether the constraint can be answered by the tag of its column (one that idxNum can name: a
// damaged header may claim more fields than a table can have).
bool tagAnswers(DbfTable& vt, sqlite3_index_info* info, int i) {
  const int column = info->aConstraint[i].iColumn;
  if (vt.tags[column].tag < 0 || column + 1 >= (1 << kColumnBits)) return false;
  return vt.kinds[column] != Kind::Text || collationAllowsTag(info, i);
}

int bestIndex(sqlite3_vtab* base, sqlite3_index_info* info) {
  auto& vt = *static_cast<DbfTable*>(base);
  const double n = std::max<double>(vt.table->recordCount(), 1);
  int best = -1;
  double bestRows = 0;
  std::vector<int> equalities;    // usable equality constraints
  std::vector<int> equalColumns;  // their distinct columns
  for (int i = 0; i < info->nConstraint; ++i) {
    const auto& c = info->aConstraint[i];
    if (!c.usable || c.op != SQLITE_INDEX_CONSTRAINT_EQ || c.iColumn < 0) continue;
    equalities.push_back(i);
    if (std::find(equalColumns.begin(), equalColumns.end(), c.iColumn) == equalColumns.end()) {
      equalColumns.push_back(c.iColumn);
    }
    if (!tagAnswers(vt, info, i)) continue;
    double rows = rowsPerKey(vt, c.iColumn);
    if (best < 0 || rows < bestRows) {
      best = i;
      bestRows = rows;
    }
  }
  int argv = 1;
  int idxNum = 0;
  if (best >= 0) {
    info->aConstraintUsage[best].argvIndex = argv++;
    idxNum = info->aConstraint[best].iColumn + 1;
    // Other columns with a tag, each once, right after it.
    std::vector<int> narrowing = {info->aConstraint[best].iColumn};
    for (int i : equalities) {
      const int column = info->aConstraint[i].iColumn;
      if (argv > kMoreTags + 1 || !tagAnswers(vt, info, i) ||
          std::find(narrowing.begin(), narrowing.end(), column) != narrowing.end()) {
        continue;
      }
      info->aConstraintUsage[i].argvIndex = argv;
      idxNum |= (column + 1) << ((argv - 1) * kColumnBits);
      narrowing.push_back(column);
      ++argv;
    }
  }
  for (int i : equalities) {
    if (i != best && info->aConstraintUsage[i].argvIndex == 0) {
      info->aConstraintUsage[i].argvIndex = argv++;
    }
  }
  // Each equality on another column keeps about a tenth of the rows.
  const int others = static_cast<int>(equalColumns.size()) - (best < 0 ? 0 : 1);
  const double kept = std::pow(10, -others);
  if (best < 0) {
    info->idxNum = 0;
    info->estimatedCost = n + 10;
    info->estimatedRows = static_cast<sqlite3_int64>(std::max(1.0, n * kept));
    info->idxStr = sqlite3_mprintf("scan");
    info->needToFreeIdxStr = 1;
    return SQLITE_OK;
  }
  const int column = info->aConstraint[best].iColumn;
  info->idxNum = idxNum;
  info->estimatedCost = 2 * std::log2(n + 1) + bestRows;
  info->estimatedRows = static_cast<sqlite3_int64>(std::max(1.0, bestRows * kept));
  const auto& tags = vt.table->index()->tags();
  std::string text = "tag " + tags[vt.tags[column].tag].name;
  for (int slot = 1; slot <= kMoreTags && columnOf(idxNum, slot) >= 0; ++slot) {
    text += (slot == 1 ? " within " : ", ") + tags[vt.tags[columnOf(idxNum, slot)].tag].name;
  }
  info->idxStr = sqlite3_mprintf("%s", text.c_str());
  info->needToFreeIdxStr = 1;
  return SQLITE_OK;
}

int openCursor(sqlite3_vtab* base, sqlite3_vtab_cursor** out) {
  auto& vt = *static_cast<DbfTable*>(base);
  try {
    if (vt.openCursors == 0 || vt.generation != vt.context->generation) {
      vt.table->refresh();
      vt.dropCaches();
      vt.generation = vt.context->generation;
    }
  } catch (const std::exception& e) {
    return fail(base, e);
  }
  auto* c = new DbfCursor;
  std::memset(static_cast<sqlite3_vtab_cursor*>(c), 0, sizeof(sqlite3_vtab_cursor));
  c->limit = vt.table->recordCount();
  ++vt.openCursors;
  *out = c;
  return SQLITE_OK;
}

int closeCursor(sqlite3_vtab_cursor* base) {
  auto* c = static_cast<DbfCursor*>(base);
  --c->owner().openCursors;
  delete c;
  return SQLITE_OK;
}

constexpr size_t kBlockBytes = 64 * 1024;  // read at once by a scan or for a run of rows

// Reads rows first..first+count-1 (within the table's count) into the start of out, in one
// read; out may be longer.
void readRows(DbfTable& vt, uint32_t first, uint32_t count, std::string& out) {
  vt.table->readRows(first, count, out);
  vt.context->rowsRead += count;
}

// The table's row recno as the cursor's current row.
void makeCurrent(DbfCursor& c, std::string_view bytes, uint32_t recno) {
  DbfTable& vt = c.owner();
  if (c.scanned.fieldListPtr() != vt.table->fieldListPtr()) {
    c.scanned = xbase::Record(vt.table->fieldListPtr());
  }
  c.scanned.load(bytes, recno);
  c.row = &c.scanned;
}

// Keeps the rows of the runs of hits that lie close together in the file (the answer lines of
// one attempt), each run read at once; load() then finds them kept.
void readRuns(DbfTable& vt, const std::vector<uint32_t>& hits, uint32_t last) {
  constexpr size_t kMinRun = 4;
  constexpr uint32_t kMaxGap = 2;  // rows between two hits read though not wanted
  const size_t len = vt.table->fields().recordLength();
  const size_t maxRows = std::max<size_t>(1, kBlockBytes / len);
  std::string& bytes = vt.runBytes;
  for (size_t i = 0; i < hits.size();) {
    size_t j = i + 1;
    while (j < hits.size() && hits[j] > hits[j - 1] && hits[j] - hits[j - 1] <= kMaxGap + 1 &&
           hits[j] - hits[i] < maxRows && hits[j] <= last) {
      ++j;
    }
    const uint32_t first = hits[i], end = hits[j - 1];
    if (j - i >= kMinRun && first >= 1 && end <= last && !vt.rows.find(first, len)) {
      readRows(vt, first, end - first + 1, bytes);
      vt.rows.keep(first, end - first + 1, len, bytes);
    }
    i = j;
  }
}

// Reads row recno into the cursor; false when it is deleted.
bool load(DbfCursor& c, uint32_t recno) {
  DbfTable& vt = c.owner();
  const size_t len = vt.table->fields().recordLength();
  if (!c.hits) {
    if (recno < c.blockFirst || recno >= c.blockFirst + c.blockCount) {
      const uint32_t last = std::min(c.limit, vt.table->recordCount());
      c.blockCount = std::min<uint32_t>(std::max<size_t>(1, kBlockBytes / len), last - recno + 1);
      c.blockFirst = recno;
      readRows(vt, recno, c.blockCount, c.block);
    }
    // One Record for the whole scan, refilled in place.
    makeCurrent(c, std::string_view(c.block).substr(size_t(recno - c.blockFirst) * len, len),
                recno);
    return !c.row->deleted();
  }
  const char* kept = vt.rows.find(recno, len);
  if (!kept) {
    readRows(vt, recno, 1, vt.runBytes);
    vt.rows.keep(recno, 1, len, vt.runBytes);
    kept = vt.rows.find(recno, len);
  }
  makeCurrent(c, std::string_view(kept, len), recno);
  return !c.row->deleted();
}

// Moves to the next row of the plan that is not deleted, or sets eof.
void advance(DbfCursor& c) {
  DbfTable& vt = c.owner();
  const uint32_t last = std::min(c.limit, vt.table->recordCount());
  if (!c.hits) {
    while (c.nextRecno <= last) {
      if (load(c, c.nextRecno++)) return;
    }
  } else {
    while (c.nextHit < c.hits->size()) {
      uint32_t recno = (*c.hits)[c.nextHit++];
      if (recno >= 1 && recno <= last && load(c, recno)) return;
    }
  }
  c.eof = true;
}

// The row numbers of the entries of the column's tag that hold the key, in tag order.
std::shared_ptr<const std::vector<uint32_t>> lookUp(DbfTable& vt, int column,
                                                    const std::string& key) {
  std::string id = std::to_string(column) + ":" + key;
  auto it = vt.lookups.find(id);
  if (it != vt.lookups.end()) return it->second;
  auto hits =
      std::make_shared<std::vector<uint32_t>>(vt.table->recnosEqual(vt.tags[column].tag, key));
  if (vt.lookupEntries + hits->size() > kMaxLookupEntries) vt.lookups.clear(), vt.lookupEntries = 0;
  vt.lookupEntries += hits->size() + 1;
  vt.lookups.emplace(std::move(id), hits);
  return hits;
}

// The rows of hits (those of bestKey in its tag) that the tag of column also holds under key, in
// the order of hits. Narrowing pays when the other key stays while the sought key moves (a
// class's pupils, each with attempts at many topics, and one topic): the other key's entries
// are read once per snapshot, and each row left out is a read saved. It does not when the
// sought key stays (a topic's questions, one number at a time): after the first, its rows are
// kept and cost nothing, while each new other key would cost a walk of its tag. So the other
// key's entries are read once a sought key has moved while it stayed (or at once, when narrowing
// by the column has left rows out before), and the rows not yet kept that were sought with it
// reach a sixteenth of the entries it is expected to hold.
std::shared_ptr<const std::vector<uint32_t>> narrowed(
    DbfTable& vt, std::shared_ptr<const std::vector<uint32_t>> hits, const std::string& bestKey,
    int column, const std::string& key) {
  DbfTable::Narrowing& n = vt.narrowing[column];
  n.lastBestKey = bestKey;  // REQUIRES: it moved (the caller asks only then)
  if (n.lastKey != key) {
    n.lastKey = key;
    n.sought = 0;
    n.members.reset();
    if (!n.paid) return hits;
  }
  if (!n.members) {
    const size_t len = vt.table->fields().recordLength();
    for (uint32_t recno : *hits) n.sought += vt.rows.find(recno, len) ? 0 : 1;
    if (rowsPerKey(vt, column) > 16.0 * static_cast<double>(n.sought)) return hits;
    auto inTagOrder = lookUp(vt, column, key);
    n.members = inTagOrder;
    if (!std::is_sorted(inTagOrder->begin(), inTagOrder->end())) {
      auto copy = std::make_shared<std::vector<uint32_t>>(*inTagOrder);
      std::sort(copy->begin(), copy->end());
      n.members = std::move(copy);
    }
  }
  const std::vector<uint32_t>& members = *n.members;
  auto out = std::make_shared<std::vector<uint32_t>>();
  for (uint32_t recno : *hits) {
    if (std::binary_search(members.begin(), members.end(), recno)) out->push_back(recno);
  }
  if (out->size() == hits->size()) return hits;
  n.paid = true;
  return out;
}

// The rows of hits whose integer field column does not differ from value, when every row of
// hits is kept (no read needed): while the sought key stays, its rows are kept and narrowing by
// the tag would cost a walk per value (a topic's questions, one number at a time), but SQLite
// would test each of them again. A row whose field is not plain digits stays, for SQLite to
// decide; a blank field (NULL) equals nothing. Otherwise, or for a value that is no integer,
// hits.
std::shared_ptr<const std::vector<uint32_t>> narrowedByValue(
    DbfTable& vt, std::shared_ptr<const std::vector<uint32_t>> hits, int column,
    sqlite3_value* value) {
  if (vt.kinds[column] != Kind::Integer || vt.table->fields()[column].type != 'N') return hits;
  int64_t wanted;
  if (sqlite3_value_type(value) == SQLITE_INTEGER) {
    wanted = sqlite3_value_int64(value);
  } else {
    return hits;
  }
  const size_t len = vt.table->fields().recordLength();
  const xbase::FieldDef& field = vt.table->fields()[column];
  auto out = std::make_shared<std::vector<uint32_t>>();
  out->reserve(hits->size());
  for (uint32_t recno : *hits) {
    const char* row = vt.rows.find(recno, len);
    if (!row) return hits;
    std::optional<int64_t> v = plainInteger(std::string_view(row + field.offset, field.length));
    if (!v || *v == wanted) out->push_back(recno);
  }
  if (out->size() == hits->size()) return hits;
  return out;
}

// How a cursor answers "column = value" through the column's tag.
struct Seek {
  enum { Key, NoRow, Scan } how;
  std::string key;  // for Key
};

// Scan when the value cannot be sought in the tag (a text for a numeric field): SQLite's own
// check of the constraint then decides. NoRow when no row can hold the value.
Seek seekFor(DbfTable& vt, int column, sqlite3_value* v) {
  int tag = vt.tags[column].tag;
  int type = sqlite3_value_type(v);
  if (type == SQLITE_NULL) return {Seek::NoRow, {}};  // "= NULL" holds for no row
  if (vt.kinds[column] == Kind::Text) {
    if (type != SQLITE_TEXT) return {Seek::Scan, {}};
    auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return {Seek::Key, vt.table->keyForText(tag, std::string_view(p, sqlite3_value_bytes(v)))};
  }
  int64_t value;
  if (type == SQLITE_INTEGER) {
    value = sqlite3_value_int64(v);
  } else if (type == SQLITE_FLOAT) {
    double d = sqlite3_value_double(v);
    if (!(std::abs(d) < 9e15) || d != std::floor(d)) return {Seek::Scan, {}};
    value = static_cast<int64_t>(d);
  } else {
    return {Seek::Scan, {}};
  }
  // A value wider than the field is held by no row (and has no key).
  if (static_cast<int>(std::to_string(value).size()) > vt.table->fields()[column].length) {
    return {Seek::NoRow, {}};
  }
  return {Seek::Key, vt.table->keyForInteger(tag, value)};
}

int filter(sqlite3_vtab_cursor* base, int idxNum, const char*, int argc, sqlite3_value** argv) {
  auto& c = *static_cast<DbfCursor*>(base);
  DbfTable& vt = c.owner();
  try {
    c.eof = false;
    c.row = nullptr;
    c.hits.reset();
    c.nextHit = 0;
    c.nextRecno = 1;
    c.blockCount = 0;
    if (idxNum > 0 && argc >= 1) {
      int column = columnOf(idxNum, 0);
      Seek seek = seekFor(vt, column, argv[0]);
      if (seek.how == Seek::NoRow) {
        c.eof = true;
        return SQLITE_OK;
      }
      if (seek.how == Seek::Key) {
        c.hits = lookUp(vt, column, seek.key);
        for (int slot = 1; slot <= kMoreTags && slot < argc && !c.hits->empty(); ++slot) {
          const int other = columnOf(idxNum, slot);
          if (other < 0) break;
          // While the sought key stays, its rows are kept: narrowed by their values instead of
          // the tag (see narrowed()).
          if (vt.narrowing[other].lastBestKey == seek.key) {
            c.hits = narrowedByValue(vt, c.hits, other, argv[slot]);
            continue;
          }
          Seek also = seekFor(vt, other, argv[slot]);
          if (also.how == Seek::NoRow) {
            c.eof = true;
            return SQLITE_OK;
          }
          if (also.how == Seek::Key) c.hits = narrowed(vt, c.hits, seek.key, other, also.key);
        }
      }
    }
    if (c.hits) readRuns(vt, *c.hits, std::min(c.limit, vt.table->recordCount()));
    advance(c);
    return SQLITE_OK;
  } catch (const std::exception& e) {
    return fail(base->pVtab, e);
  }
}

int next(sqlite3_vtab_cursor* base) {
  auto& c = *static_cast<DbfCursor*>(base);
  try {
    advance(c);
    return SQLITE_OK;
  } catch (const std::exception& e) {
    return fail(base->pVtab, e);
  }
}

int eof(sqlite3_vtab_cursor* base) { return static_cast<DbfCursor*>(base)->eof; }

int column(sqlite3_vtab_cursor* base, sqlite3_context* ctx, int i) {
  auto& c = *static_cast<DbfCursor*>(base);
  DbfTable& vt = c.owner();
  try {
    dbf::setResult(ctx, *vt.table, *c.row, i, vt.kinds[i]);
    return SQLITE_OK;
  } catch (const std::exception& e) {
    sqlite3_result_error(ctx, e.what(), -1);
    return SQLITE_ERROR;
  }
}

int rowid(sqlite3_vtab_cursor* base, sqlite3_int64* out) {
  *out = static_cast<DbfCursor*>(base)->row->recno();
  return SQLITE_OK;
}

// Eponymous only (no xCreate): the table is there as soon as its module is registered, under the
// module's name. A CREATE VIRTUAL TABLE statement would cost a new connection more than the
// query it runs: SQLite parses it and writes it into the schema of the connection.
sqlite3_module makeModule() {
  sqlite3_module m;
  std::memset(&m, 0, sizeof m);
  m.iVersion = 1;
  m.xConnect = connect;
  m.xBestIndex = bestIndex;
  m.xDisconnect = disconnect;
  m.xOpen = openCursor;
  m.xClose = closeCursor;
  m.xFilter = filter;
  m.xNext = next;
  m.xEof = eof;
  m.xColumn = column;
  m.xRowid = rowid;
  return m;
}

const sqlite3_module kModule = makeModule();

}  // namespace

int registerDbfTable(sqlite3* db, ModuleContext* context, const std::string& name,
                     const std::string& path) {
  auto* source = new TableSource{context, path};
  // SQLite frees the source with the module, also when the registration fails.
  return sqlite3_create_module_v2(db, name.c_str(), &kModule, source,
                                  [](void* p) { delete static_cast<TableSource*>(p); });
}

std::string quoteIdentifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

bool isTableFileName(std::string_view name) {
  if (name.size() <= 4) return false;
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
      name.find("..") != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    return false;
  }
  return sqlite3_strnicmp(name.data() + name.size() - 4, ".dbf", 4) == 0;
}

}  // namespace sql
