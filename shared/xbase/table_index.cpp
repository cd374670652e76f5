// Table: the tags as readers and key allocation see them: cursors, lookups, the largest key, the
// roll forward of rows counted but not indexed, and mending an index a killed writer left half
// written. (The class and its contract: table.h.)
#include <algorithm>
#include <cstring>
#include <ctime>

#include "shared/xbase/byte_order.h"
#include "shared/xbase/cdx_index.h"
#include "shared/xbase/error.h"
#include "shared/xbase/field_kind.h"
#include "shared/xbase/notice.h"
#include "shared/xbase/table.h"
#include "shared/xbase/table_parts.h"

namespace xbase {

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
}  // namespace xbase
