#include "MacIME/Pronouncer/PronouncerChain.h"

#include <openssl/evp.h>

#include <array>
#include <cstdlib>
#include <system_error>

#include "Foundation/AtomicFile.h"
#include "Foundation/Bundle.h"
#include "Foundation/Dispatch.h"
#include "Foundation/Download.h"
#include "IMECore/AI/AIAccess.h"
#include "IMECore/Analytics/Analytics.h"
#include "IMECore/Text/Text.h"
#include "MacIME/MacServices/MacEngine.h"
#include "MacIME/MacServices/MacSettings.h"

namespace torvik {
namespace {

namespace fs = std::filesystem;
using platform::AudioClip;
using platform::AudioDecoder::hasAudioHeader;

std::string digestHex(const EVP_MD* kind, std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, kind, nullptr) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xF];
  }
  return hex;
}

// Percent-encoding of a URL path: everything but the characters a path may hold as they are
// ("?", "#" and "%" among the encoded).
std::string encodePath(std::string_view text) {
  static constexpr std::string_view kAllowed = "-._~!$&'()*+,;=:@/";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
        kAllowed.find(c) != std::string_view::npos) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  return out;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool isHeadwordShape(std::string_view text) {
  if (text.empty() || text[0] < 'a' || text[0] > 'z') return false;
  for (const char c : text) {
    if (!((c >= 'a' && c <= 'z') || c == '\'' || c == '-')) return false;
  }
  return true;
}

void countEvent(std::string_view name) {
  if (const auto& analytics = Analytics::shared()) analytics->count(name, 1);
}

fs::path cacheFolder() {
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/') {
    return fs::path(cache) / "Torvik" / "audio";
  }
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    return fs::path(home) / ".cache" / "Torvik" / "audio";
  }
  return {};
}

}  // namespace

std::shared_ptr<PronouncerChain> PronouncerChain::make(Environment environment) {
  return std::shared_ptr<PronouncerChain>(new PronouncerChain(std::move(environment)));
}

PronouncerChain::PronouncerChain(Environment environment) : environment_(std::move(environment)) {
  if (!environment_.index) environment_.index = std::make_shared<WordAudioIndex>();
  if (!environment_.cacheDir.empty()) {
    static_cast<void>(platform::AtomicFile::ensureDirectory(environment_.cacheDir, 0700));
  }
}

std::shared_ptr<PronouncerChain> PronouncerChain::start() {
  const platform::Logger log("tts");
  Environment environment;
  environment.cacheDir = cacheFolder();
  if (auto resources = platform::Bundle::resourceDirectory()) {
    environment.pack = WordAudioPack::open(*resources / "word_audio.pack");
    // The index of public recordings ships with no open data set: without its file the step is
    // off and English words go from the pack straight to the relay.
    std::error_code error;
    if (fs::is_regular_file(*resources / "word_audio.tsv", error)) {
      environment.index = WordAudioIndex::load(*resources / "word_audio.tsv");
    }
  }
  MiniMaxSynth::Environment relay;
  relay.baseURL = [] { return AIAccess::serviceBaseURL(MacSettings::shared().d()); };
  relay.token = [] { return AIAccess::readToken(MacEngine::supportDir()).value_or(""); };
  relay.log = log;
  environment.synth = std::make_shared<MiniMaxSynth>(std::move(relay));
  environment.sink = platform::AudioSink::openDefault(log);
  environment.systemVoice = platform::SpeechVoice::openDefault(environment.sink, log);
  environment.log = log;
  auto chain = make(std::move(environment));
  Pronouncer::setShared(chain);
  return chain;
}

// ---- Names

std::optional<std::string> PronouncerChain::headword(std::string_view text) {
  std::string word = text::lowercased(text);
  std::string_view rest = text::trimWhitespaceAndNewlines(word);
  constexpr std::string_view kPunctuation = ".!?,;:";
  while (!rest.empty() && kPunctuation.find(rest.front()) != std::string_view::npos) {
    rest.remove_prefix(1);
  }
  while (!rest.empty() && kPunctuation.find(rest.back()) != std::string_view::npos) {
    rest.remove_suffix(1);
  }
  for (const std::string_view article : {"to ", "a ", "an ", "the "}) {
    if (rest.starts_with(article)) {
      rest.remove_prefix(article.size());
      break;
    }
  }
  if (!isHeadwordShape(rest)) return std::nullopt;
  return std::string(rest);
}

fs::path PronouncerChain::cacheFile(const fs::path& cacheDir, std::string_view key) {
  return cacheDir / (digestHex(EVP_sha1(), key) + ".mp3");
}

std::vector<std::string> PronouncerChain::recordingURLs(std::string_view server,
                                                        std::string_view fileName) {
  std::string name(fileName);
  for (char& c : name) {
    if (c == ' ') c = '_';
  }
  const std::string md5 = digestHex(EVP_md5(), name);
  if (md5.size() < 2) return {};
  const std::string folders = md5.substr(0, 1) + "/" + md5.substr(0, 2) + "/";
  const std::string encoded = encodePath(name);
  std::vector<std::string> urls;
  urls.push_back(std::string(server) + "/wikipedia/commons/transcoded/" + folders + encoded + "/" +
                 encoded + ".mp3");
  if (endsWith(name, ".wav") || endsWith(name, ".mp3")) {
    urls.push_back(std::string(server) + "/wikipedia/commons/" + folders + encoded);
  }
  return urls;
}

// ---- Speaking

void PronouncerChain::speak(std::string_view text, LangCode lang, bool automatic, int times) {
  const std::string trimmed(text::trimWhitespaceAndNewlines(text));
  if (trimmed.empty()) return;
  countEvent(automatic ? "tts.auto" : "tts.play");
  const uint64_t job = ++currentJob_;
  if (player_) environment_.sink->stop();
  // The desktop's voice may still be making an older request's sound (espeak-ng synthesises
  // before it plays): that sound would start over this one.
  if (systemVoiceSpoke_) {
    systemVoiceSpoke_ = false;
    environment_.systemVoice->stop();
  }

  if (lang == LangCode::en && environment_.pack) {
    if (auto word = headword(trimmed)) {
      if (auto bytes = environment_.pack->audio(*word)) {
        if (auto clip = platform::AudioDecoder::decode(*bytes)) {
          auto player =
              std::make_shared<Player>(Player{std::make_shared<const AudioClip>(std::move(*clip))});
          if (start(player)) {
            countEvent("tts.builtin");
            repeatLater(player, job, times);
            return;
          }
        }
      }
    }
  }

  resolve(trimmed, lang,
          [weak = weak_from_this(), job, trimmed, lang, times](std::optional<fs::path> file) {
            auto self = weak.lock();
            if (!self || self->currentJob_ != job) return;
            if (file && self->play(*file)) {
              self->repeatLater(self->player_, job, times);
              return;
            }
            self->systemVoiceSpoke_ = true;
            self->environment_.systemVoice->speak(trimmed, lang.speechLocale(), times);
          });
}

bool PronouncerChain::start(std::shared_ptr<Player> player) {
  player_ = std::move(player);
  return environment_.sink->play(player_->clip);
}

bool PronouncerChain::play(const fs::path& file) {
  auto clip = platform::AudioDecoder::decodeFile(file);
  if (!clip) {
    environment_.log.error("play failed: {}", platform::Public("not a sound this player decodes"));
    std::error_code ignored;
    fs::remove(file, ignored);
    return false;
  }
  return start(
      std::make_shared<Player>(Player{std::make_shared<const AudioClip>(std::move(*clip))}));
}

void PronouncerChain::repeatLater(std::shared_ptr<Player> player, uint64_t job, int times) {
  if (times <= 1 || !player) return;
  const double delay = player->clip->duration() + kRepeatGap;
  platform::mainQueue().asyncAfter(delay, [weak = weak_from_this(), player, job, times] {
    auto self = weak.lock();
    if (!self || self->currentJob_ != job || self->player_ != player) return;
    if (self->environment_.sink->play(player->clip)) self->repeatLater(player, job, times - 1);
  });
}

// ---- Resolving to a file

void PronouncerChain::resolve(const std::string& text, LangCode lang, Resolved done) {
  if (lang == LangCode::en) {
    if (auto word = headword(text)) {
      if (auto file = environment_.index->file(*word)) {
        fetchRecording(*file, "rec:" + *word,
                       [weak = weak_from_this(), text, lang,
                        done = std::move(done)](std::optional<fs::path> recording) mutable {
                         auto self = weak.lock();
                         if (!self) return;
                         if (recording) {
                           done(std::move(recording));
                         } else {
                           self->synthesize(text, lang, std::move(done));
                         }
                       });
        return;
      }
    }
  }
  synthesize(text, lang, std::move(done));
}

void PronouncerChain::fetchRecording(const std::string& file, const std::string& key,
                                     Resolved done) {
  const fs::path destination = cacheFile(environment_.cacheDir, key);
  if (!beginFetch(key, destination, done)) return;
  download(recordingURLs(environment_.recordingServer, file), destination,
           [weak = weak_from_this(), key, destination](bool ok) {
             if (auto self = weak.lock()) {
               self->finish(key, ok ? std::optional<fs::path>(destination) : std::nullopt);
             }
           });
}

bool PronouncerChain::beginFetch(const std::string& key, const fs::path& destination,
                                 Resolved& done) {
  std::error_code error;
  if (fs::is_regular_file(destination, error)) {
    done(destination);
    return false;
  }
  auto& waiting = inflight_[key];
  const bool first = waiting.empty();
  waiting.push_back(std::move(done));
  return first;
}

void PronouncerChain::finish(const std::string& key, std::optional<fs::path> file) {
  auto waiting = inflight_.extract(key);
  if (waiting.empty()) return;
  for (auto& done : waiting.mapped()) done(file);
}

void PronouncerChain::download(std::vector<std::string> urls, fs::path destination,
                               std::function<void(bool)> done) {
  while (!urls.empty() &&
         !platform::isDownloadAddress(urls.front(), environment_.allowLoopbackHttp)) {
    urls.erase(urls.begin());
  }
  if (urls.empty()) {
    platform::mainQueue().async([done = std::move(done)] { done(false); });
    return;
  }
  platform::HttpRequest request;
  request.url = urls.front();
  request.timeout = kRecordingTimeout;
  request.maxBodyBytes = kMaxRecordingBytes;
  request.setHeader("User-Agent", std::string(kUserAgent));
  urls.erase(urls.begin());
  auto& http = environment_.http ? *environment_.http : platform::HttpClient::shared();
  http.dataTask(std::move(request), [weak = weak_from_this(), urls = std::move(urls), destination,
                                     done = std::move(done)](platform::HttpResult result) mutable {
    auto self = weak.lock();
    if (!self) return;
    // An error page sent with status 200 is not cached: the body must open as a sound file does.
    const bool ok = result && result->status == 200 && result->body.size() > kMinRecordingBytes &&
                    hasAudioHeader(result->body);
    if (!ok) {
      self->download(std::move(urls), std::move(destination), std::move(done));
      return;
    }
    platform::globalQueue().async(
        [body = std::move(result->body), destination, done = std::move(done)]() mutable {
          // A failed write still counts as fetched; the player then finds no file and says so.
          static_cast<void>(platform::AtomicFile::writeAtomically(destination, body));
          platform::mainQueue().async([done = std::move(done)] { done(true); });
        });
  });
}

void PronouncerChain::synthesize(const std::string& text, LangCode lang, Resolved done) {
  const std::string voice(lang.ttsVoice());
  if (voice.empty() || !environment_.synth) {
    done(std::nullopt);
    return;
  }
  const std::string key = "mm:" + voice + ":" + text;
  const fs::path destination = cacheFile(environment_.cacheDir, key);
  if (!beginFetch(key, destination, done)) return;
  environment_.synth->synthesize(
      text, lang,
      [weak = weak_from_this(), key, destination](std::optional<std::string> audio) mutable {
        auto self = weak.lock();
        if (!self) return;
        if (!audio || audio->empty() || !hasAudioHeader(*audio)) {
          self->finish(key, std::nullopt);
          return;
        }
        platform::globalQueue().async([audio = std::move(*audio), destination, key, weak] {
          static_cast<void>(platform::AtomicFile::writeAtomically(destination, audio));
          platform::mainQueue().async([weak, key, destination] {
            if (auto self = weak.lock()) self->finish(key, destination);
          });
        });
      });
}

// ---- Prefetch and preview hooks

void PronouncerChain::prefetch(const std::vector<std::string>& words) {
  for (const std::string& text : words) {
    const auto word = headword(text);
    if (!word) continue;
    const auto file = environment_.index->file(*word);
    if (!file) continue;
    if (environment_.pack && environment_.pack->audio(*word)) continue;
    const std::string key = "rec:" + *word;
    std::error_code error;
    if (fs::is_regular_file(cacheFile(environment_.cacheDir, key), error)) continue;
    fetchRecording(*file, key, [](std::optional<fs::path>) {});
  }
}

int64_t PronouncerChain::builtinWordCount() const {
  return environment_.pack ? environment_.pack->wordCount() : 0;
}

std::optional<double> PronouncerChain::debugBuiltin(std::string_view text) const {
  const auto word = headword(text);
  if (!word || !environment_.pack) return std::nullopt;
  const auto bytes = environment_.pack->audio(*word);
  if (!bytes) return std::nullopt;
  const auto clip = platform::AudioDecoder::decode(*bytes);
  if (!clip) return std::nullopt;
  return clip->duration();
}

void PronouncerChain::debugResolve(std::string_view text, Resolved done) {
  resolve(std::string(text), LangCode::en, std::move(done));
}

}  // namespace torvik
