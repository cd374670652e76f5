/*
 * Copies the current topic and class and the chosen mode into the assignment row as one edit: an
 * error before or in its post cancels the row and is thrown on, and the reopening follows a
 * successful post.
 */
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

}  // namespace desk
