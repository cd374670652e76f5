// Opens a table for writing, appends a row (with a memo value when it has a memo field),
// updates its first row, and rebuilds its index as the repair does. Every failure must be an
// xbase::Error; any other exception, a crash or a sanitizer report is a finding.
#include <cstdint>

#include "shared/xbase/error.h"
#include "shared/xbase/table.h"
#include "tests/fuzz/fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::unpack(data, size);
  std::unique_ptr<xbase::Table> t;
  try {
    xbase::Table::Options o;
    o.repair = true;
    t = xbase::Table::openPath(path, o);
  } catch (const xbase::Error&) {
    return 0;
  }
  auto fill = [&](xbase::Record& r, int64_t n) {
    for (size_t f = 0; f < t->fields().size(); ++f) {
      const int i = static_cast<int>(f);
      switch (t->fields()[f].type) {
        case 'N':
        case 'F':
        case 'I':
          r.setInteger(i, n);
          break;
        case 'C':
          r.setText(i, "строка " + std::to_string(n));
          break;
        case 'L':
          r.setLogical(i, n % 2 == 0);
          break;
        case 'M':
        case 'G':
          r.setBlob(i, std::string(100, 'p'));
          break;
        default:
          break;
      }
    }
  };
  try {
    xbase::Record r = t->blankRecord();
    fill(r, 7);
    t->append(r);
  } catch (const xbase::Error&) {
  }
  try {
    if (t->recordCount() > 0) {
      xbase::Record r = t->read(1);
      fill(r, 8);
      t->update(r);
    }
  } catch (const xbase::Error&) {
  }
  try {
    t->rebuildIndex({});
  } catch (const xbase::Error&) {
  }
  return 0;
}
