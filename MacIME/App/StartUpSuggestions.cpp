#include "MacIME/App/StartUpSuggestions.h"

#include <utility>
#include <vector>

#include "IMECore/AI/AIAccess.h"

namespace torvik {

CloudSuggestions::CloudSuggestions(std::shared_ptr<CloudSuggest> client)
    : client_(std::move(client)) {}

std::optional<std::string> CloudSuggestions::acceptedEndpoint(
    const std::optional<std::string>& setting) {
  // The same rule as the AI service's address, though this one is used as it stands.
  if (!setting || !AIAccess::acceptedBaseURL(*setting)) return std::nullopt;
  return setting;
}

void CloudSuggestions::setEndpoint(std::optional<std::string> url) {
  client_->setEndpoint(acceptedEndpoint(url));
}

void CloudSuggestions::warmUp() { client_->warmUp(); }

bool CloudSuggestions::shouldQuery(std::string_view raw) const { return client_->shouldQuery(raw); }

void CloudSuggestions::query(std::string_view key, Done done) {
  client_->query(key, [done = std::move(done)](std::vector<CloudSuggest::Hit> hits,
                                               CloudSuggest::Timing t, bool timedOut) {
    if (!done) return;
    done(static_cast<int64_t>(hits.size()),
         Timing{.total = t.total,
                .dns = t.dns,
                .connect = t.connect,
                .tls = t.tls,
                .wait = t.wait,
                .server = t.server,
                .reused = t.reused},
         timedOut);
  });
}

void startOnlineSuggestions() {
  OnlineSuggestions::setShared(std::make_shared<CloudSuggestions>(CloudSuggest::shared()));
}

}  // namespace torvik
