#include "shared/xbase/c_numbers.h"

#include <charconv>
#include <clocale>
#include <cstdlib>

namespace xbase {

namespace {

locale_t cLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return c;
}

std::string format(double v, std::chars_format how, int precision) {
  // Wide enough for the widest double (309 digits) with the most decimals a header gives (255).
  char buf[640];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, how, precision);
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

}  // namespace

double strtodC(const char* s, char** end) { return strtod_l(s, end, cLocale()); }

std::string formatFixed(double v, int decimals) {
  return format(v, std::chars_format::fixed, decimals);
}

std::string formatGeneral(double v, int precision) {
  return format(v, std::chars_format::general, precision);
}

}  // namespace xbase
