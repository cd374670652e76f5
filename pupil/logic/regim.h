// The test mode of an assignment and of each attempt, as the tables store it ("regim").
#pragma once

#include <cstdint>

namespace pupil {

// The three modes the console offers. A table may hold any other number: such a run has no
// countdown, no help document and no message, and one pass; so every value of the field is a
// valid Regim and nothing is lost when it is written back to an attempt.
enum class Regim : int {
  Testing = 1,  // " - только тестирование": 60 seconds per question
  Training = 2,  // " - обучение с закреплением": help before every question, right answers only
  Analysis = 3,  // " - тестирование с анализом": passes repeat over the questions answered wrong
};

inline Regim regimFromField(int64_t value) { return static_cast<Regim>(static_cast<int>(value)); }
inline int regimField(Regim r) { return static_cast<int>(r); }

}  // namespace pupil
