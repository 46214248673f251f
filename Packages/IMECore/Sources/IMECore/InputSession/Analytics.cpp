#include "IMECore/InputSession/Analytics.h"

namespace torvik {
namespace {

std::shared_ptr<Analytics>& slot() {
  static auto* instance = new std::shared_ptr<Analytics>(std::make_shared<Analytics>());
  return *instance;
}

}  // namespace

const std::shared_ptr<Analytics>& Analytics::shared() { return slot(); }

void Analytics::setShared(std::shared_ptr<Analytics> service) {
  slot() = service ? std::move(service) : std::make_shared<Analytics>();
}

}  // namespace torvik
