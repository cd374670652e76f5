#include "desk/content/class_deletion.h"

#include "desk/frame/tdata.h"

namespace desk {

namespace {

void reopen(kdata::Dataset& ds) {
  ds.close();
  ds.open();
}

}  // namespace

ClassDeletion deleteCurrentClass(Tdata& data) {
  // Rows other programs added or removed count: the class may be gone, or have new pupils.
  data.tKlass1.refresh();
  if (data.tKlass1.isEmpty() || data.tKlass.isEmpty()) {
    throw xbase::Error("Cannot perform this operation on an empty dataset");
  }
  ClassDeletion result;
  result.key = data.tKlass.asInteger("IDKLASS");
  result.name = data.tKlass.asText("NAME");

  // Look for the class before anything is deleted, to the end of the table and no further.
  const int keyField = data.tKlass1.requireField("idklass");
  int found = -1;
  for (int i = 0; i < data.tKlass1.recordCount() && found < 0; ++i) {
    if (data.tKlass1.row(i).asInteger(keyField) == result.key) found = i;
  }
  if (found >= 0) {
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
