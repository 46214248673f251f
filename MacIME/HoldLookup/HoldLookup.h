#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Events/InputActivity.h"
#include "Foundation/Clock.h"
#include "Foundation/Dispatch.h"
#include "Foundation/Geometry.h"
#include "Foundation/SettingsStore.h"
#include "MacIME/HoldLookup/HoldLookupView.h"
#include "MacIME/HoldLookup/HoldLookupWords.h"
#include "MacIME/ImageTranslate/ImageTranslate.h"

namespace torvik {

// The window that shows the overlay's view over a whole screen and hands it the pointer.
// Frames are y-up desktop points. Main thread only.
class HoldLookupOverlay {
 public:
  virtual ~HoldLookupOverlay() = default;
  // Covers `frame` and comes to the front without taking the focus.
  virtual void show(const platform::Rect& frame) = 0;
  virtual void hide() = 0;
  [[nodiscard]] virtual bool visible() const = 0;
  [[nodiscard]] virtual platform::Rect frame() const = 0;
  // The view changed: repaint its marks and follow its cursor.
  virtual void redraw() = 0;
};

// The popup that explains picked words: up to four words are spoken and looked up, more are
// translated as a phrase. Every dismissal and every new pick drops the answers still on their
// way. Frames are y-up desktop points. Main thread only.
class HoldLookupPopup {
 public:
  virtual ~HoldLookupPopup() = default;
  // Shows the words (texts in order), looked up in `sentence`, below `anchor`; `countKey` is the
  // usage counter's prefix.
  virtual void pick(const std::vector<std::string>& words, const std::string& sentence,
                    const platform::Rect& anchor, std::string_view countKey) = 0;
  // Hides the popup and drops the answers on their way.
  virtual void dismiss() = 0;
  [[nodiscard]] virtual bool visible() const = 0;
  [[nodiscard]] virtual platform::Rect frame() const = 0;
};

// Hold-to-look-up: holding the look-up key alone for 0.3 s (or, in one mode, tapping it twice
// quickly) lays a transparent overlay over the screen under the pointer; the screen around the
// pointer is recognised and the word under the pointer is underlined; a click or drag picks words
// for the popup. Letting go of the key (in double-tap mode one more tap), or Escape, closes the
// overlay. As the pointer moves into areas not yet recognised, they are recognised and merged.
//
// The key: "holdLookupKey" is "option" (hold Option: Alt, or Super when "commandKey" makes Alt
// the Command key), "fn" (Fn never reaches X11: hold Control instead), "doubleOption" (tap Option
// twice within 0.4 s) or "off"; any other value acts as "option".
//
// Threads: main thread, the recognition of one area excepted (the environment's, which answers
// on the main queue). Delays run on the main queue; times are the clock's monotonic seconds.
class HoldLookup final : public std::enable_shared_from_this<HoldLookup> {
 public:
  enum class Trigger { option, fn, doubleOption, off };
  // The device-independent modifiers, as the trigger machine reads them.
  enum Flag : uint32_t { shift = 1, control = 2, option = 4, command = 8, function = 16 };

  struct Recognized {
    std::vector<ImageTranslate::Block> blocks{};
    platform::Size imageSize{};  // the captured picture's pixels
  };

  struct Environment {
    // "holdLookupKey" and "commandKey"; null: the input method's settings.
    std::shared_ptr<platform::SettingsStore> settings = nullptr;
    // Null: the system clock.
    std::shared_ptr<const platform::Clock> clock = nullptr;
    // The pointer and the screens, in y-up desktop points.
    std::function<platform::Point()> pointer = nullptr;
    std::function<std::vector<platform::ScreenInfo>()> screens = nullptr;
    // Captures `area` (y-up desktop points) and recognises its text; the completion runs once,
    // on the main queue, with none when the capture failed.
    std::function<void(platform::Rect, std::function<void(std::optional<Recognized>)>)> recognize =
        nullptr;
    // Makes the overlay's window around the view (borrowed for the controller's life).
    std::function<std::unique_ptr<HoldLookupOverlay>(HoldLookupView&)> makeOverlay = nullptr;
    std::shared_ptr<HoldLookupPopup> popup = nullptr;
    // Usage counters; null: the shared statistics.
    std::function<void(std::string_view)> count = nullptr;
  };

  static constexpr double kHoldSeconds = 0.3;
  static constexpr double kDoubleTapSeconds = 0.4;
  static constexpr platform::Size kAreaSize{1000, 360};
  static constexpr double kInsetX = 60;
  static constexpr double kInsetY = 30;

  explicit HoldLookup(Environment environment);
  ~HoldLookup();
  HoldLookup(const HoldLookup&) = delete;
  HoldLookup& operator=(const HoldLookup&) = delete;

  // The process's controller, made and started by start(); null before.
  [[nodiscard]] static std::shared_ptr<HoldLookup> shared();
  // Start-up: makes the controller over the desktop (overlay, popup, screen capture, Tesseract)
  // and listens to the desktop's keys and buttons; once. Without a display it starts nothing.
  static void start();
  static void setShared(std::shared_ptr<HoldLookup> controller);
  // The developer self-test over the real controller and popup: the trigger cases replayed on the
  // event loop, then the words of the picture at `image` merged twice, clicked and dragged over.
  // Prints one line per case; 0 when every case passed, 1 when one failed or the picture cannot
  // be read.
  static int selfTest(const std::string& image);

  // One event the desktop saw (any window), on the main thread.
  void handle(const platform::DesktopEvent& event);
  // The trigger machine, with the modifiers held now (Flag bits).
  void flagsChanged(uint32_t flags);
  // Opens the overlay under the pointer.
  void activate();
  // Asks for recognition of the area around `p` (desktop points).
  void ocrAround(platform::Point p);
  // Merges recognised blocks of a picture of `imageSize` pixels captured from `region`.
  void add(const std::vector<ImageTranslate::Block>& blocks, platform::Size imageSize,
           const platform::Rect& region);
  // The view's click or drag ended on these words (maybe none).
  void picked(const std::vector<PickWord>& words);

  // The trigger as the settings say, and the modifiers of a desktop event as Flag bits.
  [[nodiscard]] Trigger trigger() const;
  [[nodiscard]] uint32_t flags(uint32_t desktopModifiers) const;

  // Replaces activation (the developer self-test counts activations); null: activate.
  void setTestActivate(std::function<void()> hook) { testActivate_ = std::move(hook); }

  [[nodiscard]] bool active() const { return active_; }
  [[nodiscard]] bool keyHeld() const { return keyHeld_; }
  [[nodiscard]] bool dirty() const { return dirty_; }
  [[nodiscard]] bool ocrBusy() const { return ocrBusy_; }
  [[nodiscard]] int64_t generation() const { return generation_; }
  [[nodiscard]] const std::vector<platform::Rect>& regions() const { return regions_; }
  [[nodiscard]] const HoldLookupWords& store() const { return store_; }
  [[nodiscard]] HoldLookupView& view() { return view_; }
  // True when some recognised area, inset by 60 by 30 points, holds `p`.
  [[nodiscard]] bool insideRecognized(platform::Point p) const;

 private:
  void deactivate();
  [[nodiscard]] double now() const;
  [[nodiscard]] platform::SettingsStore& settings() const;
  [[nodiscard]] HoldLookupOverlay& overlay();
  [[nodiscard]] platform::Rect overlayFrame();
  void count(std::string_view name) const;

  Environment env_;
  bool active_ = false;
  bool keyHeld_ = false;
  bool dirty_ = false;
  platform::WorkItem holdWork_;
  double lastTapAt_ = -1e300;
  bool deactivateAfterDrag_ = false;
  HoldLookupView view_;
  std::unique_ptr<HoldLookupOverlay> overlay_;
  HoldLookupWords store_;
  std::vector<platform::Rect> regions_;
  int64_t nextBlock_ = 0;
  bool ocrBusy_ = false;
  std::optional<platform::Point> pendingPoint_;
  int64_t generation_ = 0;
  std::function<void()> testActivate_;
};

}  // namespace torvik
