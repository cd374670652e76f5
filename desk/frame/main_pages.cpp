// The place where the pages of the console's content and report parts are put into the main
// window: each part adds its page widget to the layout of its tab, for example
//   page(Zadachi)->layout()->addWidget(new TZadachiPage(*console_.data, this));
// and, for the archive page, setArchivePathHandler(...).
#include "desk/frame/tmain.h"

namespace desk {

void Tmain::installPages() {}

}  // namespace desk
