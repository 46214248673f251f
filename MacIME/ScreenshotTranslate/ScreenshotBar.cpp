#include "MacIME/ScreenshotTranslate/ScreenshotBar.h"

#include <QImageReader>
#include <system_error>

#include "AppKit/Screens.h"
#include "Foundation/Logger.h"
#include "IMECore/Analytics/Analytics.h"
#include "IMECore/L10n/L10n.h"
#include "IMECore/Text/Text.h"
#include "MacIME/InputController/ReplaceSeams.h"
#include "MacIME/InputController/TorvikInputController.h"
#include "MacIME/ScreenContext/ScreenContext.h"
#include "MacIME/ScreenshotTranslate/ScreenshotBarPanel.h"
#include "MacIME/ScreenshotTranslate/ScreenshotTranslation.h"

namespace torvik {
namespace {

platform::Logger& barLog() {
  static platform::Logger log("shot");
  return log;
}

void count(std::string_view name) { Analytics::shared()->count(name, 1); }

// How far below the shot the bar sits, and the card below the bar.
constexpr double kBarGap = 8;

std::string sizeText(const QImage& image) {
  return image.isNull() ? std::string("失败")
                        : std::to_string(image.width()) + "x" + std::to_string(image.height());
}

}  // namespace

ScreenshotBar::ScreenshotBar(Environment environment)
    : environment_(std::move(environment)),
      window_(environment_.window ? std::move(environment_.window)
                                  : std::make_unique<ScreenshotBarPanel>(model_)) {}

ScreenshotBar::~ScreenshotBar() = default;

void ScreenshotBar::wire() {
  if (wired_) return;
  wired_ = true;
  std::weak_ptr<ScreenshotBar> weak = weak_from_this();
  const auto with = [weak](void (*body)(ScreenshotBar&)) {
    return [weak, body] {
      if (auto self = weak.lock()) body(*self);
    };
  };
  model_.onTranslate =
      with([](ScreenshotBar& self) { self.runShot(TranslateCardMode::translate); });
  model_.onImage = with([](ScreenshotBar& self) { self.runImageShot(); });
  model_.onExtract = with([](ScreenshotBar& self) { self.runShot(TranslateCardMode::extract); });
  model_.onSummary = with([](ScreenshotBar& self) { self.runShot(TranslateCardMode::summary); });
  model_.onAsk = with([](ScreenshotBar& self) { self.askAboutShot(); });
  model_.onClose = with([](ScreenshotBar& self) { self.hideBar(); });
}

void ScreenshotBar::showBar(DetectedShot shot, const platform::Rect& anchor) {
  // Above another tool's region, where its own buttons do not sit; below the pointer for a
  // capture file. A new region is a new shot: what was busy belonged to the last one.
  const bool region = shot.kind == DetectedShot::Kind::region;
  if (region) model_.setBusy(false);
  pending_ = std::move(shot);
  window_->show(anchor, kBarGap, region);
}

void ScreenshotBar::hideBar() { window_->orderOut(); }
bool ScreenshotBar::barVisible() const { return window_->visible(); }

std::optional<platform::Rect> ScreenshotBar::barFrame() const {
  if (!window_->visible()) return std::nullopt;
  return window_->frame();
}

platform::DispatchQueue& ScreenshotBar::work() const {
  return environment_.work ? *environment_.work : ScreenContext::recognitionQueue();
}

std::function<std::optional<std::string>(const QImage&)> ScreenshotBar::recognizer() const {
  auto recognize = environment_.recognizeText;
  if (!recognize) recognize = &ScreenshotTranslation::recognizeText;
  return [recognize](const QImage& image) -> std::optional<std::string> {
    if (image.isNull()) return std::nullopt;
    return recognize(image);
  };
}

std::optional<QImage> ScreenshotBar::readShotFile(const std::filesystem::path& file) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(file, error);
  if (error || !std::filesystem::is_regular_file(status)) return std::nullopt;
  const uintmax_t size = std::filesystem::file_size(file, error);
  if (error || size == 0 || size > kMaxShotFileBytes) return std::nullopt;
  QImageReader reader(QString::fromStdString(file.string()));
  // A small file can still claim a huge picture; the decoder refuses past this many megabytes.
  reader.setAllocationLimit(512);
  QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  return image;
}

std::string ScreenshotBar::askQuestion(const std::string& text) {
  if (text::trimWhitespaceAndNewlines(text).empty()) return "";
  return L("这是一张截图里认出来的文字：") + "\n" + text;
}

void ScreenshotBar::loadShot(const DetectedShot& shot, std::function<void(QImage)> then) {
  platform::DispatchQueue* queue = &work();
  switch (shot.kind) {
    case DetectedShot::Kind::image:
      queue->async([image = shot.image, then = std::move(then)] { then(image); });
      return;
    case DetectedShot::Kind::file:
      queue->async([file = shot.file, then = std::move(then)] {
        then(readShotFile(file).value_or(QImage()));
      });
      return;
    case DetectedShot::Kind::region: {
      auto captured = [queue, then = std::move(then)](QImage image) mutable {
        queue->async([image = std::move(image), then = std::move(then)] { then(image); });
      };
      if (environment_.captureScreen) {
        environment_.captureScreen(shot.region, std::move(captured));
      } else {
        ScreenshotTranslation::captureScreen(shot.region, std::move(captured));
      }
      return;
    }
  }
}

void ScreenshotBar::finishAction(const DetectedShot& shot) {
  model_.setBusy(false);
  window_->orderOut();
  if (shot.kind == DetectedShot::Kind::region && dismiss_) {
    const std::function<void()> dismiss = dismiss_;
    dismiss();
  }
}

void ScreenshotBar::runShot(TranslateCardMode mode) {
  if (!pending_) return;
  count(mode == TranslateCardMode::extract   ? "shot.extract"
        : mode == TranslateCardMode::summary ? "shot.summary"
                                             : "shot.translate");
  model_.setBusy(true);
  const platform::Rect anchor = window_->frame();
  const DetectedShot shot = *pending_;
  std::weak_ptr<ScreenshotBar> weak = weak_from_this();
  // The work queue holds no strong reference: the bar goes on the main thread only.
  loadShot(shot, [weak, shot, mode, anchor, recognize = recognizer()](QImage image) {
    if (shot.kind == DetectedShot::Kind::region) {
      barLog().info("截图框选: 点了按钮，区域截图 {}", platform::Public(sizeText(image)));
    }
    std::string text = recognize(image).value_or("");
    std::optional<std::string> jpeg;
    if (!image.isNull()) jpeg = ScreenContext::uploadJPEG(image);
    platform::mainQueue().async([weak, shot, mode, anchor, text = std::move(text),
                                 jpeg = std::move(jpeg)]() mutable {
      auto self = weak.lock();
      if (!self) return;
      self->finishAction(shot);
      TranslateCardRequest request{.source = text, .anchor = anchor};
      switch (mode) {
        case TranslateCardMode::summary:
          request.title = L("截图总结");
          request.mode = TranslateCardMode::summary;
          if (text::characterCount(text) < kSummaryImageBelow) request.imageJPEG = std::move(jpeg);
          break;
        case TranslateCardMode::extract:
          request.title = L("截图里的文字");
          request.mode = TranslateCardMode::extract;
          break;
        case TranslateCardMode::translate:
        case TranslateCardMode::reply:
          request.title = L("截图翻译");
          request.mode = text.empty() ? TranslateCardMode::extract : TranslateCardMode::translate;
          break;
      }
      TranslateCardFlows::shared().showCard(std::move(request));
    });
  });
}

void ScreenshotBar::runImageShot() {
  if (!pending_) return;
  count("shot.image");
  model_.setBusy(true);
  const platform::Rect anchor = window_->frame();
  const DetectedShot shot = *pending_;
  std::weak_ptr<ScreenshotBar> weak = weak_from_this();
  loadShot(shot, [weak, shot, anchor](QImage image) {
    barLog().info("整图翻译: 取图 {}", platform::Public(sizeText(image)));
    platform::mainQueue().async([weak, shot, anchor, image = std::move(image)]() mutable {
      auto self = weak.lock();
      if (!self) return;
      self->finishAction(shot);
      if (image.isNull()) {
        TranslateCardFlows::shared().showCardMessage(L("整图翻译"), anchor, true,
                                                     L("没截到图，请再试一次"));
        return;
      }
      std::optional<QRect> region;
      if (shot.kind == DetectedShot::Kind::region) {
        region = platform::toQt(shot.region).toAlignedRect();
      }
      if (self->environment_.openImage) {
        self->environment_.openImage(std::move(image), region, anchor);
      }
    });
  });
}

void ScreenshotBar::askAboutShot() {
  if (!pending_) return;
  count("shot.ask");
  model_.setBusy(true);
  const platform::Rect anchor = window_->frame();
  std::optional<int32_t> pid;
  if (environment_.frontmostPid) {
    pid = environment_.frontmostPid();
  } else if (const auto front = ClientKeys::shared().frontmost()) {
    pid = front->pid;
  }
  const DetectedShot shot = *pending_;
  std::weak_ptr<ScreenshotBar> weak = weak_from_this();
  loadShot(shot, [weak, shot, anchor, pid, recognize = recognizer()](QImage image) {
    std::string text = recognize(image).value_or("");
    platform::mainQueue().async([weak, shot, anchor, pid, text = std::move(text)] {
      auto self = weak.lock();
      if (!self) return;
      self->finishAction(shot);
      const std::string question = askQuestion(text);
      if (self->environment_.ask) {
        self->environment_.ask(question, anchor, pid);
      } else {
        TorvikInputController::openAskWindow(question, anchor, pid, "shot");
      }
    });
  });
}

}  // namespace torvik
