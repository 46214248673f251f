#include "IMECore/UpdateCheck/UpdateCheck.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>

#include "Foundation/Dispatch.h"
#include "Foundation/JsonValues.h"
#include "IMECore/Text/Text.h"

#ifndef TORVIK_BUILD_NUMBER
#define TORVIK_BUILD_NUMBER "0"
#endif
#ifndef TORVIK_VERSION
#define TORVIK_VERSION ""
#endif

namespace torvik::UpdateCheck {
namespace {

using nlohmann::json;

struct Shared {
  std::mutex mutex;
  Environment environment{.buildText = TORVIK_BUILD_NUMBER, .versionText = TORVIK_VERSION};
};

Shared& shared() {
  static auto* state = new Shared;
  return *state;
}

double now() {
  const auto clock = environment().clock;
  return (clock ? clock : platform::Clock::system())->now();
}

std::optional<Release> releaseFrom(const json& offer) {
  if (!offer.is_object()) return std::nullopt;
  const auto build = offer.find("build");
  if (build == offer.end()) return std::nullopt;
  const auto buildNumber = platform::jsonInteger(*build);
  if (!buildNumber || *buildNumber <= 0) return std::nullopt;
  std::string url = platform::jsonText(offer, "url");
  if (!isAcceptedPackageURL(url)) return std::nullopt;
  Release release{.version = platform::jsonText(offer, "version"),
                  .build = *buildNumber,
                  .notes = platform::jsonText(offer, "notes"),
                  .url = std::move(url)};
  if (const auto size = offer.find("size"); size != offer.end()) {
    release.size = platform::jsonInteger(*size).value_or(0);
  }
  release.sha256 = text::lowercased(platform::jsonText(offer, "sha256"));
  if (const auto mandatory = offer.find("mandatory");
      mandatory != offer.end() && mandatory->is_boolean()) {
    release.mandatory = mandatory->get<bool>();
  }
  release.signature = platform::jsonText(offer, "signature");
  return release;
}

std::optional<json> parsed(std::string_view bytes) {
  if (!text::isValidUtf8(bytes)) return std::nullopt;
  json value = json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

bool usableAddress(std::string_view address) {
  return address.starts_with("https://") || address.starts_with("http://");
}

}  // namespace

std::string Release::encoded() const {
  json object = {{"version", version}, {"build", build},   {"notes", notes},        {"url", url},
                 {"size", size},       {"sha256", sha256}, {"mandatory", mandatory}};
  if (!signature.empty()) object["signature"] = signature;
  return object.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<Release> Release::decode(std::string_view text) {
  const auto value = parsed(text);
  if (!value || !value->is_object()) return std::nullopt;
  const json& object = *value;
  const auto has = [&](std::string_view key, auto test) {
    const auto found = object.find(key);
    return found != object.end() && test(*found);
  };
  const auto isText = [](const json& v) { return v.is_string(); };
  const auto isInteger = [](const json& v) { return platform::jsonInteger(v).has_value(); };
  if (!has("version", isText) || !has("build", isInteger) || !has("notes", isText) ||
      !has("url", isText) || !has("size", isInteger) || !has("sha256", isText) ||
      !has("mandatory", [](const json& v) { return v.is_boolean(); })) {
    return std::nullopt;
  }
  return Release{.version = object["version"].get<std::string>(),
                 .build = *platform::jsonInteger(object["build"]),
                 .notes = object["notes"].get<std::string>(),
                 .url = object["url"].get<std::string>(),
                 .size = *platform::jsonInteger(object["size"]),
                 .sha256 = object["sha256"].get<std::string>(),
                 .mandatory = object["mandatory"].get<bool>(),
                 .signature = platform::jsonText(object, "signature")};
}

Environment environment() {
  auto& state = shared();
  std::lock_guard lock(state.mutex);
  return state.environment;
}

void setEnvironment(Environment environment) {
  auto& state = shared();
  std::lock_guard lock(state.mutex);
  state.environment = std::move(environment);
}

void setEndpoint(std::string endpoint) {
  auto& state = shared();
  std::lock_guard lock(state.mutex);
  state.environment.endpoint = std::move(endpoint);
}

void setDefaultEndpoint(std::function<std::string()> endpoint) {
  auto& state = shared();
  std::lock_guard lock(state.mutex);
  state.environment.defaultEndpoint = std::move(endpoint);
}

std::string endpoint() {
  const Environment env = environment();
  if (!env.endpoint.empty()) return env.endpoint;
  return env.defaultEndpoint ? env.defaultEndpoint() : std::string();
}

bool endpointUsable() { return usableAddress(endpoint()); }

void setAllowInsecureForTesting(bool allow) {
  auto& state = shared();
  std::lock_guard lock(state.mutex);
  state.environment.allowInsecureForTesting = allow;
}

void setAppKey(std::string appKey) {
  auto& state = shared();
  std::lock_guard lock(state.mutex);
  state.environment.appKey = std::move(appKey);
}

int64_t buildNumber(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return 0;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

int64_t currentBuild() { return buildNumber(environment().buildText); }

std::string currentVersion() { return environment().versionText; }

std::optional<int64_t> effectiveBuild(const platform::SettingsStore& defaults) {
  if (const int64_t debug = defaults.integer(kDebugBuildKey); debug > 0) return debug;
  const int64_t build = currentBuild();
  if (build >= kFirstReleaseBuild) return build;
  return std::nullopt;
}

bool isAcceptedPackageURL(std::string_view url) {
  if (url.starts_with("https://")) return url.size() > 8;
  if (!environment().allowInsecureForTesting) return false;
  constexpr std::string_view kLoopback = "http://127.0.0.1";
  if (!url.starts_with(kLoopback)) return false;
  const std::string_view rest = url.substr(kLoopback.size());
  return rest.empty() || rest.front() == ':' || rest.front() == '/';
}

std::optional<Release> parse(std::string_view updateJSON) {
  const auto value = parsed(updateJSON);
  if (!value) return std::nullopt;
  return releaseFrom(*value);
}

Outcome readReply(int64_t status, std::string_view body) {
  if (status != 200) return Outcome::failed();
  const auto value = parsed(body);
  if (!value || !value->is_object()) return Outcome::failed();
  const json& reply = *value;
  const auto ok = reply.find("ok");
  if (ok == reply.end() || !ok->is_boolean() || !ok->get<bool>()) return Outcome::failed();
  double interval = kDefaultInterval;
  if (const auto given = reply.find("interval"); given != reply.end() && given->is_number()) {
    interval = given->get<double>();
    if (!std::isfinite(interval)) interval = kDefaultInterval;
  }
  interval = std::max(interval, kShortestInterval);
  std::optional<Release> release;
  if (const auto offer = reply.find("update"); offer != reply.end()) release = releaseFrom(*offer);
  return Outcome::answer(std::move(release), interval);
}

void ask(std::string_view platform, int64_t build, std::string_view appVersion,
         std::string_view deviceID, std::string_view osVersion, Completion completion) {
  const Environment env = environment();
  const std::string address = endpoint();
  const auto finish = [completion = std::move(completion)](const Outcome& outcome) {
    if (completion) completion(outcome);
  };
  if (!usableAddress(address)) {
    finish(Outcome::failed());
    return;
  }
  const json body = {{"app_key", env.appKey}, {"platform", platform},
                     {"build", build},        {"app_version", appVersion},
                     {"device_id", deviceID}, {"os_version", osVersion}};
  platform::HttpRequest request{.method = "POST",
                                .url = address,
                                .headers = {{"Content-Type", "application/json"}},
                                .body = body.dump(-1, ' ', false, json::error_handler_t::replace),
                                .timeout = kRequestTimeout,
                                .maxBodyBytes = 1 << 20};
  auto& http = env.http ? *env.http : platform::HttpClient::shared();
  http.dataTask(std::move(request), [finish](platform::HttpResult result) {
    if (!result) {
      finish(Outcome::failed());
      return;
    }
    finish(readReply(result->status, result->body));
  });
}

void refresh(std::string_view platform, std::shared_ptr<platform::SettingsStore> defaults,
             std::string deviceID, std::string osVersion, bool force, Completion completion) {
  const auto finish = [&completion](const Outcome& outcome) {
    if (completion) completion(outcome);
  };
  const int64_t debug = defaults->integer(kDebugBuildKey);
  const int64_t build = debug >= 1 ? debug : currentBuild();
  if (build < kFirstReleaseBuild) {
    finish(Outcome::answer(std::nullopt, 0));
    return;
  }
  if (!force && !isDue(*defaults)) {
    finish(Outcome::answer(available(*defaults), 0));
    return;
  }
  ask(platform, build, currentVersion(), deviceID, osVersion,
      [defaults, completion](const Outcome& outcome) {
        if (outcome.answered) store(outcome.release, outcome.interval, *defaults);
        if (completion) completion(outcome);
      });
}

void store(const std::optional<Release>& release, double interval,
           platform::SettingsStore& defaults) {
  if (release) {
    static_cast<void>(defaults.setString(kAvailableKey, release->encoded()));
  } else {
    static_cast<void>(defaults.remove(kAvailableKey));
  }
  static_cast<void>(defaults.setDouble(kLastCheckKey, now()));
  static_cast<void>(defaults.setDouble(kIntervalKey, interval));
}

bool isDue(const platform::SettingsStore& defaults) {
  const double elapsed = now() - defaults.doubleValue(kLastCheckKey);
  const double stored = defaults.doubleValue(kIntervalKey);
  const double limit = stored > 0 ? stored : kDefaultInterval;
  return elapsed >= limit;
}

std::optional<Release> available(const platform::SettingsStore& defaults) {
  const auto comparison = effectiveBuild(defaults);
  if (!comparison) return std::nullopt;
  const auto stored = defaults.string(kAvailableKey);
  if (!stored) return std::nullopt;
  auto release = Release::decode(*stored);
  if (!release || release->build <= *comparison) return std::nullopt;
  return release;
}

}  // namespace torvik::UpdateCheck
