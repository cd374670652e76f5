// Rar4Writer: writes a RAR 4.x archive (the block layout readable by every RAR reader since
// version 2.9) holding files stored without compression.
//
// Each archive is written to a temporary file beside the archive's path; finish() renames it
// over that path. Until finish() has returned, the archive's path is never touched: a failure
// (an unreadable file, a full disk, a file that shrank while it was read) throws, and the
// destructor removes the temporary file, so a failed run leaves no archive and keeps an old
// archive of that name as it was.
//
// Files are streamed: the header is written with room for the CRC, the bytes are copied in
// blocks while their CRC32 is computed, and the header is then rewritten in place. Memory does
// not grow with the size of a file. Runs of zero bytes a whole block long are left as holes
// in the archive file (they read back as zeros), so sparse inputs stay cheap on disk.
//
// Entries are written as a Win32 host writes them: names with backslash separators (an OEM
// CP866 name followed by the encoded Unicode name when the name is not plain ASCII), the
// modification time as an MS-DOS local time plus its fraction of a second, and the Win32
// attributes (archive, read-only when the owner may not write). Files of 2 GiB and more get
// the 64-bit size fields.
//
// Errors are xbase::Error naming the file concerned. Not safe for concurrent use.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace rar {

// The bytes of one RAR 4.x file header (from HEAD_CRC to the end of the name and EXT_TIME).
struct FileHeaderInfo {
  std::string name;  // UTF-8, '/' or '\\' as separators
  uint64_t size = 0;
  uint32_t crc = 0;
  time_t mtime = 0;
  long mtimeNanoseconds = 0;
  uint32_t attributes = 0x20;
};
std::string rar4FileHeader(const FileHeaderInfo& info);

// The marker block, the archive header and the end-of-archive block.
std::string_view rar4Start();
std::string_view rar4End();

class Rar4Writer {
 public:
  // Creates the temporary file in the directory of archivePath. Throws when it cannot.
  explicit Rar4Writer(std::string archivePath);
  ~Rar4Writer();
  Rar4Writer(const Rar4Writer&) = delete;
  Rar4Writer& operator=(const Rar4Writer&) = delete;

  // Adds the regular file at sourcePath under storedName (UTF-8, '/' separators allowed).
  // REQUIRES: finish() has not been called.
  void addFile(const std::string& sourcePath, const std::string& storedName);
  // Writes the end block, flushes the file to disk and renames it over the archive's path.
  void finish();

 private:
  void writeAll(const char* data, size_t n);
  void writeAt(uint64_t offset, std::string_view bytes);
  [[noreturn]] void failWrite(int err);

  std::string path_, tempPath_;
  int fd_ = -1;
  uint64_t offset_ = 0;
  uint64_t flushed_ = 0;  // written back up to here
  bool finished_ = false;
};

}  // namespace rar
