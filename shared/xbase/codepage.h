// Code pages of the tables: CP866 (DOS Russian), which every table of ours holds, and
// Windows-1251, which some tables made elsewhere hold. Text is UTF-8 everywhere above the engine.
//
// Every one of the 256 codes of each page decodes to one Unicode character and encodes back to
// the same byte (Windows-1251's unassigned 0x98 maps to U+0098). A character the page lacks is
// written as its nearest form where one is obvious (quotes as ", dashes as -, І as I, Ґ as Г),
// otherwise as '?', so a text keeps its width in characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace xbase {

// CP866 is what our tables hold; the others are read from tables that other programs marked so.
enum class CodePage { Cp866, Cp1251, Cp1252, Cp437, Cp850 };

std::string decode(CodePage page, std::string_view bytes);
std::string encode(CodePage page, std::string_view utf8);

inline std::string cp866ToUtf8(std::string_view bytes) { return decode(CodePage::Cp866, bytes); }
inline std::string utf8ToCp866(std::string_view utf8) { return encode(CodePage::Cp866, utf8); }

// The code page a table's header mark (byte 29) names; 0 and unknown marks read as CP866.
CodePage codePageOfMark(uint8_t mark);

// UTF-8 helpers. Malformed sequences count as one character each (U+FFFD).
char32_t nextCodePoint(std::string_view s, size_t& pos);
void appendUtf8(std::string& out, char32_t c);
size_t utf8Length(std::string_view s);
// The first n characters of s.
std::string utf8Left(std::string_view s, size_t n);

// Lower case of ASCII and Cyrillic letters (Ё included); other characters unchanged.
char32_t lowerChar(char32_t c);
char32_t upperChar(char32_t c);
std::string foldCase(std::string_view utf8);
std::string upperCase(std::string_view utf8);

// Whether two names (of fields, tags, files) are equal regardless of ASCII letter case.
bool sameNameNoCase(std::string_view a, std::string_view b);

// Upper case of one CP866 byte (for UPPER() in index expressions).
uint8_t upperCp866(uint8_t b);

}  // namespace xbase
