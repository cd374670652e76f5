// Bounded retries of an operation that may fail for a while (a table another program holds, a
// network drive that is slow to answer).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "shared/xbase/error.h"

namespace pupil {

class Clock;

// How long the client keeps trying to open its tables before it gives up.
inline constexpr int64_t kOpenRetryMs = 10000;
inline constexpr int kRetryPauseMs = 250;

// Calls attempt until it returns without throwing xbase::Error, or until timeoutMs have passed
// on the clock since the first call; between tries calls pause(kRetryPauseMs) (the window lets
// its notice paint there). Returns true on success; otherwise false with the last failure in
// lastError (its kind and file kept, so the window can say in Russian what happened).
bool retryFor(const std::function<void()>& attempt, Clock& clock, int64_t timeoutMs,
              const std::function<void(int ms)>& pause, std::optional<xbase::Error>* lastError);

}  // namespace pupil
