#include <openssl/crypto.h>

#include <algorithm>

#include "Foundation/Logger.h"
#include "IMECore/CloudClip/ZefraCloud.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

const platform::Logger& clipLog() {
  static const platform::Logger log("cloud.clip");
  return log;
}

}  // namespace

void ZefraCloud::push(std::string_view text, std::move_only_function<void(bool)> completion) {
  const auto finish = [&completion](bool sent) {
    if (completion) completion(sent);
  };
  if (!syncEnabled()) return finish(false);
  auto account = credentials();
  if (!account) return finish(false);
  if (text.empty() || !text::isValidUtf8(text) ||
      text::characterCount(text) > kMaxClipCharacters || looksLikeSecret(text)) {
    return finish(false);
  }
  auto sealed = seal(text, account->key);
  if (!sealed) {
    clipLog().error("a clip could not be sealed; not sent");
    return finish(false);
  }
  post("/v1/clip/push", {{"token", account->token}, {"body", std::move(*sealed)}}, kRequestTimeout,
       [self = self_, sent = Credentials{.token = account->token, .key = {}},
        completion = std::move(completion)](PostResult result) mutable {
         ZefraCloud* cloud = *self;
         bool taken = false;
         if (cloud != nullptr && result) {
           if (result->error == "signed_out") cloud->signedOutRemotely(sent.token);
           taken = result->ok == true;
         }
         if (completion) completion(taken);
       });
}

void ZefraCloud::pull(int64_t wait, int64_t after,
                      std::move_only_function<void(std::optional<Clip>)> completion) {
  if (!syncEnabled()) return completion(std::nullopt);
  auto account = credentials();
  if (!account) return completion(std::nullopt);
  int64_t cursor = config_.defaults ? config_.defaults->integer(kCursorKey) : 0;
  const int64_t since = std::max(after, cursor);
  const int64_t limited = std::clamp<int64_t>(wait, 0, kLongestWait);
  // The time-out follows the asked wait, before the limit, as callers expect.
  const double timeout = static_cast<double>(std::max<int64_t>(wait, 0)) + kRequestTimeout;
  post("/v1/clip/pull", {{"token", account->token}, {"since", since}, {"wait", limited}}, timeout,
       [self = self_, since, sent = Credentials{.token = account->token, .key = {}},
        completion = std::move(completion)](PostResult result) mutable {
         ZefraCloud* cloud = *self;
         if (cloud == nullptr || !result) return completion(std::nullopt);
         if (result->error == "signed_out") {
           cloud->signedOutRemotely(sent.token);
           return completion(std::nullopt);
         }
         if (!result->clip) return completion(std::nullopt);
         const auto& sealed = *result->clip;
         if (sealed.seq <= since) {
           // A clip at or behind what was asked for would move the cursor back or repeat one.
           clipLog().error("a clip behind the cursor was refused (seq {}, asked after {})",
                           platform::Public(sealed.seq), platform::Public(since));
           return completion(std::nullopt);
         }
         auto account = cloud->credentials();
         if (!account) return completion(std::nullopt);
         auto opened = open(sealed.body, account->key);
         if (!opened) {
           clipLog().error("a clip that does not open under this account's key was refused "
                           "(seq {}, {} bytes)",
                           platform::Public(sealed.seq), platform::Public(sealed.body.size()));
           return completion(std::nullopt);
         }
         if (text::characterCount(*opened) > kMaxClipCharacters) {
           clipLog().error("a clip over the size bound was refused (seq {})",
                           platform::Public(sealed.seq));
           OPENSSL_cleanse(opened->data(), opened->size());
           return completion(std::nullopt);
         }
         completion(Clip{.text = std::move(*opened),
                         .seq = sealed.seq,
                         .deviceName = sealed.deviceName,
                         .platform = sealed.platform,
                         .at = sealed.at});
       },
       /*longPoll=*/true);
}

void ZefraCloud::markSeen(const Clip& clip) {
  if (!config_.defaults) return;
  if (config_.defaults->integer(kCursorKey) < clip.seq) {
    (void)config_.defaults->setInteger(kCursorKey, clip.seq);
  }
}

}  // namespace torvik
