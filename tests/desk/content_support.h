// Helpers of the content pages' GUI tests: a console launched on a school database of its own
// (settings in a private folder), at its main window, with its pages found by class; rows
// seeded and read back through the storage engine; typing as a user types.
#pragma once

#include <QApplication>
#include <QLayout>
#include <QStringList>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>
#include <memory>
#include <string>

#include "desk/content/classes_page.h"
#include "desk/content/topic_page.h"
#include "desk/frame/console.h"
#include "desk/frame/tmain.h"
#include "desk/frame/tstart.h"
#include "desk/model/tdata.h"
#include "shared/schema.h"
#include "shared/settings.h"
#include "shared/ui/db_grid.h"
#include "shared/ui/db_navigator.h"
#include "tests/shared/data/data_test_support.h"

namespace content_test {

// A school database with the helpers of the page tests.
struct School : data_test::SchoolDb {
  // The texts of one field of every row not deleted, in file order.
  QStringList texts(const std::string& table, const std::string& field) const {
    QStringList out;
    auto t = xbase::Table::open(dir(), table);
    const int f = t->requireField(field);
    for (const xbase::Record& r : rows(table)) out << QString::fromStdString(r.text(f));
    return out;
  }
  // The values of one whole-number field, as digits, in file order.
  QStringList numbers(const std::string& table, const std::string& field) const {
    QStringList out;
    for (int64_t v : column(table, field)) out << QString::number(v);
    return out;
  }
  int count(const std::string& table) const { return static_cast<int>(rows(table).size()); }
};

// The console at its main window over school, its settings in a folder of their own.
class Desk {
 public:
  explicit Desk(School& school) {
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope,
                       QString::fromStdString(config_.file("system")));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       QString::fromStdString(config_.file("user")));
    settings::setValue(settings::kDatabaseDir, QString::fromStdString(school.dir()));
    settings::setValue(settings::kArchiverDir, QString::fromStdString(config_.file("rar/")));
    settings::setValue(settings::kArchiveDir, QString::fromStdString(config_.path()));
    console = std::make_unique<desk::Console>();
  }
  ~Desk() {
    if (console && console->main) console->main->hide();
  }

  // Runs the start window and "НАЧАТЬ", and waits for the main window's first activation.
  bool begin() {
    console->start->show();
    if (!QTest::qWaitFor([&] { return console->start->logLines().size() >= 2; })) return false;
    console->start->bBeginClick();
    return QTest::qWaitFor([&] { return console->main->activations() >= 1; });
  }
  // Waits until the main window is the active window again after a message box of the
  // console's own; true when that ran no main-window sequence, so the page stayed in sight.
  bool boxClosed(int activationsBefore) const {
    const int page = main().pc1->currentIndex();
    if (!QTest::qWaitFor([&] { return main().isActiveWindow(); })) return false;
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();  // a queued run goes now
    return main().activations() == activationsBefore && main().pc1->currentIndex() == page;
  }
  desk::Tmain& main() const { return *console->main; }
  desk::Tdata& data() const { return *console->data; }
  // The page widget of class P on tab p, after showing that tab.
  template <class P>
  P* show(desk::Tmain::Page p) const {
    main().pc1->setCurrentIndex(p);
    QApplication::processEvents();
    return main().page(p)->findChild<P*>();
  }

  std::unique_ptr<desk::Console> console;

 private:
  testing_support::TempDir config_;
};

// Types text key by key into the focus widget (a grid opens its cell editor on the first key
// and takes the rest there); QTest::keyClicks sends Latin-1 only.
inline void type(QWidget* start, const QString& text) {
  QWidget* target = start;
  for (QChar ch : text) {
    QTest::sendKeyEvent(QTest::Press, target, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, target, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    QApplication::processEvents();
    if (QWidget* f = QApplication::focusWidget()) target = f;
  }
}

// Presses a key on the widget that has the focus (or on w).
inline void key(QWidget* w, Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : w;
  QTest::keyClick(target, k, mods);
}

inline void click(kui::DbNavigator* bar, kui::DbNavigator::Button b) {
  QTest::mouseClick(bar->button(b), Qt::LeftButton);
}

// Clicks a row of a grid as the user does.
inline void clickRow(kui::DbGrid* grid, int row, int column = 0) {
  QRect r = grid->visualRect(grid->model()->index(row, column));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
}

// The texts a grid shows in one column, top to bottom.
inline QStringList column(const kui::DbGrid* grid, int c = 0) {
  QStringList out;
  for (int r = 0; r < grid->model()->rowCount(); ++r) {
    out << grid->model()->index(r, c).data().toString();
  }
  return out;
}

// Makes a class on "Классы" as the teacher does: insert, parallel, Tab, letter, post.
inline void enterClass(desk::ClassesPage* page, const QString& num, const QString& bukva) {
  click(page->DBNavigator2, kui::DbNavigator::Insert);
  type(page->gKlass1, num);
  key(page->gKlass1, Qt::Key_Tab);
  type(QApplication::focusWidget(), bukva);
  key(page->gKlass1, Qt::Key_Return);
  click(page->DBNavigator2, kui::DbNavigator::Post);
}

// Makes a topic at the top of "Темы": insert, the title typed into the grid, post.
inline void enterTopic(desk::TopicPage* page, const QString& title) {
  click(page->DBNavigator4, kui::DbNavigator::Insert);
  page->DBGrid8->setFocus();
  type(page->DBGrid8, title);
  key(page->DBGrid8, Qt::Key_Return);
  click(page->DBNavigator4, kui::DbNavigator::Post);
}

inline int currentRow(const kui::DbGrid* grid) { return grid->currentIndex().row(); }

}  // namespace content_test
