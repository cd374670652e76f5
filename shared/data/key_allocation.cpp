/*
 * Holds the append locks of the distinct tables behind a list of key fields for the object's
 * lifetime, and works out keys above the stored ones meanwhile.
 */
#include "shared/data/key_allocation.h"

#include <algorithm>

namespace kdata {

KeyAllocation::KeyAllocation(std::vector<KeyField> fields) : fields_(std::move(fields)) {
  for (const KeyField& f : fields_) {
    if (std::find(tables_.begin(), tables_.end(), f.table) != tables_.end()) continue;
    tables_.push_back(f.table);
    locks_.push_back(f.table->lockAppends());
  }
}

int64_t KeyAllocation::largest(const KeyField& f) {
  // Both read the record count again first, so rows another program appended count.
  if (f.groupField < 0) return f.table->largestKey(f.field);
  return f.table->largestKeyWhere(f.field, f.groupField, f.group);
}

int64_t KeyAllocation::next(int64_t above) const {
  // Largest keys 7 and 12 with above = 0 give 13; above = 20 gives 21, past keys handed out but
  // not yet appended.
  int64_t key = above;
  for (const KeyField& f : fields_) key = std::max(key, largest(f));
  return key + 1;
}

size_t KeyAllocation::rollForward() {
  size_t indexed = 0;
  for (xbase::Table* t : tables_) indexed += t->rollForward();
  return indexed;
}

}  // namespace kdata
