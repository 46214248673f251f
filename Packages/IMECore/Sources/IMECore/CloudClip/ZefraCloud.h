#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Foundation/Http.h"
#include "Foundation/SettingsStore.h"
#include "Security/SecretStore.h"

namespace torvik {

// The client of the cloud service's account and clip endpoints, and the keeper of the account
// state on this machine. The e-mail, the clip cursor and the sync switch are settings of the suite
// both programs share; the account token and the 32-byte clip key live in the protected
// credential store (never in the settings file, a log line or an error text), so a sign-in made
// in the companion app is seen by the input method without a message between them.
//
// The clip key is derived from the e-mail and password on the device and never sent; clips
// travel sealed with AES-256-GCM under it, so the service relays blobs it cannot read. The
// service does see the password itself at register, sign-in and account deletion.
//
// Threads: the members are called on the main thread; completions run on the main queue (or at
// once on the calling thread where a member says so). isSignedIn(), email() and syncEnabled()
// only read the stores, which are safe to use from any thread, and may be called from any thread
// (the input method's statistics ask from their queue). The configuration is set once before any
// request. An instance must outlive the completions of its requests; the program's shared()
// instance is never destroyed.
class ZefraCloud {
 public:
  enum class Failure { badEmail, weakPassword, emailTaken, wrong, wrongPassword, tooMany, network, server };

  // One text received from another device.
  struct Clip {
    std::string text{};
    int64_t seq = 0;
    std::string deviceName{};
    std::string platform{};
    double at = 0;  // seconds since 1970; 0 when the service gave no time

    friend bool operator==(const Clip&, const Clip&) = default;
  };

  // The fields the client reads of any reply object; absent when missing or of another type.
  struct Reply {
    std::optional<bool> ok{};
    std::optional<std::string> token{};
    std::optional<std::string> email{};
    std::optional<std::string> error{};
    // The "clip" object of a pull reply, when it is an object with a string "body" and an
    // integer "seq".
    struct SealedClip {
      std::string body{};
      int64_t seq = 0;
      std::string deviceName{};
      std::string platform{};
      double at = 0;

      friend bool operator==(const SealedClip&, const SealedClip&) = default;
    };
    std::optional<SealedClip> clip{};

    friend bool operator==(const Reply&, const Reply&) = default;
  };

  struct Config {
    // Where "cloud.email", "cloud.clipSeen", "clipSync" and "analyticsEndpoint" live.
    std::shared_ptr<platform::SettingsStore> defaults{};
    // Where the token and the clip key live; none: nothing can be stored, so never signed in.
    std::shared_ptr<platform::SecretStore> secrets{};
    // The client requests go through; the process's shared client when null. Borrowed: it must
    // outlive this object. Pulls, held by the service for up to kLongestWait seconds, go through
    // it as well when it is given, else through a process-wide client of their own: a request
    // sent meanwhile over the shared client would otherwise wait for the pull's connection (the
    // client waits for a busy connection to show whether it can carry a second stream).
    platform::HttpClient* http = nullptr;
    std::string platform = "linux";
    std::function<std::string()> deviceID{};
    std::function<std::string()> deviceName{};
    // The installation's application key, sent as "app_key" with register and sign-in.
    std::string appKey{};
    // The service's address as the program is configured now, asked at every request, so that a
    // change of the program's setting holds from the next request on; used when
    // "analyticsEndpoint" holds none that may be used. None, or an empty answer: defaultEndpoint.
    std::function<std::string()> serviceEndpoint{};
    // The service's address when neither of the above gives one that may be used.
    std::string defaultEndpoint{};
    // Whether the service may be reached over plain http at a loopback host (tests).
    bool allowLoopbackHttp = false;
    // Why the protected store is missing, when it is; reported by signedOutReason().
    std::string secretsUnavailableReason{};
  };

  using Completion = std::move_only_function<void(std::optional<Failure>)>;
  // The fields of a request body, in order; a later field replaces an earlier one of its name.
  using Fields = std::vector<std::pair<std::string, std::variant<std::string, int64_t>>>;
  using PostResult = std::expected<Reply, Failure>;

  static constexpr std::string_view kEnabledKey = "clipSync";
  static constexpr std::string_view kEndpointKey = "analyticsEndpoint";
  static constexpr std::string_view kEmailKey = "cloud.email";
  static constexpr std::string_view kCursorKey = "cloud.clipSeen";
  // A fresh text written at every sign-in, after the protected items: another program that
  // remembers the protected store's answers asks it again once this (or the e-mail) changed.
  static constexpr std::string_view kSignInKey = "cloud.signIn";
  static constexpr std::string_view kTokenItem = "cloud.token";
  static constexpr std::string_view kKeyItem = "cloud.clipKey";
  // The salt's fixed prefix; every client that is to share clips uses the same one.
  static constexpr std::string_view kSaltPrefix = "torvik-clip-1:";
  static constexpr size_t kKeyBytes = 32;
  static constexpr size_t kNonceBytes = 12;
  static constexpr size_t kTagBytes = 16;
  static constexpr int kIterations = 100000;
  // The longest clip sent, in user-perceived characters.
  static constexpr size_t kMaxClipCharacters = 20000;
  static constexpr double kRequestTimeout = 15;
  static constexpr int64_t kLongestWait = 25;

  explicit ZefraCloud(Config config);
  ZefraCloud(const ZefraCloud&) = delete;
  ZefraCloud& operator=(const ZefraCloud&) = delete;
  ~ZefraCloud();

  // `store` for a program that must not wait on it at every clip: its answers are remembered
  // until a sign-in, sign-out or account deletion in any program changes "cloud.email" or
  // kSignInKey in `settings` (a failed read for a while, see RememberingSecretStore; `clock`
  // times it, null: the system's).
  [[nodiscard]] static std::shared_ptr<platform::SecretStore> rememberingSecrets(
      std::shared_ptr<platform::SecretStore> store,
      std::shared_ptr<platform::SettingsStore> settings,
      std::shared_ptr<const platform::Clock> clock = nullptr);

  // The program's instance; configure() it at start-up before any request.
  [[nodiscard]] static ZefraCloud& shared();
  static void configure(Config config);

  // Called with "account.register", "account.login", "account.logout", "account.delete" and
  // "account.signed_out"; does nothing until the program installs its counter. Main thread.
  static std::function<void(std::string_view)>& count();

  // True when the token is stored and the clip key decodes to exactly 32 bytes.
  [[nodiscard]] bool isSignedIn() const;
  [[nodiscard]] std::optional<std::string> email() const;
  // The "clipSync" setting; absent or not a boolean reads as on.
  [[nodiscard]] bool syncEnabled() const;
  void setSyncEnabled(bool enabled);
  [[nodiscard]] bool active() const { return isSignedIn() && syncEnabled(); }
  // Why the account cannot sign in on this machine (no protected store), or nothing.
  [[nodiscard]] std::optional<std::string> signedOutReason() const;

  // Register or sign in. Return at once; the key is derived off the main thread. On success the
  // e-mail, token, key, a zero cursor and a new kSignInKey are stored before the completion runs
  // (main queue). A failed sign-in leaves the stored state as it was: when the protected store
  // takes the token but not the key, the earlier token and key are put back (server is reported).
  void registerAccount(std::string_view email, std::string_view password, Completion completion);
  void login(std::string_view email, std::string_view password, Completion completion);
  // Signs out at once, telling the service when a token is stored without awaiting its answer.
  void logout();
  // Deletes the account on the service and signs out locally. Without a stored token it reports
  // success at once on the calling thread and changes nothing.
  void deleteAccount(std::string_view password, Completion completion);

  // Seals `text` and sends it. The completion receives true when the service took it; false at
  // once (calling thread) when not active, when the text is empty, over kMaxClipCharacters or
  // looks like a secret, and false (main queue) on any request failure.
  void push(std::string_view text, std::move_only_function<void(bool)> completion = nullptr);
  // Long-polls for the next clip after the larger of `after` and the cursor. The completion
  // receives the opened clip, or nothing: at once when not active, on the main queue for a quiet
  // poll, a failure, or a clip that cannot be opened (which is logged without its content).
  void pull(int64_t wait, int64_t after,
            std::move_only_function<void(std::optional<Clip>)> completion);
  // Moves the cursor to the clip's seq when that is larger; it never moves backwards.
  void markSeen(const Clip& clip);

  // The clip key for an e-mail (put in full Unicode lower case here) and password:
  // PBKDF2-HMAC-SHA256 over the password's UTF-8 bytes with the salt kSaltPrefix + e-mail,
  // kIterations rounds, 32 bytes.
  [[nodiscard]] static std::vector<uint8_t> deriveKey(std::string_view email,
                                                      std::string_view password);
  // base64(nonce ‖ ciphertext ‖ tag) of AES-256-GCM with a fresh random nonce, no associated
  // data; nothing when the key is not 32 bytes or sealing fails.
  [[nodiscard]] static std::optional<std::string> seal(std::string_view text,
                                                       std::span<const uint8_t> key);
  // The text sealed in `sealed`; nothing when it is not strict base64, shorter than a nonce and
  // a tag, fails authentication under `key`, or is not UTF-8.
  [[nodiscard]] static std::optional<std::string> open(std::string_view sealed,
                                                       std::span<const uint8_t> key);
  // Whether a text looks like a password, a one-time code or a token.
  [[nodiscard]] static bool looksLikeSecret(std::string_view text);
  // A reply's status and body read as the client reads every reply: status 429 is tooMany, a
  // JSON object is read whatever the status, anything else is server.
  [[nodiscard]] static PostResult readReply(int64_t status, std::string_view body);
  // An error code of the service to a failure ("bad_email" … "too_many"); others give server.
  // The JSON object text of a request's fields.
  [[nodiscard]] static std::string encodeRequest(const Fields& fields);
  [[nodiscard]] static Failure failure(std::optional<std::string_view> code);
  // The base address requests go to: "analyticsEndpoint" trimmed and without trailing slashes
  // when it is an https address (or loopback http where allowed), else the default endpoint.
  [[nodiscard]] std::optional<std::string> baseURL() const;

 private:
  struct Credentials {
    std::string token;
    std::vector<uint8_t> key;
    ~Credentials();
  };
  using PostCompletion = std::move_only_function<void(PostResult)>;

  [[nodiscard]] std::optional<Credentials> credentials() const;
  [[nodiscard]] static std::string encodeKey(std::span<const uint8_t> key);
  [[nodiscard]] static std::optional<std::vector<uint8_t>> decodeKey(std::string_view text);
  void signIn(std::string_view path, std::string_view countName, std::string_view email,
              std::string_view password, Completion completion);
  void post(std::string_view path, Fields fields, double timeout, PostCompletion completion,
            bool longPoll = false);
  // The service said the sign-in of `sentToken` has ended. Only when the protected store itself
  // (not a remembered answer) still holds that token is the account signed out here: a sign-out
  // and new sign-in in the companion app while the request was under way must keep the new one.
  void signedOutRemotely(std::string_view sentToken);
  void clearAccount(bool keepEmail);

  Config config_;
  // Shared with pending completions, which do nothing once this object is gone.
  std::shared_ptr<ZefraCloud*> self_;
  // The refused addresses already logged: the clipboard sync asks for the address at every
  // pull, so one refusal would otherwise fill the log once a second.
  mutable std::mutex refusedMutex_;
  mutable std::set<std::string, std::less<>> refusedLogged_;
};

// The user message of a failure, in the interface language in force.
[[nodiscard]] std::string message(ZefraCloud::Failure failure);

}  // namespace torvik
