#include "Events/InputActivity.h"

#include <cmath>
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

int nextClickCount(Point previous, double previousTime, int previousCount, Point point,
                   double time) {
  const double elapsed = time - previousTime;
  const bool near = std::abs(point.x - previous.x) <= 4 && std::abs(point.y - previous.y) <= 4;
  if (previousCount > 0 && elapsed >= 0 && elapsed <= 0.4 && near) return previousCount + 1;
  return 1;
}

}  // namespace torvik::platform
