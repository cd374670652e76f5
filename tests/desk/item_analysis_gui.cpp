// The tab "Анализ заданий" driven as the teacher uses it: the three scopes, "Выполнить", the
// summary under the grid, "Сохранить" writing the workbook that python3-xlrd and
// python3-openpyxl read back, and the tab's cells on the "school" demo database equal to what
// "kvestar-db report items" prints.
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>

#include "desk/frame/console.h"
#include "desk/frame/tmain.h"
#include "desk/frame/tstart.h"
#include "desk/model/tdata.h"
#include "desk/reports/book/book_file.h"
#include "desk/reports/item_analysis_tab.h"
#include "desk/reports/report_tab.h"
#include "shared/settings.h"
#include "shared/ui/db_lookup.h"
#include "tests/desk/report_school.h"
#include "tests/gui_support.h"

using gui_test::ModalDriver;
using gui_test::PrivateSettings;

namespace {

const char* kPython = "/usr/bin/python3";

// Classes " 9А" (1), " 10А" (2) and " 10Б" (3); the assignment is topic 1 "Дроби" for " 10А",
// whose two pupils answered its two questions; one pupil each in " 10Б" and " 9А".
struct School : report_test::ReportSchool {
  School() {
    using report_test::Line;
    klassNamed(1, 9, "А");
    klassNamed(2, 10, "А");
    klassNamed(3, 10, "Б");
    pupil(1, 2, "Аверин Пётр");
    pupil(2, 2, "Белова Анна");
    pupil(3, 3, "Волков Иван");
    pupil(4, 1, "Громов Олег");
    tema(1, "Дроби");
    question(1, 1, "Сколько будет 1/2 + 1/2?");
    question(1, 2, "Сколько будет 1/3 + 1/3?");
    attempt(1, 1, 1, {Line{1, true, 1}, Line{2, true, 1}});
    attempt(2, 2, 1, {Line{1, false, 2}, Line{2, true, 1}});
    attempt(3, 3, 1, {Line{1, true, 1}, Line{2, false, 3}});
    attempt(4, 4, 1, {Line{1, false, 4}});
    zadacha(1, 2);
  }
};

// The console started on dir, its main window up, the reports page on "Анализ заданий".
struct Desk {
  PrivateSettings env;
  desk::Console c;
  desk::ItemAnalysisTab* tab = nullptr;

  bool start(const std::string& dir) {
    settings::setValue(settings::kDatabaseDir, QString::fromStdString(dir));
    settings::setValue(settings::kArchiverDir, "/opt/rar/");
    settings::setValue(settings::kArchiveDir, "/archives/");
    c.start->show();
    if (!QTest::qWaitFor([&] { return c.start->logLines().size() == 2; })) return false;
    c.start->bBeginClick();
    if (!QTest::qWaitFor([&] { return c.main->activations() == 1; })) return false;
    c.main->pc1->setCurrentIndex(desk::Tmain::Otchety);
    c.main->pc2->setCurrentIndex(desk::Tmain::AnalizZadaniy);
    tab = c.main->findChild<desk::ItemAnalysisTab*>();
    return tab && c.main->pc2->currentWidget()->isAncestorOf(tab);
  }
  // Clicks a radio button near its left edge, where its circle is.
  void click(QRadioButton* b) {
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
  }
  void run() { QTest::mouseClick(tab->bItemsRun, Qt::LeftButton); }
  // The cells shown: the item grid's rows (titles first), then the summary's.
  std::vector<QStringList> items() const {
    std::vector<QStringList> rows;
    for (int r = 0; r < tab->sgItems->gridRows(); ++r) {
      QStringList row;
      for (int c = 0; c < tab->sgItems->gridColumns(); ++c) row << tab->sgItems->text(r, c);
      if (r > 0 && row.join("").isEmpty()) continue;  // the grid's spare rows
      rows.push_back(row);
    }
    return rows;
  }
  std::vector<QStringList> summary() const {
    std::vector<QStringList> rows;
    for (int r = 0; r < tab->sgItemsSummary->gridRows(); ++r) {
      rows.push_back({tab->sgItemsSummary->text(r, 0), tab->sgItemsSummary->text(r, 1)});
    }
    return rows;
  }
  QString attempts() const { return tab->sgItemsSummary->text(0, 1); }
};

// The save dialog's handler (gui_support.h): what it proposed is kept in proposed.
ModalDriver::Handler chooseFile(const QString& file, QString* proposed, const QString& filter) {
  return gui_test::chooseFileHandler(
      file,
      [=](QFileDialog* dialog) {
        QCOMPARE(dialog->objectName(), QString("SaveDialog"));
        *proposed = dialog->findChild<QLineEdit*>("fileNameEdit")->text();
      },
      filter);
}

// The lines read_book.py prints for file with reader ("row TAB column TAB kind TAB value").
QStringList readBack(const char* reader, const QString& file) {
  auto r = testing_support::run({kPython, KVESTAR_READ_BOOK, reader, file.toStdString()});
  if (r.exitCode != 0) qWarning("%s could not read the file: %s", reader, r.err.c_str());
  QStringList lines = QString::fromStdString(r.out).split('\n', Qt::SkipEmptyParts);
  lines.removeIf([](const QString& l) { return l.startsWith("#sheet"); });
  return lines;
}

// The number format of every cell holding a number that is not whole ("row column format").
QStringList decimalFormats(const char* reader, const QString& file) {
  const char* script = R"(
import sys
kind, path = sys.argv[1], sys.argv[2]
if kind == "xlrd":
    import xlrd
    b = xlrd.open_workbook(path, formatting_info=True)
    s = b.sheet_by_index(0)
    for r in range(s.nrows):
        for c in range(s.ncols):
            cell = s.cell(r, c)
            if cell.ctype == xlrd.XL_CELL_NUMBER and not float(cell.value).is_integer():
                key = b.xf_list[cell.xf_index].format_key
                print(r + 1, c + 1, b.format_map[key].format_str)
else:
    import openpyxl
    s = openpyxl.load_workbook(path).worksheets[0]
    for row in s.iter_rows():
        for cell in row:
            if isinstance(cell.value, float) and not cell.value.is_integer():
                print(cell.row, cell.column, cell.number_format)
)";
  auto r = testing_support::run({kPython, "-c", script, reader, file.toStdString()});
  if (r.exitCode != 0) qWarning("%s could not read the formats: %s", reader, r.err.c_str());
  return QString::fromStdString(r.out).split('\n', Qt::SkipEmptyParts);
}

bool pythonHas(const char* module) {
  return testing_support::run({kPython, "-c", std::string("import ") + module}).exitCode == 0;
}

// The cells of CSV text, quotes undone.
std::vector<QStringList> parseCsv(const QString& text) {
  std::vector<QStringList> rows;
  QStringList row;
  QString cell;
  bool quoted = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar ch = text[i];
    if (quoted) {
      if (ch == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (ch == '"') {
        quoted = false;
      } else {
        cell += ch;
      }
    } else if (ch == '"') {
      quoted = true;
    } else if (ch == ',') {
      row << cell;
      cell.clear();
    } else if (ch == '\r') {
      continue;
    } else if (ch == '\n') {
      row << cell;
      rows.push_back(row);
      row.clear();
      cell.clear();
    } else {
      cell += ch;
    }
  }
  return rows;
}

}  // namespace

class ItemAnalysisGui : public QObject {
  Q_OBJECT

 private slots:
  void theThreeScopesAndTheSummary();
  void saveWritesTheGridAndTheSummaryThatOtherReadersReadBack();
  void theCommandPrintsTheCellsTheTabShowsOnTheSchoolDemo();
};

void ItemAnalysisGui::theThreeScopesAndTheSummary() {
  School s;
  Desk d;
  QVERIFY(d.start(s.dir()));
  QCOMPARE(d.tab->bItemsRun->text(), QString("Выполнить"));
  QCOMPARE(d.tab->bItemsSave->text(), QString("Сохранить"));
  QCOMPARE(d.tab->cbTemaItems->currentText(), QString("Дроби"));
  QVERIFY(d.tab->rbScopeZadacha->isChecked());
  QVERIFY(!d.tab->cbKlassItems->isEnabled());
  QVERIFY(!d.tab->seParalel->isEnabled());
  // Before any run: the titles and the summary's labels.
  QCOMPARE(d.items().size(), size_t(1));
  QCOMPARE(d.summary()[3][0], QString("Надёжность (KR-20)"));

  // The assignment's class " 10А": two attempts, scores 2 and 1.
  d.run();
  const std::vector<QStringList> items = {
      {"№", "Вопрос", "Ответов", "Решили %", "D", "r", "1", "2", "3", "4", "5", "Нет ответа",
       "Время с", "Замечание"},
      {"1", "Сколько будет 1/2 + 1/2?", "2", "50", "1,00", "", "50*", "50", "0", "0", "0", "0",
       "10", ""},
      {"2", "Сколько будет 1/3 + 1/3?", "2", "100", "0,00", "", "100*", "0", "0", "0", "0", "0",
       "10", "слишком лёгкий"},
  };
  QCOMPARE(d.items(), items);
  const std::vector<QStringList> summary = {{"Попыток", "2"},
                                            {"Средний балл", "1,5"},
                                            {"Стандартное отклонение", "0,5"},
                                            {"Надёжность (KR-20)", "0,00"},
                                            {"Ошибка измерения", "0,5"}};
  QCOMPARE(d.summary(), summary);

  // A class of the shared class list: " 10Б" (the list is in parallel and letter order).
  d.click(d.tab->rbScopeKlass);
  QVERIFY(d.tab->rbScopeKlass->isChecked());
  QVERIFY(d.tab->cbKlassItems->isEnabled());
  d.tab->cbKlassItems->choose(2);
  QCOMPARE(d.tab->cbKlassItems->currentText(), QString(" 10Б"));
  QCOMPARE(d.c.data->tKlass.asInteger("IDKLASS"), 3);  // the shared list follows
  d.run();
  QCOMPARE(d.attempts(), QString("1"));
  QCOMPARE(d.items()[1][3], QString("100"));
  QCOMPARE(d.items()[2][8], QString("100"));  // answer 3 chosen
  QCOMPARE(d.summary()[2][1], QString());     // no σ of one attempt

  // A parallel: 10 pools " 10А" and " 10Б"; 9 is " 9А" alone; 5 has no class.
  d.click(d.tab->rbScopeParalel);
  QVERIFY(d.tab->seParalel->isEnabled());
  QVERIFY(!d.tab->cbKlassItems->isEnabled());
  d.tab->seParalel->setValue(10);
  d.run();
  QCOMPARE(d.attempts(), QString("3"));
  QCOMPARE(d.items()[1][3], QString("67"));
  d.tab->seParalel->setValue(9);
  d.run();
  QCOMPARE(d.attempts(), QString("1"));
  QCOMPARE(d.items().size(), size_t(2));  // question 2 has no line in " 9А"
  d.tab->seParalel->setValue(5);
  d.run();
  QCOMPARE(d.items().size(), size_t(1));
  QCOMPARE(d.attempts(), QString("0"));

  // Back to the assignment's class.
  d.click(d.tab->rbScopeZadacha);
  d.run();
  QCOMPARE(d.items(), items);
}

void ItemAnalysisGui::saveWritesTheGridAndTheSummaryThatOtherReadersReadBack() {
  if (!pythonHas("xlrd") || !pythonHas("openpyxl")) {
    QSKIP("python3-xlrd and python3-openpyxl are needed to read the workbooks back");
  }
  School s;
  Desk d;
  QVERIFY(d.start(s.dir()));
  d.run();
  // What both readers must find: numbers as numbers, "50*" and the labels as texts; the empty
  // row 4 between the items and the summary.
  const QStringList expected = {
      "1\t1\ts\t№",
      "1\t2\ts\tВопрос",
      "1\t3\ts\tОтветов",
      "1\t4\ts\tРешили %",
      "1\t5\ts\tD",
      "1\t6\ts\tr",
      "1\t7\tn\t1",
      "1\t8\tn\t2",
      "1\t9\tn\t3",
      "1\t10\tn\t4",
      "1\t11\tn\t5",
      "1\t12\ts\tНет ответа",
      "1\t13\ts\tВремя с",
      "1\t14\ts\tЗамечание",
      "2\t1\tn\t1",
      "2\t2\ts\tСколько будет 1/2 + 1/2?",
      "2\t3\tn\t2",
      "2\t4\tn\t50",
      "2\t5\tn\t1",
      "2\t7\ts\t50*",
      "2\t8\tn\t50",
      "2\t9\tn\t0",
      "2\t10\tn\t0",
      "2\t11\tn\t0",
      "2\t12\tn\t0",
      "2\t13\tn\t10",
      "3\t1\tn\t2",
      "3\t2\ts\tСколько будет 1/3 + 1/3?",
      "3\t3\tn\t2",
      "3\t4\tn\t100",
      "3\t5\tn\t0",
      "3\t7\ts\t100*",
      "3\t8\tn\t0",
      "3\t9\tn\t0",
      "3\t10\tn\t0",
      "3\t11\tn\t0",
      "3\t12\tn\t0",
      "3\t13\tn\t10",
      "3\t14\ts\tслишком лёгкий",
      "5\t1\ts\tПопыток",
      "5\t2\tn\t2",
      "6\t1\ts\tСредний балл",
      "6\t2\tn\t1.5",
      "7\t1\ts\tСтандартное отклонение",
      "7\t2\tn\t0.5",
      "8\t1\ts\tНадёжность (KR-20)",
      "8\t2\tn\t0",
      "9\t1\ts\tОшибка измерения",
      "9\t2\tn\t0.5",
  };
  const QString dir = d.env.folder("out");
  ModalDriver modal;
  QString proposed;
  modal.expect(chooseFile(dir + "анализ", &proposed, QString::fromUtf16(book::kXlsFilter)));
  QTest::mouseClick(d.tab->bItemsSave, Qt::LeftButton);
  QCOMPARE(modal.seen(), 1);
  QCOMPARE(proposed, QString("Анализ заданий Дроби"));
  QCOMPARE(readBack("xlrd", dir + "анализ.xls"), expected);
  // The figures keep the decimals they are shown with.
  QCOMPARE(decimalFormats("xlrd", dir + "анализ.xls"),
           QStringList({"6 2 0.0", "7 2 0.0", "9 2 0.0"}));

  modal.expect(chooseFile(dir + "анализ", &proposed, QString::fromUtf16(book::kXlsxFilter)));
  QTest::mouseClick(d.tab->bItemsSave, Qt::LeftButton);
  QCOMPARE(modal.seen(), 2);
  QCOMPARE(readBack("openpyxl", dir + "анализ.xlsx"), expected);
  QCOMPARE(decimalFormats("openpyxl", dir + "анализ.xlsx"),
           QStringList({"6 2 0.0", "7 2 0.0", "9 2 0.0"}));
}

void ItemAnalysisGui::theCommandPrintsTheCellsTheTabShowsOnTheSchoolDemo() {
  PrivateSettings scratch;
  const std::string dir = scratch.folder("school").toStdString();
  auto made = testing_support::run({testing_support::dbTool(), "demo", dir, "--size", "school"});
  QVERIFY2(made.exitCode == 0, made.err.c_str());
  Desk d;
  QVERIFY(d.start(dir));
  d.run();
  const std::string idtema = std::to_string(d.c.data->tTema.asInteger("IDTEMA"));
  auto printed = testing_support::run(
      {testing_support::dbTool(), "report", "items", dir, "--param", "idtema=" + idtema});
  QCOMPARE(printed.exitCode, 0);
  std::vector<QStringList> shown = d.items();
  QVERIFY(shown.size() > 10);  // the demo's topic has answered questions
  shown.push_back({""});       // the empty row, an empty line
  for (const QStringList& row : d.summary()) shown.push_back(row);
  QCOMPARE(parseCsv(QString::fromStdString(printed.out)), shown);
}

QTEST_MAIN(ItemAnalysisGui)
#include "item_analysis_gui.moc"
