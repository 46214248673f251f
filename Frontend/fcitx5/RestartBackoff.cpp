#include "Frontend/fcitx5/RestartBackoff.h"

#include <algorithm>
#include <cmath>

namespace torvik::fcitx5 {

double RestartBackoff::delayAfterExit(double startedAt, double exitedAt) {
  const double ran = exitedAt - startedAt;
  // A run that cannot be measured (a clock going backwards) counts as a quick one.
  if (std::isfinite(ran) && ran >= options_.stableRun) quickExits_ = 0;
  // The first exit of a series restarts at once: a program killed after a good run must be
  // back before the user notices.
  const int before = quickExits_;
  quickExits_ = std::min(quickExits_ + 1, 64);
  if (before == 0) return 0;
  return std::min(options_.maxDelay, options_.firstDelay * std::ldexp(1.0, before - 1));
}

}  // namespace torvik::fcitx5
