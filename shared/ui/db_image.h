// DbImage: the picture box bound to a picture field of a dataset's current row.
//
// The field holds a bitmap file (or any image format Qt reads); the picture is drawn at its
// natural size from the top-left corner of the box, cut off where the box ends, and the box is
// blank when the row has no picture or none that can be read. It follows the current row.
//
// An editable box (setEditable(true)) takes the focus and changes the picture of the current
// row when the row may be changed (its data source starts editing by itself, or the dataset is
// already being edited); the first change of a row starts its edit, and the row is saved as any
// edited row is (post, or leaving the row):
//   Ctrl+V, Shift+Insert   paste the image the clipboard holds, in whatever image format the
//                          clipboard offers it (a bitmap, a PNG from a screenshot tool); text,
//                          file lists and anything else leave the picture as it is;
//   Ctrl+C, Ctrl+Insert    copy the picture shown to the clipboard (also when not editable);
//   Ctrl+X, Shift+Delete   cut it: copy, then the row has no picture;
//   Enter, Esc             put back the picture the row held before the box changed it.
// The right-click menu holds the same actions and "Загрузить из файла…" (PNG, JPEG, BMP); an
// image file dropped on the box is loaded like that. Every picture is stored as the bytes of a
// BMP file without any prefix (see bitmapBytes), so every reader of the table can show it.
// Failures (a file that is no picture, a field the dataset refuses) are shown in the error box.
// An empty editable box says in grey how a picture gets in.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <string>

#include "shared/ui/data_source.h"
#include "shared/ui/picture_codec.h"  // bitmapBytes

class QMenu;
class QMimeData;

namespace kui {

// The image in a clipboard or drop: the platform's own image, or the first image/* format Qt
// can read. Null when the data holds no image (text, file names, nothing).
QImage imageFromMime(const QMimeData* mime);

class DbImage : public QWidget {
  Q_OBJECT

 public:
  explicit DbImage(QWidget* parent = nullptr);
  ~DbImage() override;

  void setDataSource(DataSource& source, const QString& field);
  // The picture shown now (null when none).
  const QImage& image() const { return image_; }

  void setEditable(bool on);
  bool isEditable() const { return editable_; }
  // Whether the picture of the current row may be changed now (see above).
  bool canChange() const;

  // The actions (what the keys and the menu do). Each returns whether the picture changed.
  bool paste();
  void copy() const;
  bool cut();
  // Puts back the picture the row held before the box changed it (Enter, Esc).
  bool restore();
  // Loads a PNG, JPEG or BMP file as the picture; shows the error box when it cannot be read.
  bool loadFile(const QString& path);
  // The right-click menu with its actions enabled as they can run now; the caller owns it.
  QMenu* makeMenu();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void reload();
  void detach();
  // Writes bytes (empty: no picture) into the field, starting the row's edit first.
  bool store(const std::string& bytes);
  void chooseFile();

  DataSource* source_ = nullptr;
  kdata::Dataset* dataset_ = nullptr;
  int listener_ = 0;
  QString field_;
  QImage image_;
  bool editable_ = false;
  // The field's bytes before the box first changed them in the current edit of the row.
  bool changed_ = false;
  std::string before_;
};

}  // namespace kui
