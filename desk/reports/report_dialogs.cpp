#include "desk/reports/report_dialogs.h"

#include <QDir>

#include "desk/reports/book/book_file.h"
#include "shared/settings.h"
#include "shared/ui/message_box.h"
#include "shared/ui/qt_dialogs.h"

namespace desk {

BookSaveDialog::BookSaveDialog(QWidget* parent) : QFileDialog(parent) {
  setObjectName(QStringLiteral("SaveDialog"));
  setWindowTitle(QStringLiteral("Сохранить книгу"));
  setAcceptMode(QFileDialog::AcceptSave);
  setFileMode(QFileDialog::AnyFile);
  // The same dialog on every desktop, which the tests can drive.
  kui::prepareFileDialog(this);
  setOption(QFileDialog::DontConfirmOverwrite);
  setNameFilters({QString::fromUtf16(book::kXlsFilter), QString::fromUtf16(book::kXlsxFilter)});
  // No default suffix of the dialog's own: bookTarget() gives a bare name the extension of the
  // chosen filter, which the dialog would not follow.
  const QString documents = settings::documentsDir();
  setDirectory(QDir(documents).exists() ? documents : QDir::homePath());
}

bool BookSaveDialog::saveBook(const book::CellBook& cells, const QString& name, QWidget* parent) {
  if (!name.isEmpty()) selectFile(book::safeFileName(name));
  if (exec() != QDialog::Accepted || selectedFiles().isEmpty()) return false;
  const book::BookTarget target = book::bookTarget(selectedFiles().first(), selectedNameFilter());
  try {
    book::saveBook(cells, target.path, target.format);
  } catch (const std::exception& e) {
    kui::showError(parent, e);
  }
  return true;
}

void showReadError(QWidget* parent, const std::exception& e) {
  kui::showError(parent, QStringLiteral("Не удалось прочитать результаты для отчёта: %1\n"
                                        "Проверьте, что каталог базы данных доступен и все "
                                        "таблицы на месте.")
                             .arg(QString::fromUtf8(e.what())));
}

}  // namespace desk
