#include "AVFAudio/SpeechVoices.h"

#include <espeak-ng/speak_lib.h>
#include <speech-dispatcher/libspeechd.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <string>

namespace torvik::platform {
namespace {

constexpr double kRepeatGap = 0.4;

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string languagePart(std::string_view locale) {
  return lower(locale.substr(0, locale.find_first_of("-_")));
}

// espeak-ng keeps one synthesiser per process; everything that touches it holds this lock.
std::mutex& espeakLock() {
  static std::mutex lock;
  return lock;
}

// Where the synthesis under way puts its samples; set and read only under espeakLock(). (The
// events' user data does not reach every block: the closing ones come without it.)
std::vector<int16_t>* gCollecting = nullptr;

int collectSamples(short* wave, int count, espeak_EVENT*) {
  if (wave && count > 0 && gCollecting) gCollecting->insert(gCollecting->end(), wave, wave + count);
  return 0;
}

// The sample rate, or 0 when espeak-ng cannot start (no data folder).
int espeakRate() {
  static const int rate = [] {
    const int r =
        espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (r > 0) espeak_SetSynthCallback(&collectSamples);
    return std::max(r, 0);
  }();
  return rate;
}

}  // namespace

// ---- Speech Dispatcher

struct SpeechDispatcherVoice::Connection {
  std::mutex mutex;
  SPDConnection* handle = nullptr;
  Logger log{"tts"};
};

SpeechDispatcherVoice::SpeechDispatcherVoice(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

SpeechDispatcherVoice::~SpeechDispatcherVoice() { spd_close(connection_->handle); }

namespace {

// Whether a speech daemon listens where the library would look: the address it is given, else
// its socket in the user's runtime folder (the cache folder without one). The daemon is never
// started from here, and a failed connection costs a few milliseconds and leaks inside the library,
// so without the socket there is no one to ask.
bool speechDaemonListens() {
  if (const char* address = std::getenv("SPEECHD_ADDRESS"); address && *address) return true;
  std::string folder;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    folder = runtime;
  } else if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache) {
    folder = cache;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    folder = std::string(home) + "/.cache";
  } else {
    return false;
  }
  struct stat found {};
  return ::stat((folder + "/speech-dispatcher/speechd.sock").c_str(), &found) == 0 &&
         S_ISSOCK(found.st_mode);
}

}  // namespace

std::unique_ptr<SpeechDispatcherVoice> SpeechDispatcherVoice::open(const Logger& log) {
  if (!speechDaemonListens()) return nullptr;
  char* error = nullptr;
  // No autospawn: a desktop without the daemon gets espeak-ng instead of a daemon it never ran.
  SPDConnection* handle =
      spd_open2("TorvikIME", "speech", nullptr, SPD_MODE_THREADED, nullptr, 0, &error);
  std::free(error);
  if (!handle) return nullptr;
  auto connection = std::make_unique<Connection>();
  connection->handle = handle;
  connection->log = log;
  return std::unique_ptr<SpeechDispatcherVoice>(new SpeechDispatcherVoice(std::move(connection)));
}

void SpeechDispatcherVoice::speak(std::string_view text, std::string_view locale, int times) {
  const std::string message(text);
  if (message.empty()) return;
  std::lock_guard lock(connection_->mutex);
  spd_cancel(connection_->handle);
  spd_set_language(connection_->handle, languagePart(locale).c_str());
  for (int i = 0; i < std::max(times, 1); ++i) {
    if (spd_say(connection_->handle, SPD_TEXT, message.c_str()) < 0) {
      connection_->log.error("speech dispatcher refused the text");
      return;
    }
  }
}

void SpeechDispatcherVoice::stop() {
  std::lock_guard lock(connection_->mutex);
  spd_cancel(connection_->handle);
}

// ---- espeak-ng

EspeakVoice::EspeakVoice(std::shared_ptr<AudioSink> sink, Logger log)
    : sink_(std::move(sink)),
      log_(std::move(log)),
      queue_(DispatchQueue::makeSerial("torvik.tts.espeak", QualityOfService::userInitiated)),
      generation_(std::make_shared<std::atomic<uint64_t>>(0)) {}

EspeakVoice::~EspeakVoice() { queue_.reset(); }

std::vector<std::string> EspeakVoice::voicesFor(std::string_view locale) {
  const std::string tag = lower(locale);
  const std::string language = languagePart(locale);
  if (tag == "zh-hk") return {"yue", "cmn"};
  if (language == "zh") return {"cmn"};
  if (tag == "en-us" || tag == "en") return {"en-us"};
  std::vector<std::string> voices{tag};
  if (language != tag && !language.empty()) voices.push_back(language);
  return voices;
}

std::optional<AudioClip> EspeakVoice::synthesize(std::string_view text,
                                                 const std::vector<std::string>& voices,
                                                 int times) {
  const std::string message(text);
  if (message.empty()) return std::nullopt;
  std::lock_guard lock(espeakLock());
  const int rate = espeakRate();
  if (rate <= 0) return std::nullopt;
  const auto chosen = std::find_if(voices.begin(), voices.end(), [](const std::string& voice) {
    return espeak_SetVoiceByName(voice.c_str()) == EE_OK;
  });
  if (chosen == voices.end()) return std::nullopt;

  std::vector<int16_t> once;
  gCollecting = &once;
  const espeak_ERROR result = espeak_Synth(message.c_str(), message.size() + 1, 0, POS_CHARACTER, 0,
                                           espeakCHARS_UTF8 | espeakENDPAUSE, nullptr, nullptr);
  espeak_Synchronize();
  gCollecting = nullptr;
  if (result != EE_OK || once.empty()) return std::nullopt;
  AudioClip clip{.sampleRate = rate, .channels = 1};
  const auto gap = static_cast<size_t>(kRepeatGap * rate);
  for (int i = 0; i < std::max(times, 1); ++i) {
    if (i > 0) clip.samples.insert(clip.samples.end(), gap, 0);
    clip.samples.insert(clip.samples.end(), once.begin(), once.end());
  }
  return clip;
}

void EspeakVoice::speak(std::string_view text, std::string_view locale, int times) {
  const uint64_t mine = ++*generation_;
  sink_->stop();
  queue_->async([text = std::string(text), voices = voicesFor(locale), times, mine,
                 generation = generation_, sink = sink_, log = log_] {
    if (generation->load() != mine) return;
    auto clip = synthesize(text, voices, times);
    if (!clip) {
      log.error("espeak-ng has no voice for this text");
      return;
    }
    if (generation->load() != mine) return;
    sink->play(std::make_shared<const AudioClip>(std::move(*clip)));
  });
}

void EspeakVoice::stop() {
  ++*generation_;
  sink_->stop();
}

std::shared_ptr<SpeechVoice> SpeechVoice::openDefault(std::shared_ptr<AudioSink> sink,
                                                      const Logger& log) {
  if (auto dispatcher = SpeechDispatcherVoice::open(log)) return dispatcher;
  return std::make_shared<EspeakVoice>(std::move(sink), log);
}

}  // namespace torvik::platform
