#include "MacIME/Pronouncer/MiniMaxSynth.h"

#include <nlohmann/json.hpp>

#include "Foundation/Dispatch.h"

namespace torvik {

platform::HttpRequest MiniMaxSynth::request(std::string_view baseURL, std::string_view token,
                                            std::string_view text, LangCode lang) {
  const nlohmann::json body = {{"text", std::string(text)},
                               {"lang", std::string(lang.rawValue())},
                               {"voice", std::string(lang.ttsVoice())},
                               {"speed", 1}};
  platform::HttpRequest request;
  request.method = "POST";
  request.url = std::string(baseURL) + std::string(kPath);
  request.timeout = kTimeout;
  request.maxBodyBytes = kMaxBodyBytes;
  request.setHeader("Authorization", "Bearer " + std::string(token));
  request.setHeader("Content-Type", "application/json");
  // Text that is not UTF-8 goes out with replacement characters rather than not at all.
  request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return request;
}

void MiniMaxSynth::synthesize(std::string_view text, LangCode lang,
                              std::function<void(std::optional<std::string>)> done) {
  const std::optional<std::string> base =
      environment_.baseURL ? environment_.baseURL() : std::nullopt;
  if (!base) {
    platform::mainQueue().async([done = std::move(done)] { done(std::nullopt); });
    return;
  }
  const std::string token = environment_.token ? environment_.token() : std::string();
  auto& http = environment_.http ? *environment_.http : platform::HttpClient::shared();
  http.dataTask(request(*base, token, text, lang), [done = std::move(done), log = environment_.log](
                                                       platform::HttpResult result) {
    if (!result) {
      log.error("tts relay failed: {}", platform::Public(result.error().description()));
      done(std::nullopt);
      return;
    }
    if (result->status != 200) {
      done(std::nullopt);
      return;
    }
    done(std::move(result->body));
  });
}

}  // namespace torvik
