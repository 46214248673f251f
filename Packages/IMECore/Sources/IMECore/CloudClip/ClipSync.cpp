#include "IMECore/CloudClip/ClipSync.h"

#include "Foundation/Logger.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

const platform::Logger& syncLog() {
  static const platform::Logger log("cloud.sync");
  return log;
}

}  // namespace

ClipSync::ClipSync(ZefraCloud& cloud, Clipboard& clipboard, platform::DispatchQueue& queue,
                   std::shared_ptr<const platform::Clock> clock)
    : cloud_(cloud),
      clipboard_(clipboard),
      queue_(queue),
      clock_(clock ? std::move(clock) : platform::Clock::system()),
      self_(std::make_shared<ClipSync*>(this)) {}

ClipSync::~ClipSync() {
  *self_ = nullptr;
  next_.cancel();
}

void ClipSync::start() { pullNext(0); }

void ClipSync::pullNext(double delay) {
  next_.cancel();
  next_ = queue_.asyncAfter(delay, [self = self_] {
    ClipSync* sync = *self;
    if (sync == nullptr || sync->pulling_) return;
    if (!sync->cloud_.active() || (sync->receiving && !sync->receiving())) {
      return sync->pullNext(kIdleCheck);
    }
    sync->pulling_ = true;
    const double started = sync->clock_->monotonic();
    sync->cloud_.pull(kPullWait, 0, [self, started](std::optional<ZefraCloud::Clip> clip) {
      ClipSync* sync = *self;
      if (sync == nullptr) return;
      sync->pulling_ = false;
      if (!clip) {
        const bool quick = sync->clock_->monotonic() - started < kQuickPull;
        return sync->pullNext(quick ? kFailurePause : kPullPause);
      }
      sync->cloud_.markSeen(*clip);
      sync->ownWrite_ = clip->text;
      sync->clipboard_.received(*clip);
      sync->pullNext(kPullPause);
    });
  });
}

void ClipSync::clipboardChanged(std::optional<std::string_view> text, bool concealed) {
  if (concealed || !text) {
    ownWrite_.reset();
    return;
  }
  if (ownWrite_ && *ownWrite_ == *text) {
    ownWrite_.reset();
    return;
  }
  ownWrite_.reset();
  if (!cloud_.active()) return;
  const size_t characters = text::characterCount(*text);
  cloud_.push(*text, [self = self_, characters](bool sent) {
    syncLog().info("跨设备粘贴 发出 {} 个字：{}", platform::Public(characters),
                   platform::Public(sent ? "成功" : "失败"));
    ClipSync* sync = *self;
    if (sync != nullptr && sent && sync->count) sync->count("clip.sync.push");
  });
}

}  // namespace torvik
