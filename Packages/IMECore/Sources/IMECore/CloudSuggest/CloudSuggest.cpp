#include "IMECore/CloudSuggest/CloudSuggest.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "Foundation/Dispatch.h"
#include "IMECore/InputSession/InputSession.h"

namespace torvik {

using nlohmann::json;

// One query's once-only answer: the completion and the budget both try to deliver, whichever
// takes `finished` first answers the caller.
struct CloudSuggest::Pending {
  std::mutex lock;
  bool finished = false;
  Done done;
};

namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

double milliseconds(double seconds) { return seconds * 1000.0; }

// The spans between libcurl's cumulative marks, in milliseconds; a step that did not happen (a
// reused connection has no lookup or connect) or a mark out of order gives 0.
CloudSuggest::Timing timingOf(const platform::HttpResponse& response) {
  const auto& t = response.timings;
  auto span = [](double from, double to) {
    return (to > 0 && to > from) ? milliseconds(to - from) : 0.0;
  };
  const double connected = t.secureConnect > 0 ? t.secureConnect : t.connect;
  return {.dns = span(0, t.nameLookup),
          .connect = span(t.nameLookup, connected),
          .tls = t.secureConnect > 0 ? span(t.connect, t.secureConnect) : 0.0,
          .wait = span(t.requestSent, t.firstByte),
          .reused = response.reusedConnection};
}

}  // namespace

CloudSuggest::CloudSuggest() : CloudSuggest(Environment{}) {}

CloudSuggest::CloudSuggest(Environment environment)
    : http_(environment.http ? environment.http : &platform::HttpClient::shared()),
      clock_(environment.clock ? std::move(environment.clock) : platform::Clock::system()) {}

CloudSuggest::~CloudSuggest() = default;

const std::shared_ptr<CloudSuggest>& CloudSuggest::shared() {
  static const auto instance = std::make_shared<CloudSuggest>();
  return instance;
}

std::string CloudSuggest::key(std::string_view typed) { return InputSession::memoryKey(typed); }

std::optional<std::vector<CloudSuggest::Hit>> CloudSuggest::cached(std::string_view raw) const {
  const std::string k = key(raw);
  std::lock_guard lock(cache_->lock);
  const auto found = cache_->answers.find(k);
  if (found == cache_->answers.end()) return std::nullopt;
  return found->second;
}

void CloudSuggest::clearCache() {
  std::lock_guard lock(cache_->lock);
  cache_->answers.clear();
  cache_->order.clear();
}

bool CloudSuggest::shouldQuery(std::string_view typed) const {
  if (!endpoint_) return false;
  const std::string k = key(typed);
  if (std::cmp_less(k.size(), minLetters)) return false;
  if (!std::ranges::all_of(k, isAsciiLetter)) return false;
  std::lock_guard lock(cache_->lock);
  return !cache_->answers.contains(k);
}

void CloudSuggest::warmUp() {
  if (!endpoint_) return;
  auto address = healthAddress(*endpoint_);
  if (!address) return;
  http_->dataTask({.method = "GET", .url = std::move(*address), .timeout = 5}, nullptr);
}

void CloudSuggest::query(std::string_view typed, Done done) {
  if (!endpoint_) return;
  std::string k = key(typed);
  platform::HttpRequest request{.method = "POST",
                                .url = *endpoint_,
                                .headers = {{"Content-Type", "application/json"}},
                                .body = json{{"q", k}}.dump(),
                                // An idle limit: a connection that stalls this long is given up.
                                .timeout = 5,
                                .maxBodyBytes = kMaxReplyBytes};
  const double start = clock_->monotonic();
  auto pending = std::make_shared<Pending>();
  pending->done = std::move(done);

  // The reply is read where it arrives, on the main queue: a body of at most kMaxReplyBytes
  // reads in well under a handover to another thread costs on a busy machine.
  http_->dataTask(std::move(request),
                  [cache = std::weak_ptr<Cache>(cache_), clock = clock_, pending, start,
                   k = std::move(k)](platform::HttpResult result) mutable {
                    auto owner = cache.lock();
                    if (!owner) return;
                    std::vector<Hit> hits;
                    Timing timing;
                    if (result) {
                      if (result->status == 200) {
                        if (auto parsed = parseReply(result->body)) {
                          hits = std::move(*parsed);
                          owner->store(k, hits);
                        }
                      }
                      timing = timingOf(*result);
                      if (auto header = result->header("X-Suggest-Us")) {
                        timing.server = serverMilliseconds(*header).value_or(0);
                      }
                    }
                    timing.total = milliseconds(clock->monotonic() - start);
                    deliver(pending, std::move(hits), timing, false);
                  });

  platform::mainQueue().asyncAfter(timeout, [pending, budget = timeout] {
    deliver(pending, {}, Timing{.total = milliseconds(budget)}, true);
  });
}

void CloudSuggest::deliver(const std::shared_ptr<Pending>& pending, std::vector<Hit> hits,
                           Timing timing, bool timedOut) {
  {
    std::lock_guard lock(pending->lock);
    if (pending->finished) return;
    pending->finished = true;
  }
  platform::mainQueue().async([pending, hits = std::move(hits), timing, timedOut]() mutable {
    if (pending->done) pending->done(std::move(hits), timing, timedOut);
    pending->done = nullptr;
  });
}

void CloudSuggest::Cache::store(const std::string& key, std::vector<Hit> hits) {
  std::lock_guard guard(lock);
  auto [at, inserted] = answers.insert_or_assign(key, std::move(hits));
  if (inserted) order.push_back(key);
  while (order.size() > kCacheLimit) {
    answers.erase(order.front());
    order.erase(order.begin());
  }
}

}  // namespace torvik
