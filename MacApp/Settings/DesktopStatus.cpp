#include "MacApp/Settings/DesktopStatus.h"

namespace torvik {
namespace {

std::shared_ptr<DesktopStatus>& installed() {
  static std::shared_ptr<DesktopStatus> status = std::make_shared<DesktopStatus>();
  return status;
}

}  // namespace

const std::shared_ptr<DesktopStatus>& DesktopStatus::shared() { return installed(); }

void DesktopStatus::setShared(std::shared_ptr<DesktopStatus> status) {
  installed() = status ? std::move(status) : std::make_shared<DesktopStatus>();
}

}  // namespace torvik
