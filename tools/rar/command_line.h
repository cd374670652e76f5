// The archiver's command line, as the console gives it:
//   rar a [-ep1] ARCHIVE MASK... | @LISTFILE...   store the files the masks name
//   rar x [-o+] ARCHIVE [DIR/]                     extract with the stored folders
//   rar e [-o+] ARCHIVE [DIR]                      extract every file into DIR itself
//   rar -h                                         the usage text
// Switches may stand before or after the command and before the archive's name; "--" ends
// them, so that an archive or a file whose name begins with "-" is not read as one. A list file
// holds one mask per line (blank lines skipped, a closing CR dropped). A mask is a path whose
// last part may hold * and ?; it matches regular files of its folder, regardless of letter
// case. Without -ep1 a file is stored under the path of its mask (less a leading root and "."
// or ".." parts, so that no entry is absolute or climbs out) and its own name; with -ep1 under
// its name alone. A file named by two masks is stored once. "a" writes a new archive in
// place of any old one of that name, and only once every file has been stored.
//
// Existing files are replaced when extracting: "-o+" is accepted and is the only rule.
//
// Returns the exit status; messages (one line for a failure) go to err, the usage to out.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace rar {

int runCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The files the masks name, with their stored names, in mask order and within a mask in name
// order. Throws Failure (kNoFilesMatch) naming a mask that matches no file.
struct MatchedFile {
  std::string path;
  std::string storedName;
};
std::vector<MatchedFile> matchMasks(const std::vector<std::string>& masks, bool bareNames);

// Whether name matches pattern (* any run, ? one character) regardless of letter case.
bool maskMatches(std::string_view pattern, std::string_view name);

}  // namespace rar
