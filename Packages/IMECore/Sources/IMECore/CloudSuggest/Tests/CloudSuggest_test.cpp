#include "IMECore/CloudSuggest/CloudSuggest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Http.h"
#include "Foundation/ManualRunLoop.h"
#include "Foundation/Tests/LoopbackServer.h"

namespace torvik {
namespace {

using Hit = CloudSuggest::Hit;
using Hits = std::vector<Hit>;
using nlohmann::json;
using test::runUntil;

// What one query answered.
struct Answer {
  int calls = 0;
  Hits hits;
  CloudSuggest::Timing timing;
  bool timedOut = false;
};

// A client over a loopback suggestion service on a manual main loop; each test sets the
// service's answer before start().
class CloudSuggestTest : public ::testing::Test {
 protected:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  CloudSuggestTest() { loop_.installAsMainQueue(); }

  void start() {
    server_.server().Post("/v1/suggest", [this](const auto& q, auto& r) { answer(q, r); });
    server_.server().Get("/healthz",
                         [](const auto&, auto& r) { r.set_content("ok", "text/plain"); });
    server_.start();
    suggest_.setEndpoint(server_.url("/v1/suggest"));
  }

  Answer& ask(const std::string& typed) {
    answers_.push_back(std::make_unique<Answer>());
    Answer& a = *answers_.back();
    suggest_.query(typed, [&a](Hits hits, CloudSuggest::Timing timing, bool timedOut) {
      ++a.calls;
      a.hits = std::move(hits);
      a.timing = timing;
      a.timedOut = timedOut;
    });
    return a;
  }
  void await(const Answer& a) {
    runUntil(loop_, [&] { return a.calls > 0; });
  }

  static void reply(httplib::Response& r, const json& body, int status = 200) {
    r.status = status;
    r.set_content(body.dump(), "application/json");
  }

  platform::ManualRunLoop loop_;
  Handler answer = [](const auto&, auto& r) { r.status = 404; };
  std::vector<std::unique_ptr<Answer>> answers_;
  test::LoopbackServer server_;
  platform::CurlHttpClient client_{{.clock = loop_.clock()}};
  CloudSuggest suggest_{{.http = &client_, .clock = loop_.clock()}};
};

const json kItems = {{"items",
                      {{{"w", "拟好"}, {"p", "ni hao"}},
                       {{"w", "你号"}, {"p", "ni  hao "}},
                       {{"w", "泥"}},
                       {{"w", ""}, {"p", "ni"}},
                       {{"w", 7}, {"p", "ni"}},
                       {{"w", "逆耗"}, {"p", 3}},
                       {{"w", "倪浩"}, {"p", ""}}}}};
const Hits kHits = {{"拟好", {"ni", "hao"}}, {"你号", {"ni", "hao"}}, {"倪浩", {}}};

TEST(CloudSuggestRules, KeysAndWhatIsWorthAQuery) {
  EXPECT_EQ(CloudSuggest::key("Ni'Hao'"), "nihao");

  CloudSuggest suggest;
  EXPECT_FALSE(suggest.shouldQuery("nihao"));  // no endpoint
  suggest.setEndpoint("https://suggest.example/v1");
  struct Case {
    std::string typed;
    bool worth;
  };
  const Case cases[] = {
      {"nih", false},  {"ni'h", false},  {"niha", true},   {"Ni'Hao", true},
      {"nih4", false}, {"nǐhao", false}, {"ni ha", false}, {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(suggest.shouldQuery(c.typed), c.worth);
  }
}

TEST(CloudSuggestRules, ReplyBodies) {
  struct Case {
    std::string name;
    std::string body;
    std::optional<Hits> hits;
  };
  const Case cases[] = {
      {"items in order, bad ones skipped", kItems.dump(), kHits},
      {"no items", R"({"items":[]})", Hits{}},
      {"not JSON", R"({"items":[{"w":"拟好","p":"ni hao"})", std::nullopt},
      {"not an object", R"([{"w":"拟好","p":"ni hao"}])", std::nullopt},
      {"items missing", R"({"item":[]})", std::nullopt},
      {"items not an array", R"({"items":{"w":"拟好","p":"ni hao"}})", std::nullopt},
      {"an item not an object", R"({"items":[{"w":"拟好","p":"ni hao"},"好"]})", std::nullopt},
      {"not UTF-8", "{\"items\":[{\"w\":\"\xff\",\"p\":\"ni\"}]}", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CloudSuggest::parseReply(c.body), c.hits);
  }
}

TEST(CloudSuggestRules, ServiceTimeHeaderAndWarmUpAddress) {
  struct Header {
    std::string value;
    std::optional<double> ms;
  };
  const Header headers[] = {{"2500", 2.5},           {"0.5", 0.0005},
                            {" 2500", std::nullopt}, {"2500 ", std::nullopt},
                            {"fast", std::nullopt},  {"", std::nullopt}};
  for (const auto& h : headers) {
    SCOPED_TRACE(h.value);
    EXPECT_EQ(CloudSuggest::serverMilliseconds(h.value), h.ms);
  }

  struct Address {
    std::string endpoint;
    std::optional<std::string> health;
  };
  const Address addresses[] = {
      {"https://s.example/v1/suggest", "https://s.example/healthz"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/healthz"},
      {"https://s.example/v1?k=1#top", "https://s.example/healthz?k=1#top"},
      {"s.example/v1", std::nullopt},
      {"https:///v1", std::nullopt},
  };
  for (const auto& a : addresses) {
    SCOPED_TRACE(a.endpoint);
    EXPECT_EQ(CloudSuggest::healthAddress(a.endpoint), a.health);
  }
}

TEST_F(CloudSuggestTest, AnswerIsCachedAndSentOnce) {
  answer = [](const auto&, auto& r) {
    reply(r, kItems);
    r.set_header("X-Suggest-Us", "2500");
  };
  start();
  suggest_.warmUp();
  Answer& a = ask("Ni'Hao");
  await(a);
  loop_.advanceBy(1);
  EXPECT_EQ(a.calls, 1);
  EXPECT_FALSE(a.timedOut);
  EXPECT_EQ(a.hits, kHits);
  EXPECT_EQ(a.timing.server, 2.5);
  EXPECT_EQ(suggest_.cached("nihao"), kHits);
  EXPECT_FALSE(suggest_.shouldQuery("NIHAO"));

  // The warm-up and the query may arrive in either order.
  std::vector<std::string> sent;
  for (const auto& r : server_.received()) {
    sent.push_back(r.method + " " + r.path + " " + r.header("Content-Type") + " " + r.body);
  }
  std::ranges::sort(sent);
  EXPECT_EQ(sent, (std::vector<std::string>{"GET /healthz  ",
                                            R"(POST /v1/suggest application/json {"q":"nihao"})"}));

  // The next query finds a connection open.
  Answer& b = ask("nihaoma");
  await(b);
  EXPECT_TRUE(b.timing.reused);
  EXPECT_EQ(suggest_.cached("nihaoma"), kHits);
}

TEST_F(CloudSuggestTest, FailedRepliesAnswerNothingAndCacheNothing) {
  struct Case {
    std::string name;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"status 500 with a good body", 500, kItems.dump()},
      {"malformed body", 200, R"({"items":[{"w":"拟好")"},
      {"items of the wrong type", 200, R"({"items":"拟好"})"},
      {"too large", 200, std::string(CloudSuggest::kMaxReplyBytes + 1, ' ')},
  };
  std::mutex lock;
  const Case* current = nullptr;
  answer = [&](const auto&, auto& r) {
    std::lock_guard guard(lock);
    r.status = current->status;
    r.set_content(current->body, "application/json");
  };
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard guard(lock);
      current = &c;
    }
    Answer& a = ask("nihao");
    await(a);
    EXPECT_FALSE(a.timedOut);
    EXPECT_TRUE(a.hits.empty());
    EXPECT_EQ(suggest_.cached("nihao"), std::nullopt);
    EXPECT_TRUE(suggest_.shouldQuery("nihao"));
  }
}

TEST_F(CloudSuggestTest, LateRepliesAnswerNothingInTimeAndAreCachedAfter) {
  struct Case {
    std::string name;
    bool trickle;  // the body arrives in two parts, the gate between them; else all after it
  };
  const Case cases[] = {{"delayed", false}, {"slow", true}};
  test::Gate& gate = server_.makeGate();
  const std::string body = kItems.dump();
  std::atomic<bool> trickle = false;
  answer = [&](const auto&, httplib::Response& r) {
    if (!trickle) {
      if (gate.wait()) reply(r, kItems);
      return;
    }
    r.set_content_provider(body.size(), "application/json",
                           [&](size_t offset, size_t, httplib::DataSink& sink) {
                             const size_t half = body.size() / 2;
                             if (offset == 0) return sink.write(body.data(), half);
                             if (!gate.wait()) return false;
                             return sink.write(body.data() + half, body.size() - half);
                           });
  };
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    suggest_.clearCache();
    trickle = c.trickle;
    Answer& a = ask("nihao");
    loop_.advanceBy(0.399);
    EXPECT_EQ(a.calls, 0);
    loop_.advanceBy(0.001);
    ASSERT_EQ(a.calls, 1);
    EXPECT_TRUE(a.timedOut);
    EXPECT_TRUE(a.hits.empty());
    EXPECT_EQ(a.timing, CloudSuggest::Timing{.total = 400});
    EXPECT_EQ(suggest_.cached("nihao"), std::nullopt);

    gate.open();
    runUntil(loop_, [&] { return suggest_.cached("nihao").has_value(); });
    loop_.runUntilIdle();
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(suggest_.cached("nihao"), kHits);
  }
}

TEST_F(CloudSuggestTest, NothingIsSentWithoutAnEndpoint) {
  answer = [](const auto&, auto& r) { reply(r, kItems); };
  start();
  suggest_.setEndpoint(std::nullopt);
  suggest_.warmUp();
  Answer& a = ask("nihao");
  loop_.advanceBy(1);
  EXPECT_EQ(a.calls, 0);
  // A request sent now has its answer only after anything sent before has arrived.
  bool flushed = false;
  client_.dataTask({.url = server_.url("/healthz")}, [&](platform::HttpResult) { flushed = true; });
  runUntil(loop_, [&] { return flushed; });
  EXPECT_EQ(server_.received().size(), 1u);
}

// Answers every request at once with the same body: the cache's bound is seen without a
// thousand loopback round trips.
class InstantHttp final : public platform::HttpClient {
 public:
  platform::HttpTask dataTask(platform::HttpRequest request,
                              platform::HttpCompletion completion) override {
    keys.push_back(json::parse(request.body).at("q").get<std::string>());
    platform::mainQueue().async([completion = std::move(completion)]() mutable {
      completion(platform::HttpResponse{.status = 200, .body = R"({"items":[]})"});
    });
    return {};
  }
  platform::HttpTask streamTask(platform::HttpRequest, platform::HttpStreamHandlers) override {
    return {};
  }
  std::vector<std::string> keys;
};

TEST(CloudSuggestCache, ForgetsTheKeyStoredLongestAgo) {
  platform::ManualRunLoop loop;
  loop.installAsMainQueue();
  InstantHttp http;
  CloudSuggest suggest({.http = &http, .clock = loop.clock()});
  suggest.setEndpoint("https://suggest.example/v1");
  int answered = 0;
  auto ask = [&](const std::string& key) {
    suggest.query(key, [&](Hits, CloudSuggest::Timing, bool) { ++answered; });
  };
  // Keys of letters only: "aaaa", "aaab", ...
  auto keyOf = [](size_t n) {
    std::string key = "aaaa";
    for (size_t i = 4; i-- > 0; n /= 26) key[i] = static_cast<char>('a' + n % 26);
    return key;
  };
  for (size_t i = 0; i < CloudSuggest::kCacheLimit; ++i) ask(keyOf(i));
  ask(keyOf(0));  // answered again: keeps its place, so it is still the oldest
  runUntil(loop, [&] { return answered == int(CloudSuggest::kCacheLimit) + 1; });
  EXPECT_TRUE(suggest.cached(keyOf(0)).has_value());

  ask(keyOf(CloudSuggest::kCacheLimit));
  runUntil(loop, [&] { return answered == int(CloudSuggest::kCacheLimit) + 2; });
  EXPECT_EQ(suggest.cached(keyOf(0)), std::nullopt);
  EXPECT_EQ(suggest.cached(keyOf(1)), Hits{});
  EXPECT_EQ(suggest.cached(keyOf(CloudSuggest::kCacheLimit)), Hits{});
  loop.advanceBy(1);
}

}  // namespace
}  // namespace torvik
