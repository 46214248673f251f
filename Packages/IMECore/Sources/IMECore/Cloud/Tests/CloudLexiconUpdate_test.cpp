#include "IMECore/Cloud/CloudLexiconUpdate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/ManualRunLoop.h"
#include "Foundation/RegularFile.h"
#include "Foundation/Sha256.h"
#include "Foundation/Tests/LoopbackServer.h"
#include "IMECore/Cloud/CloudLexicon.h"
#include "IMECore/Cloud/CloudLexiconInfo.h"
#include "IMECore/Cloud/PackCheck.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

namespace fs = std::filesystem;
using CloudLexiconUpdate::Outcome;
using Json = nlohmann::json;

std::string packText(int64_t version) {
  return "#zefra-lexicon\t1\t" + std::to_string(version) + "\nW\t中国\tzhong guo\t-8000\thello\n";
}

// The cloud service on a loopback port: the update endpoint answers what the test sets, and
// "/pack" serves the pack bytes.
class FakeService {
 public:
  FakeService() {
    server_.server().Post("/v1/update",
                          [this](const httplib::Request& request, httplib::Response& response) {
                            if (gated_) gate_.wait();
                            std::lock_guard lock(mutex_);
                            checks_.push_back(Json::parse(request.body, nullptr, false));
                            response.status = checkStatus_;
                            response.set_content(checkReply_, "application/json");
                          });
    server_.server().Get("/pack", [this](const httplib::Request&, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      ++packGets_;
      response.set_content(pack_, "text/plain");
    });
    server_.start();
  }

  // The check answers an offer of `pack` as build `build`; `size` and `digest` default to the
  // pack's own.
  void offer(int64_t build, std::string pack, std::optional<int64_t> size = std::nullopt,
             std::optional<std::string> digest = std::nullopt, double interval = 3600) {
    Json update = {{"build", build},
                   {"url", url("/pack")},
                   {"size", size.value_or(static_cast<int64_t>(pack.size()))},
                   {"sha256", digest.value_or(platform::Sha256::hex(pack))}};
    answer(200, Json{{"ok", true}, {"interval", interval}, {"update", update}}.dump());
    std::lock_guard lock(mutex_);
    pack_ = std::move(pack);
  }
  void answer(int status, std::string reply) {
    std::lock_guard lock(mutex_);
    checkStatus_ = status;
    checkReply_ = std::move(reply);
  }
  // Holds every check until the gate is opened.
  void holdChecks() { gated_ = true; }
  void release() { gate_.open(1000); }

  [[nodiscard]] std::string url(std::string_view path) const { return server_.url(path); }
  [[nodiscard]] std::vector<Json> checks() const {
    std::lock_guard lock(mutex_);
    return checks_;
  }
  [[nodiscard]] int packGets() const {
    std::lock_guard lock(mutex_);
    return packGets_;
  }

 private:
  std::atomic<bool> gated_{false};
  mutable std::mutex mutex_;
  int checkStatus_ = 500;
  std::string checkReply_;
  std::string pack_;
  std::vector<Json> checks_;
  int packGets_ = 0;
  test::LoopbackServer server_;
  test::Gate& gate_ = server_.makeGate();
};

class CloudLexiconUpdateTest : public ::testing::Test {
 protected:
  CloudLexiconUpdateTest() { loop_.installAsMainQueue(); }

  [[nodiscard]] CloudLexiconUpdate::Context context() {
    return {.settings = settings_,
            .http = &client_,
            .clock = loop_.clock(),
            .endpoint = service_.url("/v1/update"),
            .allowLoopbackHttp = true,
            .appKey = "torvik-test-ky",
            .appVersion = "0.1.0",
            .deviceID = "device",
            .osVersion = "12.0.0"};
  }
  [[nodiscard]] fs::path packs() const { return folder_ / "CloudLexicon"; }
  [[nodiscard]] int64_t installed() const { return CloudLexiconInfo::installedVersion(packs()); }
  void install(int64_t version) {
    ASSERT_EQ(CloudLexicon::install(packText(version), packs()), version);
  }

  Outcome refreshNow(bool force = true) {
    std::optional<Outcome> outcome;
    CloudLexiconUpdate::refresh(packs(), context(), force, [&](Outcome o) { outcome = o; });
    test::runUntil(loop_, [&] { return outcome.has_value(); });
    return outcome.value_or(Outcome::failed());
  }

  // Waits for the announced-build state machine's `count`-th outcome.
  void waitForOutcomes(size_t count) {
    test::runUntil(loop_, [&] { return announced_.size() >= count; });
  }
  void announce(int64_t build) {
    CloudLexiconUpdate::refreshAnnounced(build, packs(), context(),
                                         [this](Outcome o) { announced_.push_back(o); });
  }

  test::TempFolder folder_;
  platform::ManualRunLoop loop_;
  // Before the client, so the client's open connections close before the server stops.
  FakeService service_;
  platform::CurlHttpClient client_{platform::CurlHttpClient::Options{.clock = loop_.clock()}};
  std::shared_ptr<platform::SettingsStore> settings_ =
      std::make_shared<platform::SettingsStore>(folder_.path(), "packs");
  std::vector<Outcome> announced_;
};

TEST_F(CloudLexiconUpdateTest, AVerifiedNewerPackIsInstalledAndEverythingElseKeepsThePackInForce) {
  const std::string pack = packText(9);
  std::string badDigest = platform::Sha256::hex(pack);
  badDigest[10] = badDigest[10] == 'a' ? 'b' : 'a';
  const int64_t cap = CloudLexiconUpdate::kMaxPackBytes;
  struct Case {
    std::string name;
    int64_t installedBefore;  // 0: nothing installed
    std::function<void(FakeService&)> serve;
    Outcome expected;
    bool downloads;
  };
  const Case cases[] = {
      {"nothing installed, build 9 offered", 0, [&](FakeService& s) { s.offer(9, pack); },
       Outcome::installed(9), true},
      {"build 4 installed", 4, [&](FakeService& s) { s.offer(9, pack); }, Outcome::installed(9),
       true},
      {"the installed build offered", 9, [&](FakeService& s) { s.offer(9, pack); },
       Outcome::upToDate(), false},
      {"no offer", 4, [](FakeService& s) { s.answer(200, R"({"ok":true,"interval":900})"); },
       Outcome::upToDate(), false},
      {"size 0", 4, [&](FakeService& s) { s.offer(9, pack, 0); }, Outcome::upToDate(), false},
      {"size above 20 MiB", 4, [&](FakeService& s) { s.offer(9, pack, cap + 1); },
       Outcome::upToDate(), false},
      {"a 63-digit digest", 4,
       [&](FakeService& s) { s.offer(9, pack, std::nullopt, badDigest.substr(1)); },
       Outcome::upToDate(), false},
      {"cut short: one byte less than offered", 4,
       [&](FakeService& s) { s.offer(9, pack, static_cast<int64_t>(pack.size()) + 1); },
       Outcome::failed(), true},
      {"too large: one byte more than offered", 4,
       [&](FakeService& s) { s.offer(9, pack, static_cast<int64_t>(pack.size()) - 1); },
       Outcome::failed(), true},
      {"wrong digest", 4, [&](FakeService& s) { s.offer(9, pack, std::nullopt, badDigest); },
       Outcome::failed(), true},
      {"verified bytes that are no pack", 4, [](FakeService& s) { s.offer(9, "not a pack\n"); },
       Outcome::failed(), true},
      {"check reply not JSON", 4, [](FakeService& s) { s.answer(200, "<html>busy</html>"); },
       Outcome::failed(), false},
      {"check answered 500", 4, [](FakeService& s) { s.answer(500, R"({"ok":true})"); },
       Outcome::failed(), false},
      {"check not ok", 4, [](FakeService& s) { s.answer(200, R"({"ok":false})"); },
       Outcome::failed(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(packs());
    if (c.installedBefore > 0) install(c.installedBefore);
    const auto wordsBefore = platform::RegularFile::read(packs() / "words.tsv");
    c.serve(service_);
    const int gets = service_.packGets();
    EXPECT_EQ(refreshNow(), c.expected);
    EXPECT_EQ(service_.packGets() - gets, c.downloads ? 1 : 0);
    ASSERT_FALSE(service_.checks().empty());
    EXPECT_EQ(service_.checks().back()["platform"], "lexicon");
    EXPECT_EQ(service_.checks().back()["build"], c.installedBefore);
    if (c.expected.kind == Outcome::Kind::installed) {
      EXPECT_EQ(installed(), c.expected.version);
      auto lexicon = CloudLexicon::open(packs());
      ASSERT_TRUE(lexicon);
      EXPECT_EQ(lexicon->gloss("中国"), "hello");
    } else {
      EXPECT_EQ(installed(), c.installedBefore);
      EXPECT_EQ(platform::RegularFile::read(packs() / "words.tsv"), wordsBefore);
    }
    // Nothing but the installed files stays behind.
    if (fs::exists(packs())) {
      for (const auto& entry : fs::directory_iterator(packs())) {
        EXPECT_TRUE(entry.path().filename() == "words.tsv") << entry.path();
      }
    }
    EXPECT_FALSE(CloudLexiconUpdate::isRunning());
  }
}

TEST_F(CloudLexiconUpdateTest, RoutineChecksAskOnlyWhenDueAndSwitchedOn) {
  service_.answer(200, R"({"ok":true,"interval":3600})");
  const double start = loop_.clock()->now();
  EXPECT_TRUE(CloudLexiconUpdate::isDue(*settings_, start));  // never checked
  EXPECT_EQ(refreshNow(false), Outcome::upToDate());
  EXPECT_EQ(service_.checks().size(), 1u);
  EXPECT_EQ(CloudLexiconUpdate::lastCheck(*settings_), start);
  EXPECT_FALSE(CloudLexiconUpdate::isDue(*settings_, start + 3599));
  EXPECT_TRUE(CloudLexiconUpdate::isDue(*settings_, start + 3600));
  EXPECT_EQ(refreshNow(false), Outcome::upToDate());
  EXPECT_EQ(service_.checks().size(), 1u);  // not due: nothing sent
  static_cast<void>(settings_->remove(CloudLexiconUpdate::kIntervalKey));
  EXPECT_FALSE(CloudLexiconUpdate::isDue(*settings_, start + 21599));
  EXPECT_TRUE(CloudLexiconUpdate::isDue(*settings_, start + 21600));

  // A failed check leaves the last answered time alone, so the check stays due.
  loop_.advanceBy(21600);
  service_.answer(503, "");
  EXPECT_EQ(refreshNow(false), Outcome::failed());
  EXPECT_EQ(CloudLexiconUpdate::lastCheck(*settings_), start);

  // Switched off: routine refreshes send nothing, a forced one still asks.
  static_cast<void>(settings_->setBool(CloudLexiconUpdate::kAutoKey, false));
  const size_t sent = service_.checks().size();
  EXPECT_EQ(refreshNow(false), Outcome::upToDate());
  EXPECT_EQ(service_.checks().size(), sent);
  EXPECT_EQ(refreshNow(true), Outcome::failed());
  EXPECT_EQ(service_.checks().size(), sent + 1);
  // Anything but a Boolean counts as on.
  static_cast<void>(settings_->setString(CloudLexiconUpdate::kAutoKey, "no"));
  EXPECT_TRUE(CloudLexiconUpdate::isAuto(*settings_));
}

TEST_F(CloudLexiconUpdateTest, OneRefreshAtATime) {
  service_.holdChecks();
  service_.answer(200, R"({"ok":true})");
  std::optional<Outcome> first;
  CloudLexiconUpdate::refresh(packs(), context(), true, [&](Outcome o) { first = o; });
  test::runUntil(loop_, [&] { return CloudLexiconUpdate::isRunning(); });
  std::optional<Outcome> second;
  CloudLexiconUpdate::refresh(packs(), context(), true, [&](Outcome o) { second = o; });
  EXPECT_EQ(second, Outcome::upToDate());  // at once, before the first ends
  service_.release();
  test::runUntil(loop_, [&] { return first.has_value(); });
  EXPECT_EQ(first, Outcome::upToDate());
  EXPECT_EQ(service_.checks().size(), 1u);
}

TEST_F(CloudLexiconUpdateTest, AnAnnouncedBuildIsRetriedWithDoublingDelaysUntilItIsIn) {
  install(5);
  service_.answer(500, "");
  announce(7);
  waitForOutcomes(1);
  EXPECT_EQ(announced_.back(), Outcome::failed());
  EXPECT_EQ(settings_->integer(CloudLexiconUpdate::kNoticeBuildKey), 7);

  // Announced again before the retry time: waits for it rather than asking at once.
  loop_.advanceBy(10);
  announce(7);
  loop_.runUntilIdle();
  EXPECT_EQ(service_.checks().size(), 1u);

  // 60 s after the first failure, then 120, 240, 480, 960, and 1,800 s from the sixth failure on.
  const double delays[] = {50, 120, 240, 480, 960, 1800, 1800};
  for (size_t n = 0; n < std::size(delays); ++n) {
    SCOPED_TRACE(n);
    loop_.advanceBy(delays[n] - 1);
    EXPECT_EQ(service_.checks().size(), n + 1);
    loop_.advanceBy(1);
    waitForOutcomes(n + 2);
    EXPECT_EQ(service_.checks().size(), n + 2);
    EXPECT_EQ(settings_->integer(CloudLexiconUpdate::kNoticeFailuresKey),
              std::min<int64_t>(static_cast<int64_t>(n) + 2, 6));
  }

  // A newer build announced while a refresh runs: the count starts again, the retry time goes,
  // and it is looked at 30 s later; the pending retry of build 7 does nothing when it falls due.
  service_.holdChecks();
  std::optional<Outcome> running;
  CloudLexiconUpdate::refresh(packs(), context(), true, [&](Outcome o) { running = o; });
  announce(8);
  EXPECT_EQ(settings_->integer(CloudLexiconUpdate::kNoticeBuildKey), 8);
  EXPECT_EQ(settings_->integer(CloudLexiconUpdate::kNoticeFailuresKey), 0);
  EXPECT_FALSE(settings_->object(CloudLexiconUpdate::kNoticeRetryAtKey));
  service_.offer(8, packText(8));
  service_.release();
  test::runUntil(loop_, [&] { return running.has_value(); });
  EXPECT_EQ(running, Outcome::installed(8));
  const size_t outcomes = announced_.size();
  loop_.advanceBy(30);
  loop_.runUntilIdle();
  // Build 8 is in by now: the retry finds nothing to do, and the notice keys stay until the next
  // announcement or answer clears them.
  EXPECT_EQ(announced_.size(), outcomes);

  // Installed through the announcement itself: the keys are cleared.
  service_.offer(11, packText(11));
  announce(11);
  waitForOutcomes(outcomes + 1);
  EXPECT_EQ(announced_.back(), Outcome::installed(11));
  EXPECT_FALSE(settings_->object(CloudLexiconUpdate::kNoticeBuildKey));
  EXPECT_FALSE(settings_->object(CloudLexiconUpdate::kNoticeFailuresKey));
  EXPECT_FALSE(settings_->object(CloudLexiconUpdate::kNoticeRetryAtKey));
}

TEST(PackCheck, RepliesAreReadStrictly) {
  const std::string https = R"("url":"https://packs.example.com/p.tsv")";
  struct Case {
    std::string name;
    int64_t status;
    std::string body;
    std::optional<PackCheck::Answer> expected;
  };
  const PackCheck::Offer offer{9, "https://packs.example.com/p.tsv", 120, std::string(64, 'a')};
  const Case cases[] = {
      {"an offer", 200,
       R"({"ok":true,"interval":3600,"update":{"build":9,)" + https + R"(,"size":120,"sha256":")" +
           std::string(64, 'A') + R"("}})",
       PackCheck::Answer{3600, offer}},
      {"interval raised to 600, no offer", 200, R"({"ok":true,"interval":30,"update":null})",
       PackCheck::Answer{600, std::nullopt}},
      {"interval missing", 200, R"({"ok":true})", PackCheck::Answer{14400, std::nullopt}},
      {"build 0", 200, R"({"ok":true,"update":{"build":0,)" + https + "}}",
       PackCheck::Answer{14400, std::nullopt}},
      {"plain http elsewhere", 200,
       R"({"ok":true,"update":{"build":3,"url":"http://packs.example.com/p"}})",
       PackCheck::Answer{14400, std::nullopt}},
      {"loopback http not allowed here", 200,
       R"({"ok":true,"update":{"build":3,"url":"http://127.0.0.1:9/p"}})",
       PackCheck::Answer{14400, std::nullopt}},
      {"update not an object", 200, R"({"ok":true,"update":[1]})",
       PackCheck::Answer{14400, std::nullopt}},
      {"ok false", 200, R"({"ok":false})", std::nullopt},
      {"ok as a string", 200, R"({"ok":"true"})", std::nullopt},
      {"not an object", 200, "[]", std::nullopt},
      {"not JSON", 200, "ok", std::nullopt},
      {"status 500", 500, R"({"ok":true})", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PackCheck::readReply(c.status, c.body, false), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace torvik
