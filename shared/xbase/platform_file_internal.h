// What the platform files (platform_file_posix.cpp, platform_file_win.cpp) share beyond the
// public interface; defined in platform_file_common.cpp. Nothing outside them includes it.
#pragma once

#include <cstdint>
#include <string>

#include "shared/xbase/platform_file.h"

namespace xbase::platform {

// What every writeAt does first: refuses a file open for reading only, and calls the write
// probe set by File::setWriteProbe (which may throw to stop the write).
void beforeWrite(bool writable, const std::string& path, uint64_t offset, size_t n);
// Copies the file from into a new file to, synced; throws Error naming the file.
void copyFile(const std::string& from, const std::string& to);

}  // namespace xbase::platform
