// The one Qt application of a benchmark run, for the benchmarks that make windows.
#pragma once

class QApplication;

namespace bench {

// Made at the first call, offscreen unless a display is there; closing the last window does
// not end it.
QApplication& application();

}  // namespace bench
