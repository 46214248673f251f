#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AVFAudio/AudioClip.h"
#include "AVFAudio/AudioSink.h"
#include "Foundation/Dispatch.h"
#include "Foundation/Logger.h"

namespace torvik::platform {

// The desktop's own speech synthesiser: the voice of last resort when no recording or service
// speech exists. `locale` is a language tag such as "zh-CN" or "en-US".
//
// Threads: every member is safe to call from any thread and returns without waiting for speech.
class SpeechVoice {
 public:
  virtual ~SpeechVoice() = default;
  // Says `text` `times` times (below 1 counts as 1), 0.4 s apart, ending what was being said.
  virtual void speak(std::string_view text, std::string_view locale, int times) = 0;
  // Ends the speech at once.
  virtual void stop() = 0;

  // Speech Dispatcher when its daemon answers (it is never started from here), else espeak-ng
  // playing into `sink`. Blocking while it asks the daemon.
  [[nodiscard]] static std::shared_ptr<SpeechVoice> openDefault(std::shared_ptr<AudioSink> sink,
                                                                const Logger& log);
};

// Through a running Speech Dispatcher daemon, which picks the voice and the sound output.
class SpeechDispatcherVoice final : public SpeechVoice {
 public:
  // Null when no daemon answers.
  [[nodiscard]] static std::unique_ptr<SpeechDispatcherVoice> open(const Logger& log);
  ~SpeechDispatcherVoice() override;

  void speak(std::string_view text, std::string_view locale, int times) override;
  void stop() override;

  struct Connection;

 private:
  explicit SpeechDispatcherVoice(std::unique_ptr<Connection> connection);
  std::unique_ptr<Connection> connection_;
};

// libespeak-ng, synthesising on a queue of its own and playing the samples into a sink.
class EspeakVoice final : public SpeechVoice {
 public:
  explicit EspeakVoice(std::shared_ptr<AudioSink> sink, Logger log);
  ~EspeakVoice() override;

  void speak(std::string_view text, std::string_view locale, int times) override;
  void stop() override;

  // The espeak-ng voices tried for a language tag, in order: "cmn" for Mandarin ("zh-CN",
  // "zh-TW"), "yue" for "zh-HK", "en-us" for "en-US", else the lower-cased tag and then its
  // language alone ("fr-FR" → "fr-fr", "fr").
  [[nodiscard]] static std::vector<std::string> voicesFor(std::string_view locale);

  // `text` spoken by the first of `voices` espeak-ng has, `times` times with 0.4 s of silence
  // between (mono, espeak-ng's own rate); none when espeak-ng cannot start, has none of the
  // voices or says nothing. Blocking; serialised with every other use of espeak-ng in the process.
  [[nodiscard]] static std::optional<AudioClip> synthesize(std::string_view text,
                                                           const std::vector<std::string>& voices,
                                                           int times = 1);

 private:
  std::shared_ptr<AudioSink> sink_;
  Logger log_;
  std::unique_ptr<DispatchQueue> queue_;
  // Grows with every speak() and stop(): a synthesis that finishes after a newer call is dropped.
  std::shared_ptr<std::atomic<uint64_t>> generation_;
};

}  // namespace torvik::platform
