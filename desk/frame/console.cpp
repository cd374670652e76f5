#include "console.h"

#include "tdata.h"
#include "tf_katalog.h"
#include "tmain.h"
#include "tstart.h"

namespace desk {

Console::Console() {
  start = std::make_unique<TStart>(*this);
  data = std::make_unique<Tdata>();
  main = std::make_unique<Tmain>(*this);
  katalog = std::make_unique<TfKatalog>();
}

Console::~Console() {
  // Windows first: their controls are bound to the data module's datasets.
  katalog.reset();
  main.reset();
  start.reset();
  data.reset();
}

}  // namespace desk
