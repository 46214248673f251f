#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "IMECore/CloudSuggest/CloudSuggest.h"
#include "MacIME/InputController/ControllerSeams.h"

namespace torvik {

// The controllers' online suggestions over the suggestion client: the debounced query of each
// composition goes to the service at the setting "cloudSuggestURL", and every input session
// merges the cached answers into its candidates (marked "☁" in the candidate bar).
//
// Threads: main thread, like the controllers; the cache it hands out is read from any thread.
class CloudSuggestions final : public OnlineSuggestions {
 public:
  // `client` is shared with the sessions that read its cache; not null.
  explicit CloudSuggestions(std::shared_ptr<CloudSuggest> client);

  // The address a setting names when queries may go there: an "https" address, or an "http" one
  // on a loopback host; without a user name, password, query or fragment. The address is kept
  // exactly as written. None otherwise, and for no setting.
  [[nodiscard]] static std::optional<std::string> acceptedEndpoint(
      const std::optional<std::string>& setting);

  void setEndpoint(std::optional<std::string> url) override;
  void warmUp() override;
  [[nodiscard]] bool shouldQuery(std::string_view raw) const override;
  void query(std::string_view key, Done done) override;
  [[nodiscard]] std::shared_ptr<const SuggestionCache> cache() const override { return client_; }

 private:
  std::shared_ptr<CloudSuggest> client_;
};

// Installs CloudSuggestions over the process's suggestion client. Main thread, at start-up,
// before the first client field opens.
void startOnlineSuggestions();

}  // namespace torvik
