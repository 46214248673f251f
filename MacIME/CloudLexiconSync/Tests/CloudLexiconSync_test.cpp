#include "MacIME/CloudLexiconSync/CloudLexiconSync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Logger.h"
#include "Foundation/ManualRunLoop.h"
#include "Foundation/Sha256.h"
#include "Foundation/Tests/LoopbackServer.h"
#include "IMECore/Analytics/Analytics.h"
#include "IMECore/Cloud/CloudLexicon.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/InputSession/InputSession.h"
#include "IMECore/L10n/L10n.h"
#include "IMECore/UpdateCheck/UpdateCheck.h"
#include "MacIME/AppBridge/BridgeSeams.h"
#include "MacIME/CloudLexiconSync/CloudPackSwap.h"
#include "MacIME/MacServices/MacEngine.h"
#include "MacIME/MacServices/MacEngineWorker.h"
#include "MacIME/MacServices/Tests/HostFixture.h"

namespace torvik {
namespace {

using Json = nlohmann::json;

// A pack that puts 拟好 (ni hao) at `weight`, with a phrase gloss.
std::string packText(int64_t version, int64_t weight) {
  return "#zefra-lexicon\t1\t" + std::to_string(version) + "\nW\t拟好\tni hao\t" +
         std::to_string(weight) + "\tdrafted\nP\t拟好了\tall drafted\n";
}

class CountingAnalytics final : public Analytics {
 public:
  void count(std::string_view name, int64_t amount) override {
    std::lock_guard lock(mutex_);
    counts_[std::string(name)] += amount;
  }
  [[nodiscard]] int64_t counted(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto found = counts_.find(name);
    return found == counts_.end() ? 0 : found->second;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, int64_t> counts_;
};

// The update endpoint and the pack on a loopback server.
class PackService {
 public:
  PackService() {
    server_.server().Post("/v1/update", [this](const httplib::Request&, httplib::Response& r) {
      std::lock_guard lock(mutex_);
      ++checks_;
      r.status = status_;
      r.set_content(reply_, "application/json");
    });
    server_.server().Get("/pack", [this](const httplib::Request&, httplib::Response& r) {
      std::lock_guard lock(mutex_);
      r.set_content(pack_, "text/plain");
    });
    server_.start();
  }
  void offer(int64_t build, std::string pack) {
    std::lock_guard lock(mutex_);
    status_ = 200;
    reply_ = Json{{"ok", true},
                  {"interval", 600},
                  {"update",
                   {{"build", build},
                    {"url", server_.url("/pack")},
                    {"size", pack.size()},
                    {"sha256", platform::Sha256::hex(pack)}}}}
                 .dump();
    pack_ = std::move(pack);
  }
  void fail() {
    std::lock_guard lock(mutex_);
    status_ = 500;
  }
  [[nodiscard]] int checks() const {
    std::lock_guard lock(mutex_);
    return checks_;
  }
  [[nodiscard]] std::string endpoint() const { return server_.url("/v1/update"); }
  [[nodiscard]] std::string base() const { return server_.url(); }

 private:
  mutable std::mutex mutex_;
  int status_ = 500;
  std::string reply_;
  std::string pack_;
  int checks_ = 0;
  test::LoopbackServer server_;
};

class CloudLexiconSyncTest : public ::testing::Test {
 protected:
  explicit CloudLexiconSyncTest(test::ScopedHost::Setup setup = {}) : host_(setup) {
    loop_.installAsMainQueue();
    Analytics::setShared(analytics_);
    CloudLexiconSync::configure({.settings = settings_,
                                 .http = &client_,
                                 .clock = loop_.clock(),
                                 .endpoint = [this] { return service_.endpoint(); },
                                 .appKey = "torvik-test-ky"});
  }
  ~CloudLexiconSyncTest() override {
    CloudLexiconSync::configure({});
    Analytics::setShared(nullptr);
    // A swap still on its way must not reach the next test's engine.
    loop_.runUntilIdle();
  }

  [[nodiscard]] std::vector<std::string> answers() const {
    std::vector<std::string> messages;
    for (const auto& [name, message] : host_.sink().events()) {
      if (name == "lexiconChecked") messages.push_back(message);
    }
    return messages;
  }

  // The first candidate of `letters` typed into a fresh session on the calling thread.
  static std::string top(PinyinEngine& engine, std::string_view letters) {
    InputSession session(engine);
    for (char c : letters) session.input(std::string(1, c));
    const auto& candidates = session.result().candidates;
    return candidates.empty() ? std::string() : candidates.front().text;
  }

  void waitForPack(int64_t version) {
    test::runUntil(loop_, [&] {
      PinyinEngine* engine = MacEngine::shared();
      return engine && engine->cloud() && engine->cloud()->version() == version;
    });
  }

  test::ScopedHost host_;
  platform::ManualRunLoop loop_{host_.sharedClock()};
  PackService service_;
  platform::CurlHttpClient client_{platform::CurlHttpClient::Options{.clock = loop_.clock()}};
  std::shared_ptr<platform::SettingsStore> settings_ =
      std::make_shared<platform::SettingsStore>(host_.support(), "sync-test");
  std::shared_ptr<CountingAnalytics> analytics_ = std::make_shared<CountingAnalytics>();
};

TEST_F(CloudLexiconSyncTest, ForcedChecksAnswerTheAppAndANewPackIsSwappedIn) {
  PinyinEngine* engine = MacEngine::shared();
  ASSERT_NE(engine, nullptr);
  ASSERT_TRUE(engine->cloudDirectory());
  EXPECT_EQ(top(*engine, "nihao"), "你好");
  platform::LogCapture logs;

  struct Case {
    std::string name;
    std::function<void(PackService&)> serve;
    std::string answer;
    int64_t counted;  // "lexicon.updated" so far
  };
  const Case cases[] = {
      {"a newer pack", [](PackService& s) { s.offer(2, packText(2, -3000)); }, "词库已更新", 1},
      {"the installed pack", [](PackService& s) { s.offer(2, packText(2, -3000)); },
       "已经是最新词库", 1},
      {"the service fails", [](PackService& s) { s.fail(); }, "没连上，稍后再试", 1},
  };
  size_t answered = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.serve(service_);
    CloudLexiconSync::check(true);
    test::runUntil(loop_, [&] { return answers().size() > answered; });
    ++answered;
    ASSERT_EQ(answers().size(), answered);
    EXPECT_EQ(answers().back(), L(c.answer));
    EXPECT_EQ(analytics_->counted("lexicon.updated"), c.counted);
  }
  // The pack's word outranks the lexicon's as its weight says, and its phrase glosses are in.
  waitForPack(2);
  engine = MacEngine::shared();
  EXPECT_EQ(top(*engine, "nihao"), "拟好");
  EXPECT_EQ(engine->cloud()->gloss("拟好"), "drafted");
  ASSERT_TRUE(engine->cloud()->phrases());
  const auto messages = logs.messages();
  EXPECT_NE(std::ranges::find(messages, "云端词库换成 2：词 1 个"), messages.end());
  EXPECT_NE(std::ranges::find(messages, "云端词库更新失败"), messages.end());
}

TEST_F(CloudLexiconSyncTest, AnAnnouncedBuildIsInstalledAndCountedWithoutAnAnswer) {
  service_.offer(3, packText(3, -3000));
  CloudLexiconSync::checkAnnounced(3);
  waitForPack(3);
  EXPECT_EQ(analytics_->counted("lexicon.updated"), 1);
  EXPECT_TRUE(answers().empty());
}

TEST_F(CloudLexiconSyncTest, RoutineChecksStart30SecondsAfterStartThenHourly) {
  service_.offer(0, "");  // answers, offers nothing usable
  CloudLexiconSync::start();
  loop_.advanceBy(29);
  EXPECT_EQ(service_.checks(), 0);
  for (int hour = 0; hour < 3; ++hour) {
    SCOPED_TRACE(hour);
    loop_.advanceBy(hour == 0 ? 1 : 3600);
    test::runUntil(loop_, [&] { return service_.checks() == hour + 1; });
    test::runUntil(loop_, [&] { return !CloudLexiconUpdate::isRunning(); });
  }
  EXPECT_TRUE(answers().empty());  // routine checks tell the app nothing
  // Switched off: the hourly check sends nothing.
  static_cast<void>(settings_->setBool(CloudLexiconUpdate::kAutoKey, false));
  loop_.advanceBy(3600);
  loop_.runUntilIdle();
  EXPECT_EQ(service_.checks(), 3);
  WordPackUpdates::setShared(nullptr);
}

TEST_F(CloudLexiconSyncTest, TheSwapLandsBetweenQueriesOnTheEngineThreadAndNoneFails) {
  PinyinEngine* engine = MacEngine::shared();
  ASSERT_NE(engine, nullptr);
  auto before = CloudLexicon::parse(packText(1, -20000));
  auto after = CloudLexicon::parse(packText(2, -3000));
  ASSERT_TRUE(before && after);
  const auto make = [](CloudLexicon::Parsed parsed) {
    return std::make_shared<const CloudLexicon>(parsed.version, parsed.words, parsed.glosses,
                                                parsed.blocked, nullptr);
  };
  ASSERT_TRUE(swapCloudPack(make(*before)));

  // The engine thread types "nihao" over and over; each finished query asks for the next. The
  // swap is asked for just after the twentieth query was sent, so it meets a query on its way
  // on whatever machine: the main thread would otherwise see the count only after the chain
  // had run to its end.
  std::mutex mutex;
  std::vector<std::string> tops;
  std::atomic<int> left{60};
  int sent = 0;
  bool swapped = false;
  std::function<void()> next = [&] {
    MacEngineWorker::shared().async([&](const auto&) {
      std::string first = top(*engine, "nihao");
      {
        std::lock_guard lock(mutex);
        tops.push_back(std::move(first));
      }
      if (--left > 0) platform::mainQueue().async([&] { next(); });
    });
    if (++sent == 20) swapped = swapCloudPack(make(*after));
  };
  next();
  test::runUntil(loop_, [&] { return left.load() == 0; });
  MacEngineWorker::shared().waitUntilIdle();
  EXPECT_TRUE(swapped);

  // Every query answered: the lexicon's word for the twenty sent before the swap, the pack's
  // word for every one after it.
  ASSERT_EQ(tops.size(), 60u);
  for (size_t i = 0; i < tops.size(); ++i) EXPECT_EQ(tops[i], i < 20 ? "你好" : "拟好") << i;
}

// Without an address of its own the check asks where the settings point when it runs: in a
// developer build at its test server first, else at the service's address.
TEST_F(CloudLexiconSyncTest, AsksWhereTheSettingsPointAtEachCheck) {
  PackService other;
  // Gone before `other`, so that it need not wait for the client's open connections.
  platform::CurlHttpClient client({.clock = loop_.clock()});
  CloudLexiconSync::configure(
      {.settings = settings_, .http = &client, .clock = loop_.clock(), .appKey = "torvik-test-ky"});
  service_.offer(0, "");
  other.offer(0, "");
  struct Case {
    const char* build;
    std::string service;
    std::string debugEndpoint;
    std::pair<int, int> checks;  // of service_ and other so far
  } cases[] = {
      {"1", service_.base(), "", {1, 0}},
      {"1", other.base(), "", {1, 1}},
      {"1", other.base(), service_.endpoint(), {2, 1}},
      {"2026010100", other.base(), service_.endpoint(), {2, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.service + " " + c.debugEndpoint + " " + c.build);
    UpdateCheck::setEnvironment({.buildText = c.build});
    ASSERT_TRUE(settings_->setString("cloudBaseURL", c.service));
    ASSERT_TRUE(settings_->setString("update.debugEndpoint", c.debugEndpoint));
    const size_t answered = answers().size();
    CloudLexiconSync::check(true);
    test::runUntil(loop_, [&] { return answers().size() > answered; });
    EXPECT_EQ(answers().back(), L("已经是最新词库"));
    EXPECT_EQ(std::pair(service_.checks(), other.checks()), c.checks);
  }
  UpdateCheck::setEnvironment({});
}

// The answer to the companion app is the interface text, looked up once: here a translation that
// is itself a source text of the table shows a second look-up.
TEST_F(CloudLexiconSyncTest, TheAnswerIsTranslatedOnce) {
  test::TempFolder bundle;
  std::filesystem::create_directories(bundle / "en.lproj");
  bundle.write("en.lproj/Localizable.strings",
               "\"已经是最新词库\" = \"Up to date\";\n\"Up to date\" = \"Translated twice\";\n");
  L10n::setResourceBundle(bundle.path());
  L10n::sync("en");
  service_.offer(0, "");
  CloudLexiconSync::check(true);
  test::runUntil(loop_, [&] { return !answers().empty(); });
  EXPECT_EQ(answers(), std::vector<std::string>{"Up to date"});
  L10n::resetForTesting();
}

class CloudLexiconSyncWithoutEngineTest : public CloudLexiconSyncTest {
 protected:
  CloudLexiconSyncWithoutEngineTest() : CloudLexiconSyncTest({.withLexicon = false}) {}
};

TEST_F(CloudLexiconSyncWithoutEngineTest, AForcedCheckAnswersWithoutAsking) {
  CloudLexiconSync::check(true);
  CloudLexiconSync::check(false);
  CloudLexiconSync::checkAnnounced(5);
  loop_.runUntilIdle();
  EXPECT_EQ(answers(), std::vector<std::string>{L("没连上，稍后再试")});
  EXPECT_EQ(service_.checks(), 0);
}

TEST(CloudLexiconSyncOSVersion, ReadsVersionIdAsThreeNumbers) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", "12.0.0"},
      {"VERSION_ID=22.04\n", "22.4.0"},
      {"VERSION_ID='3.19.1.5'\n", "3.19.1"},
      {"ID=arch\n", "0.0.0"},
      {"VERSION_ID=\"rolling\"\n", "0.0.0"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(CloudLexiconSync::osVersion(text), expected) << text;
  }
}

}  // namespace
}  // namespace torvik
