#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "AVFAudio/AudioClip.h"
#include "AVFAudio/AudioSink.h"
#include "AVFAudio/SpeechVoices.h"
#include "Foundation/Http.h"
#include "Foundation/Logger.h"
#include "IMECore/Languages/LangCode.h"
#include "IMECore/WordAudio/WordAudioPack.h"
#include "MacIME/InTextTranslation/SpeechSeams.h"
#include "MacIME/Pronouncer/MiniMaxSynth.h"
#include "MacIME/Pronouncer/WordAudioIndex.h"

namespace torvik {

// The input method's pronunciation service: speaks a word or a sentence through the first of
// these sources that has it:
//   1. for an English headword, the built-in clip of the word audio pack;
//   2. for an English headword in the word audio index, the public recording, fetched by file
//      name into the cache;
//   3. for a language with a relay voice (zh, en, es, ja, ko, fr), the speech relay, cached;
//   4. the desktop's own voice.
// Fetched sounds are cached as files named by the SHA-1 of their key and played from there; a
// second request for the same sound makes no request. The newest speak() wins: it stops the sound
// that plays and the answers of older requests are dropped (their fetches go on and fill the
// cache).
//
// Threads: main thread only; every completion comes back there.
class PronouncerChain final : public Pronouncer,
                              public std::enable_shared_from_this<PronouncerChain> {
 public:
  static constexpr std::string_view kUserAgent = "TorvikIME/1.0 (language learning input method)";
  static constexpr double kRecordingTimeout = 8;
  // A recording of one word is tens of kilobytes; a body past this is not one.
  static constexpr size_t kMaxRecordingBytes = 4u << 20;
  // A body of this many bytes or fewer is an error page, not a recording.
  static constexpr size_t kMinRecordingBytes = 500;
  static constexpr double kRepeatGap = 0.4;

  struct Environment {
    // The cache folder (created 0700 when missing).
    std::filesystem::path cacheDir{};
    // The built-in clips; null when the resource is missing or not a pack.
    std::shared_ptr<const WordAudioPack> pack = nullptr;
    // The word to recording map; null behaves as an empty one.
    std::shared_ptr<WordAudioIndex> index = nullptr;
    // The speech relay; null skips it.
    std::shared_ptr<MiniMaxSynth> synth = nullptr;
    // Borrowed, must outlive this object; null means platform::HttpClient::shared().
    platform::HttpClient* http = nullptr;
    // The server of the public recordings (https; the paths below it are fixed).
    std::string recordingServer = "https://upload.wikimedia.org";
    // Tests serve recordings over http from a loopback address.
    bool allowLoopbackHttp = false;
    // Where clips play (not null).
    std::shared_ptr<platform::AudioSink> sink = nullptr;
    // The last source (not null).
    std::shared_ptr<platform::SpeechVoice> systemVoice = nullptr;
    platform::Logger log = platform::Logger("tts");
  };

  [[nodiscard]] static std::shared_ptr<PronouncerChain> make(Environment environment);

  // Installs the process's chain as Pronouncer::shared(): the pack and index from the resource
  // folder, the cache under $XDG_CACHE_HOME/Torvik/audio, the relay at the service's address with
  // the relay token, the sound server (or a silent sink) and the desktop's voice. Returns the
  // chain installed (never null), for the developer modes that ask it directly.
  static std::shared_ptr<PronouncerChain> start();

  // Pronouncer
  void speak(std::string_view text, LangCode lang, bool automatic, int times) override;
  void prefetch(const std::vector<std::string>& words) override;
  [[nodiscard]] bool canSpeak() const override { return true; }

  // The English headword of a text: lower-cased, trimmed of white space and of ".!?,;:", one
  // leading "to ", "a ", "an " or "the " removed; the rest must be a letter a-z followed by
  // letters, apostrophes and hyphens. None otherwise.
  [[nodiscard]] static std::optional<std::string> headword(std::string_view text);

  // The cache file of a key: the SHA-1 of its UTF-8 bytes in 40 lower-case hexadecimal digits,
  // ".mp3" behind it, in `cacheDir`.
  [[nodiscard]] static std::filesystem::path cacheFile(const std::filesystem::path& cacheDir,
                                                       std::string_view key);
  // The addresses tried for a public recording, in order: the server's MP3 rendering, then for
  // names ending in ".wav" or ".mp3" the uploaded file itself.
  [[nodiscard]] static std::vector<std::string> recordingURLs(std::string_view server,
                                                              std::string_view fileName);

  // Preview hooks: the pack's word count (0 without a pack); the duration of a word's built-in
  // clip (none without one); the recording and relay steps for an English text, handing the cache
  // file (or none) to `done` on the main queue. None of them plays anything.
  [[nodiscard]] int64_t builtinWordCount() const;
  [[nodiscard]] std::optional<double> debugBuiltin(std::string_view word) const;
  void debugResolve(std::string_view text,
                    std::function<void(std::optional<std::filesystem::path>)> done);

  struct Player {
    std::shared_ptr<const platform::AudioClip> clip;
  };

 private:
  using Resolved = std::function<void(std::optional<std::filesystem::path>)>;

  explicit PronouncerChain(Environment environment);

  void resolve(const std::string& text, LangCode lang, Resolved done);
  void fetchRecording(const std::string& file, const std::string& key, Resolved done);
  void download(std::vector<std::string> urls, std::filesystem::path destination,
                std::function<void(bool)> done);
  void synthesize(const std::string& text, LangCode lang, Resolved done);
  // Answers `done` at once from the cache file, or queues it for the fetch of `key`; true when
  // the caller is to start that fetch (nothing was under way for the key).
  bool beginFetch(const std::string& key, const std::filesystem::path& destination, Resolved& done);
  // Ends the fetch of `key`: its waiting completions, in order, get the file or none.
  void finish(const std::string& key, std::optional<std::filesystem::path> file);
  bool play(const std::filesystem::path& file);
  bool start(std::shared_ptr<Player> player);
  void repeatLater(std::shared_ptr<Player> player, uint64_t job, int times);

  Environment environment_;
  std::shared_ptr<Player> player_;
  uint64_t currentJob_ = 0;
  // The desktop's voice has been given a request, which the next speak() stops.
  bool systemVoiceSpoke_ = false;
  std::unordered_map<std::string, std::vector<Resolved>> inflight_;
};

}  // namespace torvik
