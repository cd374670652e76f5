#include "desk/content/class_deletion.h"

#include "desk/model/tdata.h"

namespace desk {

namespace {

void reopen(kdata::Dataset& ds) {
  ds.close();
  ds.open();
}

// The row of the class list showing class key, or -1.
int rowOfClass(const kdata::Dataset& list, int64_t key) {
  const int f = list.requireField("IDKLASS");
  for (int i = 0; i < list.recordCount(); ++i) {
    if (list.row(i).asInteger(f) == key) return i;
  }
  return -1;
}

}  // namespace

ClassDeletion deleteCurrentClass(Tdata& data) {
  // The class is taken first: bringing tKlass1 up to date posts a class being edited on
  // "Классы", which reopens the class list at its first class.
  ClassDeletion result;
  const bool listEmpty = data.tKlass.isEmpty();
  result.key = data.tKlass.asInteger("IDKLASS");
  result.name = data.tKlass.asText("NAME");
  // Rows other programs added or removed count: the class may be gone, or have new pupils.
  data.tKlass1.refresh();
  if (data.tKlass1.isEmpty() || listEmpty) {
    throw xbase::Error("Cannot perform this operation on an empty dataset");
  }

  // Look for the class before anything is deleted, to the end of the table and no further.
  const int keyField = data.tKlass1.requireField("idklass");
  int found = -1;
  for (int i = 0; i < data.tKlass1.recordCount() && found < 0; ++i) {
    if (data.tKlass1.row(i).asInteger(keyField) == result.key) found = i;
  }
  if (found >= 0) {
    // tPupils shows the pupils of the class list's current class: make that the class again.
    int row = rowOfClass(data.tKlass, result.key);
    if (row < 0) {
      reopen(data.tKlass);
      row = rowOfClass(data.tKlass, result.key);
    }
    if (row < 0 || !data.tKlass.moveTo(row)) {
      throw xbase::Error("klass.dbf",
                         "класса нет в списке классов, ничего не удалено; обновите список");
    }
    data.tPupils.refresh();
    data.tPupils.first();
    while (!data.tPupils.isEmpty()) {
      data.tPupils.remove();
      ++result.pupilsDeleted;
    }
    data.tKlass1.moveTo(found);
    data.tKlass1.remove();
    result.deleted = true;
  }
  reopen(data.tKlass);
  return result;
}

}  // namespace desk
