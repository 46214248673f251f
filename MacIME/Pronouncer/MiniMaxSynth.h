#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Http.h"
#include "Foundation/Logger.h"
#include "IMECore/Languages/LangCode.h"

namespace torvik {

// The client of the cloud service's speech relay: a text in a language, spoken by the fixed voice
// of that language, comes back as audio bytes. One call is one request; nothing is kept between
// calls.
//
// Threads: main thread; completions run on the main queue.
class MiniMaxSynth {
 public:
  static constexpr std::string_view kPath = "/v1/tts";
  static constexpr double kTimeout = 40;
  // A sentence of speech is some tens of kilobytes; a body past this is no answer.
  static constexpr size_t kMaxBodyBytes = 8u << 20;

  struct Environment {
    // Borrowed, must outlive this object; null means platform::HttpClient::shared().
    platform::HttpClient* http = nullptr;
    // The service's base address (as AIAccess accepts it: https, or http to a loopback host),
    // asked for at every call; none sends nothing.
    std::function<std::optional<std::string>()> baseURL = nullptr;
    // The relay's bearer token, asked for at every call; null or empty sends an empty token.
    std::function<std::string()> token = nullptr;
    platform::Logger log = platform::Logger("tts");
  };

  explicit MiniMaxSynth(Environment environment) : environment_(std::move(environment)) {}

  // The request for `text` in `lang`: POST to `baseURL` + kPath with the bearer token, the JSON
  // body {"text", "lang" (the wire code), "voice" (LangCode::ttsVoice, empty for a language
  // without one), "speed": 1} and the idle limit kTimeout. Pure.
  [[nodiscard]] static platform::HttpRequest request(std::string_view baseURL,
                                                     std::string_view token, std::string_view text,
                                                     LangCode lang);

  // Sends request() and hands `done` the body of a status-200 answer, unchanged (an empty body
  // as empty bytes), or none: another status (not logged), a transport failure, the idle limit
  // or a body past kMaxBodyBytes (logged as "tts relay failed: …"), or no base address (nothing
  // sent). `done` runs exactly once, on the main queue, never within this call.
  void synthesize(std::string_view text, LangCode lang,
                  std::function<void(std::optional<std::string>)> done);

 private:
  Environment environment_;
};

}  // namespace torvik
