/*
 * Builds a whole BMP file in a string: 54 bytes of headers, appended field by field in
 * little-endian order by put16 and put32, then the padded pixel rows. The output depends on the
 * arguments alone.
 */
#include "tools/kvestar-db/bmp_picture.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "shared/xbase/byte_order.h"

namespace kvestar_db {

namespace {

void put16(std::string& s, uint32_t v) {
  char b[2];
  xbase::writeLE16(b, static_cast<uint16_t>(v));
  s.append(b, sizeof b);
}

void put32(std::string& s, uint32_t v) {
  char b[4];
  xbase::writeLE32(b, v);
  s.append(b, sizeof b);
}

}  // namespace

// The limit keeps the sizes far inside 32 bits: the largest image is 3072 * 1024 bytes plus
// headers.
std::string makeBmp(int width, int height, uint32_t seed) {
  if (width < 1 || height < 1 || width > 1024 || height > 1024) {
    throw std::invalid_argument("picture size out of range");
  }
  // Rounds up to a multiple of four: width 5 gives 15 bytes, stored as 16.
  const uint32_t rowBytes = (static_cast<uint32_t>(width) * 3 + 3) / 4 * 4;
  const uint32_t imageBytes = rowBytes * static_cast<uint32_t>(height);
  const uint32_t dataOffset = 14 + 40;
  std::string s;
  s.reserve(dataOffset + imageBytes);
  s += "BM";
  put32(s, dataOffset + imageBytes);
  put32(s, 0);  // reserved
  put32(s, dataOffset);
  put32(s, 40);  // BITMAPINFOHEADER
  put32(s, static_cast<uint32_t>(width));
  put32(s, static_cast<uint32_t>(height));
  put16(s, 1);   // planes
  put16(s, 24);  // bits per pixel
  put32(s, 0);   // BI_RGB
  put32(s, imageBytes);
  put32(s, 2835);  // 72 dpi
  put32(s, 2835);
  put32(s, 0);
  put32(s, 0);

  // A filled circle or a square, in a colour taken from the seed.
  const unsigned char blue = 40 + seed % 180, green = 40 + (seed / 7) % 180,
                      red = 40 + (seed / 49) % 180;
  // Even seeds give a circle. Seed 50 gives a circle with blue 90, green 47 and red 41; colour
  // values stay within 40 to 219, darker than the background.
  const bool circle = (seed & 1) == 0;
  const int cx = width / 2, cy = height / 2, r = std::min(width, height) / 3 + 1;
  for (int y = 0; y < height; ++y) {
    std::string row;
    for (int x = 0; x < width; ++x) {
      int dx = x - cx, dy = y - cy;
      bool inside = circle ? dx * dx + dy * dy <= r * r : (std::abs(dx) <= r && std::abs(dy) <= r);
      // BMP stores a pixel as blue, green, red.
      row += static_cast<char>(inside ? blue : 250);
      row += static_cast<char>(inside ? green : 250);
      row += static_cast<char>(inside ? red : 245);
    }
    row.resize(rowBytes, '\0');
    s += row;
  }
  return s;
}

}  // namespace kvestar_db
