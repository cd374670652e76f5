// The cell book and the bytes of its files: the compound file's header and directory, the BIFF5
// records of cells, the format's limits, the choice of format from a file name, and saving that
// leaves an existing file as it was when it fails.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "desk/reports/book/biff5_writer.h"
#include "desk/reports/book/book_file.h"
#include "desk/reports/book/cell_book.h"
#include "desk/reports/book/compound_file.h"
#include "shared/xbase/byte_order.h"
#include "shared/xbase/error.h"
#include "tests/desk/book/book_samples.h"
#include "tests/shared/xbase/cdx_test_support.h"
#include "tests/test_support.h"

namespace {

using book::BookFormat;
using book::CellBook;
using cdx_test::hex;

// Reads four bytes at offset at as a little-endian number. Nothing checks the offset, so at + 4
// must not pass the end of s.
uint32_t u32At(const std::string& s, size_t at) { return xbase::readLE32(s.data() + at); }

TEST(CellBook, CellsCountFromOneAndTheEmptyTextEmptiesACell) {
  CellBook b;
  EXPECT_TRUE(b.isEmpty());
  EXPECT_EQ(b.rowCount(), 0);
  EXPECT_EQ(b.columnCount(), 0);
  b.setText(3, 5, "x");
  b.setText(1, 2, "y");
  EXPECT_EQ(b.text(3, 5), "x");
  EXPECT_EQ(b.text(5, 3), "");
  EXPECT_EQ(b.rowCount(), 3);
  EXPECT_EQ(b.columnCount(), 5);
  // The counts follow the filled cells and are not a high-water mark: with (3, 5) emptied only (1,
  // 2) is left, and the book shrinks from 3 x 5 to 1 x 2.
  b.setText(3, 5, "");
  EXPECT_EQ(b.rowCount(), 1);
  EXPECT_EQ(b.columnCount(), 2);
  EXPECT_EQ(b.cellCount(), 1);
  EXPECT_THROW(b.setText(0, 1, "a"), std::out_of_range);
  EXPECT_THROW(b.setText(1, 0, "a"), std::out_of_range);
  std::vector<std::pair<int, int>> order;
  b.setText(2, 1, "z");
  b.setText(1, 7, "w");
  // The cells are visited row by row and by column within a row, not in the order they were set:
  // (2, 1) was filled before (1, 7) but comes after it.
  b.forEach([&](int r, int c, const QString&) { order.push_back({r, c}); });
  EXPECT_EQ(order, (std::vector<std::pair<int, int>>{{1, 2}, {1, 7}, {2, 1}}));
  b.clear();
  EXPECT_TRUE(b.isEmpty());
  EXPECT_EQ(b.columnCount(), 0);
}

TEST(CellBook, OnlyWholeNumbersThatReadBackTheSameAreNumbers) {
  // An empty optional means the text stays a text. "007" and "-0" would lose characters if stored
  // as numbers, "12а" ends in a Cyrillic letter, and the digits of another script do not count.
  // Fifteen digits still pass, sixteen do not.
  const struct {
    const char* text;
    std::optional<double> number;
  } cases[] = {
      {"0", 0},    {"7", 7},    {"-12", -12}, {"999999999999999", 999999999999999.0},
      {"", {}},    {"-", {}},   {"-0", {}},   {"007", {}},
      {"+5", {}},  {" 5", {}},  {"5 ", {}},   {"1.5", {}},
      {"1e3", {}}, {"12а", {}}, {"١٢", {}},   {"1234567890123456", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(book::wholeNumber(QString::fromUtf8(c.text)), c.number) << c.text;
  }
}

TEST(CellBook, FiguresWithADecimalCommaAreNumbersThatKeepTheirDecimals) {
  // The second member is the number of digits after the comma, so "0,50" gives 0.5 with 2 decimals
  // and can be shown again with its zero. Four decimals are accepted, five are not, and a text
  // without a comma is left to wholeNumber.
  const struct {
    const char* text;
    std::optional<book::DecimalNumber> number;
  } cases[] = {
      {"0,45", {{0.45, 2}}},
      {"-0,12", {{-0.12, 2}}},
      {"3,0", {{3.0, 1}}},
      {"0,50", {{0.5, 2}}},
      {"12,3456", {{12.3456, 4}}},
      {"-0,0", {}},
      {"1,23456", {}},
      {"007,5", {}},
      {",5", {}},
      {"5,", {}},
      {"1.5", {}},
      {"1,5,0", {}},
      {"42", {}},
      {"1 234,5", {}},
      {"+1,5", {}},
      {"1234567890,5", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(book::decimalNumber(QString::fromUtf8(c.text)), c.number) << c.text;
  }
}

TEST(CompoundFile, HeaderDirectoryAndChainsOfOneStream) {
  const std::string stream(5000, 'x');  // ten sectors
  const std::string f = book::compoundFile("Book", stream);
  ASSERT_EQ(f.size(), 512u * (1 + 1 + 1 + 10));  // header, FAT, directory, stream
  // The fields checked here include the sector size as a power of two (09 is 512 bytes), one FAT
  // sector, the directory at sector 1 and the 4096-byte cutoff for small streams. FE FF FF FF in
  // the mini FAT and DIFAT starts says that the file has neither; the last four bytes list sector
  // 0 as the FAT.
  EXPECT_EQ(hex(f.substr(0, 80)),
            "D0 CF 11 E0 A1 B1 1A E1 00 00 00 00 00 00 00 00 "
            "00 00 00 00 00 00 00 00 3E 00 03 00 FE FF 09 00 "
            "06 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 "
            "01 00 00 00 00 00 00 00 00 10 00 00 FE FF FF FF "
            "00 00 00 00 FE FF FF FF 00 00 00 00 00 00 00 00");
  EXPECT_EQ(u32At(f, 80), 0xFFFFFFFFu);  // DIFAT[1] unused
  // FAT: the FAT sector, the directory's end, the stream's chain 2 -> 3 -> ... -> 11 -> end.
  const size_t fat = 512;
  // Each FAT entry is four bytes and belongs to the sector of the same number; sector n lies at
  // 512 * (n + 1) because the header comes first. Entry 0 marks the FAT itself, and entry 1 ends
  // the directory's chain after one sector.
  EXPECT_EQ(u32At(f, fat), 0xFFFFFFFDu);
  EXPECT_EQ(u32At(f, fat + 4), 0xFFFFFFFEu);
  for (uint32_t s = 2; s < 11; ++s) EXPECT_EQ(u32At(f, fat + 4 * s), s + 1);
  EXPECT_EQ(u32At(f, fat + 44), 0xFFFFFFFEu);
  EXPECT_EQ(u32At(f, fat + 48), 0xFFFFFFFFu);
  // Directory: "Root Entry" with the Excel 5 CLSID and its one child, then "Book".
  const size_t dir = 1024;
  // Names are UTF-16, so every second byte is zero; the explicit length keeps std::string from
  // stopping at the first of them. The name length that follows, 16 hex, is 22 bytes: ten
  // characters and the terminator.
  EXPECT_EQ(f.substr(dir, 20), std::string("R\0o\0o\0t\0 \0E\0n\0t\0r\0y\0", 20));
  EXPECT_EQ(hex(f.substr(dir + 64, 16)), "16 00 05 01 FF FF FF FF FF FF FF FF 01 00 00 00");
  EXPECT_EQ(hex(f.substr(dir + 80, 16)), "10 08 02 00 00 00 00 00 C0 00 00 00 00 00 00 46");
  // The root entry's start sector would point at the mini-stream; the end-of-chain mark says there
  // is none.
  EXPECT_EQ(u32At(f, dir + 116), 0xFFFFFFFEu);
  EXPECT_EQ(f.substr(dir + 128, 8), std::string("B\0o\0o\0k\0", 8));
  // Directory entries are 128 bytes long, with the first sector at offset 116 and the size at 120.
  // The size is the true 5000, not the 5120 bytes that ten sectors take, so a reader can drop the
  // 120 padding zeros checked last.
  EXPECT_EQ(u32At(f, dir + 128 + 116), 2u);
  EXPECT_EQ(u32At(f, dir + 128 + 120), 5000u);
  EXPECT_EQ(u32At(f, dir + 256 + 68), 0xFFFFFFFFu);  // unused entries have no siblings
  EXPECT_EQ(f.substr(1536, 5000), stream);
  EXPECT_EQ(f.substr(1536 + 5000), std::string(120, '\0'));
}

TEST(CompoundFile, ManyFatSectorsAreListedAndShortOrHugeStreamsRefused) {
  // 300,000 bytes take 586 sectors, which need 5 FAT sectors.
  const std::string f = book::compoundFile("Book", std::string(300000, 'y'));
  EXPECT_EQ(u32At(f, 0x2C), 5u);
  EXPECT_EQ(u32At(f, 0x30), 5u);  // the directory follows the FAT
  // The header lists the FAT sectors from offset 0x4C, and the FAT marks those same sectors as its
  // own. Five are needed because one holds 128 entries: 586 + 1 + 5 = 592 sectors are more than
  // the 512 that four could describe.
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(u32At(f, 0x4C + 4 * i), i);
    EXPECT_EQ(u32At(f, 512 + 4 * i), 0xFFFFFFFDu);
  }
  EXPECT_EQ(u32At(f, 0x4C + 20), 0xFFFFFFFFu);
  EXPECT_EQ(f.size(), 512u * (1 + 5 + 1 + 586));
  // A stream below 4096 bytes would have to live in the mini-stream, which this container does not
  // write, so 4095 is refused. The next case has an allowed length, which leaves the slash in the
  // name as the reason.
  EXPECT_THROW(book::compoundFile("Book", std::string(4095, 'z')), std::invalid_argument);
  EXPECT_THROW(book::compoundFile("Bo/ok", std::string(4096, 'z')), std::invalid_argument);
  EXPECT_THROW(book::compoundFile("Book", std::string(book::kMaxStreamBytes + 1, 'z')),
               std::length_error);
}

TEST(Biff5Writer, CellsBecomeLabelsInWindows1251AndCompactNumbers) {
  CellBook b;
  b.setText(2, 1, "Привет");
  b.setText(2, 2, "42");
  b.setText(3, 2, "600000000");
  const std::string s = book::biff5Stream(b);
  EXPECT_EQ(s.size(), 4096u);  // padded to the mini-stream cutoff
  EXPECT_EQ(hex(s.substr(0, 12)), "09 08 08 00 00 05 05 00 6C 09 C9 07");
  EXPECT_NE(hex(s).find("42 00 02 00 E3 04"), std::string::npos);  // CODEPAGE 1251
  EXPECT_NE(hex(s).find("04 02 0E 00 01 00 00 00 0F 00 06 00 CF F0 E8 E2 E5 F2"),
            std::string::npos);  // LABEL "Привет" at row 1, column 0
  // A compact number keeps the integer in the upper 30 bits and sets bit 1 to mark it as an
  // integer: 42 * 4 + 2 = 170, which is AA.
  EXPECT_NE(hex(s).find("7E 02 0A 00 01 00 01 00 0F 00 AA 00 00 00"), std::string::npos);
  // Beyond 30 bits: NUMBER with the double 600000000.
  EXPECT_NE(hex(s).find("03 02 0E 00 02 00 01 00 0F 00 00 00 00 00 A3 E1 C1 41"),
            std::string::npos);
  // DIMENSIONS: rows 1 to 3 (one past the last), columns 0 to 2.
  EXPECT_NE(hex(s).find("00 02 0A 00 01 00 03 00 00 00 02 00 00 00"), std::string::npos);
  // The sheet's BOF sits where BOUNDSHEET says.
  const size_t sheetName = s.find("\x05\xCB\xE8\xF1\xF2\x31");  // "Лист1"
  ASSERT_NE(sheetName, std::string::npos);
  // The match starts at the name's length byte. In BOUNDSHEET two bytes of flags and, before them,
  // the four-byte stream position of the sheet precede it, hence the 6.
  const uint32_t sheetAt = u32At(s, sheetName - 6);
  EXPECT_EQ(hex(s.substr(sheetAt, 6)), "09 08 08 00 00 05");
  EXPECT_EQ(hex(s.substr(sheetAt + 6, 2)), "10 00");
}

TEST(Biff5Writer, ABookBeyondTheFormatIsRefusedNamingWhatDoesNotFit) {
  // Each case passes a limit: 255 characters in a cell, 16384 rows or 256 columns. The message
  // must name the cell counted from 1, or the size that was reached.
  const struct {
    int row, column;
    QString text;
    const char* says;
  } cases[] = {
      {1, 1, QString(256, QChar(u'ж')), "строка 1, столбец 1"},
      {4, 7, QString(300, QChar(u'a')), "строка 4, столбец 7"},
      {16385, 1, "x", "16385 строк"},
      {1, 257, "x", "257 столбцов"},
  };
  for (const auto& c : cases) {
    CellBook b;
    b.setText(c.row, c.column, c.text);
    try {
      book::xlsFile(b);
      ADD_FAILURE() << c.says;
    } catch (const xbase::Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  CellBook fits;
  // All three limits are met exactly at once, so a check that is off by one would refuse this
  // book.
  fits.setText(16384, 256, QString(255, QChar(u'ж')));
  EXPECT_NO_THROW(book::xlsFile(fits));
  // Ґ is in Windows-1251 (A5); a character it lacks becomes its nearest form, or "?".
  CellBook outside;
  outside.setText(1, 1, "Ґ✓");
  EXPECT_NE(hex(book::biff5Stream(outside)).find("04 02 0A 00 00 00 00 00 0F 00 02 00 A5 3F"),
            std::string::npos);
}

TEST(BookFile, TheTypedExtensionOrElseTheChosenFilterDecidesTheFormat) {
  const QString xls = QString::fromUtf16(book::kXlsFilter);
  const QString xlsx = QString::fromUtf16(book::kXlsxFilter);
  // A known extension wins over the filter in any letter case and is kept as typed. An unknown one
  // such as .txt is treated as part of the name and gets the filter's extension after it; with no
  // filter either, the format is xls.
  const struct {
    const char* name;
    QString filter;
    book::BookTarget target;
  } cases[] = {
      {"/d/a.xls", xlsx, {"/d/a.xls", BookFormat::Xls}},
      {"/d/a.XLSX", xls, {"/d/a.XLSX", BookFormat::Xlsx}},
      {"/d/a.Xls", xls, {"/d/a.Xls", BookFormat::Xls}},
      {"/d/Годовая (отчет)  10А", xls, {"/d/Годовая (отчет)  10А.xls", BookFormat::Xls}},
      {"/d/a", xlsx, {"/d/a.xlsx", BookFormat::Xlsx}},
      {"/d/a.txt", xlsx, {"/d/a.txt.xlsx", BookFormat::Xlsx}},
      {"/d/a", "", {"/d/a.xls", BookFormat::Xls}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(book::bookTarget(QString::fromUtf8(c.name), c.filter), c.target) << c.name;
  }
}

TEST(BookFile, AProposedNameCannotPointAtAnotherFolder) {
  // Separators, the other characters Windows forbids in names and the tab each become one
  // underscore. Dots and double spaces stay: without a slash, ".._.._etc_x" is just a name in the
  // current folder.
  const struct {
    const char* name;
    const char* safe;
  } cases[] = {
      {"Годовая (отчет)  10А", "Годовая (отчет)  10А"},
      {"Годовая (отчет)  10/", "Годовая (отчет)  10_"},
      {"../../etc/x", ".._.._etc_x"},
      {"a\\b:c*d?e\"f<g>h|i\tj", "a_b_c_d_e_f_g_h_i_j"},
  };
  for (const auto& c : cases) EXPECT_EQ(book::safeFileName(QString::fromUtf8(c.name)), c.safe);
}

// Hidden files are included so that a leftover temporary file with a dotted name would show up;
// folders are left out. Sorting by name lets the result be compared with a fixed list.
QStringList filesIn(const QString& dir) {
  return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

TEST(BookFile, SavingReplacesAnExistingFileAndKeepsItsPermissions) {
  testing_support::TempDir tmp;
  for (BookFormat format : {BookFormat::Xls, BookFormat::Xlsx}) {
    const QString path = QString::fromStdString(tmp.file("отчёт"));
    testing_support::writeFile(path.toStdString(), "old");
    // Group write is a permission that a newly created file often lacks, so finding it after the
    // save shows that it was carried over from the old file.
    QFile::setPermissions(
        path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup);
    book::saveBook(book_test::mixedBook(), path, format);
    const std::string bytes = testing_support::readFile(path.toStdString());
    EXPECT_EQ(bytes.substr(0, 4), format == BookFormat::Xls ? "\xD0\xCF\x11\xE0" : "PK\x03\x04");
    EXPECT_TRUE(QFile::permissions(path) & QFile::WriteGroup);
    EXPECT_EQ(filesIn(QString::fromStdString(tmp.path())), QStringList{"отчёт"});
  }
  // The comma expression saves the book first and then yields the bytes read back, so the file on
  // disk is compared with what xlsFile builds in memory.
  EXPECT_EQ(book::xlsFile(book_test::mixedBook()),
            (book::saveBook(book_test::mixedBook(), QString::fromStdString(tmp.file("b.xls")),
                            BookFormat::Xls),
             testing_support::readFile(tmp.file("b.xls"))));
}

TEST(BookFile, AFailedSaveLeavesTheOldFileAndNoTemporaryFileAndNamesTheFile) {
  testing_support::TempDir tmp;
  const QString dir = QString::fromStdString(tmp.path());
  const QString old = dir + "report.xls";
  testing_support::writeFile(old.toStdString(), "the old report");
  CellBook tooLong;
  tooLong.setText(2, 3, QString(256, QChar(u'я')));
  // A folder already bears the target's name, so the finished file cannot take its place. This
  // makes the save fail at a later point than a book that does not fit the format.
  QDir().mkpath(dir + "folder.xls");
  CellBook beyondXlsx;
  beyondXlsx.setText(7, 2, QString(32768, QChar(u'я')));
  const struct {
    QString path;
    const CellBook book;
    BookFormat format;
    const char* says;
  } cases[] = {
      {old, tooLong, BookFormat::Xls, "строка 2, столбец 3"},
      {dir + "folder.xls", book_test::mixedBook(), BookFormat::Xls, "папка"},
      {dir + "missing/r.xlsx", book_test::mixedBook(), BookFormat::Xlsx, "missing"},
      {dir + "report.xlsx", beyondXlsx, BookFormat::Xlsx, "строка 7, столбец 2"},
  };
  for (const auto& c : cases) {
    try {
      book::saveBook(c.book, c.path, c.format);
      ADD_FAILURE() << c.says;
    } catch (const xbase::Error& e) {
      const std::string m = e.what();
      EXPECT_EQ(e.file(), c.path.toStdString());
      // rfind with position 0 can match only at the start, so the message must begin with the
      // path.
      EXPECT_EQ(m.rfind(c.path.toStdString() + ": не удалось сохранить книгу", 0), 0u) << m;
      EXPECT_NE(m.find(c.says), std::string::npos) << m;
    }
    // Checked after each case, also those aimed at another path. The list of files must hold
    // report.xls alone, so neither a temporary file nor a partial report.xlsx may remain.
    EXPECT_EQ(testing_support::readFile(old.toStdString()), "the old report");
    EXPECT_EQ(filesIn(dir), QStringList{"report.xls"});
  }
}

}  // namespace
