/*
 * Shows the image held in a blob field of the current row and lets the user replace it. Dataset
 * events lead to reload(), which decodes the field into image_ and schedules a repaint. Paste,
 * cut, file load and drop go the other way through store(), which writes the field and then
 * reloads, so the box paints what the field holds. changed_ and before_ tie store(), restore() and
 * the dataset listener together: they remember what to put back while the row's edit lasts.
 */
#include "shared/ui/db_image.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QUrl>

#include "shared/ui/message_box.h"

namespace kui {

namespace {

bool isImageFile(const QString& path) {
  // Only the name is tested, after lowercasing: "Photo.JPG" gives "jpg" and passes. The contents
  // are first read in loadFile().
  const QString suffix = QFileInfo(path).suffix().toLower();
  return suffix == "png" || suffix == "jpg" || suffix == "jpeg" || suffix == "bmp";
}

// The first local image file named in the data, or an empty text.
QString droppedFile(const QMimeData* mime) {
  if (!mime || !mime->hasUrls()) return {};
  for (const QUrl& url : mime->urls()) {
    if (url.isLocalFile() && isImageFile(url.toLocalFile())) return url.toLocalFile();
  }
  return {};
}

}  // namespace

QImage imageFromMime(const QMimeData* mime) {
  if (!mime) return {};
  if (mime->hasImage()) {
    QImage image = qvariant_cast<QImage>(mime->imageData());
    if (!image.isNull()) return image;
  }
  for (const QString& format : mime->formats()) {
    if (!format.startsWith(QLatin1String("image/"))) continue;
    QImage image;
    if (image.loadFromData(mime->data(format))) return image;
  }
  return {};
}

DbImage::DbImage(QWidget* parent) : QWidget(parent) {}

DbImage::~DbImage() { detach(); }

// Also runs before a rebind, so the box listens to one dataset at a time. After a Destroyed event
// dataset_ is null, and the destructor then leaves the dead dataset alone.
void DbImage::detach() {
  if (dataset_ && listener_) dataset_->removeListener(listener_);
  dataset_ = nullptr;
  listener_ = 0;
}

void DbImage::setDataSource(DataSource& source, const QString& field) {
  detach();
  source_ = &source;
  dataset_ = &source.dataset();
  field_ = field;
  // The callback captures this, so the listener must be removed before the box goes away.
  listener_ = dataset_->addListener([this](const kdata::DatasetEvent& e) {
    using K = kdata::DatasetEvent::Kind;
    if (e.kind == K::Destroyed) {
      dataset_ = nullptr;
      source_ = nullptr;
      listener_ = 0;
      image_ = QImage();
      update();
      return;
    }
    // A posted or dropped edit ends what the box can put back.
    if (!dataset_->isEditing()) changed_ = false;
    // The check of isEditing() has to stay above this return, because a state change may be what
    // ends the edit. The field is not decoded again for a state change alone.
    if (e.kind == K::StateChanged) return;
    reload();
  });
  reload();
}

void DbImage::setEditable(bool on) {
  editable_ = on;
  setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus);
  setAcceptDrops(on);
}

bool DbImage::canChange() const {
  if (!editable_ || !source_ || !dataset_ || !dataset_->isOpen() || !dataset_->canModify()) {
    return false;
  }
  if (dataset_->fieldIndex(field_.toStdString()) < 0) return false;
  // With autoEdit off, a row that is not yet being edited refuses changes.
  return source_->autoEdit() || dataset_->isEditing();
}

void DbImage::reload() {
  // Clearing first makes a closed dataset, no current row, an unknown field, an empty blob and
  // unreadable bytes all end as a blank box.
  image_ = QImage();
  if (dataset_ && dataset_->isOpen() && dataset_->currentIndex() >= 0) {
    int f = dataset_->fieldIndex(field_.toStdString());
    if (f >= 0) {
      std::string bytes = dataset_->blob(f);
      if (!bytes.empty()) {
        image_.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                            static_cast<int>(bytes.size()));
      }
    }
  }
  update();
}

bool DbImage::store(const std::string& bytes) {
  if (!canChange()) return false;
  kdata::Dataset& ds = *dataset_;
  try {
    int f = ds.requireField(field_.toStdString());
    if (!ds.isEditing()) ds.edit();
    // Taken only on the first change of an edit. If the field held A and the user pastes B and
    // then C, before_ stays A, and restore() brings back A.
    if (!changed_) before_ = ds.blob(f);
    ds.setBlob(f, bytes);
    changed_ = true;
  } catch (const std::exception& e) {
    showError(window(), e);
    reload();
    return false;
  }
  reload();
  return true;
}

bool DbImage::paste() {
  if (!canChange()) return false;
  QImage image = imageFromMime(QGuiApplication::clipboard()->mimeData());
  if (image.isNull()) return false;  // text or files on the clipboard: nothing to paste
  return store(bitmapBytes(image));
}

void DbImage::copy() const {
  if (!image_.isNull()) QGuiApplication::clipboard()->setImage(image_);
}

bool DbImage::cut() {
  if (image_.isNull() || !canChange()) return false;
  copy();
  return store(std::string());
}

// Writes the bytes straight to the field instead of calling store(), which would mark the box as
// changed again. The row's edit stays open, and the next store() takes a new copy.
bool DbImage::restore() {
  if (!changed_ || !dataset_ || !dataset_->isEditing()) {
    reload();
    return false;
  }
  try {
    dataset_->setBlob(dataset_->requireField(field_.toStdString()), before_);
  } catch (const std::exception& e) {
    showError(window(), e);
  }
  changed_ = false;
  reload();
  return true;
}

bool DbImage::loadFile(const QString& path) {
  if (!canChange()) return false;
  // The reader is kept as an object, not just its image, because errorString() supplies the reason
  // shown in the message.
  QImageReader reader(path);
  QImage image = reader.read();
  if (image.isNull()) {
    showError(window(), QStringLiteral("Не удалось прочитать рисунок из файла \"%1\": %2. "
                                       "Выберите файл PNG, JPEG или BMP.")
                            .arg(QDir::toNativeSeparators(path), reader.errorString()));
    return false;
  }
  return store(bitmapBytes(image));
}

void DbImage::chooseFile() {
  QString path = QFileDialog::getOpenFileName(
      window(), QStringLiteral("Загрузить рисунок"), QString(),
      QStringLiteral("Рисунки (*.png *.jpg *.jpeg *.bmp);;Все файлы (*)"));
  if (!path.isEmpty()) loadFile(path);
}

QMenu* DbImage::makeMenu() {
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("DbImageMenu"));
  bool change = canChange();
  auto add = [&](const QString& text, const QString& keys, bool enabled, auto action) {
    // QMenu shows the text after the tab in its shortcut column. No shortcut is registered by
    // this; keyPressEvent() handles the keys.
    QAction* a = menu->addAction(text + '\t' + keys);
    a->setEnabled(enabled);
    connect(a, &QAction::triggered, this, action);
  };
  // Reflects the clipboard when the menu is built; paste() looks at it again when it runs.
  bool clipboardImage = !imageFromMime(QGuiApplication::clipboard()->mimeData()).isNull();
  add(QStringLiteral("Вставить"), QStringLiteral("Ctrl+V"), change && clipboardImage,
      [this] { paste(); });
  add(QStringLiteral("Копировать"), QStringLiteral("Ctrl+C"), !image_.isNull(), [this] { copy(); });
  add(QStringLiteral("Вырезать"), QStringLiteral("Ctrl+X"), change && !image_.isNull(),
      [this] { cut(); });
  add(QStringLiteral("Вернуть сохранённый рисунок"), QStringLiteral("Esc"), changed_,
      [this] { restore(); });
  menu->addSeparator();
  QAction* load = menu->addAction(QStringLiteral("Загрузить из файла…"));
  load->setEnabled(change);
  connect(load, &QAction::triggered, this, [this] { chooseFile(); });
  return menu;
}

void DbImage::keyPressEvent(QKeyEvent* event) {
  if (!editable_) {
    QWidget::keyPressEvent(event);
    return;
  }
  const int key = event->key();
  // Without dropping the keypad flag, Enter on the numeric keypad would not match NoModifier
  // below.
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  const bool ctrl = mods == Qt::ControlModifier, shift = mods == Qt::ShiftModifier;
  if ((ctrl && key == Qt::Key_V) || (shift && key == Qt::Key_Insert)) {
    paste();
  } else if ((ctrl && key == Qt::Key_C) || (ctrl && key == Qt::Key_Insert)) {
    copy();
  } else if ((ctrl && key == Qt::Key_X) || (shift && key == Qt::Key_Delete)) {
    cut();
  } else if (mods == Qt::NoModifier &&
             (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)) {
    restore();
  } else {
    QWidget::keyPressEvent(event);
    return;
  }
  // Reached for every key handled above, even when the action changed nothing, so Esc here is not
  // passed on to the parent widget.
  event->accept();
}

void DbImage::contextMenuEvent(QContextMenuEvent* event) {
  if (!editable_) {
    QWidget::contextMenuEvent(event);
    return;
  }
  QMenu* menu = makeMenu();
  // popup() returns at once, so the menu has to outlive this function and delete itself when it
  // closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

void DbImage::dragEnterEvent(QDragEnterEvent* event) {
  if (canChange() &&
      (!droppedFile(event->mimeData()).isEmpty() || !imageFromMime(event->mimeData()).isNull())) {
    event->acceptProposedAction();
  }
}

void DbImage::dropEvent(QDropEvent* event) {
  // A file takes precedence over image data carried in the same drop. Both branches check
  // canChange() again before writing.
  const QString file = droppedFile(event->mimeData());
  if (!file.isEmpty()) {
    loadFile(file);
  } else {
    QImage image = imageFromMime(event->mimeData());
    if (image.isNull()) return;
    store(bitmapBytes(image));
  }
  event->acceptProposedAction();
}

void DbImage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  if (!image_.isNull()) p.drawImage(QPoint(0, 0), image_);
  if (editable_ && image_.isNull() && canChange()) {
    // An empty box says how a picture gets in.
    p.setPen(palette().color(QPalette::PlaceholderText));
    p.drawText(rect().adjusted(6, 6, -6, -6), Qt::AlignCenter | Qt::TextWordWrap,
               QStringLiteral("Нет рисунка.\nCtrl+V — вставить из буфера обмена,\n"
                              "правая кнопка мыши — загрузить из файла."));
  }
  if (editable_) {
    p.setPen(palette().color(hasFocus() ? QPalette::Highlight : QPalette::Mid));
    // A one-pixel outline reaches one pixel past the rectangle's width and height: for a box 100
    // wide, a width of 99 covers columns 0 to 99 and keeps the right edge visible.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

}  // namespace kui
