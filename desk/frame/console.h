// Console: the teacher's console as launch makes it: the settings it holds for the whole run,
// the start window, the data module, the main window and the directory dialog, made in this
// order and kept until the program ends. It sets no display name of the application, which
// the window system would add to every caption after the program's own name.
#pragma once

#include <QString>
#include <memory>

#include "desk/model/console_settings.h"

namespace desk {

class TStart;
class Tdata;
class Tmain;
class TfKatalog;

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
