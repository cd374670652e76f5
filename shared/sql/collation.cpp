#include "shared/sql/collation.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstring>

namespace sql {

namespace {

// One character of a text: its code point, or 0x110000 + byte for a byte that does not start
// a valid UTF-8 sequence.
uint32_t nextChar(std::string_view s, size_t& i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 1) {
    ++i;
    return c;
  }
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0x110000 + c;
  }
  uint32_t cp = c & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0x110000 + c;
    }
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  i += len;
  return cp;
}

// The three weights of a character: the letter, the Ё mark, the case.
struct Weights {
  uint32_t primary;
  uint8_t secondary;  // 1 for Ё and ё
  uint8_t tertiary;   // 1 for a capital
};

Weights weigh(uint32_t cp) {
  // Other characters (blanks, punctuation, symbols) sort before digits and letters, by code
  // point; characters beyond the Cyrillic block after every letter.
  constexpr uint32_t kDigits = 0x200000, kLatin = 0x200100, kCyrillic = 0x200200,
                     kOtherCyrillic = 0x200300, kBeyond = 0x300000;
  if (cp >= '0' && cp <= '9') return {kDigits + (cp - '0'), 0, 0};
  if (cp >= 'a' && cp <= 'z') return {kLatin + (cp - 'a'), 0, 0};
  if (cp >= 'A' && cp <= 'Z') return {kLatin + (cp - 'A'), 0, 1};
  // А..Я and а..я are in alphabet order in Unicode, save Ё, which goes with Е (the 6th letter).
  if (cp >= 0x0410 && cp <= 0x042F) return {kCyrillic + (cp - 0x0410), 0, 1};
  if (cp >= 0x0430 && cp <= 0x044F) return {kCyrillic + (cp - 0x0430), 0, 0};
  if (cp == 0x0401) return {kCyrillic + 5, 1, 1};
  if (cp == 0x0451) return {kCyrillic + 5, 1, 0};
  // The rest of the Cyrillic block (Є, Ї, Ў, ...): capitals U+0400..U+040F, small U+0450..U+045F.
  if (cp >= 0x0400 && cp <= 0x040F) return {kOtherCyrillic + (cp - 0x0400), 0, 1};
  if (cp >= 0x0450 && cp <= 0x045F) return {kOtherCyrillic + (cp - 0x0450), 0, 0};
  if (cp < 0x0400) return {cp, 0, 0};
  return {kBeyond + cp, 0, 0};
}

// Compares the two texts on one level of weights.
template <typename Level>
int compareLevel(std::string_view a, std::string_view b, Level level) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    auto wa = level(weigh(nextChar(a, i)));
    auto wb = level(weigh(nextChar(b, j)));
    if (wa != wb) return wa < wb ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

int collate(void*, int na, const void* a, int nb, const void* b) {
  return compareRussian(std::string_view(static_cast<const char*>(a), na),
                        std::string_view(static_cast<const char*>(b), nb));
}

}  // namespace

int compareRussian(std::string_view a, std::string_view b) {
  if (int c = compareLevel(a, b, [](const Weights& w) { return w.primary; })) return c;
  if (int c = compareLevel(a, b, [](const Weights& w) { return w.secondary; })) return c;
  if (int c = compareLevel(a, b, [](const Weights& w) { return w.tertiary; })) return c;
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int registerRussianCollation(sqlite3* db) {
  return sqlite3_create_collation_v2(db, kRussianCollation, SQLITE_UTF8, nullptr, collate, nullptr);
}

}  // namespace sql
