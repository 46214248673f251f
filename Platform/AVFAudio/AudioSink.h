#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "AVFAudio/AudioClip.h"
#include "Foundation/Logger.h"

namespace torvik::platform {

// Where decoded sound goes: the desktop's sound server, or nowhere. One sound at a time: a new
// play() ends the one before it.
//
// Threads: every member is safe to call from any thread; play() and stop() never wait for the
// sound itself.
class AudioSink {
 public:
  virtual ~AudioSink() = default;

  // Starts playing `clip` (not null) from its beginning, ending the sound that plays. False
  // when the sound cannot start.
  virtual bool play(std::shared_ptr<const AudioClip> clip) = 0;
  // Ends the sound that plays, at once; nothing when none plays.
  virtual void stop() = 0;

  // The sink of this process: the sound server through PulseAudio's simple API (PipeWire serves
  // it as well) when one answers, else a NullAudioSink. Blocking while it asks the server.
  [[nodiscard]] static std::shared_ptr<AudioSink> openDefault(const Logger& log);
};

// Plays into a PulseAudio (or PipeWire) server from a thread of its own, a short buffer ahead,
// so that stop() is heard at once.
class PulseAudioSink final : public AudioSink {
 public:
  // Null when no sound server answers.
  [[nodiscard]] static std::unique_ptr<PulseAudioSink> open(const Logger& log);
  ~PulseAudioSink() override;

  bool play(std::shared_ptr<const AudioClip> clip) override;
  void stop() override;

  struct Worker;

 private:
  explicit PulseAudioSink(std::shared_ptr<Worker> worker) : worker_(std::move(worker)) {}
  std::shared_ptr<Worker> worker_;
};

// The sink where no sound server runs: every clip "plays" silently, and the first one logs (once
// per sink) that nothing can be heard.
class NullAudioSink final : public AudioSink {
 public:
  explicit NullAudioSink(Logger log) : log_(std::move(log)) {}
  bool play(std::shared_ptr<const AudioClip> clip) override;
  void stop() override {}

 private:
  Logger log_;
  std::once_flag logged_;
};

}  // namespace torvik::platform
