// Opens a table with its index and memo file, reads every row and memo value, walks every tag
// both ways (backwards in a read session), seeks keys, and runs the integrity check. Every failure
// must be an xbase::Error; any other exception, a crash or a sanitizer report is a finding.
#include <cstdint>
#include <vector>

#include "shared/xbase/error.h"
#include "shared/xbase/index_file.h"
#include "shared/xbase/table.h"
#include "tests/fuzz/fuzz_files.h"
#include "tools/kvestar-db/integrity_check.h"

namespace {

constexpr int kSteps = 4000;  // entries walked per tag and direction, rows read

void walkTags(xbase::Table& t) {
  for (size_t tag = 0; t.index() && tag < t.index()->tags().size(); ++tag) {
    std::vector<std::string> keys;
    try {
      auto c = t.cursor(static_cast<int>(tag));
      int n = 0;
      for (bool ok = c->first(); ok && n < kSteps; ok = c->next(), ++n) {
        if (n % 16 == 0) keys.push_back(c->key());
      }
      // Backwards inside one read session: the steps then trust the pages they hold.
      xbase::IndexReadSession session(*t.index());
      n = 0;
      for (bool ok = c->last(); ok && n < kSteps; ok = c->prev(), ++n) {
      }
      for (const std::string& k : keys) c->seek(k);
      c->seek("");
    } catch (const xbase::Error&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::unpack(data, size);
  try {
    xbase::Table::Options o;
    o.writable = false;
    auto t = xbase::Table::openPath(path, o);
    for (uint32_t r = 1; r <= t->recordCount() && r <= static_cast<uint32_t>(kSteps); ++r) {
      try {
        xbase::Record rec = t->read(r);
        for (size_t f = 0; f < t->fields().size(); ++f) {
          rec.text(static_cast<int>(f));
          const char type = t->fields()[f].type;
          if (type == 'M' || type == 'G' || type == 'P') t->blob(rec, static_cast<int>(f));
        }
      } catch (const xbase::Error&) {
      }
    }
    walkTags(*t);
  } catch (const xbase::Error&) {
  }
  try {
    kvestar_db::IntegrityCheck check;
    check.checkTable(path);
  } catch (const xbase::Error&) {
  }
  return 0;
}
