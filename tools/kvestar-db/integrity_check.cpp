#include "tools/kvestar-db/integrity_check.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <unordered_set>

#include "shared/xbase/cdx_index.h"
#include "shared/xbase/codepage.h"
#include "shared/xbase/error.h"
#include "shared/xbase/platform_file.h"
#include "shared/xbase/table.h"
#include "tools/kvestar-db/table_dump.h"

namespace kvestar_db {

namespace {

namespace fs = std::filesystem;

// Lines about one subject, cut after a limit; the rest are counted in a closing line.
class LineSink {
 public:
  LineSink(std::vector<std::string>& out, std::string prefix, size_t limit)
      : out_(out), prefix_(std::move(prefix)), limit_(limit) {}
  ~LineSink() {
    if (count_ > limit_) {
      out_.push_back(prefix_ + "... and " + std::to_string(count_ - limit_) + " more problems");
    }
  }
  LineSink(const LineSink&) = delete;
  LineSink& operator=(const LineSink&) = delete;

  void add(const std::string& line) {
    if (++count_ <= limit_) out_.push_back(prefix_ + line);
  }
  size_t count() const { return count_; }

 private:
  std::vector<std::string>& out_;
  std::string prefix_;
  size_t limit_;
  size_t count_ = 0;
};

std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (unsigned char c : bytes) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

// A CDX numeric key (an IEEE double, big-endian, sign-transformed) back to its value.
double cdxNumber(std::string_view key) {
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | static_cast<unsigned char>(key[i]);
  bits = (bits & 0x8000000000000000ULL) ? bits ^ 0x8000000000000000ULL : ~bits;
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

// A key as a reader of the report wants to see it.
std::string showKey(const xbase::TagInfo& info, std::string_view key, xbase::CodePage page,
                    bool cdx) {
  if (info.keyType == xbase::KeyType::Character) {
    while (!key.empty() && (key.back() == ' ' || key.back() == '\0')) key.remove_suffix(1);
    return "\"" + xbase::decode(page, key) + "\"";
  }
  if (cdx && key.size() == 8 && info.keyType == xbase::KeyType::Numeric) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", cdxNumber(key));
    return buf;
  }
  if (cdx && key.size() == 8 && info.keyType == xbase::KeyType::Date) {
    double day = cdxNumber(key);
    if (day == 0) return "(blank date)";
    xbase::Date d = xbase::fromJulianDay(static_cast<int64_t>(day));
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
  }
  return "0x" + hex(key);
}

// What a tag should hold, computed from the rows.
struct TagPlan {
  int tag = 0;
  xbase::TagInfo info;
  bool byExpression = false;  // keys from the CDX expression evaluator, not from one field
  std::string notChecked;     // why the keys cannot be computed; empty when they can
  size_t slot = 0;            // bytes reserved per row in keys
  std::string keys;
  std::vector<uint16_t> lengths;
  std::vector<uint8_t> wanted;  // 1 when the row belongs in the tag

  std::string_view key(uint32_t recno) const {
    return std::string_view(keys).substr(size_t(recno - 1) * slot, lengths[recno - 1]);
  }
};

}  // namespace

void IntegrityCheck::checkDirectory(const std::string& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) throw xbase::Error(dir, "not a directory");
  std::vector<std::string> dirs{dir};
  for (const char* sub : {"export", "import"}) {
    if (auto p = xbase::findNoCase(dir, sub); p && fs::is_directory(*p, ec)) dirs.push_back(*p);
  }
  for (const std::string& d : dirs) {
    std::vector<std::string> files;
    fs::directory_iterator it(d, ec);
    if (ec) throw xbase::Error(d, "cannot read the directory: " + ec.message());
    for (const auto& entry : it) {
      std::string name = entry.path().filename().string();
      if (name.size() > 4 && xbase::foldCase(name.substr(name.size() - 4)) == ".dbf" &&
          entry.is_regular_file(ec)) {
        files.push_back(entry.path().string());
      }
    }
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) checkTable(f);
  }
}

void IntegrityCheck::checkTable(const std::string& path) {
  ++summary_.tables;
  xbase::Table::Options options;
  options.writable = false;
  std::unique_ptr<xbase::Table> table;
  try {
    table = xbase::Table::openPath(path, options);
  } catch (const xbase::Error& e) {
    // Perhaps only the index is damaged: check the rest of the table without it.
    options.openIndex = false;
    try {
      table = xbase::Table::openPath(path, options);
    } catch (const xbase::Error&) {
      problems_.push_back(e.what());
      return;
    }
    problems_.push_back(e.what());
  }
  summary_.rows += table->recordCount();
  checkFileSize(path, *table);
  checkMemos(*table);
  if (table->structuralIndexMissing()) {
    problems_.push_back(path +
                        ": the header names a structural index, but no .cdx or .mdx file "
                        "of the table's name is there");
  }
  if (table->index()) checkIndex(*table);
}

void IntegrityCheck::checkFileSize(const std::string& path, const xbase::Table& table) {
  std::error_code ec;
  uint64_t size = fs::file_size(path, ec);
  if (ec) {
    problems_.push_back(path + ": cannot read the file size: " + ec.message());
    return;
  }
  const uint64_t recordLength = table.fields().recordLength();
  const uint64_t expected = table.headerLength() + uint64_t(table.recordCount()) * recordLength;
  // The engine refuses a table whose counted rows do not fit the file; what remains to see is
  // whole rows past the last counted one. A few stray bytes after the end-of-file mark are
  // common in files from other programs and mean nothing.
  const uint64_t extra = size > expected ? size - expected : 0;
  if (extra >= recordLength) {
    notes_.push_back(path + ": " + std::to_string(extra / recordLength) +
                     " whole rows after the last counted row: left by an append that stopped "
                     "before counting its row; readers ignore them");
  }
}

void IntegrityCheck::checkMemos(const xbase::Table& table) {
  std::vector<int> memoFields;
  for (size_t i = 0; i < table.fields().size(); ++i) {
    if (isMemoField(table.fields()[i])) memoFields.push_back(static_cast<int>(i));
  }
  if (memoFields.empty()) return;
  LineSink sink(problems_, table.path() + ": ", kLinesPerTag);
  table.forEach([&](const xbase::Record& r) {
    for (int f : memoFields) {
      if (r.memoBlock(f) == 0) continue;
      try {
        table.blob(r, f);
      } catch (const xbase::Error& e) {
        sink.add("row " + std::to_string(r.recno()) + ", field " + table.fields()[f].name + ": " +
                 e.what());
      }
    }
    return true;
  });
}

void IntegrityCheck::checkIndex(xbase::Table& table) {
  xbase::IndexFile& index = *table.index();
  auto* cdx = dynamic_cast<xbase::CdxIndex*>(&index);
  const uint32_t n = table.recordCount();
  const xbase::CodePage page = table.fields().codePage();

  std::vector<TagPlan> plans;
  for (size_t t = 0; t < index.tags().size(); ++t) {
    TagPlan p;
    p.tag = static_cast<int>(t);
    p.info = index.tags()[t];
    p.byExpression = !p.info.maintainable();
    if (p.byExpression && !cdx) {
      p.notChecked = "its key expression or FOR clause cannot be evaluated in this index format";
    }
    p.slot = static_cast<size_t>(std::max(p.info.keyLength, 1));
    if (p.notChecked.empty()) {
      p.keys.assign(size_t(n) * p.slot, '\0');
      p.lengths.assign(n, 0);
      p.wanted.assign(n + size_t(1), 0);
    }
    plans.push_back(std::move(p));
  }

  // One pass over the rows computes the keys of every tag; deleted rows stay indexed.
  table.forEach([&](const xbase::Record& r) {
    for (TagPlan& p : plans) {
      if (!p.notChecked.empty()) continue;
      std::optional<std::string> key;
      try {
        key = p.byExpression ? cdx->expectedKey(p.tag, r) : index.keyOf(p.tag, r);
      } catch (const xbase::Error& e) {
        p.notChecked = e.what();
        continue;
      }
      if (!key) continue;
      if (key->size() > p.slot) {
        p.notChecked = "a key is longer than the tag's key length";
        continue;
      }
      std::memcpy(&p.keys[size_t(r.recno() - 1) * p.slot], key->data(), key->size());
      p.lengths[r.recno() - 1] = static_cast<uint16_t>(key->size());
      p.wanted[r.recno()] = 1;
    }
    return true;
  });

  for (TagPlan& p : plans) {
    const std::string prefix = index.path() + ": tag " + p.info.name + ": ";
    if (cdx) {
      try {
        cdx->verifyTag(p.tag);
      } catch (const xbase::Error& e) {
        problems_.push_back(prefix + "the tree is damaged: " + e.what());
        ++summary_.tagsChecked;
        continue;
      }
    }
    if (!p.notChecked.empty()) {
      notes_.push_back(prefix + "not checked against the rows: " + p.notChecked);
      ++summary_.tagsNotChecked;
      continue;
    }
    ++summary_.tagsChecked;
    LineSink sink(problems_, prefix, kLinesPerTag);
    const auto show = [&](std::string_view k) { return showKey(p.info, k, page, cdx != nullptr); };
    std::vector<uint8_t> seen(n + size_t(1), 0);
    std::unordered_set<std::string> seenKeys;  // unique tags: one entry per key
    std::string prevKey;
    uint32_t prevRecno = 0;
    bool havePrev = false;
    size_t entries = 0;
    const size_t entryLimit = 2 * size_t(n) + 1000;
    try {
      auto cursor = table.cursor(p.tag);
      for (bool ok = cursor->first(); ok; ok = cursor->next()) {
        if (++entries > entryLimit) {
          sink.add("the tag holds far more entries than the table has rows; stopped reading it");
          break;
        }
        const uint32_t r = cursor->recno();
        const std::string& key = cursor->key();
        if (havePrev) {
          int c = index.compare(p.tag, prevKey, key);
          bool recnoOrder = p.info.descending ? prevRecno > r : prevRecno < r;
          if (c > 0 || (c == 0 && !recnoOrder && !p.info.unique)) {
            sink.add("the entry of row " + std::to_string(r) + " (" + show(key) +
                     ") is out of order after that of row " + std::to_string(prevRecno) + " (" +
                     show(prevKey) + ")");
          }
        }
        prevKey = key;
        prevRecno = r;
        havePrev = true;
        if (r < 1 || r > n) {
          sink.add("an entry (" + show(key) + ") names row " + std::to_string(r) +
                   ", past the last row " + std::to_string(n));
        } else if (!p.wanted[r]) {
          sink.add("row " + std::to_string(r) + " has an entry, but the FOR clause leaves it out");
        } else if (key != p.key(r)) {
          sink.add("the entry of row " + std::to_string(r) + " holds " + show(key) +
                   ", the row gives " + show(p.key(r)));
          seen[r] = 1;  // the row has an entry, a stale one: not also reported missing
        } else if (seen[r]) {
          sink.add("row " + std::to_string(r) + " has more than one entry");
        } else {
          seen[r] = 1;
          if (p.info.unique && !seenKeys.insert(key).second) {
            sink.add("the unique tag holds the key " + show(key) + " more than once");
          }
        }
      }
    } catch (const xbase::Error& e) {
      sink.add(std::string("reading the tag failed: ") + e.what());
    }
    summary_.entries += entries;
    for (uint32_t r = 1; r <= n; ++r) {
      if (!p.wanted[r] || seen[r]) continue;
      if (p.info.unique) {
        // A unique tag holds one row per key; the other rows of that key have no entry.
        std::string k(p.key(r));
        if (seenKeys.insert(k).second) {
          sink.add("the key " + show(k) + " of row " + std::to_string(r) + " has no entry");
        }
        continue;
      }
      sink.add("row " + std::to_string(r) + " (" + show(p.key(r)) + ") has no entry");
    }
  }
}

std::string IntegrityCheck::summaryLine() const {
  std::string s = "Checked " + std::to_string(summary_.tables) + " tables, " +
                  std::to_string(summary_.rows) + " rows, " + std::to_string(summary_.tagsChecked) +
                  " tags (" + std::to_string(summary_.entries) + " entries)";
  if (summary_.tagsNotChecked) {
    s += ", " + std::to_string(summary_.tagsNotChecked) + " tags not checked";
  }
  if (problems_.empty()) return s + ": no problems found.";
  return s + ": " + std::to_string(problems_.size()) + " problem lines.";
}

}  // namespace kvestar_db
