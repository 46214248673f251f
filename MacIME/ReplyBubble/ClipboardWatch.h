#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Clock.h"
#include "Foundation/Dispatch.h"
#include "IMECore/CloudClip/ClipSync.h"

namespace torvik {

// What a copy's clipboard targets say about it: whether it holds plain text, files or an image,
// and whether a password manager or a clipboard tool marked it. Pure.
struct ClipboardKinds {
  bool text = false;
  bool files = false;
  bool image = false;
  // Never read, never sent to the cloud, never raises the reply bubble (a password manager's).
  bool concealed = false;
  // Not sent to the cloud (a clipboard tool's own or an automatic copy), may raise the bubble.
  bool marked = false;
  friend bool operator==(const ClipboardKinds&, const ClipboardKinds&) = default;
};
// `passwordHint`: the value of the "x-kde-passwordManagerHint" target, when the owner offers it.
[[nodiscard]] ClipboardKinds clipboardKinds(const std::vector<std::string>& targets,
                                            std::optional<std::string_view> passwordHint);

// The input method's watch of the desktop clipboard: a copy the user makes in a chat application
// may raise the reply bubble, and plain text is handed, 0.6 s later if still there, to the cloud
// clipboard; text from the user's other devices is put on the clipboard with a hint. The first
// read only takes note of what is there; the input method's own writes are told by their change
// counts (ChatSharedState). Reads run on the read queue; a slow clipboard (a read or its wait of
// 0.5 s or more) pauses the watch for 60 s, and what that read found is not sent.
//
// Threads: main thread, but the reader runs only on the read queue.
class ClipboardWatch final : public ClipSync::Clipboard {
 public:
  // The desktop clipboard as the read queue sees it.
  class Reader {
   public:
    virtual ~Reader() = default;
    [[nodiscard]] virtual int64_t changeCount() = 0;
    // The owner's targets; empty when it gives none.
    [[nodiscard]] virtual std::vector<std::string> targets() = 0;
    // One target's bytes; none when the owner does not answer in time or it is too large.
    [[nodiscard]] virtual std::optional<std::string> read(std::string_view target) = 0;
  };

  struct Environment {
    std::shared_ptr<const platform::Clock> clock;
    platform::DispatchQueue* readQueue = nullptr;
    std::shared_ptr<Reader> reader;
    // Whether this input method serves the focused field.
    std::function<bool()> isCurrentInputSource;
    // Closes the reply panel and the bubble when another input method took over.
    std::function<void()> closePanels;
    // The chat application in front, when the user is in one (its program name).
    std::function<std::optional<std::string>()> frontChatProgram;
    std::function<bool()> replyPanelVisible;
    std::function<bool()> replyBubbleOn;
    // The active field is sensitive, or its check is still running.
    std::function<bool()> activeFieldSensitive;
    // Whether the cloud clipboard would take a push; and the push.
    std::function<bool()> cloudActive;
    std::function<void(const std::string&)> push;
    // Puts a received text on the clipboard as the input method's own copy; false when it could
    // not.
    std::function<bool(const std::string&)> write;
    // Tells the user that text arrived from `source`.
    std::function<void(const std::string& source)> announce;
    std::function<void(std::string_view)> count;
    std::function<void(std::string_view)> log;
  };

  static constexpr double kPushDelay = 0.6;
  static constexpr double kForeignPause = 3;
  static constexpr double kSlowPause = 60;

  explicit ClipboardWatch(Environment environment);
  ~ClipboardWatch() override;

  // One round of the 0.3 s tick.
  void checkClipboard();
  // ---- ClipSync::Clipboard ----------------------------------------------------------------------
  void write(const std::string& text) override;
  void received(const ZefraCloud::Clip& clip) override;

  struct Change {
    int64_t count = 0;
    bool change = false;
    std::vector<std::string> targets;
    std::optional<std::string> passwordHint;
    bool stable = true;
    double observedAt = 0;  // wall-clock seconds
    int64_t queueMs = 0;
    int64_t readMs = 0;
  };
  void handleClipboardChange(const Change& change);

  // What tests read.
  [[nodiscard]] const std::string& lastCloudPushed() const { return lastCloudPushed_; }

 private:
  void readDone(const Change& change);
  void scheduleCloudPush(int64_t count);
  [[nodiscard]] double now() const { return environment_.clock->monotonic(); }

  Environment environment_;
  double nextScanAt_ = -1e300;
  bool scanInFlight_ = false;
  double lastLocalCopyAt_ = -1e300;  // wall clock
  std::string lastCloudPushed_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace torvik
