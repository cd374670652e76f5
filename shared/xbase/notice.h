// What the engine did on its own that an administrator should hear of, though nothing failed: an
// index mended that a killed writer left half written, or a file read by a scan of the rows
// because it could not be mended. One line each: the engine's message in English, naming the
// file.
//
// Lines go to standard error unless the program sets a sink of its own (a log, a test). The
// sink is process-wide; set it before tables are opened, not while another thread uses them.
#pragma once

#include <functional>
#include <string>

namespace xbase {

using NoticeSink = std::function<void(const std::string& line)>;

// An empty sink sends the lines to standard error again.
void setNoticeSink(NoticeSink sink);
void notice(const std::string& line);

}  // namespace xbase
