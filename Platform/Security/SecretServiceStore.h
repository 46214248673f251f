#pragma once

#include <expected>
#include <memory>
#include <string>

#include "Security/SecretStore.h"

namespace torvik::platform {

// The desktop's Secret Service (org.freedesktop.secrets on the session bus, as gnome-keyring and
// KWallet offer it) through libsecret. Items live in the default collection under the schema
// "com.brovant.torvik.Secret" with one attribute, "item", holding the item name, so both programs
// find the same items. Each call is one synchronous exchange with the service.
class SecretServiceStore final : public SecretStore {
 public:
  // Connects to the service. Fails, with a reason fit to show the user, when the session has no
  // bus or no Secret Service answers on it.
  [[nodiscard]] static std::expected<std::unique_ptr<SecretServiceStore>, std::string> open();
  // A store that asks whatever Secret Service the session has at each exchange, without asking
  // first: for a program that may start before the desktop's keyring does. Until one answers,
  // every exchange fails, and says so.
  [[nodiscard]] static std::unique_ptr<SecretServiceStore> whenAvailable();

  [[nodiscard]] std::optional<std::string> read(std::string_view item) override;
  [[nodiscard]] std::expected<std::optional<std::string>, std::string> lookup(
      std::string_view item) override;
  std::expected<void, std::string> write(std::string_view item, std::string_view secret) override;
  std::expected<void, std::string> remove(std::string_view item) override;

 private:
  SecretServiceStore() = default;
};

}  // namespace torvik::platform
