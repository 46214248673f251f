#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Clock.h"
#include "Foundation/Dispatch.h"
#include "IMECore/CloudClip/ZefraCloud.h"

namespace torvik {

// The input method's side of clipboard sync: each new local clipboard text is pushed, and texts
// from the user's other devices are placed on the clipboard. It works only while the account is
// signed in with sync on, and looks again every few seconds while it is not, so a sign-in made
// in the companion app takes effect without a message.
//
// Each clip sent is logged with its length in characters and whether the service took it.
//
// Threads: main thread only; its timers run on the given queue (the main queue in the program).
// Borrows the client, the clipboard and the queue, which must outlive it.
class ClipSync {
 public:
  // Where texts from other devices go.
  class Clipboard {
   public:
    virtual ~Clipboard() = default;
    // Places `text` on the clipboard as this program's own copy.
    virtual void write(const std::string& text) = 0;
    // A clip from another device; by default its text is written.
    virtual void received(const ZefraCloud::Clip& clip) { write(clip.text); }
  };

  static constexpr int64_t kPullWait = 25;
  // Between a pull that brought a clip, or waited its time, and the next.
  static constexpr double kPullPause = 0.2;
  // A pull that brought nothing sooner than this failed (or the service would not hold it): the
  // next waits kFailurePause, so that a failing service is not asked in a busy loop.
  static constexpr double kQuickPull = 2;
  static constexpr double kFailurePause = 5;
  // How often the account state is looked at again while sync cannot run.
  static constexpr double kIdleCheck = 3;

  // `clock` times the pulls (null: the system's); the steps run on `queue`.
  ClipSync(ZefraCloud& cloud, Clipboard& clipboard,
           platform::DispatchQueue& queue = platform::mainQueue(),
           std::shared_ptr<const platform::Clock> clock = nullptr);
  ~ClipSync();
  ClipSync(const ClipSync&) = delete;
  ClipSync& operator=(const ClipSync&) = delete;

  // Starts the receive loop; nothing is received before.
  void start();

  // A change of the local clipboard: its text, or nothing when it holds no text. A concealed
  // copy (marked by a password manager) is never pushed, and its text should not be passed.
  void clipboardChanged(std::optional<std::string_view> text, bool concealed);

  // Counts "clip.sync.push" for each clip the service took; does nothing when empty.
  std::function<void(std::string_view)> count{};
  // Whether texts from other devices may be received now (this input method serves the focused
  // field); empty: always. While it says no, nothing is asked, as while signed out.
  std::function<bool()> receiving{};

 private:
  void pullNext(double delay);

  ZefraCloud& cloud_;
  Clipboard& clipboard_;
  platform::DispatchQueue& queue_;
  std::shared_ptr<const platform::Clock> clock_;
  // The text last placed on the clipboard from another device; its own change is not pushed.
  std::optional<std::string> ownWrite_;
  platform::WorkItem next_;
  bool pulling_ = false;
  std::shared_ptr<ClipSync*> self_;
};

}  // namespace torvik
