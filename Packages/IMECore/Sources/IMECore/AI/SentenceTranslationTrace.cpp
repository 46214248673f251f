#include "IMECore/AI/SentenceTranslationTrace.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>

namespace torvik {

namespace {

std::string freshID() {
  std::random_device device;
  const auto value = static_cast<uint32_t>(device());
  char text[9];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

}  // namespace

SentenceTranslationTrace::SentenceTranslationTrace(std::shared_ptr<const platform::Clock> clock,
                                                   platform::Logger log)
    : clock_(clock ? std::move(clock) : platform::Clock::system()),
      log_(std::move(log)),
      id_(freshID()),
      started_(clock_->monotonic()) {}

void SentenceTranslationTrace::mark(std::string_view stage) const {
  const double milliseconds = (clock_->monotonic() - started_) * 1000;
  const auto whole = static_cast<int64_t>(std::isfinite(milliseconds) ? std::trunc(milliseconds) : 0);
  log_.info("整句翻译耗时 id={} 阶段={} 累计={}ms", platform::Public(id_),
            platform::Public(stage), platform::Public(whole));
}

}  // namespace torvik
