#include "Accessibility/FocusInspector.h"

namespace torvik::platform {
namespace {

std::shared_ptr<FocusInspector>& slot() {
  static auto* instance = new std::shared_ptr<FocusInspector>(std::make_shared<FocusInspector>());
  return *instance;
}

}  // namespace

FocusInspector& FocusInspector::shared() { return *slot(); }

void FocusInspector::setShared(std::shared_ptr<FocusInspector> inspector) {
  slot() = inspector ? std::move(inspector) : std::make_shared<FocusInspector>();
}

}  // namespace torvik::platform
