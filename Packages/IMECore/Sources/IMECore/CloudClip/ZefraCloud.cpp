#include "IMECore/CloudClip/ZefraCloud.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>

#include "Foundation/Dispatch.h"
#include "Foundation/Download.h"
#include "Foundation/Logger.h"
#include "Foundation/Sha256.h"
#include "IMECore/L10n/L10n.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

// The client of the pulls, apart from the shared one so that no request waits behind a pull for
// its connection. Never destroyed: at exit other threads may still start requests.
platform::HttpClient& longPollClient() {
  static auto* const client = new platform::CurlHttpClient();
  return *client;
}

const platform::Logger& cloudLog() {
  static const platform::Logger log("cloud");
  return log;
}

// Full Unicode lower case, not ASCII only: an address with a letter outside ASCII, typed in
// other capitals, must still be the same account.
std::string lowerTrimmed(std::string_view email) {
  return text::lowercased(text::trimWhitespaceAndNewlines(email));
}

std::mutex& sharedMutex() {
  static std::mutex mutex;
  return mutex;
}

std::unique_ptr<ZefraCloud>& sharedSlot() {
  static std::unique_ptr<ZefraCloud> instance;
  return instance;
}

// The protected store's answer about an item, or why it could not be read.
using Lookup = std::expected<std::optional<std::string>, std::string>;

void wipeFound(Lookup& found) {
  if (found && *found) OPENSSL_cleanse((*found)->data(), (*found)->size());
}

// Puts an item back as it was before a failed write, as `earlier` (read before the write) found
// it. An item whose earlier state could not be read is left as the failed write left it:
// removing it might end a sign-in.
void restore(platform::SecretStore& secrets, std::string_view item, const Lookup& earlier) {
  if (!earlier) return;
  const auto restored = *earlier ? secrets.write(item, **earlier) : secrets.remove(item);
  if (!restored) {
    cloudLog().error("the earlier account could not be put back: {}",
                     platform::Public(restored.error()));
  }
}

// A text no earlier sign-in wrote: the digest of fresh random bytes, else (when the generator
// fails) the time.
std::string freshSignInStamp() {
  std::array<uint8_t, 12> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
  }
  return platform::Sha256::hex(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

std::shared_ptr<platform::SecretStore> ZefraCloud::rememberingSecrets(
    std::shared_ptr<platform::SecretStore> store, std::shared_ptr<platform::SettingsStore> settings,
    std::shared_ptr<const platform::Clock> clock) {
  return std::make_shared<platform::RememberingSecretStore>(
      std::move(store),
      [settings = std::move(settings)] {
        if (!settings) return std::string();
        return settings->string(kEmailKey).value_or("") + '\n' +
               settings->string(kSignInKey).value_or("");
      },
      std::move(clock));
}

std::string message(ZefraCloud::Failure failure) {
  switch (failure) {
    case ZefraCloud::Failure::badEmail: return L("邮箱格式不对");
    case ZefraCloud::Failure::weakPassword: return L("密码至少 6 位");
    case ZefraCloud::Failure::emailTaken: return L("这个邮箱已经注册过了，请直接登录");
    case ZefraCloud::Failure::wrong: return L("邮箱或密码不对");
    case ZefraCloud::Failure::wrongPassword: return L("密码不对");
    case ZefraCloud::Failure::tooMany: return L("试的次数太多，请稍后再试");
    case ZefraCloud::Failure::network: return L("连不上服务器，请检查网络");
    case ZefraCloud::Failure::server: break;
  }
  return L("服务器出错了，请稍后再试");
}

ZefraCloud::Credentials::~Credentials() {
  OPENSSL_cleanse(token.data(), token.size());
  OPENSSL_cleanse(key.data(), key.size());
}

ZefraCloud::ZefraCloud(Config config)
    : config_(std::move(config)), self_(std::make_shared<ZefraCloud*>(this)) {}

ZefraCloud::~ZefraCloud() { *self_ = nullptr; }

ZefraCloud& ZefraCloud::shared() {
  std::lock_guard lock(sharedMutex());
  auto& slot = sharedSlot();
  if (!slot) slot = std::make_unique<ZefraCloud>(Config{});
  return *slot;
}

void ZefraCloud::configure(Config config) {
  std::lock_guard lock(sharedMutex());
  // Before any request, as the header asks; an earlier instance is kept alive, never reused.
  static std::vector<std::unique_ptr<ZefraCloud>> retired;
  if (auto& slot = sharedSlot()) retired.push_back(std::move(slot));
  sharedSlot() = std::make_unique<ZefraCloud>(std::move(config));
}

std::function<void(std::string_view)>& ZefraCloud::count() {
  static std::function<void(std::string_view)> counter = [](std::string_view) {};
  return counter;
}

std::optional<ZefraCloud::Credentials> ZefraCloud::credentials() const {
  if (!config_.secrets) return std::nullopt;
  auto token = config_.secrets->read(kTokenItem);
  if (!token || token->empty()) return std::nullopt;
  auto keyText = config_.secrets->read(kKeyItem);
  if (!keyText) return std::nullopt;
  Credentials found{.token = std::move(*token), .key = {}};
  auto key = decodeKey(*keyText);
  OPENSSL_cleanse(keyText->data(), keyText->size());
  if (!key || key->size() != kKeyBytes) return std::nullopt;
  found.key = std::move(*key);
  return found;
}

bool ZefraCloud::isSignedIn() const { return credentials().has_value(); }

std::optional<std::string> ZefraCloud::email() const {
  if (!config_.defaults) return std::nullopt;
  return config_.defaults->string(kEmailKey);
}

bool ZefraCloud::syncEnabled() const {
  if (!config_.defaults) return true;
  const auto value = config_.defaults->object(kEnabledKey);
  if (!value || !std::holds_alternative<bool>(*value)) return true;
  return std::get<bool>(*value);
}

void ZefraCloud::setSyncEnabled(bool enabled) {
  if (config_.defaults) (void)config_.defaults->setBool(kEnabledKey, enabled);
}

std::optional<std::string> ZefraCloud::signedOutReason() const {
  if (!config_.secrets) return config_.secretsUnavailableReason;
  return std::nullopt;
}

std::optional<std::string> ZefraCloud::baseURL() const {
  std::string configured;
  if (config_.defaults) configured = config_.defaults->string(kEndpointKey).value_or("");
  const std::string service = config_.serviceEndpoint ? config_.serviceEndpoint() : std::string();
  for (std::string_view candidate :
       {text::trimWhitespaceAndNewlines(configured), text::trimWhitespaceAndNewlines(service),
        std::string_view(config_.defaultEndpoint)}) {
    while (candidate.ends_with('/')) candidate.remove_suffix(1);
    if (!candidate.empty() &&
        platform::isDownloadAddress(candidate, config_.allowLoopbackHttp)) {
      return std::string(candidate);
    }
    if (!candidate.empty() && candidate.starts_with("http")) {
      std::lock_guard lock(refusedMutex_);
      if (refusedLogged_.emplace(candidate).second) {
        // The address may carry a user name or password; it stays private in the log.
        cloudLog().error("the cloud address {} is not https; not used",
                         platform::Private(candidate));
      }
    }
  }
  return std::nullopt;
}

ZefraCloud::Failure ZefraCloud::failure(std::optional<std::string_view> code) {
  if (!code) return Failure::server;
  if (*code == "bad_email") return Failure::badEmail;
  if (*code == "weak_password") return Failure::weakPassword;
  if (*code == "email_taken") return Failure::emailTaken;
  if (*code == "wrong") return Failure::wrong;
  if (*code == "too_many") return Failure::tooMany;
  return Failure::server;
}

void ZefraCloud::post(std::string_view path, Fields fields, double timeout,
                      PostCompletion completion, bool longPoll) {
  const auto base = baseURL();
  if (!base) {
    platform::mainQueue().async([completion = std::move(completion)]() mutable {
      completion(std::unexpected(Failure::network));
    });
    return;
  }
  fields.emplace_back("device_id", config_.deviceID ? config_.deviceID() : std::string());
  fields.emplace_back("device_name", config_.deviceName ? config_.deviceName() : std::string());
  fields.emplace_back("platform", config_.platform);
  platform::HttpRequest request;
  request.method = "POST";
  request.url = *base + std::string(path);
  request.timeout = timeout;
  request.maxBodyBytes = 1 << 20;
  request.setHeader("Content-Type", "application/json");
  request.body = encodeRequest(fields);
  auto& http = config_.http != nullptr ? *config_.http
               : longPoll               ? longPollClient()
                                        : platform::HttpClient::shared();
  http.dataTask(std::move(request),
                [completion = std::move(completion)](platform::HttpResult result) mutable {
                  if (!result) {
                    completion(std::unexpected(Failure::network));
                    return;
                  }
                  completion(readReply(result->status, result->body));
                });
  // The request body held the password or token; it is gone with the request.
}

void ZefraCloud::registerAccount(std::string_view email, std::string_view password,
                                 Completion completion) {
  signIn("/v1/account/register", "account.register", email, password, std::move(completion));
}

void ZefraCloud::login(std::string_view email, std::string_view password, Completion completion) {
  signIn("/v1/account/login", "account.login", email, password, std::move(completion));
}

void ZefraCloud::signIn(std::string_view path, std::string_view countName, std::string_view email,
                        std::string_view password, Completion completion) {
  std::string submitted = lowerTrimmed(email);
  platform::globalQueue().async([self = self_, path = std::string(path),
                                 countName = std::string(countName), submitted,
                                 password = std::string(password),
                                 completion = std::move(completion)]() mutable {
    auto key = deriveKey(submitted, password);
    Fields fields{{"app_key", (*self) ? (*self)->config_.appKey : std::string()},
                  {"email", submitted},
                  {"password", password}};
    OPENSSL_cleanse(password.data(), password.size());
    platform::mainQueue().async([self, path, countName, submitted, key = std::move(key),
                                 fields = std::move(fields),
                                 completion = std::move(completion)]() mutable {
      ZefraCloud* cloud = *self;
      if (cloud == nullptr) return;
      cloud->post(path, std::move(fields), kRequestTimeout,
                  [self, countName, submitted, key = std::move(key),
                   completion = std::move(completion)](PostResult result) mutable {
                    ZefraCloud* cloud = *self;
                    const auto wipe = [&key] { OPENSSL_cleanse(key.data(), key.size()); };
                    if (cloud == nullptr) return wipe();
                    if (!result) {
                      wipe();
                      return completion(result.error());
                    }
                    // An empty token is none: kept, it would read as signed out at once.
                    if (result->ok != true || !result->token || result->token->empty() ||
                        key.size() != kKeyBytes) {
                      wipe();
                      return completion(failure(result->error));
                    }
                    if (!cloud->config_.secrets) {
                      wipe();
                      return completion(Failure::server);
                    }
                    auto& secrets = *cloud->config_.secrets;
                    auto keyText = encodeKey(key);
                    wipe();
                    // A sign-in kept by halves would pair the new token with the earlier key.
                    auto earlierToken = secrets.lookup(kTokenItem);
                    auto earlierKey = secrets.lookup(kKeyItem);
                    const auto tokenStored = secrets.write(kTokenItem, *result->token);
                    const auto keyStored = tokenStored ? secrets.write(kKeyItem, keyText)
                                                       : std::expected<void, std::string>(
                                                             std::unexpected(tokenStored.error()));
                    OPENSSL_cleanse(keyText.data(), keyText.size());
                    if (!keyStored) {
                      cloudLog().error("the account could not be kept: {}",
                                       platform::Public(keyStored.error()));
                      restore(secrets, kTokenItem, earlierToken);
                      if (tokenStored) restore(secrets, kKeyItem, earlierKey);
                    }
                    wipeFound(earlierToken);
                    wipeFound(earlierKey);
                    if (!keyStored) return completion(Failure::server);
                    if (cloud->config_.defaults) {
                      (void)cloud->config_.defaults->setString(
                          kEmailKey, result->email.value_or(submitted));
                      (void)cloud->config_.defaults->setInteger(kCursorKey, 0);
                      // Last, once everything else of the sign-in is in place.
                      (void)cloud->config_.defaults->setString(kSignInKey, freshSignInStamp());
                    }
                    count()(countName);
                    completion(std::nullopt);
                  });
    });
  });
}

void ZefraCloud::clearAccount(bool keepEmail) {
  if (config_.secrets) {
    (void)config_.secrets->remove(kTokenItem);
    (void)config_.secrets->remove(kKeyItem);
  }
  if (config_.defaults) {
    if (!keepEmail) (void)config_.defaults->remove(kEmailKey);
    (void)config_.defaults->remove(kCursorKey);
  }
}

void ZefraCloud::logout() {
  if (isSignedIn()) count()("account.logout");
  if (auto token = config_.secrets ? config_.secrets->read(kTokenItem) : std::nullopt) {
    post("/v1/account/logout", {{"token", *token}}, kRequestTimeout, [](PostResult) {});
    OPENSSL_cleanse(token->data(), token->size());
  }
  clearAccount(/*keepEmail=*/false);
}

void ZefraCloud::deleteAccount(std::string_view password, Completion completion) {
  auto token = config_.secrets ? config_.secrets->read(kTokenItem) : std::nullopt;
  if (!token || token->empty()) {
    completion(std::nullopt);
    return;
  }
  post("/v1/account/delete", {{"token", *token}, {"password", std::string(password)}},
       kRequestTimeout,
       [self = self_, completion = std::move(completion)](PostResult result) mutable {
         ZefraCloud* cloud = *self;
         if (cloud == nullptr) return;
         if (!result) return completion(result.error());
         if (result->ok == true || result->error == "signed_out") {
           cloud->clearAccount(/*keepEmail=*/false);
           count()("account.delete");
           return completion(std::nullopt);
         }
         completion(failure(result->error) == Failure::wrong ? Failure::wrongPassword
                                                             : Failure::server);
       });
  OPENSSL_cleanse(token->data(), token->size());
}

void ZefraCloud::signedOutRemotely(std::string_view sentToken) {
  if (!config_.secrets) return;
  auto stored = config_.secrets->lookup(kTokenItem);
  if (!stored) {
    cloudLog().error("the service ended a sign-in, but the protected store could not be read: {}",
                     platform::Public(stored.error()));
    return;
  }
  const bool same = *stored && **stored == sentToken;
  wipeFound(stored);
  if (!same) {
    cloudLog().info("the service ended an earlier sign-in; the current one is kept");
    return;
  }
  count()("account.signed_out");
  cloudLog().info("the service ended this device's sign-in");
  clearAccount(/*keepEmail=*/true);
}

}  // namespace torvik
