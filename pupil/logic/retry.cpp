/*
 * Calls the operation at once and looks at the clock only after a failure, so it runs at least
 * once and a late success still counts as one.
 */
#include "pupil/logic/retry.h"

#include "pupil/logic/clock.h"
#include "shared/xbase/error.h"

namespace pupil {

bool retryFor(const std::function<void()>& attempt, Clock& clock, int64_t timeoutMs,
              const std::function<void(int ms)>& pause, std::optional<xbase::Error>* lastError) {
  const int64_t start = clock.monotonicMs();
  for (;;) {
    try {
      attempt();
      return true;
    } catch (const xbase::Error& e) {
      if (lastError) lastError->emplace(e);
    }
    if (clock.monotonicMs() - start >= timeoutMs) return false;
    pause(kRetryPauseMs);
  }
}

}  // namespace pupil
