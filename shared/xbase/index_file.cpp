/*
 * Holds the lookups that work the same for both index formats, built on the virtual cursor,
 * compare and tags, and picks the format when an index is opened.
 */
#include "shared/xbase/index_file.h"

#include <cctype>

#include "shared/xbase/cdx_index.h"
#include "shared/xbase/codepage.h"
#include "shared/xbase/error.h"
#include "shared/xbase/mdx_index.h"

namespace xbase {

int IndexFile::tagIndex(std::string_view name) const {
  const std::vector<TagInfo>& all = tags();
  for (size_t i = 0; i < all.size(); ++i) {
    if (sameNameNoCase(all[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

std::vector<uint32_t> IndexFile::recnosEqual(int tag, std::string_view key) {
  IndexReadSession session(*this);
  std::vector<uint32_t> out;
  auto c = cursor(tag);
  // seek stops at the first entry not below key, which may already be a different key; equal
  // entries lie side by side, so the first mismatch ends the walk.
  for (bool ok = c->seek(key); ok && compare(tag, c->key(), key) == 0; ok = c->next()) {
    out.push_back(c->recno());
  }
  return out;
}

bool IndexFile::contains(int tag, std::string_view key, uint32_t recno) {
  if (tags().at(tag).unique) {
    auto c = cursor(tag);
    return c->seek(key) && compare(tag, c->key(), key) == 0;
  }
  for (uint32_t r : recnosEqual(tag, key)) {
    if (r == recno) return true;
  }
  return false;
}

std::unique_ptr<IndexFile> openIndex(const std::string& path,
                                     std::shared_ptr<const FieldList> fields, bool writable) {
  std::string ext;
  // Searching for the slash as well keeps a dot in a directory name from counting: data.old/rooms
  // has no extension and is refused, while ROOMS.CDX gives .cdx.
  size_t dot = path.find_last_of("./");
  if (dot != std::string::npos && path[dot] == '.') ext = path.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".cdx") return openCdx(path, std::move(fields), writable);
  if (ext == ".mdx") return openMdx(path, std::move(fields), writable);
  throw Error(ErrorKind::Damaged, path, "unknown index format (expected .cdx or .mdx)");
}

}  // namespace xbase
