// The upload of the kept counters and samples to the statistics service ("/v1/collect").

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "Foundation/Clock.h"
#include "IMECore/AI/AIAccess.h"
#include "IMECore/Analytics/AnalyticsService.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

using Json = nlohmann::json;

constexpr int64_t kShortestInterval = 60;
constexpr int64_t kLongestInterval = 86400;
constexpr int64_t kDefaultInterval = 300;
constexpr int64_t kLargestLexiconBuild = 99999999999999;
constexpr double kBacklogDelay = 1.0;

struct StaticConfiguration {
  std::mutex mutex;
  std::string defaultEndpoint;
  std::string appKey;
};

StaticConfiguration& staticConfiguration() {
  static auto* configuration = new StaticConfiguration;
  return *configuration;
}

std::string readStatic(std::string StaticConfiguration::*field) {
  auto& configuration = staticConfiguration();
  std::lock_guard lock(configuration.mutex);
  return configuration.*field;
}

void writeStatic(std::string StaticConfiguration::*field, std::string value) {
  auto& configuration = staticConfiguration();
  std::lock_guard lock(configuration.mutex);
  configuration.*field = std::move(value);
}

std::optional<int64_t> integerIn(const Json& object, const char* key, int64_t low, int64_t high) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number_integer()) return std::nullopt;
  if (found->is_number_unsigned()) {
    if (found->get<uint64_t>() > static_cast<uint64_t>(high)) return std::nullopt;
  }
  const auto value = found->get<int64_t>();
  if (value < low || value > high) return std::nullopt;
  return value;
}

// The user's locale as an identifier like "en_US", from the environment as the C library reads
// it; "C" when none is set.
std::string localeIdentifier() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    std::string_view text(value);
    text = text.substr(0, text.find_first_of(".@"));
    if (!text.empty() && text::isValidUtf8(text)) return std::string(text);
  }
  return "C";
}

// Minutes east of GMT of the local time zone now.
int64_t timeZoneMinutes(double now) {
  const auto seconds = static_cast<std::time_t>(std::isfinite(now) ? now : 0);
  std::tm local{};
  if (!platform::currentLocalTime(seconds, local)) return 0;
  return local.tm_gmtoff / 60;
}

Json counterObject(const AnalyticsService::Counters& counters) {
  Json object = Json::object();
  for (const auto& [name, amount] : counters) object[name] = amount;
  return object;
}

}  // namespace

std::string AnalyticsService::defaultEndpoint() {
  return readStatic(&StaticConfiguration::defaultEndpoint);
}

void AnalyticsService::setDefaultEndpoint(std::string endpoint) {
  writeStatic(&StaticConfiguration::defaultEndpoint, std::move(endpoint));
}

std::string AnalyticsService::appKey() { return readStatic(&StaticConfiguration::appKey); }

void AnalyticsService::setAppKey(std::string key) {
  writeStatic(&StaticConfiguration::appKey, std::move(key));
}

std::optional<std::string> AnalyticsService::collectURL(std::optional<std::string> configured) {
  std::string_view base;
  if (configured) base = text::trimWhitespaceAndNewlines(*configured);
  const std::string fallback = defaultEndpoint();
  if (base.empty()) base = fallback;
  while (base.ends_with('/')) base.remove_suffix(1);
  if (base.empty()) return std::nullopt;
  const auto accepted = AIAccess::acceptedBaseURL(base);
  if (!accepted) return std::nullopt;
  return *accepted + std::string(kCollectPath);
}

std::optional<AnalyticsService::Reply> AnalyticsService::readReply(int64_t status,
                                                                   std::string_view body) {
  if (status != 200 || !text::isValidUtf8(body)) return std::nullopt;
  const Json reply = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (reply.is_discarded() || !reply.is_object() || reply.empty()) return std::nullopt;
  const auto ok = reply.find("ok");
  if (ok == reply.end() || !ok->is_boolean() || !ok->get<bool>()) return std::nullopt;
  Reply read;
  if (const auto samples = reply.find("samples"); samples != reply.end() && samples->is_boolean()) {
    read.samples = samples->get<bool>();
  }
  read.interval = integerIn(reply, "interval", kShortestInterval, kLongestInterval);
  read.lexicon = integerIn(reply, "lexicon", 1, kLargestLexiconBuild);
  return read;
}

bool AnalyticsService::isUploading() {
  bool uploading = false;
  queue_->sync([this, &uploading] { uploading = uploading_; });
  return uploading;
}

void AnalyticsService::flush(bool force) {
  if (!started()) return;
  queue_->async([this, force] { flushLocked(force); });
}

bool AnalyticsService::uploadIsDue(double at) const {
  int64_t interval = kDefaultInterval;
  if (store_.interval) interval = std::clamp(*store_.interval, kShortestInterval, kLongestInterval);
  const double last = store_.lastUpload.value_or(0);
  const bool intervalPassed = at < last || at - last >= static_cast<double>(interval);
  return intervalPassed && at - lastAttempt_ >= retryAfter_;
}

void AnalyticsService::flushLocked(bool force) {
  if (!config_) return;
  saveLocked();
  if (!isOn() || uploading_) return;
  const Config& config = *config_;
  const auto url = collectURL(config.endpoint ? config.endpoint() : std::nullopt);
  if (!url || (config.canUpload && !config.canUpload())) return;
  const double at = now();
  if (!force && !uploadIsDue(at)) return;
  lastAttempt_ = at;
  prune();

  if (store_.batches.size() < kBacklogBatches) {
    for (auto& [day, counters] : store_.days) {
      if (!counters.empty()) store_.batches.push_back({makeID(), day, std::move(counters)});
    }
    store_.days.clear();
    saveLocked();
  }
  const size_t batchCount = std::min(store_.batches.size(), kBatchesPerRequest);
  const size_t sampleCount =
      store_.samples ? std::min(store_.samples->size(), kSamplesPerRequest) : 0;
  if (batchCount == 0 && sampleCount == 0) return;

  const std::string deviceID = config.deviceID ? config.deviceID() : std::string();
  Json body = {{"app_key", appKey()},
               {"device_id", deviceID},
               {"platform", config.platform},
               {"component", config.component},
               {"app_version", config.appVersion},
               {"build", config.build},
               {"os_version", config.osVersion},
               {"model", config.model},
               {"locale", localeIdentifier()},
               {"tz", timeZoneMinutes(at)},
               {"sent_at", static_cast<int64_t>(at)},
               {"props", config.props ? Json(config.props()) : Json::object()},
               {"batches", Json::array()}};
  if (config.previousDeviceID) {
    if (auto previous = config.previousDeviceID();
        previous && !previous->empty() && *previous != deviceID) {
      body["prev_id"] = *previous;
    }
  }
  std::vector<std::string> batchIDs;
  for (size_t i = 0; i < batchCount; ++i) {
    const Batch& batch = store_.batches[i];
    batchIDs.push_back(batch.id);
    body["batches"].push_back(
        {{"id", batch.id}, {"day", batch.day}, {"counters", counterObject(batch.counters)}});
  }
  std::vector<std::string> sampleIDs;
  if (sampleCount > 0) {
    Json samples = Json::array();
    for (size_t i = 0; i < sampleCount; ++i) {
      const Sample& s = (*store_.samples)[i];
      sampleIDs.push_back(s.id);
      samples.push_back({{"id", s.id},
                         {"t", s.t},
                         {"day", s.day},
                         {"code", s.code},
                         {"top", s.top},
                         {"full", s.full},
                         {"want", s.want},
                         {"layout", s.layout},
                         {"pick", s.pick},
                         {"seg", s.seg},
                         {"ctx", s.ctx.value_or(false)}});
    }
    body["samples"] = std::move(samples);
  }
  std::string bytes;
  try {
    bytes = body.dump();
  } catch (const Json::exception&) {
    return;  // a text that is not UTF-8 came from a callback; nothing is sent
  }

  uploading_ = true;
  platform::HttpRequest request{.method = "POST",
                                .url = *url,
                                .headers = {{"Content-Type", "application/json"}},
                                .body = std::move(bytes),
                                .timeout = kRequestTimeout,
                                .maxBodyBytes = 64 << 10};
  request_ =
      http_->dataTask(std::move(request), [lifeline = std::weak_ptr<Lifeline>(lifeline_), batchIDs,
                                           sampleIDs](platform::HttpResult result) mutable {
        const auto line = lifeline.lock();
        if (!line) return;
        std::lock_guard lock(line->mutex);
        if (!line->service) return;
        AnalyticsService* service = line->service;
        service->queue_->async([service, result = std::move(result), batchIDs = std::move(batchIDs),
                                sampleIDs = std::move(sampleIDs)] {
          service->handleReply(result, batchIDs, sampleIDs);
        });
      });
}

void AnalyticsService::handleReply(const platform::HttpResult& result,
                                   const std::vector<std::string>& batchIDs,
                                   const std::vector<std::string>& sampleIDs) {
  uploading_ = false;
  const auto reply = result ? readReply(result->status, result->body) : std::nullopt;
  if (!reply) {
    retryAfter_ = std::min(retryAfter_ * 2, kLongestRetry);
    return;
  }
  const std::set<std::string, std::less<>> sentBatches(batchIDs.begin(), batchIDs.end());
  std::erase_if(store_.batches, [&](const Batch& b) { return sentBatches.contains(b.id); });
  if (store_.samples) {
    const std::set<std::string, std::less<>> sentSamples(sampleIDs.begin(), sampleIDs.end());
    std::erase_if(*store_.samples, [&](const Sample& s) { return sentSamples.contains(s.id); });
  }
  if (reply->samples) {
    store_.samplesOff = !*reply->samples;
    if (!*reply->samples) store_.samples.reset();
  }
  store_.lastUpload = now();
  if (reply->interval) store_.interval = reply->interval;
  if (reply->lexicon && *reply->lexicon > announcedLexiconBuild_ && config_) {
    const Config& config = *config_;
    const int64_t installed = config.installedLexiconVersion ? config.installedLexiconVersion() : 0;
    if (*reply->lexicon > installed && config.isLexiconAutoEnabled &&
        config.isLexiconAutoEnabled() && config.onLexiconAvailable) {
      announcedLexiconBuild_ = *reply->lexicon;
      config.onLexiconAvailable(*reply->lexicon);
    }
  }
  retryAfter_ = kFirstRetry;
  saveLocked();
  if (!store_.batches.empty() || (store_.samples && !store_.samples->empty())) {
    queue_->asyncAfter(kBacklogDelay, [this] { flushLocked(/*force=*/true); });
  }
}

}  // namespace torvik
