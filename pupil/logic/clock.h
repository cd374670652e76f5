// The clock and the random generator the client's logic is given, so that tests can drive time
// and chance.
//
// Stopwatch times come from monotonicMs(), which never jumps (a question that spans midnight or
// a change of the system time still gets its real duration); today() is the calendar day written
// with an attempt; timeOfDayMs() seeds the shuffling of the answers.
#pragma once

#include <cstdint>
#include <random>

#include "shared/xbase/record.h"

namespace pupil {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds from an arbitrary start; never decreases.
  virtual int64_t monotonicMs() = 0;
  // The local calendar day.
  virtual xbase::Date today() = 0;
  // Milliseconds since local midnight.
  virtual int64_t timeOfDayMs() = 0;
  // Milliseconds since 1970, UTC: the time other machines compare with (the progress file).
  virtual int64_t wallMs();
};

// The machine's clocks.
class SystemClock : public Clock {
 public:
  int64_t monotonicMs() override;
  xbase::Date today() override;
  int64_t timeOfDayMs() override;
};

class Random {
 public:
  virtual ~Random() = default;
  // Called before each shuffle of a question's answers.
  virtual void reseed() = 0;
  // A uniform whole number from 0 to n - 1. REQUIRES: n >= 1.
  virtual int uniform(int n) = 0;
};

// Reseeded from the time of day, to the millisecond, before every shuffle.
class TimeSeededRandom : public Random {
 public:
  explicit TimeSeededRandom(Clock& clock) : clock_(clock) {}
  void reseed() override;
  int uniform(int n) override;

 private:
  Clock& clock_;
  std::mt19937 gen_;
};

}  // namespace pupil
