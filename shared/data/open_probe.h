// Whether another program has a table's file open, for work that must not replace files under
// a running program (a restore from an archive).
#pragma once

#include <string>

namespace kdata {

// True when another program, or another table object of this one, has the file at path open:
// a DBF, or the index or memo file beside it. Every open of a table holds its shared probe
// lock, which this tries for a moment (shared/xbase/lock_scheme.h).
bool isOpenElsewhere(const std::string& path);

}  // namespace kdata
