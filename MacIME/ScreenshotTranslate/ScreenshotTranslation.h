#pragma once

#include <QImage>
#include <QRect>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Foundation/Clock.h"
#include "Foundation/Dispatch.h"
#include "HotKey/GlobalHotKey.h"
#include "IMECore/AI/MacAI.h"
#include "MacIME/ImageTranslate/ImageTranslateJob.h"
#include "MacIME/ImageTranslate/WordPopup.h"
#include "MacIME/InputController/MenuSeams.h"
#include "MacIME/ScreenshotTranslate/ImageTranslateView.h"
#include "MacIME/ScreenshotTranslate/RegionPicker.h"
#include "MacIME/ScreenshotTranslate/ScreenshotBall.h"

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
    // The user's region pick; null: RegionPicker::pick.
    std::function<void(std::function<void(std::optional<RegionPicker::Picked>)>)> pick = nullptr;
    // The job's target and pair; null members: the settings' (ImageTranslate::settingsEnvironment).
    ImageTranslate::Job::Environment job{};
    // The queue recognition runs on; null: the screen recognition queue.
    platform::DispatchQueue* recognition = nullptr;
    // Where saved pictures go; empty: the user's download folder, else the temporary folder.
    std::filesystem::path saveFolder{};
    // Shows a saved file in the file manager; null: FileManager1 over the session bus.
    std::function<void(const std::filesystem::path&)> reveal = nullptr;
    // "screenshotTranslate", "screenshotBall" and the ball's place; null: the shared settings.
    std::shared_ptr<platform::SettingsStore> settings = nullptr;
    // The popup of the words picked on the original.
    WordPopup::Environment word{};
    // What the watch of other screenshot tools knows, for Esc in the window: until when (wall
    // clock) an Esc still belongs to such a tool, whether its overlay is on screen, and closing
    // that overlay. Null: no tool is watched.
    std::function<double()> swallowEscUntil = nullptr;
    std::function<bool()> shotOverlayShown = nullptr;
    std::function<void(bool retry)> dismissShotTool = nullptr;
    // Null: the system clock.
    std::shared_ptr<const platform::Clock> clock = nullptr;
  };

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
  // Hides the window and the ball, lets the user pick a region and opens its whole-image
  // translation; the ball comes back afterwards when it was shown.
  void screenshotTranslate(bool wholeImage) override;
  // Shows the ball when "screenshotBall" and "screenshotTranslate" are both on, else hides it.
  void updateBall() override;
  // Closes the window unless the key belongs to another screenshot tool (its swallow period, or
  // its overlay still on screen, which the window's own Esc closes instead).
  void desktopEscape() override;
  [[nodiscard]] ScreenshotBall* ball() const { return ball_.get(); }

  // Grabs the chord unless it is held; on refusal tries again 20 s later.
  void registerHotKey();
  [[nodiscard]] bool hotKeyHeld() const { return hotKey_ != nullptr; }

  // Opens the window on `image` (from `region` of the screen when known) and starts recognition
  // and translation under a new request number.
  void openImage(QImage image, std::optional<QRect> region);

  // The window's actions. Esc is swallowed while it belongs to another screenshot tool, closes
  // that tool's overlay while one is on screen, and else closes the window. A pick on the
  // original shows its words in the word popup, below them.
  void toggleOriginal();
  void escapeKey();
  void closeImage(std::string_view reason);
  void copyImage();
  void saveImage();
  void pickInImage(const std::vector<ImageTranslateModel::PickWord>& words, QRectF rect);

  [[nodiscard]] const ImageTranslateModel& model() const { return model_; }
  [[nodiscard]] ImageTranslateView* view() const { return view_.get(); }
  [[nodiscard]] int64_t imageRequest() const { return imageRequest_; }
  [[nodiscard]] const WordPopup& imageWord() const { return *imageWord_; }
  // The file the last save wrote; empty before.
  [[nodiscard]] const std::filesystem::path& lastSaved() const { return lastSaved_; }

 private:
  struct Drawing;
  void showImage(QImage image, std::optional<QRect> region);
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
  [[nodiscard]] platform::SettingsStore& settings() const;
  ImageTranslateView& ensureView();

  Environment environment_;
  std::unique_ptr<platform::GlobalHotKey> hotKey_;
  std::unique_ptr<platform::DispatchQueue> renderQueue_;
  std::unique_ptr<ImageTranslateView> view_;
  std::unique_ptr<ScreenshotBall> ball_;
  std::unique_ptr<WordPopup> imageWord_;
  ImageTranslateModel model_;
  int64_t imageRequest_ = 0;
  std::filesystem::path lastSaved_;
};

}  // namespace torvik
