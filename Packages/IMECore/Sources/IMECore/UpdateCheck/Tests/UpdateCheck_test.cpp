#include "IMECore/UpdateCheck/UpdateCheck.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Foundation/ManualRunLoop.h"
#include "Foundation/Tests/LoopbackServer.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

using UpdateCheck::Outcome;
using UpdateCheck::Release;

constexpr int64_t kReleaseBuild = 2026010100;

const Release kOffer{.version = "1.2.0",
                     .build = kReleaseBuild + 5,
                     .notes = "快了",
                     .url = "https://example.com/z.tar.zst",
                     .size = 42,
                     .sha256 = "ab",
                     .mandatory = true};

TEST(UpdateCheck, ReadsRepliesAsTheServiceMeansThem) {
  UpdateCheck::setEnvironment({});
  const std::string offer =
      R"({"build":2026010105,"url":"https://example.com/z.tar.zst","version":"1.2.0","notes":"快了","size":42,"sha256":"AB","mandatory":true})";
  struct Case {
    const char* name;
    int64_t status;
    std::string body;
    Outcome expected;
  } cases[] = {
      {"an offer", 200, R"({"ok":true,"interval":900,"update":)" + offer + "}",
       Outcome::answer(kOffer, 900)},
      {"short interval raised", 200, R"({"ok":true,"interval":30})", Outcome::answer({}, 600)},
      {"no interval", 200, R"({"ok":true,"update":null})", Outcome::answer({}, 14400)},
      {"build 0 is no release", 200, R"({"ok":true,"update":{"build":0,"url":"https://x/y"}})",
       Outcome::answer({}, 14400)},
      {"plain http is no release", 200, R"({"ok":true,"update":{"build":5,"url":"http://x/y"}})",
       Outcome::answer({}, 14400)},
      {"update not an object", 200, R"({"ok":true,"update":[1]})", Outcome::answer({}, 14400)},
      {"ok false", 200, R"({"ok":false})", Outcome::failed()},
      {"ok missing", 200, R"({"interval":900})", Outcome::failed()},
      {"status 500", 500, R"({"ok":true})", Outcome::failed()},
      {"not JSON", 200, "<html>busy</html>", Outcome::failed()},
      {"not an object", 200, "[true]", Outcome::failed()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UpdateCheck::readReply(c.status, c.body), c.expected);
  }
}

TEST(UpdateCheck, LoopbackAddressesOnlyWhileAllowedAndOnlyThatHost) {
  struct Case {
    const char* url;
    bool strict;
    bool relaxed;
  } cases[] = {
      {"https://cdn.example.com/p", true, true},
      {"https://", false, false},
      {"http://127.0.0.1:8080/p", false, true},
      {"http://127.0.0.1/p", false, true},
      {"http://127.0.0.1.evil.example/p", false, false},
      {"http://example.com/p", false, false},
      {"ftp://127.0.0.1/p", false, false},
  };
  for (const bool allowed : {false, true}) {
    UpdateCheck::setEnvironment({.allowInsecureForTesting = allowed});
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.url) + (allowed ? " relaxed" : " strict"));
      EXPECT_EQ(UpdateCheck::isAcceptedPackageURL(c.url), allowed ? c.relaxed : c.strict);
    }
  }
  UpdateCheck::setEnvironment({});
}

TEST(UpdateCheck, BuildNumbersReadLikeIntegersOrZero) {
  struct Case {
    const char* text;
    int64_t build;
  } cases[] = {{"2026010100", 2026010100}, {"+7", 7}, {"-3", -3}, {"", 0}, {"12a", 0},
               {"99999999999999999999", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(UpdateCheck::buildNumber(c.text), c.build);
  }
}

TEST(UpdateCheck, StoredReleaseRoundTripsAndIncompleteOnesReadAsNone) {
  EXPECT_EQ(Release::decode(kOffer.encoded()), kOffer);
  auto partial = nlohmann::json::parse(kOffer.encoded());
  partial.erase("sha256");
  EXPECT_EQ(Release::decode(partial.dump()), std::nullopt);
}

class UpdateCheckRefresh : public ::testing::Test {
 protected:
  void SetUp() override {
    loop_.installAsMainQueue();
    server_.server().Post("/v1/update", [this](const httplib::Request&, httplib::Response& res) {
      res.status = status_;
      res.set_content(reply_, "application/json");
    });
    server_.start();
    setBuild("1");
    defaults_->registerDefaults({});
  }
  void TearDown() override { UpdateCheck::setEnvironment({}); }

  void setBuild(std::string build) {
    UpdateCheck::setEnvironment({.endpoint = server_.url("/v1/update"),
                                 .appKey = "oak-fern-0042",
                                 .buildText = std::move(build),
                                 .versionText = "1.1.0",
                                 .clock = loop_.clock(),
                                 .http = &http_});
  }

  // Runs a check and waits for its outcome.
  Outcome check(bool force) {
    std::optional<Outcome> outcome;
    UpdateCheck::refresh("linux", defaults_, "dev-1", "12.0.0", force,
                         [&](const Outcome& o) { outcome = o; });
    test::runUntil(loop_, [&] { return outcome.has_value(); });
    return outcome.value_or(Outcome::failed());
  }

  platform::ManualRunLoop loop_;
  platform::CurlHttpClient http_{{.clock = loop_.clock()}};
  int status_ = 200;
  std::string reply_ = R"({"ok":true,"interval":900,"update":)" + kOffer.encoded() + "}";
  test::LoopbackServer server_;
  test::TempFolder folder_;
  std::shared_ptr<platform::SettingsStore> defaults_ =
      std::make_shared<platform::SettingsStore>(folder_.path(), "suite");
};

TEST_F(UpdateCheckRefresh, DeveloperBuildsNeverAskEvenWhenForced) {
  EXPECT_EQ(check(true), Outcome::answer({}, 0));
  EXPECT_TRUE(server_.received().empty());
  ASSERT_TRUE(defaults_->setString(UpdateCheck::kAvailableKey, kOffer.encoded()));
  EXPECT_EQ(UpdateCheck::available(*defaults_), std::nullopt);
}

TEST_F(UpdateCheckRefresh, AnswerIsStoredAndAskedAgainOnlyWhenDue) {
  setBuild(std::to_string(kReleaseBuild));
  EXPECT_EQ(check(false), Outcome::answer(kOffer, 900));
  ASSERT_EQ(server_.received().size(), 1u);
  const auto body = nlohmann::json::parse(server_.received()[0].body);
  EXPECT_EQ(body, (nlohmann::json{{"app_key", "oak-fern-0042"},
                                  {"platform", "linux"},
                                  {"build", kReleaseBuild},
                                  {"app_version", "1.1.0"},
                                  {"device_id", "dev-1"},
                                  {"os_version", "12.0.0"}}));
  EXPECT_EQ(UpdateCheck::available(*defaults_), kOffer);

  loop_.clock()->advance(899);
  EXPECT_EQ(check(false), Outcome::answer(kOffer, 0));
  EXPECT_EQ(server_.received().size(), 1u);
  loop_.clock()->advance(1);
  reply_ = R"({"ok":true})";
  EXPECT_EQ(check(false), Outcome::answer({}, 14400));
  EXPECT_EQ(UpdateCheck::available(*defaults_), std::nullopt);
}

TEST_F(UpdateCheckRefresh, FailuresLeaveTheStoredAnswerAlone) {
  setBuild(std::to_string(kReleaseBuild));
  ASSERT_EQ(check(true), Outcome::answer(kOffer, 900));
  const double checkedAt = defaults_->doubleValue(UpdateCheck::kLastCheckKey);
  for (const auto& [status, reply] :
       {std::pair{500, std::string(R"({"ok":true})")}, std::pair{200, std::string("not json")}}) {
    status_ = status;
    reply_ = reply;
    loop_.clock()->advance(1000);
    EXPECT_EQ(check(true), Outcome::failed());
    EXPECT_EQ(UpdateCheck::available(*defaults_), kOffer);
    EXPECT_EQ(defaults_->doubleValue(UpdateCheck::kLastCheckKey), checkedAt);
  }
}

TEST_F(UpdateCheckRefresh, DebugBuildStandsInForTheProgramsBuild) {
  ASSERT_TRUE(defaults_->setInteger(UpdateCheck::kDebugBuildKey, kOffer.build));
  ASSERT_TRUE(defaults_->setString(UpdateCheck::kAvailableKey, kOffer.encoded()));
  EXPECT_EQ(UpdateCheck::available(*defaults_), std::nullopt);
  ASSERT_TRUE(defaults_->setInteger(UpdateCheck::kDebugBuildKey, kOffer.build - 1));
  EXPECT_EQ(UpdateCheck::available(*defaults_), kOffer);
  check(true);
  ASSERT_EQ(server_.received().size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(server_.received()[0].body)["build"], kOffer.build - 1);
}

}  // namespace
}  // namespace torvik
