// What the platform files (platform_file_posix.cpp, platform_file_win.cpp) share beyond the
// public interface; defined in platform_file_common.cpp. Nothing outside them includes it.
#pragma once

#include <string>

#include "shared/xbase/platform_file.h"

namespace xbase::platform {

// The write probe set by File::setWriteProbe, or null; each writeAt calls it first.
File::WriteProbe writeProbe();
// Copies the file from into a new file to, synced; throws Error naming the file.
void copyFile(const std::string& from, const std::string& to);

}  // namespace xbase::platform
