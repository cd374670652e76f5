#include "desk/reports/book/book_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "desk/reports/book/biff5_writer.h"
#include "desk/reports/book/xlsx_writer.h"
#include "shared/xbase/error.h"

namespace book {

// The name's own extension wins over the filter: "A.XLS" stays as it is even under the xlsx
// filter, while "marks.1" under that filter becomes "marks.1.xlsx".
BookTarget bookTarget(const QString& name, const QString& selectedFilter) {
  if (name.endsWith(u".xlsx", Qt::CaseInsensitive)) return {name, BookFormat::Xlsx};
  if (name.endsWith(u".xls", Qt::CaseInsensitive)) return {name, BookFormat::Xls};
  if (selectedFilter == QString::fromUtf16(kXlsxFilter)) return {name + ".xlsx", BookFormat::Xlsx};
  return {name + ".xls", BookFormat::Xls};
}

// Characters are replaced one for one, so the length stays: "5/A:1" gives "5_A_1".
QString safeFileName(const QString& name) {
  QString out = name;
  for (QChar& ch : out) {
    if (ch.unicode() < 0x20 || QStringView(u"/\\:*?\"<>|").contains(ch)) ch = u'_';
  }
  return out;
}

namespace {

[[noreturn]] void fail(const QString& path, const QString& why) {
  throw xbase::Error(
      path.toStdString(),
      QStringLiteral("не удалось сохранить книгу: %1. Прежний файл, если он был, не изменён; "
                     "проверьте, что папка доступна для записи и на диске есть место, или "
                     "выберите другой файл.")
          .arg(why)
          .toStdString());
}

}  // namespace

void saveBook(const CellBook& book, const QString& path, BookFormat format) {
  const QFileInfo target(path);
  if (target.fileName().isEmpty()) fail(path, QStringLiteral("не указано имя файла"));
  if (target.isDir()) fail(path, QStringLiteral("это папка, а не файл"));
  // A device, a pipe or a socket is never replaced by the book (run as root, the rename would
  // put a file in place of /dev/full), nor written into.
  std::error_code ec;
  const auto status = std::filesystem::status(QFile::encodeName(path).toStdString(), ec);
  if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    fail(path, QStringLiteral("это не обычный файл, а устройство или канал"));
  }
  const QDir folder = target.absoluteDir();
  if (!folder.exists()) fail(path, QStringLiteral("папки %1 нет").arg(folder.path()));

  // Build the whole file in memory first where the format allows it, so that a book the
  // format cannot hold never reaches the disk.
  std::string xls;
  try {
    if (format == BookFormat::Xls) xls = xlsFile(book);
  } catch (const std::exception& e) {
    fail(path, QString::fromUtf8(e.what()));
  }

  QTemporaryFile temp(folder.filePath(QStringLiteral(".") + target.fileName() + ".XXXXXX"));
  if (!temp.open()) fail(path, temp.errorString());
  try {
    if (format == BookFormat::Xls) {
      if (temp.write(xls.data(), static_cast<qint64>(xls.size())) !=
              static_cast<qint64>(xls.size()) ||
          !temp.flush()) {
        fail(path, temp.errorString());
      }
      temp.close();
    } else {
      temp.close();  // libxlsxwriter opens the file by its name
      writeXlsx(book, temp.fileName());
    }
  } catch (const xbase::Error& e) {
    if (!e.file().empty()) throw;
    fail(path, QString::fromUtf8(e.what()));
  }
  if (temp.error() != QFileDevice::NoError) fail(path, temp.errorString());

  const QFile::Permissions keep = target.exists()
                                      ? QFile::permissions(path)
                                      : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                            QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther;
  QFile::setPermissions(temp.fileName(), keep);
  // rename() replaces the target in one step (QFile::rename refuses an existing target).
  if (std::rename(QFile::encodeName(temp.fileName()).constData(),
                  QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
    fail(path, QString::fromLocal8Bit(std::strerror(errno)));
  }
  temp.setAutoRemove(false);  // it is the target now
}

}  // namespace book
