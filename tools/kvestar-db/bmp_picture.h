// Small Windows bitmaps made in code, for the pictures of the demo questions.
#pragma once

#include <cstdint>
#include <string>

namespace kvestar_db {

// The bytes of a BMP file (BITMAPFILEHEADER, BITMAPINFOHEADER, bottom-up 24-bit rows padded to
// four bytes): a figure drawn from the seed on a light background, the same for the same seed.
// REQUIRES: 1 <= width, height <= 1024.
std::string makeBmp(int width, int height, uint32_t seed);

}  // namespace kvestar_db
