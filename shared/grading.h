// The school's five-point scale: how many questions answered right out of how many put gives
// the grade recorded with an attempt.
//
// The share in percent is right * 100 / total brought to a whole number by rounding to the
// nearest, an exact half going to the even neighbour (13 of 40 is 32.5 and gives 32; 7 of 8 is
// 87.5 and gives 88). It is computed in integers, so that halves are exact: in floating point
// 13 / 40 * 100 is not 32.5 and would round the wrong way.
//
//   percent   0-32  33-49  50-69  70-89  90-100
//   grade      1      2      3      4      5
//
// Header only, so that every program can use it without another library.
#pragma once

#include <stdexcept>

namespace grading {

// num / den brought to the nearest whole number, an exact half to the even neighbour, computed
// exactly in integers (the reports' averages and shares use it too).
// REQUIRES: num >= 0 and den > 0; throws std::invalid_argument otherwise.
inline long long roundedQuotient(long long num, long long den) {
  if (den <= 0 || num < 0) throw std::invalid_argument("rounding needs num >= 0 and den > 0");
  long long q = num / den;
  const long long twiceRest = 2 * (num % den);
  if (twiceRest > den || (twiceRest == den && q % 2 == 1)) ++q;
  return q;
}

// REQUIRES: total > 0 and 0 <= right <= total; throws std::invalid_argument otherwise.
inline int percent(int right, int total) {
  if (total <= 0 || right < 0 || right > total) {
    throw std::invalid_argument("grading needs 0 <= right <= total and total > 0");
  }
  return static_cast<int>(roundedQuotient(100LL * right, total));
}

// The grade, 1 to 5, of right answers out of total questions. Same REQUIRES as percent().
inline int grade(int right, int total) {
  const int p = percent(right, total);
  if (p >= 90) return 5;
  if (p >= 70) return 4;
  if (p >= 50) return 3;
  if (p >= 33) return 2;
  return 1;
}

}  // namespace grading
