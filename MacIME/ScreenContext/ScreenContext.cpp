#include "MacIME/ScreenContext/ScreenContext.h"

#include <unistd.h>

#include <QFont>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <string_view>

#include "ScreenCaptureKit/WindowCapture.h"
#include "Foundation/Dispatch.h"
#include "IMECore/AI/ReplyPrompt.h"
#include "IMECore/L10n/L10n.h"
#include "MacIME/Panels/PanelImageQt.h"
#include "MacIME/ScreenContext/WindowChoice.h"
#include "Vision/TextRecognizer.h"

namespace torvik {
namespace {

constexpr int64_t kTranscriptLines = 90;
constexpr int64_t kTranscriptChars = 2800;
constexpr double kThumbnailSide = 900;

// Whole milliseconds since the last lap (or the start), truncated; each reading starts a new lap.
class Laps {
 public:
  int64_t lap() {
    const auto now = std::chrono::steady_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - mark_).count();
    mark_ = now;
    return static_cast<int64_t>(ms);
  }

 private:
  std::chrono::steady_clock::time_point mark_ = std::chrono::steady_clock::now();
};

int64_t nonEmptyLines(std::string_view text) {
  int64_t count = 0;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    if (end > start) ++count;
    start = end + 1;
  }
  return count;
}

ScreenContextError captureError(std::string detail) {
  return {ScreenContextError::Kind::capture, std::move(detail)};
}

void completeOnMain(std::function<void(ScreenContext::Result<ScreenCapture>)> completion,
                    ScreenContext::Result<ScreenCapture> result) {
  platform::mainQueue().async(
      [completion = std::move(completion), result = std::move(result)]() mutable {
        completion(std::move(result));
      });
}

}  // namespace

std::string ScreenContextError::message() const {
  switch (kind) {
    case Kind::noPermission:
      return L("没有屏幕录制权限");
    case Kind::noWindow:
      return L("没找到聊天窗口");
    case Kind::capture:
    case Kind::recognition:
      break;
  }
  return detail;
}

platform::DispatchQueue& ScreenContext::recognitionQueue() {
  // Never destroyed: a capture still running at exit is simply dropped with the process.
  static auto* queue = platform::DispatchQueue::makeSerial(
                           "torvik.screencontext", platform::QualityOfService::userInitiated)
                           .release();
  return *queue;
}

void ScreenContext::capture(bool ocr, std::function<void(Result<ScreenCapture>)> completion) {
  // X11 has no recording permission: the screen can be captured whenever its display is reached.
  auto windows = platform::WindowCapture::shared();
  if (!windows) {
    completion(std::unexpected(Error{Failure::noPermission, {}}));
    return;
  }
  const auto ownPid = static_cast<int64_t>(::getpid());
  const auto mouse = windows->mouseLocation();
  recognitionQueue().async([ocr, ownPid, mouse, windows = std::move(windows),
                            completion = std::move(completion)]() mutable {
    Laps laps;
    auto listing = windows->listWindows();
    if (!listing) return completeOnMain(std::move(completion), std::unexpected(captureError(
                                                                   listing.error())));
    const int64_t listed = laps.lap();
    const auto chosen = WindowChoice::choose(listing->windows, ownPid, listing->frontPid, mouse);
    if (!chosen) {
      return completeOnMain(std::move(completion),
                            std::unexpected(Error{Failure::noWindow, {}}));
    }
    laps.lap();
    auto image = windows->grab(listing->windows[*chosen]);
    if (!image) {
      return completeOnMain(std::move(completion),
                            std::unexpected(captureError(image.error())));
    }
    const int64_t shot = laps.lap();
    auto record = makeCapture(*image, ocr);
    if (record) {
      record->timings = "列窗口 " + std::to_string(listed) + "ms 截图 " + std::to_string(shot) +
                        "ms " + record->timings;
    }
    completeOnMain(std::move(completion), std::move(record));
  });
}

ScreenContext::Result<ScreenCapture> ScreenContext::makeCapture(const QImage& image, bool ocr) {
  Laps laps;
  ScreenCapture record;
  const auto region = chatRegion(image);
  QImage cropped;
  if (region) {
    cropped = image.copy(static_cast<int>(region->x), static_cast<int>(region->y),
                         static_cast<int>(region->width), static_cast<int>(region->height));
  }
  if (cropped.isNull()) cropped = image;
  const int64_t cropTime = laps.lap();

  auto lines = recognizeLines(cropped, false);
  if (ocr) {
    if (!lines) return std::unexpected(lines.error());
    record.lines = static_cast<int64_t>(lines->size());
    record.text = ReplyPrompt::screenTranscript(*lines, kTranscriptLines, kTranscriptChars);
    record.layout = std::move(*lines);
  } else if (lines) {
    record.layout = std::move(*lines);
  }
  const int64_t recognitionTime = laps.lap();

  record.jpeg = uploadJPEG(cropped);
  const int64_t jpegTime = laps.lap();

  if (auto thumbnail = scaled(cropped, kThumbnailSide)) {
    thumbnail->setDevicePixelRatio(1);
    record.thumbnail = panelImage(*thumbnail);
  }
  const int64_t thumbnailTime = laps.lap();

  record.timings = "裁剪 " + std::to_string(cropTime) + "ms 识别 " +
                   std::to_string(recognitionTime) + "ms 压缩 " + std::to_string(jpegTime) +
                   "ms 缩略图 " + std::to_string(thumbnailTime) + "ms";
  record.recognized = ocr;
  record.image = std::move(cropped);
  record.cropped = region.has_value();
  return record;
}

void ScreenContext::recognizeLater(ScreenCapture capture,
                                   std::function<void(ScreenCapture)> completion) {
  recognitionQueue().async([capture = std::move(capture),
                            completion = std::move(completion)]() mutable {
    if (auto lines = recognizeLines(capture.image, false)) {
      capture.text = ReplyPrompt::screenTranscript(*lines, kTranscriptLines, kTranscriptChars);
      capture.lines = nonEmptyLines(capture.text);
      capture.layout = std::move(*lines);
    }
    capture.recognized = true;
    platform::mainQueue().async(
        [capture = std::move(capture), completion = std::move(completion)]() mutable {
          completion(std::move(capture));
        });
  });
}

ScreenContext::Result<std::pair<std::string, int64_t>> ScreenContext::recognize(
    const QImage& image) {
  auto lines = recognizeLines(image, false);
  if (!lines) return std::unexpected(lines.error());
  std::string text = ReplyPrompt::screenTranscript(*lines, kTranscriptLines, kTranscriptChars);
  const int64_t count = nonEmptyLines(text);
  return std::pair{std::move(text), count};
}

ScreenContext::Result<std::vector<ScreenLine>> ScreenContext::recognizeLines(const QImage& image,
                                                                             bool fast) {
  auto recognized = platform::recognizeTextLines(
      image, fast ? platform::RecognitionLevel::fast : platform::RecognitionLevel::accurate);
  if (!recognized) return std::unexpected(Error{Failure::recognition, recognized.error()});
  std::vector<ScreenLine> lines;
  lines.reserve(recognized->size());
  for (auto& line : *recognized) {
    lines.push_back({.text = std::move(line.text),
                     .minX = line.minX,
                     .maxX = line.maxX,
                     .top = line.top,
                     .height = line.height});
  }
  return lines;
}

void ScreenContext::warmUpOCR() {
  QImage image(240, 60, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    QFont font = QFont();
    font.setPixelSize(24);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // 15 above the bottom edge, as a baseline.
    painter.drawText(10, 60 - 15, QString::fromUtf8("你好 hello"));
  }
  static_cast<void>(recognize(image));
}

}  // namespace torvik
