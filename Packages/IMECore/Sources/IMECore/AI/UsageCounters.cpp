#include "IMECore/AI/UsageCounters.h"

#include <algorithm>
#include <cmath>

namespace torvik {

void UsageCounters::noteAI(std::string_view kind, bool ok, double elapsedSeconds) {
  const std::string prefix = "ai." + std::string(kind);
  if (!ok) {
    count(prefix + ".fail", 1);
    return;
  }
  const double milliseconds = elapsedSeconds * 1000;
  const int64_t whole =
      std::isfinite(milliseconds) && milliseconds >= 1
          ? static_cast<int64_t>(std::min(std::floor(milliseconds), 600000.0))
          : (milliseconds > 0 && std::isinf(milliseconds) ? 600000 : 0);
  count(Counters{{prefix + ".ok", 1}, {prefix + ".ms", whole}});
}

UsageCounters& UsageCounters::none() {
  static auto* const counters = new UsageCounters();
  return *counters;
}

}  // namespace torvik
