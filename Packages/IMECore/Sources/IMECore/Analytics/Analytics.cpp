#include "IMECore/Analytics/Analytics.h"

#include <algorithm>

namespace torvik {
namespace {

std::shared_ptr<Analytics>& slot() {
  static auto* instance = new std::shared_ptr<Analytics>(std::make_shared<Analytics>());
  return *instance;
}

}  // namespace

void Analytics::timing(std::string_view name, int64_t ms) {
  const std::string prefix(name);
  count(
      Counters{{prefix + ".n", 1}, {prefix + ".ms", std::clamp<int64_t>(ms, 0, kMaxMilliseconds)}});
}

const std::shared_ptr<Analytics>& Analytics::shared() { return slot(); }

void Analytics::setShared(std::shared_ptr<Analytics> service) {
  slot() = service ? std::move(service) : std::make_shared<Analytics>();
}

}  // namespace torvik
