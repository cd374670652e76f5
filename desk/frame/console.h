// Console: the teacher's console as launch makes it: the settings it holds for the whole run,
// the start window, the data module, the main window and the directory dialog, made in this
// order and kept until the program ends. Making it sets the application's title, the display
// name the task bar shows.
#pragma once

#include <QString>
#include <memory>

#include "desk/model/console_settings.h"

namespace desk {

class TStart;
class Tdata;
class Tmain;
class TfKatalog;

inline const QString kDisplayName = QStringLiteral("Квестарь (учитель)");

class Console {
 public:
  Console();
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  ConsoleSettings settings;
  std::unique_ptr<TStart> start;
  std::unique_ptr<Tdata> data;
  std::unique_ptr<Tmain> main;
  std::unique_ptr<TfKatalog> katalog;
};

}  // namespace desk
