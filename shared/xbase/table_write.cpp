// Table: the writes of rows: memos, the count in the header, appends of one row or a run, updates
// and deletion marks, each with its index entries in one write session. (The class and its
// contract: table.h.)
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
  table_parts::Today d = table_parts::today();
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

void Table::inWriteSession(const std::function<void()>& f) {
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
  // The pages the run's entries go to, read before the first insert: each tag's pages near one
  // another in one read (the rows of an attempt, under 30 question numbers, land in 30 places).
  auto readAhead = [&] {
    if (inFirstSession < 2) return;
    std::vector<std::pair<std::string, uint32_t>> entries(inFirstSession);
    for (int t = 0; t < tags; ++t) {
      for (size_t i = 0; i < inFirstSession; ++i) {
        entries[i] = {index_->keyOf(t, rows[i]), rows[i].recno()};
      }
      index_->readAhead(t, entries);
    }
  };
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
      readAhead();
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
}  // namespace xbase
