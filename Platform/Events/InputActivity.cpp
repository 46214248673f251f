#include "Events/InputActivity.h"

#include <limits>

namespace torvik::platform {
namespace {

std::shared_ptr<InputActivity>& slot() {
  static auto* instance = new std::shared_ptr<InputActivity>(std::make_shared<InputActivity>());
  return *instance;
}

}  // namespace

InputActivity& InputActivity::shared() { return *slot(); }

void InputActivity::setShared(std::shared_ptr<InputActivity> activity) {
  slot() = activity ? std::move(activity) : std::make_shared<InputActivity>();
}

double InputActivity::secondsSinceLastPress() const {
  return std::numeric_limits<double>::infinity();
}

double InputActivity::lastLeftMouseDown() const { return -std::numeric_limits<double>::infinity(); }

}  // namespace torvik::platform
