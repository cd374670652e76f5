#include "xbase/index_file.h"

#include <cctype>

#include "xbase/cdx_index.h"
#include "xbase/error.h"
#if __has_include("xbase/mdx_index.h")
#include "xbase/mdx_index.h"
#define KVESTAR_HAVE_MDX 1
#endif

namespace xbase {

int IndexFile::tagIndex(std::string_view name) const {
  const std::vector<TagInfo>& all = tags();
  for (size_t i = 0; i < all.size(); ++i) {
    const std::string& n = all[i].name;
    if (n.size() != name.size()) continue;
    bool same = true;
    for (size_t k = 0; k < n.size() && same; ++k) {
      same = std::toupper(static_cast<unsigned char>(n[k])) ==
             std::toupper(static_cast<unsigned char>(name[k]));
    }
    if (same) return static_cast<int>(i);
  }
  return -1;
}

std::unique_ptr<IndexFile> openIndex(const std::string& path,
                                     std::shared_ptr<const FieldList> fields, bool writable) {
  std::string ext;
  size_t dot = path.find_last_of("./");
  if (dot != std::string::npos && path[dot] == '.') ext = path.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".cdx") return openCdx(path, std::move(fields), writable);
#ifdef KVESTAR_HAVE_MDX
  if (ext == ".mdx") return openMdx(path, std::move(fields), writable);
#endif
  throw Error(path, "unknown index format (expected .cdx or .mdx)");
}

}  // namespace xbase
