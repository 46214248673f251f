#pragma once

#include <QImage>
#include <QRect>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Foundation/Clock.h"
#include "Foundation/Dispatch.h"
#include "Foundation/Geometry.h"
#include "Foundation/NewFileWatch.h"
#include "HotKey/GlobalHotKey.h"
#include "IMECore/AI/MacAI.h"
#include "MacIME/ImageTranslate/ImageTranslateJob.h"
#include "MacIME/ImageTranslate/WordPopup.h"
#include "MacIME/InputController/MenuSeams.h"
#include "MacIME/ScreenshotTranslate/ImageTranslateView.h"
#include "MacIME/ScreenshotTranslate/RegionPicker.h"
#include "MacIME/ScreenshotTranslate/ScreenshotBall.h"
#include "MacIME/ScreenshotTranslate/ScreenshotBar.h"

namespace torvik {

// The input method's own screenshot translation: the global hot key, the region the user picks,
// and the whole-image window that shows the picture repainted in translation, block by block as
// the model's numbered reply streams in, with Space, Esc, copy and save.
//
// Threads: main thread. Recognition runs on the screen recognition queue, repaints on a queue of
// their own; their results come back to the main thread and are dropped unless the request
// number they were started under is still current.
class ScreenshotTranslation final : public ScreenshotFeatures,
                                    public std::enable_shared_from_this<ScreenshotTranslation> {
 public:
  struct Environment {
    // Sends the model request; null: MacAI::shared().chat().
    std::function<void(MacAI::ChatRequest, AICompletion)> chat = nullptr;
    // The user's region pick, started once the windows of ours it hid have left the screen;
    // null: RegionPicker::pick.
    std::function<void(std::function<void(std::optional<RegionPicker::Picked>)>)> pick = nullptr;
    // The job's target and pair; null members: the settings' (ImageTranslate::settingsEnvironment).
    ImageTranslate::Job::Environment job{};
    // The queue recognition runs on; null: the screen recognition queue.
    platform::DispatchQueue* recognition = nullptr;
    // Where saved pictures go; empty: the user's download folder, else the temporary folder.
    std::filesystem::path saveFolder{};
    // Shows a saved file in the file manager; null: FileManager1 over the session bus.
    std::function<void(const std::filesystem::path&)> reveal = nullptr;
    // "screenshotTranslate", "screenshotBall", "screenshotBar" and the ball's place; null: the
    // shared settings.
    std::shared_ptr<platform::SettingsStore> settings = nullptr;
    // The popup of the words picked on the original.
    WordPopup::Environment word{};
    // What the watch of other screenshot tools knows, for Esc in the window: until when (wall
    // clock) an Esc still belongs to such a tool, whether its overlay is on screen, and closing
    // that overlay. Null: no tool is watched.
    std::function<double()> swallowEscUntil = nullptr;
    std::function<bool()> shotOverlayShown = nullptr;
    std::function<void(bool retry)> dismissShotTool = nullptr;
    // The text of a picked region (any thread); null: recognizeText.
    std::function<std::optional<std::string>(const QImage&)> recognizeText = nullptr;
    // The folders the capture-file watch looks at; empty: the user's pictures folder and its
    // "Screenshots" folder.
    std::vector<std::filesystem::path> captureFolders{};
    // The own-capture mark's time; null: the system clock.
    std::shared_ptr<const platform::Clock> clock = nullptr;
    // The screens the window may go on, the primary one first; null: platform::screens().
    std::function<std::vector<platform::ScreenInfo>()> screens = nullptr;
  };

  // How long our hidden windows are given to leave the screen before it is grabbed.
  static constexpr int kUnmapSettleMs = 150;
  // Capture files larger than this are not offered.
  static constexpr uintmax_t kMaxCaptureFileBytes = ScreenshotBar::kMaxShotFileBytes;
  // A capture left open this long stops silencing the watch of other tools.
  static constexpr double kOwnCaptureReleaseSeconds = 60;

  // The hot key's chord: Super+Alt+T, where the other desktop had Option-Command-T (Ctrl+Alt+T
  // opens a terminal on most desktops).
  static constexpr uint32_t kHotKeySym = 0x74;  // XK_t
  static constexpr uint32_t kHotKeyModifiers =
      platform::GlobalHotKey::kSuper | platform::GlobalHotKey::kAlt;
  static constexpr double kHotKeyRetrySeconds = 20;

  explicit ScreenshotTranslation(Environment environment);
  ~ScreenshotTranslation() override;

  // Start-up: installs the shared instance as the process's screenshot features and grabs the
  // hot key (retrying every 20 s while another program holds it).
  static void start();
  // Undoes start() while the QApplication still stands (the windows must go before it).
  static void stop();

  // ScreenshotFeatures.
  [[nodiscard]] bool available() const override { return true; }
  // Closes the card and the bars, hides the window and the ball, and lets the user pick a region:
  // its recognised text is translated in the translate card below the pointer, or (`wholeImage`)
  // the whole-image window opens on it. The ball comes back afterwards when it was shown. While
  // the pick runs, and 3 s after, the watch of other screenshot tools stays quiet.
  void screenshotTranslate(bool wholeImage) override;
  // Starts the capture-file watch when "screenshotBar" is on (once), else stops it, hides the
  // screenshot bar and tells the watch of other tools to stop.
  void updateScreenshotWatch() override;
  [[nodiscard]] const platform::NewFileWatch* captureWatch() const { return captureWatch_.get(); }
  // The bar beside other tools' screenshots (null before start() made it).
  [[nodiscard]] const std::shared_ptr<ScreenshotBar>& bar() const { return bar_; }
  void setBar(std::shared_ptr<ScreenshotBar> bar) { bar_ = std::move(bar); }

  // The part of the screen in `rect` (y-up desktop points), to `done` on the main thread: the
  // screen that holds the rectangle's centre (else the first), clipped to it, in device pixels
  // with the screen's pixel ratio; a null picture when the clipped part is 4 points or less on a
  // side or the screen cannot be grabbed. Our own windows over the rectangle are hidden for the
  // grab and shown again. Main thread.
  static void captureScreen(const platform::Rect& rect, std::function<void(QImage)> done);
  // The text of a picture in reading order: its lines top to bottom, joined by line breaks when
  // any holds a Chinese character, else by spaces, trimmed; none when nothing was read. Blocks
  // for the recognition; any thread but the main one.
  [[nodiscard]] static std::optional<std::string> recognizeText(const QImage& image);
  // The same joining over lines already read (text, top edge from the picture's top). Pure.
  [[nodiscard]] static std::optional<std::string> joinRecognizedLines(
      std::vector<std::pair<std::string, double>> lines);
  // Whether a file the watch saw is offered: a regular file (not a link) with a picture's name
  // extension, not hidden, not empty and at most kMaxCaptureFileBytes. Any thread.
  [[nodiscard]] static bool offeredCaptureFile(const std::filesystem::path& file);
  // Shows the ball when "screenshotBall" and "screenshotTranslate" are both on, else hides it.
  void updateBall() override;
  // Takes the watch of other screenshot tools as the source of the Esc hooks, where the
  // environment gave none (the watch starts after this feature). Main thread.
  void useToolWatch(std::function<double()> swallowEscUntil, std::function<bool()> overlayShown,
                    std::function<void(bool retry)> dismissShotTool);
  // Closes the window unless the key belongs to another screenshot tool (its swallow period, or
  // its overlay still on screen, which the window's own Esc closes instead).
  void desktopEscape() override;
  [[nodiscard]] bool escapeBelongsToAnotherTool() const override {
    return escapeSwallowed() || shotOverlayShown();
  }
  [[nodiscard]] ScreenshotBall* ball() const { return ball_.get(); }

  // Grabs the chord unless it is held; on refusal tries again 20 s later.
  void registerHotKey();
  [[nodiscard]] bool hotKeyHeld() const { return hotKey_ != nullptr; }

  // Opens the window on `image` (from `region` of the screen when known) and starts recognition
  // and translation under a new request number.
  // Without a region the window goes on the screen of `anchor` (Qt's logical coordinates; none:
  // the pointer's), and the picture's pixels count as that screen's device pixels.
  void openImage(QImage image, std::optional<QRect> region,
                 std::optional<QRect> anchor = std::nullopt);

  // The window's actions. Esc is swallowed while it belongs to another screenshot tool, closes
  // that tool's overlay while one is on screen, and else closes the window. A pick on the
  // original shows its words in the word popup, below them.
  void toggleOriginal();
  void escapeKey();
  void closeImage(std::string_view reason);
  void copyImage();
  void saveImage();
  void pickInImage(const std::vector<ImageTranslateModel::PickWord>& words, QRectF rect);
  // Marks these boxes of the image area as picked, as the pointer does (the developer modes).
  void setHighlight(std::vector<QRectF> rects);

  [[nodiscard]] const ImageTranslateModel& model() const { return model_; }
  [[nodiscard]] ImageTranslateView* view() const { return view_.get(); }
  [[nodiscard]] int64_t imageRequest() const { return imageRequest_; }
  [[nodiscard]] const WordPopup& imageWord() const { return *imageWord_; }
  // The file the last save wrote; empty before.
  [[nodiscard]] const std::filesystem::path& lastSaved() const { return lastSaved_; }

 private:
  struct Drawing;
  void showImage(QImage image, std::optional<QRect> region, std::optional<QRect> anchor);
  void translateImage(std::shared_ptr<ImageTranslate::Job> job, int64_t rid);
  void renderImage(std::shared_ptr<ImageTranslate::Job> job, int64_t rid,
                   std::map<int64_t, std::string> translations, bool final,
                   std::shared_ptr<Drawing> drawing);
  void setImageWords(const ImageTranslate::Job& job);
  // Clears the picked words and hides their popup, dropping its answers on the way.
  void clearPick();
  [[nodiscard]] bool escapeSwallowed() const;
  [[nodiscard]] bool shotOverlayShown() const;
  void changed();
  void regionToCard(QImage image);
  void captureFileSeen(const std::filesystem::path& file);
  [[nodiscard]] double now() const;
  [[nodiscard]] platform::SettingsStore& settings() const;
  ImageTranslateView& ensureView();

  Environment environment_;
  std::unique_ptr<platform::GlobalHotKey> hotKey_;
  std::unique_ptr<platform::DispatchQueue> renderQueue_;
  std::unique_ptr<ImageTranslateView> view_;
  std::unique_ptr<ScreenshotBall> ball_;
  std::unique_ptr<WordPopup> imageWord_;
  std::shared_ptr<ScreenshotBar> bar_;
  std::unique_ptr<platform::NewFileWatch> captureWatch_;
  // Bumped when the watch stops, so files it reported before are dropped.
  std::shared_ptr<int64_t> watchGeneration_ = std::make_shared<int64_t>(0);
  std::vector<std::filesystem::path> offered_;
  ImageTranslateModel model_;
  int64_t imageRequest_ = 0;
  int64_t regionRequest_ = 0;
  std::filesystem::path lastSaved_;
};

}  // namespace torvik
