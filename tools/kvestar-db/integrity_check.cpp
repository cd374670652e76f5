#include "tools/kvestar-db/integrity_check.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "shared/schema.h"
#include "shared/xbase/byte_order.h"
#include "shared/xbase/c_numbers.h"
#include "shared/xbase/cdx_index.h"
#include "shared/xbase/codepage.h"
#include "shared/xbase/error.h"
#include "shared/xbase/field_kind.h"
#include "shared/xbase/key_expression.h"
#include "shared/xbase/memo_file.h"
#include "shared/xbase/platform_file.h"
#include "shared/xbase/table.h"
#include "tools/kvestar-db/table_dump.h"

namespace kvestar_db {

namespace fs = std::filesystem;

// Lines about one subject, cut after a limit; the rest are counted in a closing line.
class LineSink {
 public:
  LineSink(std::vector<std::string>& out, std::string prefix, size_t limit)
      : out_(out), prefix_(std::move(prefix)), limit_(limit) {}
  // The closing line is written when the sink goes out of scope, so a sink has to live as long as
  // the checks that share its limit. With a limit of 20 and 23 lines added, it speaks of 3 more
  // problems.
  ~LineSink() {
    if (count_ > limit_) {
      out_.push_back(prefix_ + "... and " + std::to_string(count_ - limit_) + " more problems");
    }
  }
  // A copy would write the closing line a second time from its own destructor.
  LineSink(const LineSink&) = delete;
  LineSink& operator=(const LineSink&) = delete;

  void add(const std::string& line) {
    // Lines over the limit are still counted, which is what gives the closing line its number.
    if (++count_ <= limit_) out_.push_back(prefix_ + line);
  }
  size_t count() const { return count_; }

 private:
  // The caller's vector must outlive the sink, since the destructor may still append to it.
  std::vector<std::string>& out_;
  std::string prefix_;
  size_t limit_;
  size_t count_ = 0;
};

std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  // The bytes are taken as unsigned: a negative char would give a negative position in digits. The
  // byte 0x4F becomes "4F".
  for (unsigned char c : bytes) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

// A CDX numeric key back to its value.
double cdxNumber(std::string_view key) { return xbase::numericKeyValue(key); }

namespace {

// A deletion flag is ' ' or '*'; any other byte is a damaged row.
bool damagedFlag(const xbase::Record& r) {
  const char flag = r.bytes()[0];
  return flag != ' ' && flag != '*';
}

// A key as a reader of the report wants to see it.
std::string showKey(const xbase::TagInfo& info, std::string_view key, xbase::CodePage page,
                    bool cdx) {
  if (info.keyType == xbase::KeyType::Character) {
    while (!key.empty() && (key.back() == ' ' || key.back() == '\0')) key.remove_suffix(1);
    return "\"" + xbase::decode(page, key) + "\"";
  }
  if (cdx && key.size() == 8 && info.keyType == xbase::KeyType::Numeric) {
    return xbase::formatGeneral(cdxNumber(key));
  }
  if (cdx && key.size() == 8 && info.keyType == xbase::KeyType::Date) {
    double day = cdxNumber(key);
    if (day == 0) return "(blank date)";
    // A damaged key may hold any double: only a whole day from 1 January 4713 BC to 31 December
    // 9999 is a date (anything else would not even convert to an integer).
    constexpr double kLastDay = 5373484;
    if (!(day >= 1 && day <= kLastDay) || day != std::floor(day)) {
      return "(not a date: " + xbase::formatGeneral(day) + ")";
    }
    xbase::Date d = xbase::fromJulianDay(static_cast<int64_t>(day));
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
  }
  return "0x" + hex(key);
}

}  // namespace

// An order-free digest of a set of (key, row) entries: equal sets give equal digests; two sets
// that differ give equal ones with a chance of about 2^-128. It lets a tag be compared with its
// rows in memory that does not grow with the table.
struct EntryDigest {
  uint64_t count = 0, a = 0, b = 0;

  void add(std::string_view key, uint32_t recno) {
    uint64_t h1 = 0xcbf29ce484222325ull, h2 = 0x84222325cbf29ce4ull;
    auto feed = [&](unsigned char c) {
      h1 = (h1 ^ c) * 0x100000001b3ull;
      h2 = (h2 ^ c) * 0x1000193ull + 0x9e3779b97f4a7c15ull;
    };
    for (char c : key) feed(static_cast<unsigned char>(c));
    for (int i = 0; i < 4; ++i) feed(static_cast<unsigned char>(recno >> (8 * i)));
    ++count;
    a += mix(h1);
    b += mix(h2 ^ 0x5851f42d4c957f2dull);
  }
  bool operator==(const EntryDigest&) const = default;

 private:
  static uint64_t mix(uint64_t x) {  // the finaliser of splitmix64
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
  }
};

// What a tag should hold, computed from the rows: the digest of its entries or, to name what
// differs, every row's key.
struct TagPlan {
  int tag = 0;
  xbase::TagInfo info;
  bool byExpression = false;  // keys from the CDX expression evaluator, not from one field
  std::string notChecked;     // why the keys cannot be computed; empty when they can
  bool rowByRow = false;      // keys, lengths and wanted are filled, not expected
  EntryDigest expected;
  size_t slot = 0;  // bytes reserved per row in keys
  // The keys of all rows stand end to end in one buffer, which avoids a string per row and tag.
  // With a slot of 10 bytes, the key of row 3 begins at byte 20.
  std::string keys;
  // The real length of each key, which may be shorter than the slot. Positions start at 0 for row
  // 1, while wanted is indexed by the row number itself.
  std::vector<uint16_t> lengths;
  std::vector<uint8_t> wanted;  // 1 when the row belongs in the tag

  // REQUIRES: recno from 1 to the number of rows, and notChecked empty, as the buffers are not
  // filled otherwise. The view points into keys and is valid only while the plan stays unchanged.
  std::string_view key(uint32_t recno) const {
    return std::string_view(keys).substr(size_t(recno - 1) * slot, lengths[recno - 1]);
  }
};

// What a walk over a tag's entries found.
struct TagWalk {
  uint32_t rows = 0;
  size_t entries = 0;
  std::vector<uint8_t> seen;                 // 1 when the row has an entry
  std::unordered_set<std::string> seenKeys;  // unique tags: one entry per key
};

namespace {

// The definition of a table of the school database by its file, from the main directory's list
// or the exchange copies' list; nullptr for any other file.
const schema::TableDef* definitionOf(const std::string& path, bool exchange) {
  // Folding the case lets a file named ANSWER.DBF find the definition of answer.
  const std::string name = xbase::foldCase(xbase::baseName(path));
  for (const auto& def : exchange ? schema::exchangeTables() : schema::tables()) {
    if (name == def.name + ".dbf") return &def;
  }
  return nullptr;
}

// A tag expression that is one bare name: the field it names.
bool isBareName(const std::string& e) {
  if (e.empty()) return false;
  for (char c : e) {
    // A bracket, a space or an operator shows a real expression: "upper(name)" fails at its first
    // bracket. The cast is needed because isalnum is undefined for negative values.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

}  // namespace

void IntegrityCheck::checkDirectory(const std::string& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) throw xbase::Error(dir, "not a directory");
  // The main directory must stay first: the loop below gives position 0 the main definitions and
  // later positions those of the exchange copies.
  std::vector<std::string> dirs{dir};
  for (const char* sub : {"export", "import"}) {
    if (auto p = xbase::findNoCase(dir, sub); p && fs::is_directory(*p, ec)) dirs.push_back(*p);
  }
  for (size_t i = 0; i < dirs.size(); ++i) {
    const std::string& d = dirs[i];
    std::vector<std::string> files;
    fs::directory_iterator it(d, ec);
    if (ec) throw xbase::Error(d, "cannot read the directory: " + ec.message());
    for (const auto& entry : it) {
      std::string name = entry.path().filename().string();
      // The length test comes first because the subtraction would wrap for a shorter name; it also
      // passes over a file called just ".dbf".
      if (name.size() > 4 && xbase::foldCase(name.substr(name.size() - 4)) == ".dbf" &&
          entry.is_regular_file(ec)) {
        files.push_back(entry.path().string());
      }
    }
    // The file system returns entries in no promised order; sorting gives the same report for the
    // same files.
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) checkTable(f, definitionOf(f, i > 0));
  }
  // Runs after the tables because it stays silent about a table it cannot open, relying on
  // checkTable to have reported it.
  checkAttempts(dir);
}

void IntegrityCheck::checkTable(const std::string& path, const schema::TableDef* def) {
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
    problems_.push_back(std::string(e.what()) + "; a reindex builds the index anew from the rows");
  }
  summary_.rows += table->recordCount();
  if (!table->fieldDamage().empty()) {
    problems_.push_back(path + ": " + table->fieldDamage() +
                        "; the programs cannot write the table until its structure is mended "
                        "(restore it from an archive)");
  }
  if (table->cutShort()) {
    problems_.push_back(path + ": the header's record count is " +
                        std::to_string(table->headerCount()) + ", but the file holds only " +
                        std::to_string(table->recordCount()) +
                        " whole rows (a copy cut short); a reindex sets the count to the rows");
  }
  checkFileSize(path, *table);
  const size_t damagedRows = checkRowFlags(*table);
  checkMemos(*table);
  checkIndexPresence(*table, options.openIndex, def);
  if (table->index()) checkIndex(*table, damagedRows);
}

size_t IntegrityCheck::checkRowFlags(const xbase::Table& table) {
  LineSink sink(problems_, table.path() + ": ", kLinesPerTag);
  size_t damaged = 0;
  table.forEach([&](const xbase::Record& r) {
    if (!damagedFlag(r)) return true;
    if (++damaged <= kLinesPerTag) {
      char flag[8];
      std::snprintf(flag, sizeof flag, "0x%02X", static_cast<unsigned char>(r.bytes()[0]));
      sink.add("row " + std::to_string(r.recno()) + " is damaged: its deletion flag is " + flag +
               ", neither blank nor '*' (a file grown with zeros, or written over)");
    } else {
      sink.add("");  // counted only: the sink names the first ones and the number of the rest
    }
    return true;
  });
  return damaged;
}

void IntegrityCheck::checkIndexPresence(const xbase::Table& table, bool indexOpened,
                                        const schema::TableDef* def) {
  const std::string& path = table.path();
  // Keeps the last slash. For a path without one, find_last_of returns npos, and adding 1 wraps to
  // 0, so dir is empty.
  const std::string dir = path.substr(0, path.find_last_of('/') + 1);
  const std::string cdxName = xbase::baseName(xbase::withExtension(path, ".cdx"));
  if (table.structuralIndexMissing()) {
    problems_.push_back(path +
                        ": the header names a structural index, but no .cdx or .mdx file "
                        "of the table's name is there; a reindex builds it");
  } else if (!(table.flags() & 0x01) && xbase::findNoCase(dir, cdxName)) {
    problems_.push_back(path + ": the header's structural index flag is cleared while " + cdxName +
                        " exists, so changes do not reach the index; a reindex builds it anew "
                        "and sets the flag");
  }
  xbase::IndexFile* index = const_cast<xbase::Table&>(table).index();
  if (!index) {
    // Reached without an index. The conditions leave out tables that need no tags, an index that
    // was deliberately not opened and the two cases already reported above, so one cause does not
    // give two lines.
    if (def && !def->tags.empty() && indexOpened && !table.structuralIndexMissing() &&
        (table.flags() & 0x01) == 0 && !xbase::findNoCase(dir, cdxName)) {
      problems_.push_back(path +
                          ": the table has no index, but the programs need its tags; a "
                          "reindex builds them");
    }
    return;
  }
  // Tags naming fields this table lacks: the index file belongs to another table. Visual FoxPro
  // tables of a database container name their fields by long names, so they are left out.
  const bool longNames = table.version() >= 0x30 && table.version() <= 0x32;
  for (const xbase::TagInfo& t : index->tags()) {
    // Only a bare name can be looked up as a field. An expression such as "upper(name)" is passed
    // over here, since failing to find it as a field would prove nothing.
    if (!longNames && t.keyField < 0 && isBareName(t.expression) &&
        table.fieldIndex(t.expression) < 0) {
      problems_.push_back(index->path() + ": tag " + t.name + " is keyed on " + t.expression +
                          ", a field this table lacks: the index belongs to another table; a "
                          "reindex builds the table's own");
    }
  }
  // Without a definition there is no list of needed tags to compare with.
  if (!def) return;
  for (const xbase::TagDecl& t : def->tags) {
    if (index->tagIndex(t.name) < 0) {
      problems_.push_back(index->path() + ": the tag " + xbase::upperCase(t.name) + " (" +
                          xbase::upperCase(t.field) +
                          ") that the programs need is missing; a reindex adds it");
    }
  }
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
  // What remains to see is whole rows past the last counted one. A few stray bytes after the
  // end-of-file mark are common in files from other programs and mean nothing.
  const uint64_t extra = size > expected ? size - expected : 0;
  // With a header of 100 bytes and 10 rows of 50, 600 bytes are expected. A file of 660 leaves 60
  // extra bytes, which is one whole row; a file of 601 leaves a single byte and is passed over.
  if (extra >= recordLength) {
    notes_.push_back(path + ": " + std::to_string(extra / recordLength) +
                     " whole rows after the last counted row: left by an append that stopped "
                     "before counting its row; readers ignore them");
  }
}

void IntegrityCheck::checkMemos(const xbase::Table& table) {
  std::vector<int> memoFields, pointers;
  for (size_t i = 0; i < table.fields().size(); ++i) {
    const xbase::FieldDef& f = table.fields()[i];
    if (isMemoField(f)) memoFields.push_back(static_cast<int>(i));
    // Every memo-typed field, of any width: a narrow one is a fault of its own.
    if (xbase::inMemoFile(f)) pointers.push_back(static_cast<int>(i));
  }
  checkMemoAllocation(table, pointers);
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

void IntegrityCheck::checkMemoAllocation(const xbase::Table& table,
                                         const std::vector<int>& memoFields) {
  // The cast gives null for a table without a memo file as well as for other memo formats, and
  // neither goes through the checks below.
  auto* fpt = dynamic_cast<const xbase::FptMemo*>(table.memoFile());
  if (!fpt) return;
  const std::string& memo = fpt->path();
  const uint32_t nextFree = fpt->nextFree();
  // The comparison with the stored values is made only when the next free block has no problem of
  // its own, so one bad number is reported once.
  if (std::string problem = fpt->nextFreeProblem(); !problem.empty()) {
    problems_.push_back(memo + ": " + problem + "; a reindex sets it right");
  } else if (const uint32_t used = table.memoBlocksEnd(); nextFree < used) {
    problems_.push_back(memo + ": the next free block " + std::to_string(nextFree) +
                        " lies below the end of a stored value (block " + std::to_string(used) +
                        "): a new value would overwrite another; a reindex sets it right");
  }
  // A character memo pointer holds the block number in digits; the next values need room.
  for (int f : memoFields) {
    const xbase::FieldDef& def = table.fields()[f];
    // A width of 4 is left out because it is not a pointer in digits, and ten digits hold any
    // 32-bit block number, the largest being 4294967295.
    if (def.length == 4 || def.length >= 10) continue;
    // The largest number the width can show: 6 characters give 999999, so a next free block of
    // 1000000 is reported.
    const uint64_t most = static_cast<uint64_t>(std::pow(10.0, def.length)) - 1;
    if (nextFree > most) {
      problems_.push_back(table.path() + ": the memo field " + def.name + " is " +
                          std::to_string(def.length) + " characters wide and cannot hold block " +
                          std::to_string(nextFree) +
                          ", where the next value goes; the table needs a field of width 10");
    }
  }
}

void IntegrityCheck::checkAttempts(const std::string& dir) {
  xbase::Table::Options options;
  options.writable = false;
  options.openIndex = false;
  std::unique_ptr<xbase::Table> answer, koment;
  try {
    auto a = xbase::findNoCase(dir, "answer.dbf");
    auto k = xbase::findNoCase(dir, "koment.dbf");
    if (!a || !k) return;
    answer = xbase::Table::openPath(*a, options);
    koment = xbase::Table::openPath(*k, options);
  } catch (const xbase::Error&) {
    return;  // already reported by the check of the table itself
  }
  const int idans = answer->fieldIndex("idans"), idkom = koment->fieldIndex("idkom");
  if (idans < 0 || idkom < 0) return;
  const int nt = answer->fieldIndex("nt"), nf = answer->fieldIndex("nf");
  struct Attempt {
    uint32_t row;      // the first row holding the key
    int64_t expected;  // nt + nf of that row: the questions it answered
    size_t lines = 0;
  };
  std::unordered_map<int64_t, Attempt> attempts;
  LineSink keys(problems_, answer->path() + ": ", kLinesPerTag);
  answer->forEach([&](const xbase::Record& r) {
    if (r.deleted() || damagedFlag(r)) return true;
    const int64_t expected = (nt < 0 ? 0 : r.integer(nt)) + (nf < 0 ? 0 : r.integer(nf));
    auto [it, fresh] = attempts.emplace(r.integer(idans), Attempt{r.recno(), expected});
    if (!fresh) {
      keys.add("rows " + std::to_string(it->second.row) + " and " + std::to_string(r.recno()) +
               " hold the same attempt key " + std::to_string(r.integer(idans)) +
               ": the answer lines cannot tell the attempts apart");
    }
    return true;
  });
  // Answer lines loaded without any attempt (the line tables of load tests and benchmarks) are
  // not a recording fault; lines beside other attempts whose own attempt is missing are.
  if (attempts.empty()) return;
  std::map<int64_t, std::pair<uint32_t, size_t>> orphans;  // key -> first row, lines
  koment->forEach([&](const xbase::Record& r) {
    if (r.deleted() || damagedFlag(r)) return true;  // damaged rows are reported on their own
    auto it = attempts.find(r.integer(idkom));
    if (it != attempts.end()) {
      ++it->second.lines;
      return true;
    }
    auto& o = orphans.emplace(r.integer(idkom), std::make_pair(r.recno(), size_t(0))).first->second;
    ++o.second;
    return true;
  });
  LineSink lines(problems_, koment->path() + ": ", kLinesPerTag);
  for (const auto& [key, o] : orphans) {
    lines.add(std::to_string(o.second) + " answer lines (the first in row " +
              std::to_string(o.first) + ") name the attempt " + std::to_string(key) +
              ", which answer.dbf does not hold");
  }
  // An attempt with fewer lines than questions answered: its recorder stopped part way, and the
  // reports would show it as a whole attempt. In key order, so that the lines read the same.
  std::map<int64_t, const Attempt*> short_;
  for (const auto& [key, a] : attempts) {
    if (static_cast<int64_t>(a.lines) < a.expected) short_.emplace(key, &a);
  }
  LineSink unfinished(problems_, answer->path() + ": ", kLinesPerTag);
  for (const auto& [key, a] : short_) {
    unfinished.add("the attempt " + std::to_string(key) + " (row " + std::to_string(a->row) +
                   ") has " + std::to_string(a->lines) + " answer lines in koment.dbf of its " +
                   std::to_string(a->expected) +
                   " questions (nt + nf): its recording stopped part way");
  }
}

void IntegrityCheck::checkIndex(xbase::Table& table, size_t damagedRows) {
  auto* cdx = dynamic_cast<xbase::CdxIndex*>(table.index());
  if (cdx) {
    for (const std::string& line : cdx->verifyPages()) {
      problems_.push_back(cdx->path() + ": " + line + "; a reindex builds the file anew");
    }
  } else if (table.index()->halfWritten()) {
    problems_.push_back(table.index()->path() +
                        ": a program stopped part way through writing the file; the next change "
                        "to the table rebuilds its tags");
  }
  if (damagedRows > 0) {
    // Keys of damaged rows mean nothing, and a file grown with zeros may claim millions of them:
    // the trees are checked, the entries against the rows are not.
    for (const xbase::TagInfo& t : table.index()->tags()) {
      const std::string prefix = table.index()->path() + ": tag " + t.name + ": ";
      if (cdx) {
        try {
          summary_.entries += cdx->verifyTag(table.index()->tagIndex(t.name));
        } catch (const xbase::Error& e) {
          problems_.push_back(prefix + "the tree is damaged: " + e.what());
        }
      }
      notes_.push_back(prefix + "not checked against the rows: " + std::to_string(damagedRows) +
                       " rows of the table are damaged");
      ++summary_.tagsNotChecked;
    }
    return;
  }
  std::vector<TagPlan> plans = planTags(table, false);
  for (TagPlan& p : plans) checkTag(table, p);
}

// What every tag (or only the tag onlyTag) should hold, from one pass over the rows; deleted rows
// stay indexed. Row by row for unique tags (whose entries are one row of each key) or when
// rowByRow is asked; as a digest otherwise.
std::vector<TagPlan> IntegrityCheck::planTags(xbase::Table& table, bool rowByRow, int onlyTag) {
  xbase::IndexFile& index = *table.index();
  auto* cdx = dynamic_cast<xbase::CdxIndex*>(&index);
  const uint32_t n = table.recordCount();
  std::vector<TagPlan> plans;
  for (size_t t = 0; t < index.tags().size(); ++t) {
    if (onlyTag >= 0 && static_cast<int>(t) != onlyTag) continue;
    TagPlan p;
    p.tag = static_cast<int>(t);
    p.info = index.tags()[t];
    p.byExpression = !p.info.maintainable();
    if (p.byExpression && !cdx) {
      p.notChecked = "its key expression or FOR clause cannot be evaluated in this index format";
    }
    p.slot = static_cast<size_t>(std::max(p.info.keyLength, 1));
    p.rowByRow = rowByRow || p.info.unique;
    if (p.notChecked.empty() && p.rowByRow) {
      p.keys.assign(size_t(n) * p.slot, '\0');
      p.lengths.assign(n, 0);
      p.wanted.assign(n + size_t(1), 0);
    }
    plans.push_back(std::move(p));
  }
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
      if (!p.rowByRow) {
        p.expected.add(*key, r.recno());
        continue;
      }
      std::memcpy(&p.keys[size_t(r.recno() - 1) * p.slot], key->data(), key->size());
      p.lengths[r.recno() - 1] = static_cast<uint16_t>(key->size());
      p.wanted[r.recno()] = 1;
    }
    return true;
  });
  return plans;
}

void IntegrityCheck::checkTag(xbase::Table& table, TagPlan& p) {
  xbase::IndexFile& index = *table.index();
  auto* cdx = dynamic_cast<xbase::CdxIndex*>(&index);
  const std::string prefix = index.path() + ": tag " + p.info.name + ": ";
  if (cdx) {
    try {
      cdx->verifyTag(p.tag);
    } catch (const xbase::Error& e) {
      problems_.push_back(prefix + "the tree is damaged: " + e.what());
      ++summary_.tagsChecked;
      return;
    }
  }
  if (!p.notChecked.empty()) {
    notes_.push_back(prefix + "not checked against the rows: " + p.notChecked);
    ++summary_.tagsNotChecked;
    return;
  }
  ++summary_.tagsChecked;
  if (!p.rowByRow) {
    std::optional<size_t> entries = entriesAgree(table, p);
    if (entries) {
      summary_.entries += *entries;
      return;
    }
    // Something differs: the rows' keys again, row by row, to say what.
    std::vector<TagPlan> exact = planTags(table, true, p.tag);
    if (exact.empty() || !exact.front().notChecked.empty()) return;  // the rows changed
    p = std::move(exact.front());
  }
  LineSink sink(problems_, prefix, kLinesPerTag);
  TagWalk walk{table.recordCount()};
  compareEntries(table, p, sink, walk);
  summary_.entries += walk.entries;
  reportRowsWithoutEntry(table, p, sink, walk);
}

// Walks the tag's entries with no memory per entry: their order, their rows within the table,
// their digest against the rows'. The number of entries when all agree; nothing otherwise.
std::optional<size_t> IntegrityCheck::entriesAgree(xbase::Table& table, const TagPlan& p) {
  xbase::IndexFile& index = *table.index();
  const uint32_t n = table.recordCount();
  const size_t entryLimit = 2 * size_t(n) + 1000;
  EntryDigest found;
  std::string prevKey;
  uint32_t prevRecno = 0;
  bool havePrev = false;
  try {
    auto cursor = table.cursor(p.tag);
    for (bool ok = cursor->first(); ok; ok = cursor->next()) {
      const uint32_t r = cursor->recno();
      const std::string& key = cursor->key();
      if (found.count >= entryLimit || r < 1 || r > n) return std::nullopt;
      if (havePrev) {
        int c = index.compare(p.tag, prevKey, key);
        bool recnoOrder = p.info.descending ? prevRecno > r : prevRecno < r;
        if (c > 0 || (c == 0 && !recnoOrder)) return std::nullopt;
      }
      prevKey = key;
      prevRecno = r;
      havePrev = true;
      found.add(key, r);
    }
  } catch (const xbase::Error&) {
    return std::nullopt;  // the walk row by row reports the failure
  }
  if (!(found == p.expected)) return std::nullopt;
  return found.count;
}

// Walks the tag's entries: order, rows past the end, rows the FOR clause leaves out, stale keys
// and rows met twice.
void IntegrityCheck::compareEntries(xbase::Table& table, const TagPlan& p, LineSink& sink,
                                    TagWalk& walk) {
  xbase::IndexFile& index = *table.index();
  const uint32_t n = walk.rows;
  const bool cdx = dynamic_cast<xbase::CdxIndex*>(&index) != nullptr;
  const xbase::CodePage page = table.fields().codePage();
  const auto show = [&](std::string_view k) { return showKey(p.info, k, page, cdx); };
  walk.seen.assign(n + size_t(1), 0);
  std::string prevKey;
  uint32_t prevRecno = 0;
  bool havePrev = false;
  const size_t entryLimit = 2 * size_t(n) + 1000;
  try {
    // The file as stored, never mended first: the check reports what a killed writer left.
    auto cursor = index.cursor(p.tag);
    for (bool ok = cursor->first(); ok; ok = cursor->next()) {
      if (++walk.entries > entryLimit) {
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
        walk.seen[r] = 1;  // the row has an entry, a stale one: not also reported missing
      } else if (walk.seen[r]) {
        sink.add("row " + std::to_string(r) + " has more than one entry");
      } else {
        walk.seen[r] = 1;
        if (p.info.unique && !walk.seenKeys.insert(key).second) {
          sink.add("the unique tag holds the key " + show(key) + " more than once");
        }
      }
    }
  } catch (const xbase::Error& e) {
    sink.add(std::string("reading the tag failed: ") + e.what());
  }
}

void IntegrityCheck::reportRowsWithoutEntry(xbase::Table& table, const TagPlan& p, LineSink& sink,
                                            TagWalk& walk) {
  const bool cdx = dynamic_cast<xbase::CdxIndex*>(table.index()) != nullptr;
  const xbase::CodePage page = table.fields().codePage();
  for (uint32_t r = 1; r <= walk.rows; ++r) {
    // Two kinds of rows need no report: those that do not belong in the tag and those the walk has
    // met, even with a stale key.
    if (!p.wanted[r] || walk.seen[r]) continue;
    std::string k(p.key(r));
    if (p.info.unique) {
      // A unique tag holds one row per key; the other rows of that key have no entry.
      if (walk.seenKeys.insert(k).second) {
        // The insertion also marks the key as reported: if rows 3 and 8 share a key the tag lacks,
        // only row 3 is named.
        sink.add("the key " + showKey(p.info, k, page, cdx) + " of row " + std::to_string(r) +
                 " has no entry");
      }
      continue;
    }
    sink.add("row " + std::to_string(r) + " (" + showKey(p.info, k, page, cdx) + ") has no entry");
  }
}

std::string IntegrityCheck::summaryLine() const {
  std::string s = "Checked " + std::to_string(summary_.tables) + " tables, " +
                  std::to_string(summary_.rows) + " rows, " + std::to_string(summary_.tagsChecked) +
                  " tags (" + std::to_string(summary_.entries) + " entries)";
  if (summary_.tagsNotChecked) {
    s += ", " + std::to_string(summary_.tagsNotChecked) + " tags not checked";
  }
  // Only problems_ decides the verdict; a run that left nothing but notes still ends with no
  // problems found.
  if (problems_.empty()) return s + ": no problems found.";
  // The number counts lines of the report, not single faults: everything a sink cut off adds just
  // its one closing line.
  return s + ": " + std::to_string(problems_.size()) + " problem lines.";
}

}  // namespace kvestar_db
