// Table: creating a new table file with its index and memo file.
// (The class and its contract: table.h.)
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

// Builds the whole header in memory, writes it as a table of no rows, and only then adds the memo
// file, an empty CDX and the tags. Every declaration is checked before the first write, so a bad
// field leaves nothing on disk. The tags go in last through addTag on the reopened table.
void Table::create(const std::string& path, const std::vector<FieldDecl>& fields,
                   const std::vector<TagDecl>& tags) {
  if (fields.empty()) throw Error(path, "a table needs at least one field");
  std::vector<FieldDef> defs;
  bool hasMemo = false;
  for (const auto& s : fields) {
    FieldDef f;
    f.name = upperCase(s.name);
    if (f.name.size() > 10) throw Error(path, "field name too long: " + s.name);
    f.type = static_cast<char>(std::toupper(static_cast<unsigned char>(s.type)));
    switch (f.type) {
      case 'C':
        f.length = std::clamp(s.length, 1, 254);
        break;
      case 'N':
      case 'F':
        // A width of 0 or less becomes 11, and 25 is cut to 20.
        f.length = s.length > 0 ? std::min(s.length, 20) : 11;
        f.decimals = s.decimals;
        break;
      case 'D':
        f.length = 8;
        break;
      case 'L':
        f.length = 1;
        break;
      case 'M':
      case 'G':
      case 'P':
        // The row holds only a block number; the value lives in the memo file.
        f.length = 10;
        hasMemo = true;
        break;
      default:
        throw Error(path, std::string("unsupported field type ") + f.type);
    }
    defs.push_back(f);
  }
  FieldList list(defs, CodePage::Cp866, hasMemo ? 'F' : 0);
  const size_t n = defs.size();
  // Two fields give 32 + 64 + 1 = 97 bytes; the zero fill also sets the row count to 0.
  std::string header(32 + 32 * n + 1, '\0');
  auto* h = reinterpret_cast<unsigned char*>(header.data());
  table_parts::Today d = table_parts::today();
  h[0] = hasMemo ? 0xF5 : 0x03;
  h[1] = static_cast<unsigned char>(d.year % 100);
  h[2] = static_cast<unsigned char>(d.month);
  h[3] = static_cast<unsigned char>(d.day);
  h[8] = header.size() & 0xFF;
  h[9] = (header.size() >> 8) & 0xFF;
  h[10] = list.recordLength() & 0xFF;
  h[11] = (list.recordLength() >> 8) & 0xFF;
  h[28] = 0;  // set once the index exists
  h[29] = 0x65;
  for (size_t i = 0; i < n; ++i) {
    unsigned char* fd = h + 32 + 32 * i;
    const FieldDef& f = list[i];
    // Ten bytes at most in an 11-byte slot, so a terminating zero remains.
    std::memcpy(fd, f.name.data(), f.name.size());
    fd[11] = static_cast<unsigned char>(f.type);
    writeLE32(fd + 12, static_cast<uint32_t>(f.offset));
    fd[16] = static_cast<unsigned char>(f.length);
    fd[17] = static_cast<unsigned char>(f.decimals);
  }
  h[32 + 32 * n] = 0x0D;
  // The end-of-file mark is added after the header length was stored, which therefore excludes it.
  header.push_back(0x1A);

  std::string memoPath = withExtension(path, ".fpt");
  std::string cdxPath = withExtension(path, ".cdx");
  {
    // The inner block ends this handle's life before openPath opens the same file.
    File f = File::create(path);
    f.writeAt(0, header.data(), header.size());
  }
  if (hasMemo && !fileExists(memoPath)) FptMemo::create(memoPath);
  // Without tags no index file is made and byte 28 stays 0.
  if (tags.empty()) return;
  if (!fileExists(cdxPath)) createCdx(cdxPath, std::make_shared<FieldList>(list));
  Options o;
  auto table = openPath(path, o);
  for (const auto& t : tags) table->addTag(t.name, t.field);
}

}  // namespace xbase
