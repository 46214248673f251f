#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "Foundation/ManualRunLoop.h"
#include "Foundation/Tests/LoopbackServer.h"
#include "IMECore/Analytics/AnalyticsService.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

using Json = nlohmann::json;
using Reply = AnalyticsService::Reply;

TEST(AnalyticsUpload, RepliesAreReadOnlyWhenTheServiceConfirms) {
  struct Case {
    const char* name;
    int64_t status;
    const char* body;
    std::optional<Reply> expected;
  } cases[] = {
      {"plain ok", 200, R"({"ok":true})", Reply{}},
      {"everything", 200, R"({"ok":true,"samples":false,"interval":86400,"lexicon":7})",
       Reply{.samples = false, .interval = 86400, .lexicon = 7}},
      {"out of range ignored", 200,
       R"({"ok":true,"interval":30,"lexicon":100000000000000,"samples":"no"})", Reply{}},
      {"interval too long", 200, R"({"ok":true,"interval":100000})", Reply{}},
      {"ok false", 200, R"({"ok":false})", std::nullopt},
      {"ok not a Boolean", 200, R"({"ok":1})", std::nullopt},
      {"empty object", 200, "{}", std::nullopt},
      {"not JSON", 200, "ok", std::nullopt},
      {"server error", 500, R"({"ok":true})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AnalyticsService::readReply(c.status, c.body), c.expected);
  }
}

TEST(AnalyticsUpload, CollectAddressFromTheSettingElseTheDefault) {
  AnalyticsService::setDefaultEndpoint("https://stats.example.com/");
  struct Case {
    std::optional<std::string> configured;
    std::optional<std::string> expected;
  } cases[] = {
      {std::nullopt, "https://stats.example.com/v1/collect"},
      {"   ", "https://stats.example.com/v1/collect"},
      {" https://other.example.com/// ", "https://other.example.com/v1/collect"},
      {"http://127.0.0.1:9/", "http://127.0.0.1:9/v1/collect"},
      {"http://stats.example.com", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configured.value_or("(none)"));
    EXPECT_EQ(AnalyticsService::collectURL(c.configured), c.expected);
  }
  AnalyticsService::setDefaultEndpoint("");
  EXPECT_EQ(AnalyticsService::collectURL(std::nullopt), std::nullopt);
}

// A started service on virtual time that uploads to a loopback statistics service.
class AnalyticsUploadTest : public testing::Test {
 protected:
  void SetUp() override {
    loop_.installAsMainQueue();
    server_.server().Post("/v1/collect", [this](const httplib::Request&, httplib::Response& res) {
      if (hang_) {
        hanging_ = true;
        if (!gate_.wait()) return;
      }
      std::lock_guard lock(mutex_);
      res.status = status_;
      res.set_content(reply_, "application/json");
    });
    server_.start();
    AnalyticsService::setAppKey("oak-fern-0042");
    service_ = std::make_unique<AnalyticsService>(AnalyticsService::Options{
        .clock = loop_.clock(), .queue = loop_.makeQueue("analytics"), .http = &http_});
    service_->start({.platform = "linux",
                     .component = "ime",
                     .storeURL = folder_ / "analytics.json",
                     .deviceID = [] { return std::string("dev-1"); },
                     .previousDeviceID = [] { return std::optional<std::string>("dev-0"); },
                     .endpoint = [this] { return std::optional<std::string>(server_.url()); },
                     .props =
                         [] {
                           return std::map<std::string, std::string>{{"net", "wifi"}};
                         },
                     .installedLexiconVersion = [] { return int64_t{3}; },
                     .isLexiconAutoEnabled = [] { return true; },
                     .onLexiconAvailable = [this](int64_t build) { announced_.push_back(build); }});
  }
  void TearDown() override {
    gate_.close();
    service_.reset();
  }

  void answer(int status, std::string reply) {
    std::lock_guard lock(mutex_);
    status_ = status;
    reply_ = std::move(reply);
  }
  // Moves virtual time, then waits until `requests` requests have been answered and handled.
  void advanceUntilRequests(double seconds, size_t requests) {
    loop_.advanceBy(seconds);
    test::runUntil(
        loop_, [&] { return server_.received().size() >= requests && !service_->isUploading(); });
  }
  [[nodiscard]] Json request(size_t n) const { return Json::parse(server_.received().at(n).body); }

  platform::ManualRunLoop loop_;
  platform::CurlHttpClient http_{{.clock = loop_.clock()}};
  std::mutex mutex_;
  int status_ = 200;
  std::string reply_ = R"({"ok":true})";
  std::atomic<bool> hang_ = false;
  std::atomic<bool> hanging_ = false;
  std::vector<int64_t> announced_;
  test::LoopbackServer server_;
  test::Gate& gate_ = server_.makeGate();
  test::TempFolder folder_;
  std::unique_ptr<AnalyticsService> service_;
};

TEST_F(AnalyticsUploadTest, FirstTickSendsTodaysCountersAndDeletesThemOnlyOnConfirmation) {
  service_->count("ime.launch", 1);
  answer(500, R"({"ok":true})");
  advanceUntilRequests(20, 1);
  const Json first = request(0);
  EXPECT_EQ(first["app_key"], "oak-fern-0042");
  EXPECT_EQ(first["device_id"], "dev-1");
  EXPECT_EQ(first["prev_id"], "dev-0");
  EXPECT_EQ(first["props"], (Json{{"net", "wifi"}}));
  ASSERT_EQ(first["batches"].size(), 1u);
  EXPECT_EQ(first["batches"][0]["counters"], (Json{{"ime.launch", 1}}));
  EXPECT_FALSE(first.contains("samples"));
  ASSERT_EQ(service_->snapshot().batches.size(), 1u);  // kept after the 500

  // The back-off doubles: 120 s after the failure the timer's tick (300 s) is let through.
  answer(200, R"({"ok":true,"lexicon":9})");
  service_->count("ime.launch", 1);
  advanceUntilRequests(300, 2);
  const Json second = request(1);
  ASSERT_EQ(second["batches"].size(), 2u);
  EXPECT_EQ(second["batches"][0]["id"], first["batches"][0]["id"]);  // the same batch again
  EXPECT_EQ(second["batches"][0]["day"], second["batches"][1]["day"]);
  EXPECT_NE(second["batches"][0]["id"], second["batches"][1]["id"]);
  EXPECT_TRUE(service_->snapshot().batches.empty());
  EXPECT_EQ(announced_, std::vector<int64_t>{9});

  // Within the interval a plain flush sends nothing; the same build is not announced twice.
  service_->count("ime.launch", 1);
  service_->flush(false);
  loop_.runUntilIdle();
  EXPECT_EQ(server_.received().size(), 2u);
  service_->flush(true);
  advanceUntilRequests(0, 3);
  EXPECT_EQ(announced_, std::vector<int64_t>{9});
}

TEST_F(AnalyticsUploadTest, AHangingServiceKeepsTheBatchAndCountsMadeMeanwhileSurvive) {
  hang_ = true;
  service_->count("a", 2);
  loop_.advanceBy(20);
  ASSERT_TRUE(service_->isUploading());
  service_->count("b", 1);  // while the request hangs
  test::runUntil(loop_, [&] { return hanging_.load(); });
  loop_.advanceBy(16);  // past the request's 15-s idle limit
  test::runUntil(loop_, [&] { return !service_->isUploading(); });
  hang_ = false;
  gate_.open();
  const auto kept = service_->snapshot();
  ASSERT_EQ(kept.batches.size(), 1u);
  EXPECT_EQ(kept.batches[0].counters, (AnalyticsService::Counters{{"a", 2}}));

  // The retry is the request that carries both batches. The hung one, let go by the gate, may be
  // recorded before it, after it, or not at all when the server finds its connection closed.
  const auto retry = [&]() -> std::optional<Json> {
    for (const auto& received : server_.received()) {
      Json body = Json::parse(received.body);
      if (body["batches"].size() == 2) return body;
    }
    return std::nullopt;
  };
  // To the next tick and no further (36 s have passed): a clock moved on by the request's idle
  // limit while the retry is in flight would time it out before a slow server answers.
  loop_.advanceBy(AnalyticsService::kFirstUpload + AnalyticsService::kTimerInterval - 36);
  test::runUntil(loop_, [&] { return retry() && !service_->isUploading(); });
  const Json sent = retry().value_or(Json::object());
  ASSERT_EQ(sent["batches"].size(), 2u);
  EXPECT_EQ(sent["batches"][0]["counters"], (Json{{"a", 2}}));
  EXPECT_EQ(sent["batches"][1]["counters"], (Json{{"b", 1}}));
  EXPECT_TRUE(service_->snapshot().batches.empty());
}

TEST_F(AnalyticsUploadTest, ABacklogDrainsTwentyBatchesAndAHundredSamplesARequest) {
  for (int i = 0; i < 150; ++i) {
    service_->noteMiss({.code = "ni" + std::to_string(i), .top = "你", .want = "泥"});
  }
  service_->count("x", 1);
  service_->flush(true);
  advanceUntilRequests(0, 1);
  EXPECT_EQ(request(0)["samples"].size(), 100u);
  EXPECT_EQ(request(0)["batches"].size(), 1u);
  advanceUntilRequests(1, 2);  // the backlog goes on one second later
  EXPECT_EQ(request(1)["samples"].size(), 50u);
  EXPECT_TRUE(request(1)["batches"].empty());
  EXPECT_TRUE(
      service_->snapshot().samples.value_or(std::vector<AnalyticsService::Sample>{}).empty());
}

TEST_F(AnalyticsUploadTest, AServiceThatWantsNoSamplesGetsNoneUntilItAsksAgain) {
  service_->noteMiss({.code = "ni", .top = "你", .want = "泥"});
  answer(200, R"({"ok":true,"samples":false})");
  service_->flush(true);
  advanceUntilRequests(0, 1);
  service_->noteMiss({.code = "hao", .top = "好", .want = "号"});
  const auto store = service_->snapshot();
  EXPECT_EQ(store.samples, std::nullopt);
  EXPECT_EQ(store.samplesOff, true);
}

}  // namespace
}  // namespace torvik
