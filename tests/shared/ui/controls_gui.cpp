// The data-aware controls over real table cursors: every view follows the current row, grid
// editing posts on leaving the row and cancels on Esc, the navigator's buttons, the picture
// box, the lookup chooser and the message boxes.
#include <QBuffer>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include "shared/data/table_dataset.h"
#include "shared/schema.h"
#include "shared/ui/db_edits.h"
#include "shared/ui/db_grid.h"
#include "shared/ui/db_image.h"
#include "shared/ui/db_lookup.h"
#include "shared/ui/db_navigator.h"
#include "shared/ui/message_box.h"
#include "shared/xbase/error.h"
#include "shared/xbase/table.h"
#include "tests/gui_support.h"

using gui_test::ModalDriver;
using kui::DbNavigator;

namespace {

// A school database with three classes (keys 1..3, letters А, Б, В).
struct Classes {
  // Declared before ds, so it is built first and destroyed last: the dataset goes away while the
  // directory it points at still exists.
  testing_support::TempDir tmp;
  // Left closed after construction. Each test calls open() itself, which lets the navigator test
  // look at the closed state and lets other tests install hooks such as beforePost first.
  kdata::TableDataset ds{"tKlass1"};
  Classes() {
    schema::createMissingTables(tmp.path(), [](const std::string&) {});
    auto t = xbase::Table::open(tmp.path(), "klass.dbf");
    const char* letters[] = {"А", "Б", "В"};
    // Row index i holds key i + 1, so row 1 is key 2 with the letter Б. The tests lean on this
    // offset when they compare positions with key values.
    for (int i = 0; i < 3; ++i) {
      xbase::Record r = t->blankRecord();
      r.setInteger(t->requireField("idklass"), i + 1);
      r.setInteger(t->requireField("num"), 5);
      r.setText(t->requireField("bukva"), letters[i]);
      t->append(r);
    }
    ds.setDirectory(tmp.path());
    ds.setTableName("klass.dbf");
  }
  // bukva of every row as stored.
  QStringList stored() const {
    // Opens the table a second time instead of asking ds, so the result is what has reached the
    // file. An edit still pending in ds does not show here, which is how the tests tell a posted
    // row from an unposted one.
    auto t = xbase::Table::open(tmp.path(), "klass.dbf");
    QStringList out;
    t->forEach([&](const xbase::Record& r) {
      // A deleted record can still be met while walking the file, so it is skipped. After the
      // delete test removes the first class, the list is Б, В.
      if (!r.deleted()) out << QString::fromStdString(r.text(t->requireField("bukva")));
      return true;
    });
    return out;
  }
};

// The point is in viewport coordinates, so the click must be sent to viewport() and not to the
// grid itself. The view has to be shown first, or the cell may have no rectangle to aim at.
QPoint cellCenter(QTableView& v, int row, int col) {
  return v.visualRect(v.model()->index(row, col)).center();
}

}  // namespace

// QtTest runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. The tests share no fixture: each builds its own datasets and directory,
// so their order does not matter.
class ControlsGui : public QObject {
  Q_OBJECT

 private slots:
  void everyViewFollowsTheCurrentRow();
  void gridTypingEditsAndLeavingTheRowPosts();
  void escOnTheGridCancelsTheRow();
  void gridColumnsTitlesWidthsAndReadOnly();
  void navigatorEnablesWhatTheDatasetAllows();
  void navigatorDeleteAsksFirst();
  void navigatorShowsAChosenSubset();
  void boundEditStartsEditingUnlessTheSourceSaysNot();
  void pictureBoxDrawsAtNaturalSizeFromTheTopLeft();
  void lookupChooserWritesTheKeyOfTheChosenEntry();
  void messageBoxesHaveTheirButtons();
  void aDetailThatCannotPostKeepsTheMasterOnItsRow();
  void messageBoxesFitTheirCaptionAndDefault_data();
  void messageBoxesFitTheirCaptionAndDefault();
  void aRefusedMoveShowsTheErrorAndTheGridGoesBack();
};

// Hangs two grids, a combo, a list and a bound edit on one DataSource, then moves the row from
// three sides: the dataset, a click in a grid and a choice in the combo. After each move all five
// views must agree.
void ControlsGui::everyViewFollowsTheCurrentRow() {
  Classes db;
  db.ds.open();
  kui::DataSource src(db.ds);
  // Owns the controls created with it as parent. It is declared after src and before binder, so
  // the binder goes first, then the controls, then the source they were attached to.
  QWidget page;
  auto* g1 = new kui::DbGrid(&page);
  auto* g2 = new kui::DbGrid(&page);
  auto* combo = new kui::DbLookupCombo(&page);
  auto* list = new kui::DbLookupList(&page);
  auto* edit = new QLineEdit(&page);
  g1->setDataSource(src);
  g2->setDataSource(src);
  combo->setListSource(src, "idklass", "bukva");
  list->setListSource(src, "idklass", "bukva");
  kui::DbRecordBinder binder(src);
  binder.bind(edit, "bukva");
  g1->setGeometry(0, 0, 300, 150);
  page.resize(600, 400);
  page.show();
  QVERIFY(QTest::qWaitForWindowExposed(&page));

  // QCOMPARE returns only from this lambda when it fails. The failure is recorded, but the test
  // body carries on with the next step.
  auto check = [&](int row, const QString& letter) {
    QCOMPARE(g1->currentIndex().row(), row);
    QCOMPARE(g2->currentIndex().row(), row);
    QCOMPARE(combo->currentIndex(), row);
    QCOMPARE(combo->currentText(), letter);
    QCOMPARE(list->currentIndex().row(), row);
    QCOMPARE(edit->text(), letter);
  };
  check(0, "А");
  // Positions count from 0, so moveTo(2) lands on the third class, В.
  db.ds.moveTo(2);
  check(2, "В");
  QTest::mouseClick(g1->viewport(), Qt::LeftButton, {}, cellCenter(*g1, 1, 0));
  QCOMPARE(db.ds.currentIndex(), 1);
  check(1, "Б");
  // This combo has a list source but no data field, so choosing an entry moves the list's own
  // dataset. Entry 0 is the row with key 1, which keyValue() then reports.
  combo->choose(0);
  QCOMPARE(db.ds.currentIndex(), 0);
  check(0, "А");
  QCOMPARE(combo->keyValue().toLongLong(), 1);
  // Closing must reach the views as well: the grid loses its rows and the edit its text, so no
  // stale letter stays on screen.
  db.ds.close();
  QCOMPARE(g1->model()->rowCount(), 0);
  QCOMPARE(edit->text(), QString());
}

// Follows one typed letter through its three stages: text in the cell editor, a pending value in
// the dataset, and a stored value once the row is left.
void ControlsGui::gridTypingEditsAndLeavingTheRowPosts() {
  Classes db;
  db.ds.open();
  kui::DataSource src(db.ds);
  kui::DbGrid grid;
  grid.setDataSource(src, {{"bukva", "Буква"}, {"num", "Параллель"}});
  grid.resize(400, 200);
  grid.show();
  QVERIFY(QTest::qWaitForWindowExposed(&grid));
  // Key presses need an active window, and activation arrives through the event loop, hence the
  // retrying check before the focus is set.
  grid.activateWindow();
  QTRY_VERIFY(grid.isActiveWindow());
  grid.setFocus();
  grid.setCurrentIndex(grid.model()->index(0, 0));

  QTest::keyClicks(&grid, "G");
  QCOMPARE(db.ds.state(), kdata::DatasetState::Edit);
  // The grid creates the cell editor itself, so the test finds it as the widget that now has the
  // focus. Its text is G and not АG: the first key replaces the old content.
  QWidget* editor = QApplication::focusWidget();
  QVERIFY(qobject_cast<QLineEdit*>(editor));
  QCOMPARE(qobject_cast<QLineEdit*>(editor)->text(), QString("G"));
  QTest::keyClick(editor, Qt::Key_Return);
  QTRY_COMPARE(QString::fromStdString(db.ds.asText("bukva")), QString("G"));  // committed queued
  QCOMPARE(db.stored(), QStringList({"А", "Б", "В"}));  // not posted while on the row

  // Clicking row 2 leaves the edited row 0, which posts it. Only now does the file hold G, and the
  // dataset is back in Browse on the new row.
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cellCenter(grid, 2, 0));
  QCOMPARE(db.ds.state(), kdata::DatasetState::Browse);
  QCOMPARE(db.ds.currentIndex(), 2);
  QCOMPARE(db.stored(), QStringList({"G", "Б", "В"}));

  // A number the field cannot hold is refused with the engine's message.
  ModalDriver modal;
  // Has to be set up before setData: the error box is modal, so the call would otherwise wait for
  // someone to close it.
  modal.acceptBoxes();
  QVERIFY(!grid.model()->setData(grid.model()->index(1, 1), "много"));
  QCOMPARE(modal.seen(), 1);
  QCOMPARE(modal.names.back(), QString(kui::kErrorBox));
}

void ControlsGui::escOnTheGridCancelsTheRow() {
  Classes db;
  db.ds.open();
  kui::DataSource src(db.ds);
  kui::DbGrid grid;
  grid.setDataSource(src, {{"bukva"}});
  grid.show();
  QVERIFY(QTest::qWaitForWindowExposed(&grid));
  // Writing through the model opens no cell editor, so the Esc below goes to the grid and cancels
  // the row, instead of merely closing an editor.
  QVERIFY(grid.model()->setData(grid.model()->index(1, 0), "Я"));
  QCOMPARE(db.ds.state(), kdata::DatasetState::Edit);
  QCOMPARE(grid.model()->data(grid.model()->index(1, 0)).toString(), QString("Я"));
  grid.setFocus();
  QTest::keyClick(&grid, Qt::Key_Escape);
  QCOMPARE(db.ds.state(), kdata::DatasetState::Browse);
  QCOMPARE(grid.model()->data(grid.model()->index(1, 0)).toString(), QString("Б"));
  // Moving to another row would post an edit that was still pending. The unchanged file shows that
  // Esc dropped it, not just hid it.
  db.ds.first();
  QCOMPARE(db.stored(), QStringList({"А", "Б", "В"}));
}

void ControlsGui::gridColumnsTitlesWidthsAndReadOnly() {
  Classes db;
  db.ds.open();
  kui::DataSource src(db.ds);
  kui::DbGrid grid;
  kui::Column key{"IDKLASS", "Код", 40, true};
  // An empty title makes the header fall back to the field name, as the second headerData check
  // expects.
  kui::Column letter{"bukva", "", 90};
  grid.setDataSource(src, {key, letter});
  QCOMPARE(grid.model()->columnCount(), 2);
  QCOMPARE(grid.model()->headerData(0, Qt::Horizontal).toString(), QString("Код"));
  QCOMPARE(grid.model()->headerData(1, Qt::Horizontal).toString(), QString("bukva"));
  QCOMPARE(grid.columnWidth(0), 40);
  QCOMPARE(grid.columnWidth(1), 90);
  QVERIFY(!(grid.model()->flags(grid.model()->index(0, 0)) & Qt::ItemIsEditable));
  QVERIFY(grid.model()->flags(grid.model()->index(0, 1)) & Qt::ItemIsEditable);
  // The read-only flag must hold in setData too, not only in flags(): the write is refused and the
  // dataset does not enter Edit.
  QVERIFY(!grid.model()->setData(grid.model()->index(0, 0), "7"));
  QCOMPARE(db.ds.state(), kdata::DatasetState::Browse);
  // Committing the text a cell already shows starts no edit.
  QVERIFY(grid.model()->setData(grid.model()->index(0, 1), "А"));
  QCOMPARE(db.ds.state(), kdata::DatasetState::Browse);
  // Every field when no columns are given.
  kui::DbGrid all;
  all.setDataSource(src);
  QCOMPARE(all.model()->columnCount(), db.ds.fieldCount());
  // Header 2 is the third field of the table. Upper-casing the text keeps the check independent of
  // how the field name is spelled in the file.
  QCOMPARE(all.model()->headerData(2, Qt::Horizontal).toString().toUpper(), QString("BUKVA"));
}

void ControlsGui::navigatorEnablesWhatTheDatasetAllows() {
  Classes db;
  kui::DataSource src(db.ds);
  DbNavigator nav;
  nav.setDataSource(src);
  // Builds one character per button in enum order, 1 for enabled and 0 for disabled, so a whole
  // navigator state is compared as one string under the column letters below.
  auto enabled = [&] {
    QString s;
    for (int b = 0; b < DbNavigator::kButtonCount; ++b) {
      s += nav.button(DbNavigator::Button(b))->isEnabled() ? '1' : '0';
    }
    return s;
  };
  //                        F P N L I D E P C R
  QCOMPARE(enabled(), QString("0000000000"));  // closed
  db.ds.open();
  // Read by the columns: the two backward moves are off on the first row; Next, Last, Insert,
  // Delete and Edit are on; Post and Cancel are off because nothing is being edited; Refresh is
  // on.
  QCOMPARE(enabled(), QString("0011111001"));  // on the first row
  nav.press(DbNavigator::Next);
  QCOMPARE(enabled(), QString("1111111001"));
  nav.press(DbNavigator::Last);
  QCOMPARE(db.ds.currentIndex(), 2);
  // On the last row the picture turns round: the first two buttons are on, Next and Last are off.
  QCOMPARE(enabled(), QString("1100111001"));
  nav.press(DbNavigator::Edit);
  QCOMPARE(db.ds.state(), kdata::DatasetState::Edit);
  // Compared with the line for Browse on this row, three columns change: Edit goes off, Post and
  // Cancel come on. The move buttons still follow the position.
  QCOMPARE(enabled(), QString("1100110111"));
  db.ds.setText("bukva", "Ж");
  nav.press(DbNavigator::Post);
  QCOMPARE(db.stored(), QStringList({"А", "Б", "Ж"}));
  nav.press(DbNavigator::Insert);
  QCOMPARE(db.ds.state(), kdata::DatasetState::Insert);
  // Cancelling an insert discards the new row altogether, so the count is back at 3.
  nav.press(DbNavigator::Cancel);
  QCOMPARE(db.ds.recordCount(), 3);
  nav.press(DbNavigator::First);
  QCOMPARE(db.ds.currentIndex(), 0);
  // A row another program appended shows after refresh.
  {
    // A separate table handle stands in for the other program. The block closes it before Refresh
    // is pressed, and ds learns of the row only through that refresh, going from 3 rows to 4.
    auto t = xbase::Table::open(db.tmp.path(), "klass.dbf");
    xbase::Record r = t->blankRecord();
    r.setText(t->requireField("bukva"), "Д");
    t->append(r);
  }
  nav.press(DbNavigator::Refresh);
  QCOMPARE(db.ds.recordCount(), 4);

  // A read-only dataset: moving only.
  kdata::TableDataset ro;
  ro.setDirectory(db.tmp.path());
  ro.setTableName("klass.dbf");
  // Set before open(), so the dataset is read-only from the start.
  ro.setReadOnly(true);
  ro.open();
  kui::DataSource roSrc(ro);
  // The same navigator is attached to a second source and must take its state from that one. The
  // dataset stands on the first of 4 rows, so just Next, Last and Refresh are on.
  nav.setDataSource(roSrc);
  QCOMPARE(enabled(), QString("0011000001"));
}

void ControlsGui::navigatorDeleteAsksFirst() {
  Classes db;
  db.ds.open();
  kui::DataSource src(db.ds);
  DbNavigator nav;
  nav.setDataSource(src);
  ModalDriver modal;
  // The answer is queued before the press because the question box runs inside press() and holds
  // it until a button is chosen.
  modal.expect([](QWidget* w) { gui_test::press(w, QMessageBox::No); });
  nav.press(DbNavigator::Delete);
  QCOMPARE(modal.texts, std::vector<QString>{"Delete record?"});
  QCOMPARE(db.stored(), QStringList({"А", "Б", "В"}));
  modal.expect([](QWidget* w) { gui_test::press(w, QMessageBox::Yes); });
  // The second round uses a mouse click on the button, which must ask the same question as
  // press(). The current row is still the first, so Yes removes А.
  QTest::mouseClick(nav.button(DbNavigator::Delete), Qt::LeftButton);
  QCOMPARE(modal.seen(), 2);
  QCOMPARE(db.stored(), QStringList({"Б", "В"}));
}

void ControlsGui::navigatorShowsAChosenSubset() {
  DbNavigator nav;
  nav.setVisibleButtons({DbNavigator::First, DbNavigator::Next, DbNavigator::Post});
  for (int b = 0; b < DbNavigator::kButtonCount; ++b) {
    bool shown = b == DbNavigator::First || b == DbNavigator::Next || b == DbNavigator::Post;
    // Checks isHidden() because the navigator is never shown here: isVisible() would be false for
    // every button, while isHidden() tells which ones were hidden on purpose.
    QCOMPARE(nav.button(DbNavigator::Button(b))->isHidden(), !shown);
  }
}

void ControlsGui::boundEditStartsEditingUnlessTheSourceSaysNot() {
  Classes db;
  db.ds.open();
  kui::DataSource src(db.ds);
  QWidget page;
  auto* edit = new QLineEdit(&page);
  // Not bound to any field. It is here to take the focus away from edit.
  auto* other = new QLineEdit(&page);
  kui::DbRecordBinder binder(src);
  binder.bind(edit, "bukva");
  page.show();
  QVERIFY(QTest::qWaitForWindowExposed(&page));
  page.activateWindow();
  QTRY_VERIFY(page.isActiveWindow());

  edit->setFocus();
  // With everything selected, the typed Y replaces А. Without it the field could end up holding
  // both letters.
  edit->selectAll();
  QTest::keyClicks(edit, "Y");
  QCOMPARE(db.ds.state(), kdata::DatasetState::Edit);
  other->setFocus();  // leaving the edit writes the field
  QTRY_COMPARE(db.ds.asText("bukva"), std::string("Y"));
  db.ds.next();  // leaving the row posts it
  QCOMPARE(db.stored(), QStringList({"Y", "Б", "В"}));
  QCOMPARE(edit->text(), QString("Б"));

  // Tabbing through without typing changes nothing.
  edit->setFocus();
  other->setFocus();
  QCOMPARE(db.ds.state(), kdata::DatasetState::Browse);

  // A source that does not start editing by itself takes typed text back.
  src.setAutoEdit(false);
  edit->setFocus();
  QTest::keyClicks(edit, "Q");
  QCOMPARE(db.ds.state(), kdata::DatasetState::Browse);
  QCOMPARE(edit->text(), QString("Б"));
  db.ds.edit();  // but it edits once the dataset is editing
  edit->setText("Q");
  // setText() does not count as typing, and the focus does not move here, so submit() is called to
  // write the edit's text into the field.
  QVERIFY(binder.submit());
  QCOMPARE(db.ds.asText("bukva"), std::string("Q"));
}

void ControlsGui::pictureBoxDrawsAtNaturalSizeFromTheTopLeft() {
  testing_support::TempDir tmp;
  schema::createMissingTables(tmp.path(), [](const std::string&) {});
  kdata::TableDataset q;
  q.setDirectory(tmp.path());
  q.setTableName("questions.dbf");
  q.open();
  // Smaller than the 100 x 80 box in both directions, so stretching or centring the picture would
  // change which pixels are red.
  QImage red(30, 20, QImage::Format_RGB32);
  red.fill(Qt::red);
  QByteArray bmp;
  QBuffer buf(&bmp);
  buf.open(QIODevice::WriteOnly);
  QVERIFY(red.save(&buf, "BMP"));
  q.append();
  q.setInteger("nquest", 1);
  q.setBlob("questole", bmp.toStdString());
  q.post();
  // A second row without a picture, for the blank case at the end.
  q.append();
  q.setInteger("nquest", 2);
  q.post();
  q.first();

  kui::DataSource src(q);
  kui::DbImage box;
  // Named in capitals although the blob was set as questole: the box has to find the field
  // whatever the letter case.
  box.setDataSource(src, "QUESTOLE");
  box.resize(100, 80);
  box.show();
  QVERIFY(QTest::qWaitForWindowExposed(&box));
  QCOMPARE(box.image().size(), QSize(30, 20));
  QImage shot = box.grab().toImage();
  // Pixels (0, 0) and (29, 19) are the opposite corners of a 30 x 20 picture drawn at the origin,
  // and (31, 21) lies just outside. Centred, the picture would start at (35, 30) and miss the
  // first corner; scaled to fit, it would cover (60, 50).
  QCOMPARE(QColor(shot.pixel(0, 0)), QColor(Qt::red));
  QCOMPARE(QColor(shot.pixel(29, 19)), QColor(Qt::red));
  QVERIFY(QColor(shot.pixel(31, 21)) != QColor(Qt::red));
  QVERIFY(QColor(shot.pixel(60, 50)) != QColor(Qt::red));
  q.next();  // a row without a picture: blank
  QVERIFY(box.image().isNull());
  QVERIFY(QColor(box.grab().toImage().pixel(0, 0)) != QColor(Qt::red));
}

// Here the combo has two sources: classes supplies the entries, and pupilSrc holds the key field
// that the choice is written to.
void ControlsGui::lookupChooserWritesTheKeyOfTheChosenEntry() {
  Classes db;
  db.ds.open();
  kui::DataSource classes(db.ds);
  kdata::TableDataset pupils;
  pupils.setDirectory(db.tmp.path());
  pupils.setTableName("pupils.dbf");
  pupils.open();
  pupils.append();
  pupils.setInteger("id_klass", 2);
  pupils.post();
  kui::DataSource pupilSrc(pupils);
  kui::DbLookupCombo combo;
  combo.setListSource(classes, "idklass", "bukva");
  combo.setDataField(pupilSrc, "id_klass");
  QCOMPARE(combo.currentText(), QString("Б"));  // the entry of the pupil's class
  // Entry 2 has key 3. Choosing it puts the pupil's row into Edit, writes 3 to id_klass and also
  // moves the class dataset to that entry. Nothing is posted until the test does so.
  combo.choose(2);
  QCOMPARE(pupils.state(), kdata::DatasetState::Edit);
  QCOMPARE(pupils.asInteger("id_klass"), 3);
  QCOMPARE(db.ds.currentIndex(), 2);
  pupils.post();
  pupils.first();
  QCOMPARE(combo.currentText(), QString("В"));
}

void ControlsGui::messageBoxesHaveTheirButtons() {
  ModalDriver modal;
  QStringList buttons;
  auto record = [&](QMessageBox::StandardButton press) {
    // The handler runs later, when a box opens, so it captures press by value: the parameter of
    // the outer lambda is gone by then. The list buttons outlives the handlers and is captured by
    // reference.
    return [&buttons, press](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      QStringList texts;
      for (QAbstractButton* b : box->buttons()) texts << b->text();
      // The order of buttons in a message box depends on the platform, so the captions are sorted
      // before they are compared.
      texts.sort();
      buttons << texts.join(",");
      gui_test::press(w, press);
    };
  };
  modal.expect(record(QMessageBox::Ok));
  kui::information(nullptr, "Ответ неверный.");
  modal.expect(record(QMessageBox::Yes));
  QVERIFY(kui::confirm(nullptr, "Отвечает: Иванов"));
  modal.expect(record(QMessageBox::No));
  QVERIFY(!kui::confirm(nullptr, "Отвечает: Петров"));
  modal.expect(record(QMessageBox::Ok));
  kui::showError(nullptr, std::runtime_error("klass.dbf: the file is locked by another program"));
  QCOMPARE(buttons, QStringList({"OK", "Да,Нет", "Да,Нет", "OK"}));
  QCOMPARE(modal.texts,
           (std::vector<QString>{"Ответ неверный.", "Отвечает: Иванов", "Отвечает: Петров",
                                 "Произошла ошибка.\n"
                                 "klass.dbf: the file is locked by another program"}));
  QCOMPARE(modal.names, (std::vector<QString>{kui::kInformationBox, kui::kConfirmBox,
                                              kui::kConfirmBox, kui::kErrorBox}));
}

// A box is at least as wide as its caption needs in a bold title font, so that the window
// system does not cut it; a question whose Yes destroys something defaults to No.
void ControlsGui::messageBoxesFitTheirCaptionAndDefault_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<int>("defaultButton");
  // False for the boxes with a single button: for them the test checks that the button exists, but
  // not that it is the default.
  QTest::addColumn<bool>("checkDefault");
  QTest::newRow("information") << "information"
                               << "Информация" << int(QMessageBox::Ok) << false;
  QTest::newRow("question") << "confirm"
                            << "Подтверждение" << int(QMessageBox::Yes) << true;
  QTest::newRow("question defaulting to no") << "confirm no"
                                             << "Подтверждение" << int(QMessageBox::No) << true;
  QTest::newRow("error") << "error"
                         << "Ошибка" << int(QMessageBox::Ok) << false;
}

void ControlsGui::messageBoxesFitTheirCaptionAndDefault() {
  QFETCH(QString, kind);
  QFETCH(QString, caption);
  QFETCH(int, defaultButton);
  QFETCH(bool, checkDefault);
  ModalDriver modal;
  QString title;
  int width = 0;
  QAbstractButton* preferred = nullptr;
  QAbstractButton* expected = nullptr;
  // Everything about the box is read in here, while it is open: the kui call below returns only
  // after the box has been closed.
  modal.expect([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    title = box->windowTitle();
    width = box->width();
    preferred = box->defaultButton();
    expected = box->button(QMessageBox::StandardButton(defaultButton));
    // Closes the box without pressing either button, as the answer is of no interest here.
    box->reject();
  });
  const QString text = "Да.";  // a short text: the caption is what sets the width
  if (kind == "information") kui::information(nullptr, text);
  if (kind == "confirm") kui::confirm(nullptr, text);
  if (kind == "confirm no") kui::confirm(nullptr, text, kui::Answer::No);
  if (kind == "error") kui::showError(nullptr, text);
  QCOMPARE(modal.seen(), 1);
  QCOMPARE(title, caption);
  // The width needed is measured with the application font made bold, plus 100 pixels. A caption
  // 90 pixels wide, for example, asks for a box wider than 190.
  QFont bold = QApplication::font();
  bold.setBold(true);
  QVERIFY2(width > QFontMetrics(bold).horizontalAdvance(caption) + 100,
           qPrintable(QString::number(width)));
  QVERIFY(expected);
  if (checkDefault) QCOMPARE(preferred, expected);
}

// Choosing another master row posts the detail row being edited; when that post is refused,
// the user sees why, and the master, its grid and the detail stay where they were, the typed
// value kept.
void ControlsGui::aDetailThatCannotPostKeepsTheMasterOnItsRow() {
  Classes db;
  {
    // The pupil is added through a table handle that the block closes before the datasets open.
    // Its id_klass is 1, the key of the master's first row, so it is the detail row at the start.
    auto t = xbase::Table::open(db.tmp.path(), "pupils.dbf");
    xbase::Record r = t->blankRecord();
    r.setInteger(t->requireField("idpupil"), 1);
    r.setInteger(t->requireField("id_klass"), 1);
    r.setText(t->requireField("fio"), "Иванов Иван");
    t->append(r);
  }
  kdata::TableDataset pupils("tPupils");
  pupils.setDirectory(db.tmp.path());
  pupils.setTableName("pupils.dbf");
  pupils.setOrderTag("IDKLASS_PU");
  // Links the detail to the master: the tag orders pupils by class, and the master's IDKLASS says
  // which class to show. This link is what makes a move in db.ds depend on the pending edit in
  // pupils.
  pupils.setMasterSource(&db.ds);
  pupils.setMasterField("IDKLASS");
  // Throws before the row is written, so every post of this dataset fails while the hook is set.
  pupils.beforePost = [](kdata::Dataset&) { throw xbase::Error("pupils.dbf: the file is locked"); };
  db.ds.open();
  pupils.open();
  kui::DataSource classes(db.ds);
  kui::DbGrid grid;
  grid.setDataSource(classes, {{"bukva"}});
  grid.show();
  QVERIFY(QTest::qWaitForWindowExposed(&grid));
  pupils.edit();
  pupils.setText("fio", "Иванова Ирина");

  ModalDriver modal;
  modal.acceptBoxes();
  // The click asks the master to go to row 2, which first has to post the edited pupil. The hook
  // throws, so the move is given up and the error box opens, although the grid is attached only to
  // the master.
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cellCenter(grid, 2, 0));
  QCOMPARE(modal.seen(), 1);
  QCOMPARE(modal.names.back(), QString(kui::kErrorBox));
  QVERIFY2(modal.texts.back().contains("locked"), qPrintable(modal.texts.back()));
  QCOMPARE(db.ds.currentIndex(), 0);
  QCOMPARE(grid.currentIndex().row(), 0);
  // The detail is still in edit with the typed name, so the user can put the cause right and try
  // again without retyping.
  QVERIFY(pupils.isEditing());
  QCOMPARE(pupils.asText("fio"), std::string("Иванова Ирина"));
}

// Leaving an edited row posts it; when the post is refused, the user sees why and both the
// dataset and the grid stay on the row.
void ControlsGui::aRefusedMoveShowsTheErrorAndTheGridGoesBack() {
  Classes db;
  // Refuses every post of the class table itself. Here the edited row and the row being left
  // belong to the same dataset, with no master and detail involved.
  db.ds.beforePost = [](kdata::Dataset&) { throw xbase::Error("klass.dbf: the letter is taken"); };
  db.ds.open();
  kui::DataSource src(db.ds);
  kui::DbGrid grid;
  grid.setDataSource(src, {{"bukva"}});
  grid.show();
  QVERIFY(QTest::qWaitForWindowExposed(&grid));
  grid.setCurrentIndex(grid.model()->index(0, 0));
  QVERIFY(grid.model()->setData(grid.model()->index(0, 0), "Я"));
  ModalDriver modal;
  modal.acceptBoxes();
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cellCenter(grid, 2, 0));
  QCOMPARE(modal.seen(), 1);
  QCOMPARE(modal.names.back(), QString(kui::kErrorBox));
  QCOMPARE(modal.texts.back(), QString("Произошла ошибка.\nklass.dbf: the letter is taken"));
  QCOMPARE(db.ds.currentIndex(), 0);
  // The click itself would make row 2 current in a table view, so the grid has to return to the
  // dataset's row after the refusal.
  QCOMPARE(grid.currentIndex().row(), 0);
  QCOMPARE(db.stored(), QStringList({"А", "Б", "В"}));
}

// Creates the QApplication and runs the slots. The moc include after it is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(ControlsGui)
#include "controls_gui.moc"
