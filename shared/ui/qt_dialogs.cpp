#include "shared/ui/qt_dialogs.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QSplitter>
#include <QTranslator>
#include <QTreeView>

namespace kui {

bool loadQtTranslations(QCoreApplication& app) {
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  auto* translator = new QTranslator(&app);
  if (!translator->load(QStringLiteral("qtbase_ru"), folder)) {
    delete translator;
    qWarning("%s",
             qPrintable(QStringLiteral("Переводы Qt на русский (qtbase_ru.qm) не найдены в %1: "
                                       "стандартные окна будут на английском. Установите пакет "
                                       "qt6-translations-l10n.")
                            .arg(folder)));
    return false;
  }
  QCoreApplication::installTranslator(translator);
  return true;
}

namespace {

// Size, Type and Date as wide as what they show; the name gets what is left of the view (as
// much as the names need when that is less), never less than a short name.
void fitColumns(QFileDialog* dialog) {
  auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
  if (!tree) return;
  int others = 0;
  for (int column = 1; column < tree->header()->count(); ++column) {
    tree->resizeColumnToContents(column);
    if (!tree->isColumnHidden(column)) others += tree->columnWidth(column);
  }
  const QAbstractItemView* view = tree;  // sizeHintForColumn() is public there
  const int names = view->sizeHintForColumn(0);
  const int left = tree->viewport()->width() - others;
  tree->setColumnWidth(0, qMax(qMin(names, left), tree->fontMetrics().averageCharWidth() * 16));
}

}  // namespace

void prepareFileDialog(QFileDialog* dialog) {
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  // Room for the detailed view's four columns, within a 1024 by 768 screen.
  dialog->resize(dialog->size().expandedTo(QSize(760, 460)));
  if (auto* model = dialog->findChild<QFileSystemModel*>()) {
    QObject::connect(model, &QFileSystemModel::directoryLoaded, dialog,
                     [dialog] { fitColumns(dialog); });
  }
  if (auto* splitter = dialog->findChild<QSplitter*>(QStringLiteral("splitter"));
      splitter && splitter->count() == 2) {
    const int places = dialog->fontMetrics().horizontalAdvance(QStringLiteral("Компьютер")) + 60;
    splitter->setSizes({places, qMax(splitter->width() - places, places * 3)});
  }
  // The completer opens its pop-up when a folder it waited for has been read, shown or not
  // shown its box: closing the dialog takes the box from it (the box gives itself back when it
  // gets the focus).
  auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  if (name && name->completer()) {
    QObject::connect(dialog, &QDialog::finished, name, [name] {
      if (QCompleter* completer = name->completer()) {
        completer->popup()->hide();
        completer->setWidget(nullptr);
      }
    });
  }
}

}  // namespace kui
