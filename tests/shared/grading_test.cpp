/*
 * Checks the percentage and the grade from 1 to 5 computed from right answers out of a total. A
 * fixed table pins the borders, a sweep over totals up to 100 checks that the grade never drops,
 * and impossible counts must throw.
 */
#include "shared/grading.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

struct GradeCase {
  int right, total, percent, grade;
};

// The borders of the scale and the halves that go to the even neighbour.
const GradeCase kCases[] = {
    {0, 10, 0, 1},  {13, 40, 32, 1},  {1, 3, 33, 2},     {3, 8, 38, 2},     {49, 100, 49, 2},
    {1, 2, 50, 3},  {5, 8, 62, 3},    {2, 3, 67, 3},     {69, 100, 69, 3},  {7, 10, 70, 4},
    {7, 8, 88, 4},  {89, 100, 89, 4}, {9, 10, 90, 5},    {10, 10, 100, 5},  {1, 200, 0, 1},
    {3, 200, 2, 1}, {5, 200, 2, 1},   {179, 200, 90, 5}, {177, 200, 88, 4},
};

TEST(Grading, ScaleAndHalvesToEven) {
  // The grade follows the rounded percentage: 179 of 200 is 89.5, becomes 90 and earns 5, while
  // 177 of 200 is 88.5, becomes 88 and stays at 4.
  for (const GradeCase& c : kCases) {
    EXPECT_EQ(grading::percent(c.right, c.total), c.percent) << c.right << " of " << c.total;
    EXPECT_EQ(grading::grade(c.right, c.total), c.grade) << c.right << " of " << c.total;
  }
}

TEST(Grading, GradeNeverFallsAsRightAnswersGrow) {
  for (int total = 1; total <= 100; ++total) {
    // Starts at the lowest grade, so the first comparison holds for any valid result.
    int previous = 1;
    for (int right = 0; right <= total; ++right) {
      int g = grading::grade(right, total);
      EXPECT_GE(g, previous) << right << " of " << total;
      EXPECT_TRUE(g >= 1 && g <= 5);
      previous = g;
    }
    EXPECT_EQ(grading::grade(total, total), 5);
    EXPECT_EQ(grading::grade(0, total), 1);
  }
}

TEST(Grading, RefusesImpossibleCounts) {
  EXPECT_THROW(grading::grade(0, 0), std::invalid_argument) << "a pass with no questions";
  EXPECT_THROW(grading::grade(-1, 5), std::invalid_argument);
  EXPECT_THROW(grading::grade(6, 5), std::invalid_argument);
}

}  // namespace
