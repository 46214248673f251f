#include "IMECore/CloudClip/ClipSync.h"

namespace torvik {

ClipSync::ClipSync(ZefraCloud& cloud, Clipboard& clipboard)
    : cloud_(cloud), clipboard_(clipboard), self_(std::make_shared<ClipSync*>(this)) {}

ClipSync::~ClipSync() {
  *self_ = nullptr;
  next_.cancel();
}

void ClipSync::start() { pullNext(0); }

void ClipSync::pullNext(double delay) {
  next_.cancel();
  next_ = platform::mainQueue().asyncAfter(delay, [self = self_] {
    ClipSync* sync = *self;
    if (sync == nullptr || sync->pulling_) return;
    if (!sync->cloud_.active() || (sync->receiving && !sync->receiving())) {
      return sync->pullNext(kIdleCheck);
    }
    sync->pulling_ = true;
    sync->cloud_.pull(kPullWait, 0, [self](std::optional<ZefraCloud::Clip> clip) {
      ClipSync* sync = *self;
      if (sync == nullptr) return;
      sync->pulling_ = false;
      if (!clip) return sync->pullNext(kPullPause);
      sync->cloud_.markSeen(*clip);
      sync->ownWrite_ = clip->text;
      sync->clipboard_.received(*clip);
      sync->pullNext(0);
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
  cloud_.push(*text, [self = self_](bool sent) {
    ClipSync* sync = *self;
    if (sync != nullptr && sent && sync->count) sync->count("clip.sync.push");
  });
}

}  // namespace torvik
