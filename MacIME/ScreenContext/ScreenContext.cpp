#include "MacIME/ScreenContext/ScreenContext.h"

#include "IMECore/L10n/L10n.h"

namespace torvik {

std::string ScreenContextError::message() const {
  switch (kind) {
    case Kind::noPermission:
      return L("没有屏幕录制权限");
    case Kind::noWindow:
      return L("没找到聊天窗口");
    case Kind::capture:
    case Kind::recognition:
      return detail;
  }
  return detail;
}

void ScreenContext::capture(bool, std::function<void(Result<ScreenCapture>)> completion) {
  completion(std::unexpected(Error{Failure::noWindow, {}}));
}

ScreenContext::Result<ScreenCapture> ScreenContext::makeCapture(const QImage&, bool) {
  return std::unexpected(Error{Failure::recognition, "not ready"});
}

void ScreenContext::recognizeLater(ScreenCapture capture,
                                   std::function<void(ScreenCapture)> completion) {
  capture.recognized = true;
  completion(std::move(capture));
}

ScreenContext::Result<std::pair<std::string, int64_t>> ScreenContext::recognize(const QImage&) {
  return std::unexpected(Error{Failure::recognition, "not ready"});
}

ScreenContext::Result<std::vector<ScreenLine>> ScreenContext::recognizeLines(const QImage&,
                                                                             bool) {
  return std::unexpected(Error{Failure::recognition, "not ready"});
}

std::optional<PixelRect> ScreenContext::chatRegion(const QImage&) { return std::nullopt; }

std::optional<QImage> ScreenContext::scaled(const QImage&, double) { return std::nullopt; }

std::optional<std::string> ScreenContext::uploadJPEG(const QImage&) { return std::nullopt; }

void ScreenContext::warmUpOCR() {}

}  // namespace torvik
