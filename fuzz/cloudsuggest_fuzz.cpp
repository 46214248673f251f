// The online-suggestion service's reply: the input is a reply body, and also read as the value of
// its service-time header and as a suggestion address from the settings. Every hit's text and
// syllables reach the candidate list as they stand, so they must be non-empty UTF-8 (syllables
// without spaces); a reply that reads must read the same once written back by a writer of the
// format; the service time is finite; a warm-up address keeps the endpoint's scheme and host.

#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "IMECore/CloudSuggest/CloudSuggest.h"
#include "IMECore/Text/Text.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik;
  fuzz::QuietLogs quiet;
  const std::string_view input = fuzz::bytesOf(data, size);

  if (const auto hits = CloudSuggest::parseReply(input)) {
    nlohmann::json items = nlohmann::json::array();
    for (const auto& hit : *hits) {
      if (hit.text.empty() || !text::isValidUtf8(hit.text)) std::abort();
      std::string syllables;
      for (const auto& syllable : hit.syllables) {
        if (syllable.empty() || syllable.find(' ') != std::string::npos) std::abort();
        if (!text::isValidUtf8(syllable)) std::abort();
        syllables += (syllables.empty() ? "" : " ") + syllable;
      }
      items.push_back({{"w", hit.text}, {"p", syllables}});
    }
    const std::string written = nlohmann::json{{"items", items}}.dump();
    if (CloudSuggest::parseReply(written) != hits) std::abort();
  }

  if (const auto ms = CloudSuggest::serverMilliseconds(input); ms && !std::isfinite(*ms)) {
    std::abort();
  }

  if (const auto address = CloudSuggest::healthAddress(input)) {
    const size_t scheme = input.find("://");
    if (scheme == std::string_view::npos) std::abort();
    const size_t hostEnd = input.find_first_of("/?#", scheme + 3);
    if (!address->starts_with(input.substr(0, hostEnd)) ||
        address->find("/healthz", hostEnd == std::string_view::npos ? input.size() : hostEnd) ==
            std::string::npos) {
      std::abort();
    }
  }
  return 0;
}
