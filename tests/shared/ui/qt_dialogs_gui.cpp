// Qt's own windows as the programs show them: the standard buttons in Russian once the
// translations are loaded, and a prepared file dialog whose columns fit their contents and
// whose completion pop-up closes with it.
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>
#include <QtTest>

#include "shared/ui/qt_dialogs.h"
#include "tests/gui_support.h"

using gui_test::ModalDriver;

namespace {

QWidget* popupOf(QFileDialog& d) {
  return d.findChild<QLineEdit*>("fileNameEdit")->completer()->popup();
}

}  // namespace

class QtDialogsGui : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(kui::loadQtTranslations(*qApp)); }
  void standardButtonsAreRussian();
  void theDetailColumnsAreAsWideAsTheirContents();
  void theCompletionPopupClosesWithTheDialog();
};

void QtDialogsGui::standardButtonsAreRussian() {
  QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QString("Отмена"));
  QMessageBox box(QMessageBox::Question, "", "", QMessageBox::Yes | QMessageBox::No);
  QCOMPARE(box.button(QMessageBox::Yes)->text().remove('&'), QString("Да"));
  QCOMPARE(box.button(QMessageBox::No)->text().remove('&'), QString("Нет"));

  // A file dialog with no labels of the program's own.
  QFileDialog save;
  kui::prepareFileDialog(&save);
  save.setAcceptMode(QFileDialog::AcceptSave);
  QStringList texts;
  for (QAbstractButton* b : save.findChild<QDialogButtonBox*>()->buttons()) {
    texts << b->text().remove('&');
  }
  texts.sort();
  QCOMPARE(texts, QStringList({"Отмена", "Сохранить"}));
}

void QtDialogsGui::theDetailColumnsAreAsWideAsTheirContents() {
  gui_test::PrivateSettings env;
  const QString dir = env.folder("files");
  testing_support::writeFile((dir + "вопросы по алгебре.txt").toStdString(), "1 2 3");
  testing_support::writeFile((dir + "a.xlsx").toStdString(), std::string(5000, 'x'));
  QFileDialog d;
  kui::prepareFileDialog(&d);
  d.setViewMode(QFileDialog::Detail);
  d.setDirectory(dir);
  d.resize(700, 450);
  QSignalSpy loaded(d.findChild<QFileSystemModel*>(), &QFileSystemModel::directoryLoaded);
  d.show();
  QVERIFY(QTest::qWaitForWindowExposed(&d));
  auto* tree = d.findChild<QTreeView*>("treeView");
  QTRY_COMPARE(tree->model()->rowCount(tree->rootIndex()), 2);
  QTRY_VERIFY(loaded.count() > 0);
  QApplication::processEvents();
  QAbstractItemView* view = tree;  // sizeHintForColumn() is public there
  for (int column = 1; column <= 3; ++column) {
    QVERIFY2(tree->columnWidth(column) >= view->sizeHintForColumn(column),
             qPrintable(QString("column %1: %2 < %3")
                            .arg(column)
                            .arg(tree->columnWidth(column))
                            .arg(view->sizeHintForColumn(column))));
  }
  d.hide();
}

// A name typed and Enter pressed while the pop-up offers the names that begin so: the dialog
// closes, and the pop-up with it.
void QtDialogsGui::theCompletionPopupClosesWithTheDialog() {
  gui_test::PrivateSettings env;
  const QString dir = env.folder("top");
  for (int i = 0; i < 20; ++i) {
    testing_support::writeFile((dir + QString("alpha%1.txt").arg(i)).toStdString(), "x");
  }
  QWidget main;
  main.show();
  QFileDialog d(&main);
  kui::prepareFileDialog(&d);
  d.setFileMode(QFileDialog::AnyFile);
  d.setDirectory(dir);
  QWidget* popup = popupOf(d);
  // The dialog is made once and shown again (as the console's are): each time the pop-up offers
  // the names while it is up, and is gone once it has closed.
  for (int time = 1; time <= 2; ++time) {
    bool typedShown = false;
    bool shownAfterClose = false;
    ModalDriver modal;
    modal.expect([&](QWidget* w) {
      auto* name = w->findChild<QLineEdit*>("fileNameEdit");
      name->clear();
      name->setFocus();
      QTest::keyClicks(name, "alpha1");
      typedShown = popup->isVisible();
      QTest::keyClick(name, Qt::Key_Return);
    });
    d.exec();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QVERIFY2(typedShown, qPrintable(QString("time %1").arg(time)));
    QTest::qWaitFor([&] { return (shownAfterClose = popup->isVisible()); }, 1000);
    QVERIFY2(!shownAfterClose, qPrintable(QString("time %1").arg(time)));
  }
}

QTEST_MAIN(QtDialogsGui)
#include "qt_dialogs_gui.moc"
