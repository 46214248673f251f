#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "AVFAudio/AudioSink.h"

namespace torvik::platform {

// A sink for tests: keeps every clip it is asked to play, in order, and counts the stops.
// `refuses` makes play() fail, as a sound server that rejects the stream would.
class RecordingAudioSink final : public AudioSink {
 public:
  bool play(std::shared_ptr<const AudioClip> clip) override {
    std::lock_guard lock(mutex_);
    if (refuses_ || !clip) return false;
    played_.push_back(std::move(clip));
    return true;
  }
  void stop() override {
    std::lock_guard lock(mutex_);
    ++stops_;
  }

  void setRefuses(bool refuses) {
    std::lock_guard lock(mutex_);
    refuses_ = refuses;
  }
  [[nodiscard]] std::vector<std::shared_ptr<const AudioClip>> played() const {
    std::lock_guard lock(mutex_);
    return played_;
  }
  [[nodiscard]] int stops() const {
    std::lock_guard lock(mutex_);
    return stops_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<const AudioClip>> played_;
  int stops_ = 0;
  bool refuses_ = false;
};

}  // namespace torvik::platform
