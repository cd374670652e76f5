/*
 * Checks code page conversion in both directions, then what becomes of characters a page lacks,
 * then case mapping and character counts. The round trip needs no table of its own, because the
 * input byte is its own expected result; the other tests compare with bytes and strings written
 * out by hand. The tests share no state.
 */
#include "shared/xbase/codepage.h"

#include <gtest/gtest.h>

using namespace xbase;

TEST(CodePage, EveryByteRoundTripsInBothPages) {
  for (CodePage page :
       {CodePage::Cp866, CodePage::Cp1251, CodePage::Cp1252, CodePage::Cp437, CodePage::Cp850}) {
    for (int b = 0; b < 256; ++b) {
      std::string byte(1, static_cast<char>(b));
      std::string utf8 = decode(page, byte);
      EXPECT_EQ(utf8Length(utf8), 1u) << b;
      // Two bytes of one page decoding to the same character would fail here, since encoding can
      // give back only one of them.
      EXPECT_EQ(encode(page, utf8), byte) << "byte " << b;
    }
  }
}

TEST(CodePage, RussianAlphabetHasTheDosCodes) {
  // А-П at 0x80, а-п at 0xA0, р-я at 0xE0, Ё/ё at 0xF0/0xF1; in 1251 А at 0xC0 and Ё at 0xA8.
  EXPECT_EQ(utf8ToCp866("АПаперяЁё"), "\x80\x8F\xA0\xAF\xA5\xE0\xEF\xF0\xF1");
  EXPECT_EQ(encode(CodePage::Cp1251, "АяЁё"), "\xC0\xFF\xA8\xB8");
  EXPECT_EQ(cp866ToUtf8("\x88\xA2\xA0\xAD\xAE\xA2 \x8F\xF1\xE2\xE0"), "Иванов Пётр");
  EXPECT_EQ(cp866ToUtf8("Latin 123"), "Latin 123");
}

TEST(CodePage, MissingCharactersTakeTheirNearestForm) {
  struct Case {
    const char* in;
    const char* out866;
  } cases[] = {
      {"«Ёлка»", "\"\xF0\xAB\xAA\xA0\""},
      {"a–b—c", "a-b-c"},
      {"Іі", "Ii"},
      {"Ґ", "\x83"},
      {"€", "?"},
      {"…", "?"},
  };
  for (const auto& c : cases) {
    std::string encoded = utf8ToCp866(c.in);
    EXPECT_EQ(encoded, c.out866) << c.in;
    EXPECT_EQ(encoded.size(), utf8Length(c.in)) << "width must stay the same for " << c.in;
  }
}

TEST(CodePage, CaseFoldingAndCharacterCounts) {
  EXPECT_EQ(foldCase("КЛАСС.DBF Ёж"), "класс.dbf ёж");
  EXPECT_EQ(upperCase("ответ ё"), "ОТВЕТ Ё");
  EXPECT_EQ(utf8Length("Привет"), 6u);
  EXPECT_EQ(utf8Left("Привет, мир", 6), "Привет");
  EXPECT_EQ(upperCp866(0xA0), 0x80);  // а -> А
  // The small letters lie in two ranges: а-п sit 0x20 above their capitals, р-я 0x50 above, so
  // 0xEF - 0x50 = 0x9F.
  EXPECT_EQ(upperCp866(0xEF), 0x9F);  // я -> Я
  EXPECT_EQ(upperCp866(0xF1), 0xF0);  // ё -> Ё
  EXPECT_EQ(upperCp866(0xB0), 0xB0);  // box drawing unchanged
}
