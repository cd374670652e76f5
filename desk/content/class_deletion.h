// Deleting a class with its pupils, as "Удалить класс" on the pupils page does it.
//
// The class is the current row of the shared class list tKlass. Its row in tKlass1 is looked
// for first; only when it is there are the pupils (the rows tPupils shows for that class) and
// then the class row deleted. Attempts, answer lines and an assignment that name the class are
// left alone. Either way the shared class list is closed and opened again, so every class
// chooser shows the classes as stored and its first class becomes current.
//
// REQUIRES: the data module's datasets are open.
#pragma once

#include <cstdint>
#include <string>

namespace desk {

class Tdata;

struct ClassDeletion {
  // False when tKlass1 no longer holds the class (another console removed it meanwhile):
  // nothing was deleted then.
  bool deleted = false;
  int64_t key = 0;        // the class's idklass
  std::string name;       // its display name, as the class list showed it
  int pupilsDeleted = 0;  // how many pupil rows went with it
};

// Throws xbase::Error "Cannot perform this operation on an empty dataset" when there is no
// class at all (nothing is deleted), and the engine's error when a deletion fails (what was
// deleted before it stays deleted, as each row is deleted on its own).
ClassDeletion deleteCurrentClass(Tdata& data);

}  // namespace desk
