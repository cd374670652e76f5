#include "desk/content/assignment.h"

#include "shared/data/dataset.h"

namespace desk {

void setAssignment(kdata::Dataset& zadacha, kdata::Dataset& topics, const kdata::Dataset& classes,
                   int modeIndex) {
  if (topics.isEditing()) topics.post();
  zadacha.first();
  zadacha.edit();  // an empty table starts its one row instead
  try {
    zadacha.setText("name", topics.asText("name"));
    zadacha.setInteger("tema", topics.asInteger("idtema"));
    zadacha.setText("klassname", classes.asText("NAME"));
    zadacha.setInteger("klass", classes.asInteger("IDKLASS"));
    zadacha.setInteger("regim", modeIndex + 1);
    zadacha.post();
  } catch (...) {
    zadacha.cancel();
    throw;
  }
  zadacha.close();
  zadacha.open();
}

namespace {

// Moves ds to its first row whose field equals key; nothing when there is none.
void moveToKey(kdata::Dataset& ds, const char* field, int64_t key) {
  if (!ds.isOpen() || ds.isEditing()) return;
  const int f = ds.fieldIndex(field);
  if (f < 0) return;
  for (int i = 0; i < ds.recordCount(); ++i) {
    if (ds.row(i).asInteger(f) == key) {
      if (i != ds.currentIndex()) ds.moveTo(i);
      return;
    }
  }
}

}  // namespace

void chooseAssigned(const kdata::Dataset& zadacha, kdata::Dataset& topics,
                    kdata::Dataset& classes) {
  if (!zadacha.isOpen() || zadacha.isEmpty()) return;
  // The first row, the one the clients read, whatever row is current.
  const kdata::Row assigned = zadacha.row(0);
  moveToKey(topics, "idtema", assigned.value("tema").toInteger());
  moveToKey(classes, "IDKLASS", assigned.value("klass").toInteger());
}

}  // namespace desk
