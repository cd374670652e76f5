// Keys of new rows, unique among every program that appends to the tables.
//
// A new key is one more than the largest stored. It is read while the append lock of every
// table that carries the key is held, and the locks stay held until the last row carrying it
// is appended: no other program appends in between, so two never take the same key. The
// largest counts the rows a writer killed part way counted but never indexed, so the key of a
// row on disk is not given again; rollForward() indexes such rows.
//
// The locks are taken in the order the fields are given. Every writer of the same tables gives
// them in one order (an attempt's lines before the attempt row), or two could wait on each
// other.
#pragma once

#include <cstdint>
#include <vector>

#include "shared/xbase/table.h"

namespace kdata {

// A numeric key field of an open table, numbered over the whole table or, with a group field,
// within each group (the question numbers of one topic).
struct KeyField {
  xbase::Table* table = nullptr;
  int field = -1;
  int groupField = -1;  // -1: over the whole table
  int64_t group = 0;
};

class KeyAllocation {
 public:
  // Takes the append lock of each field's table, in the order given (a table named twice is
  // locked once). Throws the engine's Error (Locked after its wait) when a lock is not had.
  explicit KeyAllocation(std::vector<KeyField> fields);
  KeyAllocation(const KeyAllocation&) = delete;
  KeyAllocation& operator=(const KeyAllocation&) = delete;

  // One more than the largest key of every field and than above: a key no other program holds,
  // or takes while this allocation lives.
  int64_t next(int64_t above = 0) const;

  // Indexes, in every table, the counted rows the tags lack (a writer killed after counting
  // them); returns how many.
  size_t rollForward();

  // The largest key the field holds now (0 when none), the counted rows its tag lacks included.
  // Read without a lock it is only a guess at the next key: another program may append first.
  static int64_t largest(const KeyField& f);

 private:
  std::vector<KeyField> fields_;
  std::vector<xbase::Table*> tables_;  // each once, in the order locked
  std::vector<xbase::Table::Lock> locks_;
};

}  // namespace kdata
