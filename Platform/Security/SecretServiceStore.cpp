#include "Security/SecretServiceStore.h"

#include <libsecret/secret.h>

#include <string_view>

namespace torvik::platform {
namespace {

const SecretSchema* schema() {
  static const SecretSchema kSchema = {
      "com.brovant.torvik.Secret",
      SECRET_SCHEMA_NONE,
      {{"item", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &kSchema;
}

// The service's own words for a failure; they describe the exchange, never the secret.
std::string reasonOf(GError* error, std::string_view what) {
  std::string reason(what);
  if (error != nullptr) {
    reason += ": ";
    reason += error->message;
    g_error_free(error);
  }
  return reason;
}

}  // namespace

std::expected<std::unique_ptr<SecretServiceStore>, std::string> SecretServiceStore::open() {
  GError* error = nullptr;
  // Opening a session makes the service answer, so a bus without one fails here rather than at
  // the first write.
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (service == nullptr) return std::unexpected(reasonOf(error, "no Secret Service in this session"));
  g_object_unref(service);
  return std::unique_ptr<SecretServiceStore>(new SecretServiceStore());
}

std::unique_ptr<SecretServiceStore> SecretServiceStore::whenAvailable() {
  // libsecret connects at each exchange while it holds no service, so nothing is kept here.
  return std::unique_ptr<SecretServiceStore>(new SecretServiceStore());
}

std::optional<std::string> SecretServiceStore::read(std::string_view item) {
  return lookup(item).value_or(std::nullopt);
}

std::expected<std::optional<std::string>, std::string> SecretServiceStore::lookup(
    std::string_view item) {
  const std::string name(item);
  GError* error = nullptr;
  gchar* secret =
      secret_password_lookup_sync(schema(), nullptr, &error, "item", name.c_str(), nullptr);
  if (error != nullptr) {
    if (secret != nullptr) secret_password_free(secret);
    return std::unexpected(reasonOf(error, "the Secret Service did not read the item"));
  }
  if (secret == nullptr) return std::optional<std::string>();
  std::optional<std::string> value(secret);
  secret_password_free(secret);
  return value;
}

std::expected<void, std::string> SecretServiceStore::write(std::string_view item,
                                                           std::string_view secret) {
  const std::string name(item);
  const std::string label = "Torvik " + name;
  std::string value(secret);
  GError* error = nullptr;
  const gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT,
                                                     label.c_str(), value.c_str(), nullptr, &error,
                                                     "item", name.c_str(), nullptr);
  std::fill(value.begin(), value.end(), '\0');
  if (!stored) return std::unexpected(reasonOf(error, "the Secret Service did not store the item"));
  return {};
}

std::expected<void, std::string> SecretServiceStore::remove(std::string_view item) {
  const std::string name(item);
  GError* error = nullptr;
  secret_password_clear_sync(schema(), nullptr, &error, "item", name.c_str(), nullptr);
  if (error != nullptr) {
    return std::unexpected(reasonOf(error, "the Secret Service did not remove the item"));
  }
  return {};
}

}  // namespace torvik::platform
