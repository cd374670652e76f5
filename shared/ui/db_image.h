// DbImage: the picture box bound to a picture field of a dataset's current row.
//
// The field holds a bitmap file (or any image format Qt reads); the picture is drawn at its
// natural size from the top-left corner of the box, cut off where the box ends, and the box is
// blank when the row has no picture or none that can be read. It follows the current row.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include "shared/ui/data_source.h"

namespace kui {

class DbImage : public QWidget {
  Q_OBJECT

 public:
  explicit DbImage(QWidget* parent = nullptr);
  ~DbImage() override;

  void setDataSource(DataSource& source, const QString& field);
  // The picture shown now (null when none).
  const QImage& image() const { return image_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void reload();
  void detach();

  kdata::Dataset* dataset_ = nullptr;
  int listener_ = 0;
  QString field_;
  QImage image_;
};

}  // namespace kui
