/*
 * Converts text between single-byte code pages and UTF-8, and offers the UTF-8 walking and case
 * helpers used around that. Decoding indexes a 128-entry table with the byte's upper half, while
 * encoding looks the character up in a hash map inverted from the same table, so the two
 * directions can't drift apart. Whatever reads UTF-8 here goes through nextCodePoint, which moves
 * the caller's position, and whatever writes multi-byte UTF-8 goes through appendUtf8. The only
 * shared state is the constant tables and the reverse maps, which are built on first use and then
 * only read.
 */
#include "xbase/codepage.h"

#include <array>
#include <unordered_map>

namespace xbase {

namespace {

// Unicode of the bytes 0x80-0xFF; the lower half is ASCII in both pages.
constexpr char16_t kCp866High[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};

// Indexed by byte - 0x80 like the table above. The letters А-я form one run here: U+0410 is at
// index 64, so byte 0xC0 decodes to it.
constexpr char16_t kCp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

const char16_t* highHalf(CodePage page) {
  return page == CodePage::Cp866 ? kCp866High : kCp1251High;
}

// The reverse map of one page, built once.
const std::unordered_map<char32_t, uint8_t>& reverseMap(CodePage page) {
  // Function-local statics are initialised once even when several threads arrive together. The
  // first call builds both maps, whichever page it asks for.
  static const auto build = [](const char16_t* high) {
    std::unordered_map<char32_t, uint8_t> m;
    // Only bytes from 0x80 up are entered, so callers must handle ASCII before looking here.
    for (int i = 0; i < 128; ++i) m.emplace(high[i], static_cast<uint8_t>(0x80 + i));
    return m;
  };
  static const std::unordered_map<char32_t, uint8_t> m866 = build(kCp866High);
  static const std::unordered_map<char32_t, uint8_t> m1251 = build(kCp1251High);
  return page == CodePage::Cp866 ? m866 : m1251;
}

// The nearest character for one that the page lacks, or 0 when there is none.
char32_t fallback(char32_t c) {
  // Asked only after the page's own map has missed, so « stays « in Windows-1251 and becomes a
  // plain quote in CP866. A result may itself be non-ASCII, and then needs a second lookup in the
  // page.
  switch (c) {
    case 0x00AB: case 0x00BB: case 0x201E: case 0x201C: case 0x201D: case 0x201F:
      return '"';
    case 0x2018: case 0x2019: case 0x201A: case 0x2039: case 0x203A:
      return '\'';
    case 0x2013: case 0x2014: case 0x2012: case 0x2015: case 0x00AD: case 0x2212:
      return '-';
    case 0x0406: return 'I';
    case 0x0456: return 'i';
    case 0x0490: return 0x0413;  // Ґ -> Г
    case 0x0491: return 0x0433;  // ґ -> г
    case 0x0408: return 'J';
    case 0x0458: return 'j';
    case 0x0405: return 'S';
    case 0x0455: return 's';
    case 0x00A0: return ' ';
    default: return 0;
  }
}

}  // namespace

std::string decode(CodePage page, std::string_view bytes) {
  const char16_t* high = highHalf(page);
  std::string out;
  // Cyrillic letters take two bytes in UTF-8. Box-drawing characters take three, so the string may
  // still grow past this.
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else {
      appendUtf8(out, high[b - 0x80]);
    }
  }
  return out;
}

// Writes exactly one byte for each code point read, including the U+FFFD that stands for a
// malformed byte, which ends up as '?'.
std::string encode(CodePage page, std::string_view utf8) {
  const auto& rev = reverseMap(page);
  std::string out;
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t c = nextCodePoint(utf8, pos);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    auto it = rev.find(c);
    if (it == rev.end()) {
      char32_t f = fallback(c);
      // For CP866, Ґ misses, falls back to Г (U+0413), and this second lookup finds byte 0x83.
      if (f != 0) it = rev.find(f);
      // An ASCII replacement is its own byte value and is absent from the reverse map, so without
      // this branch it would come out as '?'.
      if (f != 0 && f < 0x80) {
        out.push_back(static_cast<char>(f));
        continue;
      }
    }
    out.push_back(it != rev.end() ? static_cast<char>(it->second) : '?');
  }
  return out;
}

CodePage codePageOfMark(uint8_t mark) {
  return mark == 0xC9 ? CodePage::Cp1251 : CodePage::Cp866;
}

// Requires pos < s.size(), as the first byte is read unchecked. Always advances pos by at least
// one, which is what ends the callers' loops.
char32_t nextCodePoint(std::string_view s, size_t& pos) {
  auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  // The lead byte's high bits give the sequence length; 0 marks a stray continuation byte or an
  // invalid lead.
  int len = (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || pos + len > s.size()) {
    ++pos;
    return 0xFFFD;
  }
  // Keeps the payload bits of the lead byte. For D0 93 the length is 2 and the mask 0x1F, leaving
  // 0x10; shifting by 6 and adding 0x13 gives U+0413.
  char32_t c = b0 & (0x7F >> len);
  for (int i = 1; i < len; ++i) {
    auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) {
      // Skips the lead byte alone, so a valid character right after a broken sequence isn't
      // swallowed: E2 82 41 yields U+FFFD twice, then 'A'.
      ++pos;
      return 0xFFFD;
    }
    c = (c << 6) | (b & 0x3F);
  }
  pos += len;
  return c;
}

// Picks the shortest form that holds c, with six bits in each continuation byte: U+2116 becomes E2
// 84 96.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

size_t utf8Length(std::string_view s) {
  size_t n = 0;
  for (size_t pos = 0; pos < s.size(); ++n) nextCodePoint(s, pos);
  return n;
}

// Cuts only where nextCodePoint stops, so a well-formed character is never split. The original
// bytes are copied, malformed ones included, and a text shorter than n characters comes back
// whole.
std::string utf8Left(std::string_view s, size_t n) {
  size_t pos = 0;
  for (size_t i = 0; i < n && pos < s.size(); ++i) nextCodePoint(s, pos);
  return std::string(s.substr(0, pos));
}

char32_t lowerChar(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= 0x0410 && c <= 0x042F) return c + 32;
  // Ѐ-Џ lie 80 below their lower-case forms, unlike А-Я at 32: Ё U+0401 becomes U+0451. Letters
  // outside these ranges, such as Ґ, stay as they are.
  if (c >= 0x0400 && c <= 0x040F) return c + 80;
  return c;
}

char32_t upperChar(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c >= 0x0430 && c <= 0x044F) return c - 32;
  if (c >= 0x0450 && c <= 0x045F) return c - 80;
  return c;
}

namespace {
// Rebuilds the text one code point at a time, so a malformed byte comes out as the three bytes of
// U+FFFD and the result can be longer than the input.
template <typename F>
std::string mapChars(std::string_view s, F f) {
  std::string out;
  out.reserve(s.size());
  for (size_t pos = 0; pos < s.size();) appendUtf8(out, f(nextCodePoint(s, pos)));
  return out;
}
}  // namespace

std::string foldCase(std::string_view utf8) { return mapChars(utf8, lowerChar); }
std::string upperCase(std::string_view utf8) { return mapChars(utf8, upperChar); }

uint8_t upperCp866(uint8_t b) {
  if (b >= 'a' && b <= 'z') return b - 32;
  // CP866 splits the lower-case letters: а-п at 0xA0 sit 0x20 above their capitals, but р-я at
  // 0xE0 sit 0x50 above theirs, so 0xE0 becomes 0x90.
  if (b >= 0xA0 && b <= 0xAF) return b - 0x20;
  if (b >= 0xE0 && b <= 0xEF) return b - 0x50;
  // From 0xF0 to 0xF7 capital and small letters alternate, as with Ё 0xF0 and ё 0xF1, so the
  // capital is one below.
  if (b == 0xF1 || b == 0xF3 || b == 0xF5 || b == 0xF7) return b - 1;
  return b;
}

}  // namespace xbase
