#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Clock.h"
#include "Foundation/Http.h"
#include "IMECore/InputSession/SuggestionCache.h"

namespace torvik {

// The online-suggestion client: asks the suggestion service for candidates for the letters being
// typed and keeps the answers, so that input sessions can merge them into their candidates
// (SuggestionCache::cached()). One query has a hard budget (`timeout`): its caller is answered
// with nothing when the budget runs out, while a late answer is still cached for the next key.
//
// Wire format: a POST of {"q": key} (JSON) to the endpoint exactly as set; a reply with status
// 200 whose body is {"items": [{"w": text, "p": "syllables separated by spaces"}, ...]}; the
// optional reply header "X-Suggest-Us" gives the service's own work in microseconds. The warm-up
// is a GET of the endpoint's address with the path "/healthz", whose reply is ignored.
//
// Threads: cached() from any thread (the engine worker reads it while the main thread waits);
// every other member on the main thread. The cache has a lock of its own. Nothing waits for the
// network: a query returns at once, and its reply, bounded to kMaxReplyBytes, is read in one job
// of the main queue when it arrives.
class CloudSuggest final : public SuggestionCache {
 public:
  using Hit = SuggestionCache::Hit;

  // Where a query's time went, in milliseconds.
  struct Timing {
    double total = 0;     // from the call of query() to the answer
    double dns = 0;       // name lookup
    double connect = 0;   // connection set-up, the TLS handshake included
    double tls = 0;       // the TLS handshake alone
    double wait = 0;      // from the request sent to the first byte of the answer
    double server = 0;    // the service's own work, as it reports it
    bool reused = false;  // the request went over an already open connection

    friend bool operator==(const Timing&, const Timing&) = default;
  };

  // Runs exactly once, on the main queue: the hits (empty when there are none), the timing, and
  // whether the budget ran out first (then with no hits and `total` the budget).
  using Done = std::move_only_function<void(std::vector<Hit> hits, Timing timing, bool timedOut)>;

  struct Environment {
    // Borrowed; must outlive the client. The process's client when null.
    platform::HttpClient* http = nullptr;
    // Measures `total`; the system clock when null. The budget itself runs on the main queue.
    std::shared_ptr<const platform::Clock> clock = nullptr;
  };

  // The most keys the cache keeps; storing one more forgets the key stored longest ago.
  static constexpr size_t kCacheLimit = 500;
  // The largest reply read; a longer one is dropped unread. A hundred suggestions take some
  // 5 KB.
  static constexpr size_t kMaxReplyBytes = 16 * 1024;

  CloudSuggest();
  explicit CloudSuggest(Environment environment);
  // The reply of a query still running is then dropped unread; its caller still gets the
  // budget's answer.
  ~CloudSuggest() override;
  CloudSuggest(const CloudSuggest&) = delete;
  CloudSuggest& operator=(const CloudSuggest&) = delete;

  // The process's one client, made on first use over the process's HTTP client.
  [[nodiscard]] static const std::shared_ptr<CloudSuggest>& shared();

  // The cache and query key of typed letters: without apostrophes, lower-cased.
  [[nodiscard]] static std::string key(std::string_view typed);

  // The cached answer for the key of `raw`, in the service's order (an empty answer is an
  // answer); none when the key was never answered or has been forgotten.
  [[nodiscard]] std::optional<std::vector<Hit>> cached(std::string_view raw) const override;
  // Forgets every cached answer.
  void clearCache();

  // The suggestion service's address, as the caller has checked it; none switches the client
  // off (nothing is sent, no query is answered). Changing it keeps the cache.
  void setEndpoint(std::optional<std::string> url) { endpoint_ = std::move(url); }
  [[nodiscard]] const std::optional<std::string>& endpoint() const { return endpoint_; }

  // Whether a query for these letters is worth sending: an endpoint is set, the key has at least
  // `minLetters` characters, all of them ASCII letters, and no cached answer.
  [[nodiscard]] bool shouldQuery(std::string_view typed) const;

  // Opens the connection to the service's host ahead of the first query. Without an endpoint,
  // or when its address has no place for the path, nothing is sent.
  void warmUp();

  // Sends one query for the typed letters. `done` runs exactly once, on the main queue, within
  // the budget (see Done); without an endpoint nothing is sent and `done` never runs. A reply
  // with status 200 and a readable body is cached under the key, even an empty one and even
  // after the budget ran out; any other outcome caches nothing and answers no hits.
  void query(std::string_view typed, Done done);

  // The budget of one query, in seconds.
  double timeout = 0.4;
  // The shortest key worth a query.
  int64_t minLetters = 4;

  // The hits of a reply body: none when it is not a JSON object whose "items" is an array of
  // objects. Items whose "w" is missing, not a string or empty, or whose "p" is missing or not a
  // string, are skipped; "p" is split at spaces without empty pieces.
  [[nodiscard]] static std::optional<std::vector<Hit>> parseReply(std::string_view body);
  // The service's work in milliseconds from the header "X-Suggest-Us" (microseconds as a
  // decimal number, nothing else around it); none when it does not read.
  [[nodiscard]] static std::optional<double> serverMilliseconds(std::string_view header);
  // The warm-up's address: `endpoint` with its path replaced by "/healthz", the rest unchanged;
  // none when the address has no scheme and host.
  [[nodiscard]] static std::optional<std::string> healthAddress(std::string_view endpoint);

 private:
  struct Cache {
    mutable std::mutex lock;
    std::map<std::string, std::vector<Hit>, std::less<>> answers;
    std::vector<std::string> order;  // the keys, oldest first

    void store(const std::string& key, std::vector<Hit> hits);
  };
  struct Pending;

  static void deliver(const std::shared_ptr<Pending>& pending, std::vector<Hit> hits, Timing timing,
                      bool timedOut);

  platform::HttpClient* http_;
  std::shared_ptr<const platform::Clock> clock_;
  std::optional<std::string> endpoint_;
  // Held weakly by the requests: a reply that finds the client gone is dropped.
  std::shared_ptr<Cache> cache_ = std::make_shared<Cache>();
};

}  // namespace torvik
