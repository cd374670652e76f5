// Extraction of a RAR archive (RAR 4.x or 5.0, stored or compressed, as any archiver makes
// them) into a directory, through libarchive.
//
// Nothing in the target directory changes until the whole archive has been read and every
// entry checked: each file's bytes are written under a temporary name in a hidden folder of
// the target directory while their CRC32 is compared with the one the archive's headers give
// (libarchive itself does not check stored entries). Only when every entry has passed are
// the files renamed into place, replacing files of the same name; a name that differs from an
// existing file's only in letter case replaces that file. A damaged or truncated archive, an
// entry whose name is absolute or climbs out with "..", a link that points outside, or a full
// disk throws, and the temporary files are removed.
//
// WithFolders ("x") recreates the stored folders below the target; Flat ("e") puts every file
// directly into the target and skips folder entries. The target directory is made when it is
// missing. Folders on the way that are symbolic links are refused, so nothing is written
// outside the target.
//
// Throws Failure with the exit status for the failure.
#pragma once

#include <string>

namespace rar {

enum class ExtractMode { WithFolders, Flat };

// Returns the number of files written.
int extractArchive(const std::string& archivePath, const std::string& targetDir, ExtractMode mode);

}  // namespace rar
