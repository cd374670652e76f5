/*
 * Passes the question straight to the table engine's own probe.
 */
#include "shared/data/open_probe.h"

#include "shared/xbase/table.h"

namespace kdata {

bool isOpenElsewhere(const std::string& path) { return xbase::Table::isOpenElsewhere(path); }

}  // namespace kdata
