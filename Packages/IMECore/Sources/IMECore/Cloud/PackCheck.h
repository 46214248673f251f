#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Http.h"

namespace torvik {

// The word-pack question to the cloud service's update endpoint: which pack build is current.
// The request carries the platform "lexicon" and the installed pack's build; the reply may offer
// a newer pack. Stateless; any thread (the completion of ask() runs on the main queue).
namespace PackCheck {

// A pack on offer.
struct Offer {
  int64_t build = 0;
  std::string url{};
  int64_t size = 0;      // 0 when the reply gives none
  std::string sha256{};  // lower case; may be empty

  friend bool operator==(const Offer&, const Offer&) = default;
};

// An answered check: when to ask again and what is on offer.
struct Answer {
  double interval = 0;  // seconds, never below kMinimumInterval
  std::optional<Offer> offer{};

  friend bool operator==(const Answer&, const Answer&) = default;
};

struct Question {
  std::string endpoint{};  // the update endpoint's full address
  std::string appKey{};
  int64_t build = 0;  // the installed pack's version, 0 for none
  std::string appVersion{};
  std::string deviceID{};
  std::string osVersion{};  // major.minor.patch
  // Whether a loopback http address may stand for https (tests and development endpoints).
  bool allowLoopbackHttp = false;
};

inline constexpr double kDefaultInterval = 14400;
inline constexpr double kMinimumInterval = 600;
// A reply larger than this is not a check reply.
inline constexpr size_t kMaxReplyBytes = 64 << 10;

// The request body: a JSON object with "app_key", "platform" ("lexicon"), "build",
// "app_version", "device_id" and "os_version".
[[nodiscard]] std::string requestBody(const Question& question);

// Reads a reply. An answer only for status 200 with a JSON object whose "ok" is true; its
// "interval" (a number, else kDefaultInterval) is raised to kMinimumInterval. The offer is the
// object under "update" when its "build" is above 0 and its "url" is an https address (or a
// loopback http one when allowed); "size" and "sha256" default to 0 and "".
[[nodiscard]] std::optional<Answer> readReply(int64_t status, std::string_view body,
                                              bool allowLoopbackHttp);

// POSTs the question (15 s idle limit) and hands the read reply, or nothing for every failure,
// to `completion` on the main queue. An endpoint that is not an https address (nor an allowed
// loopback one) sends nothing and answers nothing at once.
platform::HttpTask ask(platform::HttpClient& client, const Question& question,
                       std::move_only_function<void(std::optional<Answer>)> completion);

}  // namespace PackCheck
}  // namespace torvik
