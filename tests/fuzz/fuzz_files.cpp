/*
 * Converts between the three files of a fuzz input and one byte string. Reading moves a single
 * pointer through the input, each part starting where the one before stopped, and bad lengths are
 * cut short instead of refused, so any bytes give a set of files.
 */
#include "tests/fuzz/fuzz_files.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "shared/xbase/byte_order.h"

namespace fuzz {

namespace {

void put32(std::string& out, uint32_t v) {
  char b[4];
  xbase::writeLE32(b, v);
  out.append(b, sizeof b);
}

// Takes a length-prefixed part; a length past the end takes what is left.
std::string take(const uint8_t*& p, const uint8_t* end) {
  // Too few bytes for a length: the leftovers are dropped, so the parts after this one are empty
  // too.
  if (end - p < 4) {
    p = end;
    return {};
  }
  uint32_t n = xbase::readLE32(p);
  p += 4;
  // A length of 100 with 10 bytes left takes 10, keeping p within end.
  size_t len = std::min<size_t>(n, static_cast<size_t>(end - p));
  std::string s(reinterpret_cast<const char*>(p), len);
  p += len;
  return s;
}

void write(const std::string& path, const std::string& bytes, bool keep) {
  std::filesystem::remove(path);
  if (!keep) return;
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

const std::string& folder() {
  // Made once per process, on the first call; mkdtemp puts the real name into t in place.
  static const std::string dir = [] {
    std::string t = (std::filesystem::temp_directory_path() / "kvestar-fuzz-XXXXXX").string();
    if (!mkdtemp(t.data())) std::abort();
    return t + "/";
  }();
  return dir;
}

std::string pack(const Files& f) {
  std::string out(1, static_cast<char>((f.mdx ? 1 : 0) | (f.dbt ? 2 : 0)));
  put32(out, static_cast<uint32_t>(f.dbf.size()));
  out += f.dbf;
  put32(out, static_cast<uint32_t>(f.index.size()));
  out += f.index;
  return out + f.memo;
}

std::string unpack(const uint8_t* data, size_t size) {
  const uint8_t* p = data;
  const uint8_t* end = data + size;
  // An empty input reads nothing and still yields an empty t.dbf.
  const uint8_t flags = size ? *p++ : 0;
  // Declarators are initialised left to right, so the table is taken before the index.
  std::string dbf = take(p, end), index = take(p, end);
  std::string memo(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p));
  const std::string& d = folder();
  for (const char* stale : {"t.cdx", "t.mdx", "t.fpt", "t.dbt"}) std::filesystem::remove(d + stale);
  // What a repair left beside the files of the last input goes too.
  for (const auto& e : std::filesystem::directory_iterator(d)) std::filesystem::remove(e.path());
  write(d + "t.dbf", dbf, true);
  write(d + ((flags & 1) ? "t.mdx" : "t.cdx"), index, !index.empty());
  write(d + ((flags & 2) ? "t.dbt" : "t.fpt"), memo, !memo.empty());
  return d + "t.dbf";
}

}  // namespace fuzz
