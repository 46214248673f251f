// The screen primitives of the screenshot features (a rectangle of the screen, the text of a
// picture) and the watch for capture files other tools save.
#include <sys/stat.h>

#include <QApplication>
#include <QCursor>
#include <QPointer>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>
#include <algorithm>

#include "AppKit/Screens.h"
#include "Foundation/Logger.h"
#include "IMECore/Text/Text.h"
#include "MacIME/MacServices/MacSettings.h"
#include "MacIME/ScreenshotTranslate/ScreenshotTranslation.h"
#include "Vision/TextRecognizer.h"

namespace torvik {
namespace {

// The capture files offered recently, so one file is offered once.
constexpr size_t kOfferedRemembered = 64;
constexpr std::array<std::string_view, 5> kPictureExtensions = {".png", ".jpg", ".jpeg", ".webp",
                                                                ".bmp"};

QScreen* screenHolding(const QRect& rect) {
  const auto screens = QGuiApplication::screens();
  for (QScreen* screen : screens) {
    if (screen->geometry().contains(rect.center())) return screen;
  }
  return screens.isEmpty() ? nullptr : screens.front();
}

}  // namespace

void ScreenshotTranslation::captureScreen(const platform::Rect& rect,
                                          std::function<void(QImage)> done) {
  const QRect wanted = platform::toQt(rect).toAlignedRect();
  QScreen* screen = screenHolding(wanted);
  const QRect clipped = screen ? wanted.intersected(screen->geometry()) : QRect();
  if (!screen || clipped.width() <= 4 || clipped.height() <= 4) {
    platform::mainQueue().async([done = std::move(done)] { done(QImage()); });
    return;
  }
  // Our own windows over the rectangle would be in the grab: they leave the screen for it.
  std::vector<QPointer<QWidget>> hidden;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible() && widget->frameGeometry().intersects(clipped)) {
      hidden.emplace_back(widget);
      widget->hide();
    }
  }
  const auto grab = [screen = QPointer<QScreen>(screen), clipped, hidden, done = std::move(done)] {
    QImage image;
    if (screen) {
      const QRect local = clipped.translated(-screen->geometry().topLeft());
      image = screen->grabWindow(0, local.x(), local.y(), local.width(), local.height()).toImage();
      if (!image.isNull()) image.setDevicePixelRatio(screen->devicePixelRatio());
    }
    for (const auto& widget : hidden) {
      if (widget) widget->show();
    }
    if (image.isNull()) platform::Logger("shot").info("截图: 区域截图失败 grab");
    done(std::move(image));
  };
  if (hidden.empty()) {
    platform::mainQueue().async(grab);
  } else {
    QTimer::singleShot(kUnmapSettleMs, grab);
  }
}

std::optional<std::string> ScreenshotTranslation::joinRecognizedLines(
    std::vector<std::pair<std::string, double>> lines) {
  std::ranges::stable_sort(lines, {}, &std::pair<std::string, double>::second);
  const bool han = std::ranges::any_of(lines, [](const auto& line) {
    return std::ranges::any_of(text::scalars(line.first), text::isHanScalar);
  });
  std::string joined;
  for (const auto& [line, top] : lines) {
    if (line.empty()) continue;
    if (!joined.empty()) joined += han ? "\n" : " ";
    joined += line;
  }
  std::string trimmed(text::trimWhitespaceAndNewlines(joined));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::optional<std::string> ScreenshotTranslation::recognizeText(const QImage& image) {
  if (image.isNull()) return std::nullopt;
  auto lines = platform::recognizeTextLines(image, platform::RecognitionLevel::accurate);
  if (!lines) return std::nullopt;
  std::vector<std::pair<std::string, double>> read;
  read.reserve(lines->size());
  for (auto& line : *lines) read.emplace_back(std::move(line.text), line.top);
  return joinRecognizedLines(std::move(read));
}

bool ScreenshotTranslation::offeredCaptureFile(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  if (name.empty() || name.front() == '.') return false;
  const std::string extension = text::asciiLowercased(file.extension().string());
  if (std::ranges::find(kPictureExtensions, extension) == kPictureExtensions.end()) return false;
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return info.st_size > 0 && static_cast<uintmax_t>(info.st_size) <= kMaxCaptureFileBytes;
}

void ScreenshotTranslation::updateScreenshotWatch() {
  if (!settings().boolean("screenshotBar")) {
    const bool wasOn = captureWatch_ != nullptr;
    captureWatch_.reset();
    ++*watchGeneration_;
    offered_.clear();
    if (bar_) bar_->hideBar();
    if (wasOn && ShotSignals::watchStopped()) ShotSignals::watchStopped()();
    return;
  }
  if (captureWatch_) return;
  std::vector<std::filesystem::path> folders = environment_.captureFolders;
  if (folders.empty()) {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (pictures.isEmpty()) return;
    folders.emplace_back(pictures.toStdString());
    folders.push_back(folders.front() / "Screenshots");
  }
  std::weak_ptr<ScreenshotTranslation> weak = weak_from_this();
  const int64_t generation = *watchGeneration_;
  std::weak_ptr<int64_t> current = watchGeneration_;
  captureWatch_ =
      platform::NewFileWatch::open({.folders = folders, .followSubfolders = {"Screenshots"}},
                                   [weak, current, generation](const std::filesystem::path& file) {
                                     if (!offeredCaptureFile(file)) return;
                                     platform::mainQueue().async([weak, current, generation, file] {
                                       auto self = weak.lock();
                                       auto now = current.lock();
                                       if (self && now && *now == generation)
                                         self->captureFileSeen(file);
                                     });
                                   });
  if (!captureWatch_) {
    platform::Logger("shot").info("截图: 看不了截图文件夹");
  }
}

void ScreenshotTranslation::captureFileSeen(const std::filesystem::path& file) {
  // Our own saves land in the download folder, but a user may point both at one place.
  if (file == lastSaved_) return;
  if (std::ranges::find(offered_, file) != offered_.end()) return;
  if (ShotSignals::ownCaptureQuiet(now())) return;
  offered_.push_back(file);
  if (offered_.size() > kOfferedRemembered) offered_.erase(offered_.begin());
  platform::Logger("shot").info("截图: 新截图文件");
  if (ShotSignals::captureFileHandler()) {
    ShotSignals::captureFileHandler()(file, platform::fromQt(QRectF(QCursor::pos(), QSizeF(1, 1))));
  }
}

}  // namespace torvik
