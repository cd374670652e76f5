/*
 * Reads the machine's clocks through Qt and std::chrono, and draws random numbers from a generator
 * seeded from the clock it was given, so a test clock with a fixed time gives the same draws
 * again.
 */
#include "pupil/logic/clock.h"

#include <QDateTime>
#include <chrono>

namespace pupil {

int64_t Clock::wallMs() { return QDateTime::currentMSecsSinceEpoch(); }

int64_t SystemClock::monotonicMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

xbase::Date SystemClock::today() {
  const QDate d = QDate::currentDate();
  return xbase::Date{d.year(), d.month(), d.day()};
}

int64_t SystemClock::timeOfDayMs() { return QTime::currentTime().msecsSinceStartOfDay(); }

void TimeSeededRandom::reseed() {
  gen_.seed(static_cast<std::mt19937::result_type>(clock_.timeOfDayMs()));
}

int TimeSeededRandom::uniform(int n) {
  // Both bounds are included, so n = 5 draws 0 to 4, and n = 0 would give an invalid range.
  std::uniform_int_distribution<int> d(0, n - 1);
  return d(gen_);
}

}  // namespace pupil
