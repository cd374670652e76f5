#include "desk/frame/console.h"

#include "desk/frame/tf_katalog.h"
#include "desk/frame/tmain.h"
#include "desk/frame/tstart.h"
#include "desk/model/tdata.h"

namespace desk {

Console::Console() {
  // No display name of the application: the window system would add it after each window's
  // own caption, and the captions name the program already ("Квестарь (учитель) v 0.9").
  start = std::make_unique<TStart>(*this);
  data = std::make_unique<Tdata>();
  main = std::make_unique<Tmain>(*this);
  katalog = std::make_unique<TfKatalog>(start.get());  // over the start window
}

Console::~Console() {
  // Windows first: their controls are bound to the data module's datasets.
  katalog.reset();
  main.reset();
  start.reset();
  data.reset();
}

}  // namespace desk
