// The picture box's conversions: what counts as an image on the clipboard or in a drop, and the
// bitmap file every picture is stored as, read back by Qt's own reader.
#include <QBuffer>
#include <QMimeData>
#include <QUrl>
#include <QtTest>

#include "shared/ui/db_image.h"

namespace {

// Encodes the image in memory. The buffer must be open for writing before save() is called, and
// bytes is filled through it.
QByteArray encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer b(&bytes);
  b.open(QIODevice::WriteOnly);
  image.save(&b, format);
  return bytes;
}

// In fact 6 wide and 4 high, so a conversion that swaps the two sides fails the size checks.
QImage square(QColor colour, QImage::Format format = QImage::Format_RGB32) {
  QImage image(6, 4, format);
  image.fill(colour);
  return image;
}

}  // namespace

class PictureGui : public QObject {
  Q_OBJECT

 private slots:
  void imagesFromMimeData_data();
  void imagesFromMimeData();
  void bitmapBytesReadBackAsTheImage_data();
  void bitmapBytesReadBackAsTheImage();
};

void PictureGui::imagesFromMimeData_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QSize>("size");  // 0x0: no image
  QTest::newRow("text") << "text" << QSize(0, 0);
  // A link to a .png file is not image data: the name alone must not give a picture.
  QTest::newRow("file names") << "urls" << QSize(0, 0);
  QTest::newRow("nothing") << "none" << QSize(0, 0);
  QTest::newRow("platform image") << "image" << QSize(6, 4);
  QTest::newRow("image/png") << "png" << QSize(6, 4);
  QTest::newRow("image/bmp") << "bmp" << QSize(6, 4);
  QTest::newRow("image/png that is no picture") << "broken" << QSize(0, 0);
}

// Fills the clipboard data with the one form the row names; "none" matches no line and leaves it
// empty. The platform image is a ready QImage, while png and bmp carry encoded bytes that must be
// decoded first.
void PictureGui::imagesFromMimeData() {
  QFETCH(QString, kind);
  QFETCH(QSize, size);
  QMimeData mime;
  if (kind == "text") mime.setText("Ctrl+V");
  if (kind == "urls") mime.setUrls({QUrl::fromLocalFile("/tmp/picture.png")});
  if (kind == "image") mime.setImageData(square(Qt::red));
  if (kind == "png") mime.setData("image/png", encoded(square(Qt::red), "PNG"));
  if (kind == "bmp") mime.setData("image/bmp", encoded(square(Qt::red), "BMP"));
  if (kind == "broken") mime.setData("image/png", "not a picture");
  // A null QImage has the size 0 x 0, so one comparison covers both the rows with a picture and
  // those without.
  QCOMPARE(kui::imageFromMime(&mime).size(), size);
  QVERIFY(kui::imageFromMime(nullptr).isNull());
}

void PictureGui::bitmapBytesReadBackAsTheImage_data() {
  QTest::addColumn<QImage>("image");
  QTest::addColumn<QColor>("expected");
  QTest::newRow("opaque") << square(Qt::blue) << QColor(Qt::blue);
  // Fully transparent black: if the alpha were simply dropped the result would be black, so white
  // shows that it was blended.
  QTest::newRow("transparent over white")
      << square(QColor(0, 0, 0, 0), QImage::Format_ARGB32) << QColor(Qt::white);
  QImage indexed = square(Qt::green).convertToFormat(QImage::Format_Indexed8);
  QTest::newRow("indexed colours") << indexed << QColor(Qt::green);
  QTest::newRow("no image") << QImage() << QColor();
}

void PictureGui::bitmapBytesReadBackAsTheImage() {
  QFETCH(QImage, image);
  QFETCH(QColor, expected);
  const std::string bytes = kui::bitmapBytes(image);
  // No image must give no bytes at all, not a bitmap header without pixels.
  if (image.isNull()) {
    QVERIFY(bytes.empty());
    return;
  }
  QCOMPARE(QByteArray::fromStdString(bytes.substr(0, 2)), QByteArray("BM"));
  QImage back;
  QVERIFY(back.loadFromData(QByteArray::fromStdString(bytes), "BMP"));
  QCOMPARE(back.size(), image.size());
  QCOMPARE(back.pixelColor(2, 2), expected);
  // The stored bitmap has to come back opaque, including the row that began with an alpha channel.
  QVERIFY(!back.hasAlphaChannel());
}

QTEST_MAIN(PictureGui)
#include "picture_gui.moc"
