// Workbooks written by the console read back by other programs' readers, cell by cell: the
// Excel 5.0 files by python3-xlrd, Gnumeric's ssconvert and LibreOffice, the xlsx files by
// python3-openpyxl. A reader that is not installed is skipped with the reason printed.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sstream>

#include "desk/reports/book/book_file.h"
#include "shared/xbase/codepage.h"
#include "tests/desk/book/book_samples.h"
#include "tests/test_support.h"

namespace {

using book::BookFormat;
using book::CellBook;
using testing_support::TempDir;

const char* kPython = "/usr/bin/python3";
const char* kSsconvert = "/usr/bin/ssconvert";
const char* kSoffice = "/usr/bin/soffice";

bool runs(const char* program) { return QFileInfo(QString::fromUtf8(program)).isExecutable(); }

bool pythonHas(const char* module) {
  return runs(kPython) &&
         testing_support::run({kPython, "-c", std::string("import ") + module}).exitCode == 0;
}

std::string escaped(const QString& text) {
  std::string out;
  for (char ch : text.toStdString()) {
    switch (ch) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += ch;
    }
  }
  return out;
}

// What a reader should print for book: one line per cell, "row TAB column TAB kind TAB value".
// Typed readers tell numbers ("n") from texts ("s"); a CSV only has the values ("?"). In an Excel
// 5.0 file texts pass through Windows-1251.
std::vector<std::string> expected(const CellBook& b, bool typed, bool viaCp1251) {
  std::vector<std::string> out;
  b.forEach([&](int r, int c, const QString& text) {
    const bool number = book::wholeNumber(text).has_value();
    QString value = text;
    if (viaCp1251 && !number) {
      value = QString::fromStdString(xbase::decode(
          xbase::CodePage::Cp1251, xbase::encode(xbase::CodePage::Cp1251, text.toStdString())));
    }
    out.push_back(std::to_string(r) + "\t" + std::to_string(c) + "\t" +
                  (typed ? (number ? "n" : "s") : "?") + "\t" + escaped(value));
  });
  return out;
}

// The cell lines read_book.py prints for file (its "#sheet" line goes to sheet).
std::vector<std::string> readBack(const std::string& how, const std::string& file,
                                  std::string* sheet = nullptr) {
  auto r = testing_support::run({kPython, KVESTAR_READ_BOOK, how, file});
  EXPECT_EQ(r.exitCode, 0) << how << " could not read " << file << ":\n" << r.err;
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("#sheet\t", 0) == 0) {
      if (sheet) *sheet = line.substr(7);
    } else {
      lines.push_back(line);
    }
  }
  return lines;
}

struct Sample {
  const char* name;
  CellBook book;
};

std::vector<Sample> samples() {
  return {{"mixed", book_test::mixedBook()},
          {"grid200x100", book_test::gridBook(200, 100)},
          {"single", [] {
             CellBook b;
             b.setText(1, 1, "Один");
             return b;
           }()}};
}

// Saves every sample in format into tmp, returning the paths in sample order.
std::vector<std::string> saveAll(const TempDir& tmp, BookFormat format) {
  std::vector<std::string> paths;
  for (const Sample& s : samples()) {
    const std::string path =
        tmp.file(std::string(s.name) + (format == BookFormat::Xls ? ".xls" : ".xlsx"));
    book::saveBook(s.book, QString::fromStdString(path), format);
    paths.push_back(path);
  }
  return paths;
}

TEST(BookReaders, XlrdReadsEveryCellOfOurExcel5FilesWithItsKind) {
  if (!pythonHas("xlrd")) GTEST_SKIP() << "python3-xlrd is not installed";
  TempDir tmp;
  const auto paths = saveAll(tmp, BookFormat::Xls);
  const auto all = samples();
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(all[i].name);
    std::string sheet;
    EXPECT_EQ(readBack("xlrd", paths[i], &sheet), expected(all[i].book, true, true));
    EXPECT_EQ(sheet, "Лист1");
  }
}

TEST(BookReaders, OpenpyxlReadsEveryCellOfOurXlsxFilesWithItsKind) {
  if (!pythonHas("openpyxl")) GTEST_SKIP() << "python3-openpyxl is not installed";
  TempDir tmp;
  const auto paths = saveAll(tmp, BookFormat::Xlsx);
  const auto all = samples();
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(all[i].name);
    std::string sheet;
    EXPECT_EQ(readBack("openpyxl", paths[i], &sheet), expected(all[i].book, true, false));
    EXPECT_EQ(sheet, "Лист1");
  }
}

TEST(BookReaders, GnumericConvertsOurExcel5FilesToTheSameCells) {
  if (!runs(kSsconvert)) GTEST_SKIP() << "Gnumeric's ssconvert is not installed (gnumeric)";
  if (!runs(kPython)) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  TempDir tmp;
  const auto paths = saveAll(tmp, BookFormat::Xls);
  const auto all = samples();
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(all[i].name);
    const std::string csv = paths[i] + ".csv";
    auto r =
        testing_support::run({kSsconvert, "--export-type=Gnumeric_stf:stf_csv", paths[i], csv});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readBack("csv", csv), expected(all[i].book, false, true));
  }
}

TEST(BookReaders, LibreOfficeConvertsOurExcel5FilesToTheSameCells) {
  if (!runs(kSoffice)) GTEST_SKIP() << "LibreOffice is not installed (libreoffice-calc-nogui)";
  if (!runs(kPython)) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  TempDir tmp;
  const auto paths = saveAll(tmp, BookFormat::Xls);
  QDir().mkpath(QString::fromStdString(tmp.file("csv")));
  // One run converts every file; a profile of its own keeps it apart from any other instance.
  std::vector<std::string> argv = {kSoffice,
                                   "-env:UserInstallation=file://" + tmp.file("profile"),
                                   "--headless",
                                   "--convert-to",
                                   "csv:Text - txt - csv (StarCalc):44,34,76",
                                   "--outdir",
                                   tmp.file("csv")};
  argv.insert(argv.end(), paths.begin(), paths.end());
  auto r = testing_support::run(argv);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const auto all = samples();
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(all[i].name);
    const std::string csv = tmp.file("csv/" + std::string(all[i].name) + ".csv");
    ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(csv))) << r.out << r.err;
    EXPECT_EQ(readBack("csv", csv), expected(all[i].book, false, true));
  }
}

// The comparison path itself, on a workbook made by other software (read from the shared
// fixtures at run time, never copied): xlrd's typed cells and Gnumeric's CSV give the same
// values, the texts among them.
TEST(BookReaders, XlrdAndGnumericAgreeOnAnExcel5WorkbookMadeElsewhere) {
  if (!pythonHas("xlrd")) GTEST_SKIP() << "python3-xlrd is not installed";
  if (!runs(kSsconvert)) GTEST_SKIP() << "Gnumeric's ssconvert is not installed (gnumeric)";
  const char* shared = std::getenv("KVESTAR_SHARED_FIXTURES");
  const std::string fixture =
      std::string(shared ? shared : "") + "/biff5/biff5_test_version_excel5.xls";
  if (!QFileInfo::exists(QString::fromStdString(fixture))) {
    GTEST_SKIP() << "the shared fixture " << fixture << " is not there";
  }
  TempDir tmp;
  auto r = testing_support::run(
      {kSsconvert, "--export-type=Gnumeric_stf:stf_csv", fixture, tmp.file("f.csv")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto valuesOnly = [](std::vector<std::string> lines) {
    for (std::string& l : lines) {
      const size_t kind = l.find('\t', l.find('\t') + 1);
      l.replace(kind + 1, 1, "?");
    }
    return lines;
  };
  const auto typed = readBack("xlrd", fixture);
  EXPECT_EQ(valuesOnly(typed), readBack("csv", tmp.file("f.csv")));
  EXPECT_NE(std::find(typed.begin(), typed.end(), "1\t1\ts\tShared String"), typed.end());
}

}  // namespace
