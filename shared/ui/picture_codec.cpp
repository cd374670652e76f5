/*
 * Converts pictures between file bytes and QImage; both byte-to-byte conversions decode through
 * imageFromBytes(), so they accept the same input, and a null image becomes an empty string.
 */
#include "shared/ui/picture_codec.h"

#include <QBuffer>
#include <QPainter>

namespace kui {

std::string bitmapBytes(const QImage& image) {
  if (image.isNull()) return {};
  QImage opaque(image.size(), QImage::Format_RGB32);
  opaque.fill(Qt::white);
  {
    // The inner block ends the painter before the image is saved.
    QPainter p(&opaque);
    p.drawImage(0, 0, image);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  opaque.save(&buffer, "BMP");
  return bytes.toStdString();
}

QImage imageFromBytes(std::string_view bytes) {
  // The prefix a clipboard put before a bitmap: count 1, type 0x0100, length of the rest.
  if (bytes.size() > 10 && bytes.substr(0, 4) == std::string_view("\x01\x00\x00\x01", 4) &&
      bytes.substr(8, 2) == "BM") {
    // Drops four marker bytes and four length bytes, so "BM" moves from offset 8 to 0, where the
    // decoder expects it.
    bytes.remove_prefix(8);
  }
  QImage image;
  image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
  return image;
}

std::string storedPicture(std::string_view fileBytes) {
  return bitmapBytes(imageFromBytes(fileBytes));
}

std::string pngBytes(std::string_view pictureBytes) {
  const QImage image = imageFromBytes(pictureBytes);
  if (image.isNull()) return {};
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

}  // namespace kui
