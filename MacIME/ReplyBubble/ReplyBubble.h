#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Clock.h"
#include "Foundation/Dispatch.h"
#include "Foundation/Geometry.h"
#include "InputMethodKit/KeyEvent.h"
#include "MacIME/InputController/ControllerSeams.h"
#include "MacIME/ReplyBubble/ChatInputDetection.h"

namespace torvik {

// The reply bubble: a small window just above the caret of a chat application's input box,
// shown while the caret sits in the empty box or after the user copied a message there; a tap
// opens the reply panel for the latest message (or the copied one). A 0.3 s tick decides whether
// it shows and where, rate-limiting its probes of the chat application; it also drives the
// clipboard watch. Every reason for not showing it is logged once in a row.
//
// Threads: main thread only; the probe of the front application runs on the probe queue and
// comes back on the main queue.
class ReplyBubble final : public ChatBubbleFeatures {
 public:
  enum class Trigger { copied, chatInput };

  // The active client's field as the bubble sees it.
  class Field {
   public:
    virtual ~Field() = default;
    // The client's program name; empty when unknown.
    [[nodiscard]] virtual std::string bundle() = 0;
    // The field is sensitive, or its check is still running.
    [[nodiscard]] virtual bool sensitive() = 0;
    [[nodiscard]] virtual bool looksEmpty() = 0;
    // The caret's rectangle when it is plausible.
    [[nodiscard]] virtual std::optional<platform::Rect> caret() = 0;
  };

  // The bubble's window.
  class Window {
   public:
    virtual ~Window() = default;
    [[nodiscard]] virtual bool visible() const = 0;
    // Shows it 4 points above `caret` when there is room, else below it.
    virtual void show(const platform::Rect& caret) = 0;
    virtual void hide() = 0;
    [[nodiscard]] virtual platform::Rect frame() const = 0;
    // One step of the user's drag (the window follows the pointer) and its end.
    virtual void drag() {}
    virtual void dragEnded() {}
  };

  struct Settings {
    bool replyBubble = true;
    bool replyBubbleInChat = true;
    bool contextModeOff = false;
  };

  struct Environment {
    std::shared_ptr<const platform::Clock> clock;
    std::shared_ptr<Window> window;
    // The active controller's field while it is activated with a client; null otherwise.
    std::function<std::shared_ptr<Field>()> activeField;
    // The process of the front window, and whether a process runs a program name.
    std::function<std::optional<int32_t>()> frontmostPid;
    std::function<bool(int32_t pid, std::string_view program)> runs;
    std::function<Settings()> settings;
    std::function<bool()> replyPanelVisible;
    std::function<bool()> translationCardVisible;
    std::function<void()> hideTranslationCard;
    // Opens the reply panel anchored at the bubble: the latest message (`screen`) or the copy.
    std::function<void(const platform::Rect& anchor, bool screen)> openReply;
    // Runs on `probeQueue`: the probe of `pid` (its `at` is set by the bubble).
    std::function<ChatInputDetection::AXProbe(int32_t pid)> probe;
    platform::DispatchQueue* probeQueue = nullptr;
    // Once per process at the first activation, beside the tick: the clipboard watch's start;
    // and its part of every tick, before the bubble's.
    std::function<void()> startWatch;
    std::function<void()> watchTick;
    // Optional: the bubble came up (for the statistics and the AI connection's warm-up).
    std::function<void()> shown;
    // Optional: one decision note for the log.
    std::function<void(std::string_view)> log;
  };

  explicit ReplyBubble(Environment environment);
  ~ReplyBubble() override;

  // Installs the bubble over its Qt window, the desktop's window list, the accessibility service
  // and the clipboard watch as the controller's chat bubble.
  static void start();

  // ---- ChatBubbleFeatures ----------------------------------------------------------------------
  void noteKeyDown(const imk::KeyEvent& event, std::string_view bundle) override;
  void checkLengthReporting(TorvikInputController& controller) override;
  void leaveChatInput(std::string_view reason) override;
  void startClipboardWatch() override;
  void restartBubbleWait() override;
  void hideBubble() override;
  [[nodiscard]] bool bubbleShownForChatBox() const override;

  // ---- The decision ----------------------------------------------------------------------------
  void bubbleTick();
  void placeBubble(const platform::Rect& caret);
  void noteBubble(std::string_view note);
  // A left click anywhere on the desktop.
  void noteMouseDown();
  // The model's gestures.
  void tap();
  // A drag moves the bubble for this showing only; it is not placed meanwhile.
  void dragStarted() {
    dragging_ = true;
    if (environment_.window) environment_.window->drag();
  }
  void dragEnded() {
    dragging_ = false;
    if (environment_.window) environment_.window->dragEnded();
  }

  // What tests read.
  [[nodiscard]] Trigger trigger() const { return trigger_; }
  [[nodiscard]] bool suppressed() const { return suppressed_; }
  [[nodiscard]] const std::string& lastNote() const { return note_; }
  [[nodiscard]] bool watchStarted() const { return tick_.has_value(); }

 private:
  [[nodiscard]] double now() const { return environment_.clock->monotonic(); }
  [[nodiscard]] bool dwellPassed(const std::optional<double>& since) const;
  [[nodiscard]] ChatInputDetection::Spot spot(Field& field, int32_t pid);
  void requestProbe(int32_t pid);

  Environment environment_;
  Trigger trigger_ = Trigger::chatInput;
  platform::Rect spot_{};
  int64_t spotMisses_ = 0;
  bool suppressed_ = false;
  std::string note_;
  std::optional<double> inInputSince_;
  std::optional<double> heldSince_;
  double nextProbeAt_ = -1e300;
  bool dragging_ = false;
  std::optional<platform::WorkItem> tick_;
  std::optional<ChatInputDetection::AXProbe> probe_;
  bool probeInFlight_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace torvik
