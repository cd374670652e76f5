#include "shared/ui/message_box.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QWidget>

#include "shared/xbase/error.h"

namespace kui {

namespace {

// What a title bar needs beside its caption: the icon and the buttons the window system draws
// there, and its margins.
constexpr int kTitleBarExtra = 160;

// Makes the box at least as wide as its caption needs in the title bar (in the bold font most
// window systems draw it in), so that the window system does not cut the caption short. A
// message box sizes itself by its text, and a spacer across its layout is what it keeps to.
void fitCaption(QMessageBox& box) {
  QFont bold = box.font();
  bold.setBold(true);
  const int wanted = QFontMetrics(bold).horizontalAdvance(box.windowTitle()) + kTitleBarExtra;
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!grid) return;
  grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                grid->rowCount(), 0, 1, grid->columnCount());
}

int run(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
        QMessageBox::StandardButtons buttons, const char* objectName,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton) {
  QMessageBox box(icon, title, text, buttons, parent);
  box.setObjectName(QLatin1String(objectName));
  if (QAbstractButton* yes = box.button(QMessageBox::Yes)) yes->setText(QStringLiteral("Да"));
  if (QAbstractButton* no = box.button(QMessageBox::No)) no->setText(QStringLiteral("Нет"));
  if (buttons & QMessageBox::No) box.setEscapeButton(QMessageBox::No);
  if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
  fitCaption(box);
  int answer = box.exec();
  // The focus goes back to the window the box stood over, whatever the window system does
  // (some hand it to no window at all).
  if (parent && parent->window()->isVisible()) parent->window()->activateWindow();
  return answer;
}

// Judges by the extension alone, in either case: "BASE.CDX" counts as an index.
bool isIndexFile(const QString& path) {
  return path.endsWith(QLatin1String(".cdx"), Qt::CaseInsensitive) ||
         path.endsWith(QLatin1String(".mdx"), Qt::CaseInsensitive) ||
         path.endsWith(QLatin1String(".idx"), Qt::CaseInsensitive);
}

bool hasCyrillic(const QString& text) {
  for (QChar c : text) {
    if (c.script() == QChar::Script_Cyrillic) return true;
  }
  return false;
}

// What happened (ending with ":" before the file) and what to do, by the kind of the failure.
struct Wording {
  QString what;
  // Empty when there is no advice; errorText() then leaves the line out.
  QString todo;
};

Wording wording(xbase::ErrorKind kind, const QString& file) {
  using xbase::ErrorKind;
  switch (kind) {
    case ErrorKind::Locked:
      return {QStringLiteral("Файл занят другой программой:"),
              QStringLiteral("Закройте программу, которая работает с этим файлом, или подождите "
                             "и повторите.")};
    case ErrorKind::NotFound:
      return {QStringLiteral("Не найден файл или каталог:"),
              QStringLiteral("Проверьте каталог баз данных или выберите другой каталог.")};
    case ErrorKind::AccessDenied:
      return {QStringLiteral("Нет доступа к файлу:"),
              QStringLiteral("Попросите администратора дать права на этот каталог или выберите "
                             "другой каталог.")};
    case ErrorKind::ReadOnly:
      return {QStringLiteral("Файл доступен только для чтения:"),
              QStringLiteral("Снимите с файла запрет записи или выберите другой каталог.")};
    case ErrorKind::Damaged:
      if (isIndexFile(file)) {
        return {QStringLiteral("Индексный файл повреждён:"),
                QStringLiteral("Выполните «Переиндексация» в окне запуска программы учителя.")};
      }
      return {QStringLiteral("Файл повреждён:"),
              QStringLiteral("Восстановите базу данных из архива или замените файл исправной "
                             "копией.")};
    case ErrorKind::Full:
      return {QStringLiteral("Таблица достигла предельного размера формата (2 ГБ):"),
              QStringLiteral("Сохраните базу данных в архив и удалите из таблицы старые "
                             "результаты, затем выполните «Переиндексация».")};
    case ErrorKind::Other:
      break;
  }
  return {QStringLiteral("Ошибка при работе с файлом:"), QString()};
}

}  // namespace

void information(QWidget* parent, const QString& text) {
  run(parent, QMessageBox::Information, QStringLiteral("Информация"), text, QMessageBox::Ok,
      kInformationBox);
}

bool confirm(QWidget* parent, const QString& text, Answer preferred) {
  return run(parent, QMessageBox::Question, QStringLiteral("Подтверждение"), text,
             QMessageBox::Yes | QMessageBox::No, kConfirmBox,
             preferred == Answer::No ? QMessageBox::No : QMessageBox::Yes) == QMessageBox::Yes;
}

void showError(QWidget* parent, const QString& message) {
  run(parent, QMessageBox::Critical, QStringLiteral("Ошибка"), message, QMessageBox::Ok, kErrorBox);
}

void showError(QWidget* parent, const std::exception& e) { showError(parent, errorText(e)); }

QString shownPath(const QString& path) {
  QString out;
  // Leaves room for one separator in eight characters; a path with more of them merely makes the
  // string grow.
  out.reserve(path.size() + path.size() / 8);
  for (QChar c : path) {
    out += c;
    // "C:\db\a.dbf" gets two breaks, after "C:\" and after "db\", and grows from 11 characters to
    // 13.
    if (c == QLatin1Char('/') || c == QLatin1Char('\\')) out += QChar(0x200B);
  }
  return out;
}

// Builds up to four lines: what happened, the path, the advice and the engine's words. A NotFound
// for C:\db\a.dbf with the text "C:\db\a.dbf: cannot open" ends in the line "cannot open".
QString errorText(const std::exception& e) {
  const QString engine = QString::fromUtf8(e.what());
  // Null for an exception that is no xbase::Error; such a one has neither kind nor file.
  const auto* x = dynamic_cast<const xbase::Error*>(&e);
  const QString file = x ? QString::fromStdString(x->file()) : QString();
  // The programs' own messages (a refusal, a file they could not save) are Russian already.
  if ((!x || x->kind() == xbase::ErrorKind::Other) && hasCyrillic(engine)) return engine;
  // An Other error that names a file goes on, since its path is still worth showing.
  if (!x || (file.isEmpty() && x->kind() == xbase::ErrorKind::Other)) {
    return QStringLiteral("Произошла ошибка.\n") + engine;
  }
  Wording w = wording(x->kind(), file);
  QString text = w.what;
  if (file.isEmpty()) {
    // Without a path to follow, the closing colon becomes a full stop: "Файл повреждён:" turns
    // into "Файл повреждён."
    text.chop(1);
    text += QLatin1Char('.');
  } else {
    text += QLatin1Char('\n') + shownPath(file);
  }
  if (!w.todo.isEmpty()) text += QLatin1Char('\n') + w.todo;
  // The path is shown above; the engine's line keeps only its own words.
  QString own = engine;
  // Cut only when the message starts with exactly this path. An empty file would make the prefix a
  // bare ": ", hence the check for it below.
  const QString prefix = file + QStringLiteral(": ");
  if (!file.isEmpty() && own.startsWith(prefix)) own = own.mid(prefix.size());
  return text + QLatin1Char('\n') + own;
}

}  // namespace kui
