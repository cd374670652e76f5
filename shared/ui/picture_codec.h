// The picture codec: how a question's picture is stored (the bytes of a BMP file, as the picture
// box stores one) and how pictures of other formats get there and out again.
//
// QtGui only, no widgets and no application object needed: the console's readers and writers and
// the command-line tool use it as the picture box does. PNG and BMP are built into QtGui; JPEG
// and GIF are read through Qt's image plugins (qjpeg, qgif, shipped with QtGui).
#pragma once

#include <QImage>
#include <string>
#include <string_view>

namespace kui {

// The bytes of a BMP file ("BM" header, no prefix) showing image; transparent parts come out
// over white, since a bitmap file has no transparency that every reader honours. Empty for a
// null image.
std::string bitmapBytes(const QImage& image);

// The image in the bytes of a picture file of any format Qt reads (BMP, PNG, JPEG, GIF; an 8-byte
// clipboard prefix before a bitmap is skipped). Null when the bytes hold no picture.
QImage imageFromBytes(std::string_view bytes);

// The stored form of a picture file's bytes: bitmapBytes of its image; empty when the bytes hold
// no picture.
std::string storedPicture(std::string_view fileBytes);

// The bytes of a PNG file of a stored picture (or any picture file); empty when it holds none.
std::string pngBytes(std::string_view pictureBytes);

}  // namespace kui
