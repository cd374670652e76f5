#include "shared/ui/db_image.h"

#include <QPainter>

namespace kui {

DbImage::DbImage(QWidget* parent) : QWidget(parent) {}

DbImage::~DbImage() { detach(); }

void DbImage::detach() {
  if (dataset_ && listener_) dataset_->removeListener(listener_);
  dataset_ = nullptr;
  listener_ = 0;
}

void DbImage::setDataSource(DataSource& source, const QString& field) {
  detach();
  dataset_ = &source.dataset();
  field_ = field;
  listener_ = dataset_->addListener([this](const kdata::DatasetEvent& e) {
    using K = kdata::DatasetEvent::Kind;
    if (e.kind == K::Destroyed) {
      dataset_ = nullptr;
      listener_ = 0;
      image_ = QImage();
      update();
      return;
    }
    if (e.kind == K::StateChanged) return;
    reload();
  });
  reload();
}

void DbImage::reload() {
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

void DbImage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  if (!image_.isNull()) p.drawImage(QPoint(0, 0), image_);
}

}  // namespace kui
