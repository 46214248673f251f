#pragma once

#include <QImage>
#include <QRect>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Foundation/Dispatch.h"
#include "Foundation/Geometry.h"
#include "MacIME/QuickTranslate/CardSeam.h"
#include "MacIME/ScreenshotTranslate/ScreenshotBarFlows.h"
#include "MacIME/ScreenshotTranslate/ScreenshotBarModel.h"

namespace torvik {

// The window the screenshot bar is shown in. Frames are y-up desktop points.
class ScreenshotBarWindow {
 public:
  virtual ~ScreenshotBarWindow() = default;
  // Sizes the window to the bar and shows it below `anchor` (`gap` apart; above it when there
  // is no room below), or with `preferAbove` above it when there is room there, over other
  // windows, without taking the focus.
  virtual void show(const platform::Rect& anchor, double gap, bool preferAbove) = 0;
  virtual void orderOut() = 0;
  [[nodiscard]] virtual bool visible() const = 0;
  [[nodiscard]] virtual platform::Rect frame() const = 0;
};

// The screenshot bar's controller: the pending shot, the bar's model and window, and the actions
// its buttons start. Translate, extract and summary recognise the shot's text and open the
// translate card below where the bar was; whole-image translation opens the image window on the
// shot; ask AI hands the recognised text to the companion app's Ask window. Loading a file,
// recognising and encoding run on the work queue; a region is captured first, on the main thread.
//
// Threads: main thread; the work queue's results come back to it.
class ScreenshotBar final : public ScreenshotBarFlows,
                            public std::enable_shared_from_this<ScreenshotBar> {
 public:
  // Picture files larger than this are not read.
  static constexpr uintmax_t kMaxShotFileBytes = 64ull << 20;
  // A summary of a shot with fewer recognised characters than this sends the picture along.
  static constexpr size_t kSummaryImageBelow = 20;

  struct Environment {
    // The bar's window; null: a floating panel over other windows.
    std::unique_ptr<ScreenshotBarWindow> window = nullptr;
    // Captures a screen rectangle (y-up points) to the callback on the main thread, a null
    // picture on failure; null: ScreenshotTranslation::captureScreen.
    std::function<void(const platform::Rect&, std::function<void(QImage)>)> captureScreen = nullptr;
    // The text of a picture (any thread); null: ScreenshotTranslation::recognizeText.
    std::function<std::optional<std::string>(const QImage&)> recognizeText = nullptr;
    // Where files are read, text recognised and pictures encoded; null: the screen recognition
    // queue.
    platform::DispatchQueue* work = nullptr;
    // Opens the whole-image window on a picture, with the screen region it came from (Qt's
    // logical coordinates) when known and the bar's frame to place it by. Required for the
    // whole-image button to do anything.
    std::function<void(QImage, std::optional<QRect> region, const platform::Rect& anchor)>
        openImage = nullptr;
    // Opens the Ask window; null: TorvikInputController::openAskWindow with the source "shot".
    std::function<void(const std::string& question, const platform::Rect& caret,
                       std::optional<int32_t> pid)>
        ask = nullptr;
    // The process of the window in front; null: the desktop's.
    std::function<std::optional<int32_t>()> frontmostPid = nullptr;
  };

  explicit ScreenshotBar(Environment environment);
  ~ScreenshotBar() override;

  // Wires the model's buttons to the actions below; call once after construction.
  void wire();

  // ScreenshotBarFlows.
  void showBar(DetectedShot shot, const platform::Rect& anchor) override;
  void hideBar() override;
  [[nodiscard]] bool barVisible() const override;
  [[nodiscard]] std::optional<platform::Rect> barFrame() const override;
  [[nodiscard]] const std::optional<DetectedShot>& pendingShot() const override { return pending_; }
  void setDismissShotTool(std::function<void()> dismiss) override { dismiss_ = std::move(dismiss); }

  // The buttons' actions on the pending shot; none pending: nothing happens.
  void runShot(TranslateCardMode mode);
  void runImageShot();
  void askAboutShot();

  [[nodiscard]] ScreenshotBarModel& model() { return model_; }
  [[nodiscard]] ScreenshotBarWindow& window() { return *window_; }

  // The picture of a file shot: none when the file is missing, not a regular file, larger than
  // kMaxShotFileBytes or not a readable picture. Any thread.
  [[nodiscard]] static std::optional<QImage> readShotFile(const std::filesystem::path& file);
  // The question for the Ask window from a shot's recognised text; empty when it has none.
  [[nodiscard]] static std::string askQuestion(const std::string& text);

 private:
  // Loads the shot's picture (capturing a region on the main thread, reading a file on the work
  // queue) and runs `then` on the work queue with it (null when it could not be had).
  void loadShot(const DetectedShot& shot, std::function<void(QImage)> then);
  void finishAction(const DetectedShot& shot);
  [[nodiscard]] platform::DispatchQueue& work() const;
  // The text recognition the work queue runs (none for a null picture).
  [[nodiscard]] std::function<std::optional<std::string>(const QImage&)> recognizer() const;

  Environment environment_;
  // Before the window, which observes it.
  ScreenshotBarModel model_;
  std::unique_ptr<ScreenshotBarWindow> window_;
  std::optional<DetectedShot> pending_;
  std::function<void()> dismiss_;
  bool wired_ = false;
};

}  // namespace torvik
