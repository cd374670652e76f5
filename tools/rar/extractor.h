// Extraction of a RAR archive (RAR 4.x or 5.0, stored or compressed, as any archiver makes
// them) into a directory, through libarchive.
//
// Nothing in the target directory changes until the whole archive has been read and every
// entry checked: each file's bytes are written under a temporary name in a hidden folder of
// the target directory (".kvestar-rar-" and six random characters) while their CRC32 is
// compared with the one the archive's headers give (libarchive itself does not check stored
// entries). Every target is checked as its entry is read, against the folder and the entries
// before it: a file where a folder is or will be, a folder (x/y) where a file is or will be, a
// path through a symbolic link, and two entries of one name (regardless of letter case) are
// refused before anything is renamed; in "e", a later entry whose last name is an earlier one's
// replaces it, as other archivers do. Only when every entry has passed are the files renamed into
// place, replacing files of the same name; a name that differs from an existing file's only in
// letter case replaces that file. A damaged or truncated archive, an entry whose name is absolute
// or climbs out with "..", a link that points outside, or a full disk throws, and the temporary
// files are removed.
//
// The renames change all or nothing: each replaced file is kept aside in the hidden folder until
// the last rename has succeeded, and a failed rename puts back every file replaced and removes
// every file and folder added. A journal of the renames, on disk before the first one, lets the
// next extraction into the folder do the same for a run that was killed: it puts back what such
// a run replaced and removes the hidden folders killed runs left (those whose lock, held while a
// run lasts, is free; "lock" is an open file description lock of fcntl). An old file that cannot
// be put back is never removed: its hidden folder stays, with the journal, the failure names it,
// and the next run tries again.
//
// WithFolders ("x") recreates the stored folders below the target; Flat ("e") puts every file
// directly into the target and skips folder entries. The target directory is made when it is
// missing. Folders on the way that are symbolic links are refused, so nothing is written
// outside the target.
//
// Throws Failure with the exit status for the failure.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace rar {

enum class ExtractMode { WithFolders, Flat };

// For tests: called before each step of the renames (a folder made or a file moved in) with its
// number from 0; an exception thrown here is that step's failure.
extern std::function<void(size_t step)> commitHook;

// Returns the number of files written.
int extractArchive(const std::string& archivePath, const std::string& targetDir, ExtractMode mode);

}  // namespace rar
