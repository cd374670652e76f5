// Stops an index writer between two of its writes, as a program killed there would stop: the
// writes before the limit reach the file, the one at the limit and every later one throw.
#pragma once

#include <string>

#include "shared/xbase/error.h"
#include "shared/xbase/platform_file.h"

namespace testing_support {

// Counts the writes to index files (.cdx, .mdx) while it lives and, with a limit, stops every
// write past it.
struct KilledWrites {
  static inline int seen = 0;
  static inline int limit = -1;  // -1: let every write through

  explicit KilledWrites(int stopAfter) {
    seen = 0;
    limit = stopAfter;
    xbase::File::setWriteProbe(&probe);
  }
  ~KilledWrites() { xbase::File::setWriteProbe(nullptr); }
  KilledWrites(const KilledWrites&) = delete;
  KilledWrites& operator=(const KilledWrites&) = delete;

  static void probe(const std::string& path, uint64_t, size_t) {
    std::string ext = path.size() < 4 ? "" : path.substr(path.size() - 4);
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (ext != ".cdx" && ext != ".mdx") return;
    if (limit >= 0 && seen >= limit) throw xbase::Error(path, "killed");
    ++seen;
  }
};

}  // namespace testing_support
