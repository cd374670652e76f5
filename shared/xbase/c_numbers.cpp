#include "shared/xbase/c_numbers.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

namespace xbase {

namespace {

#ifndef _WIN32
locale_t cLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return c;
}
#endif

std::string format(double v, std::chars_format how, int precision) {
  // Wide enough for the widest double (309 digits) with the most decimals a header gives (255).
  char buf[640];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, how, precision);
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

}  // namespace

#ifdef _WIN32
// The Windows C library's strtod_l reads neither "inf" nor "nan"; mingw-w64's strtod does, in
// the program's locale: the '.' is given to it as that locale's decimal point.
double strtodC(const char* s, char** end) {
  const std::string point = std::localeconv()->decimal_point;
  const char* dot = std::strchr(s, '.');
  if (point == "." || !dot) return std::strtod(s, end);
  std::string local(s);
  const size_t at = static_cast<size_t>(dot - s);
  local.replace(at, 1, point);
  char* localEnd = nullptr;
  double v = std::strtod(local.c_str(), &localEnd);
  size_t used = static_cast<size_t>(localEnd - local.c_str());
  if (used > at) used = used < at + point.size() ? at : used - (point.size() - 1);
  if (end) *end = const_cast<char*>(s) + used;
  return v;
}
#else
double strtodC(const char* s, char** end) { return strtod_l(s, end, cLocale()); }
#endif

std::string formatFixed(double v, int decimals) {
  return format(v, std::chars_format::fixed, decimals);
}

std::string formatGeneral(double v, int precision) {
  return format(v, std::chars_format::general, precision);
}

}  // namespace xbase
