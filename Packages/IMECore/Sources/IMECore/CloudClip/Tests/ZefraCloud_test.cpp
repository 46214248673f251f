#include "IMECore/CloudClip/ZefraCloud.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "Foundation/Logger.h"
#include "Foundation/ManualRunLoop.h"
#include "IMECore/CloudClip/Tests/FakeCloudService.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

using Failure = ZefraCloud::Failure;

std::vector<uint8_t> bytes(std::initializer_list<int> values) {
  return std::vector<uint8_t>(values.begin(), values.end());
}

std::vector<uint8_t> countingKey(uint8_t first) {
  std::vector<uint8_t> key(32);
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(first + i);
  return key;
}

std::string hex(const std::vector<uint8_t>& data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const uint8_t b : data) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

TEST(ZefraCloudKey, DerivesTheSameKeyAsAnyOtherClient) {
  // PBKDF2-HMAC-SHA256, 100000 rounds, salt "torvik-clip-1:" + the lower-cased address's UTF-8
  // bytes, password "correct horse", worked out apart.
  const std::string user = "683f6f2128d8eb3b69b14eb74213d60c66ba7aebe0645423dbae82592dd80f1f";
  const std::string juergen = "a127e7a3f7e86a9acfe2d73306912213322a3ae0400b1c302cdb39a8e0a35afb";
  const std::string ivan = "0db1a0a8157e09b57ddf9a61577055125dc35cf39a513c7a1be7cfd50d1c228b";
  struct Case {
    const char* email;
    const std::string& expected;
  } cases[] = {
      {"user@example.com", user}, {"User@EXAMPLE.com", user}, {"jürgen@x.de", juergen},
      {"JÜRGEN@x.de", juergen},   {"Jürgen@X.DE", juergen},   {"иван@x.ru", ivan},
      {"ИВАН@X.RU", ivan},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.email);
    EXPECT_EQ(hex(ZefraCloud::deriveKey(c.email, "correct horse")), c.expected);
  }
  EXPECT_NE(hex(ZefraCloud::deriveKey("user@example.com", "Correct horse")), user);
}

TEST(ZefraCloudSeal, OpensWhatAnotherClientSealedAndRefusesDamage) {
  // Sealed apart with the nonce 100…111 under the key 0…31.
  const std::string foreign = "ZGVmZ2hpamtsbW5vrZJ0js1dsAOBQjyEsxUXSn9uqZYSkr1fcLRLvZMX";
  const auto key = countingKey(0);
  EXPECT_EQ(ZefraCloud::open(foreign, key), "剪贴板 clip");

  const auto sealed = ZefraCloud::seal("剪贴板 clip", key);
  ASSERT_TRUE(sealed.has_value());
  EXPECT_NE(*sealed, ZefraCloud::seal("剪贴板 clip", key)) << "a fresh nonce for every clip";
  EXPECT_EQ(ZefraCloud::open(*sealed, key), "剪贴板 clip");
  EXPECT_EQ(ZefraCloud::open(*ZefraCloud::seal("", key), key), "");

  std::string tamperedTag = foreign;
  tamperedTag[tamperedTag.size() - 3] = tamperedTag[tamperedTag.size() - 3] == 'A' ? 'B' : 'A';
  std::string tamperedText = foreign;
  tamperedText[20] = tamperedText[20] == 'A' ? 'B' : 'A';
  struct Case {
    const char* name;
    std::string sealed;
    std::vector<uint8_t> key;
  } refused[] = {
      {"tampered tag", tamperedTag, key},
      {"tampered ciphertext", tamperedText, key},
      {"wrong key", foreign, countingKey(1)},
      {"short key", foreign, bytes({1, 2, 3})},
      {"truncated nonce", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", key},  // 24 bytes: < nonce + tag
      {"empty", "", key},
      {"line break inside", foreign.substr(0, 28) + "\n" + foreign.substr(28), key},
      {"padding missing", foreign.substr(0, foreign.size() - 1), key},
      {"not base64", "!!!!", key},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ZefraCloud::open(c.sealed, c.key), std::nullopt);
  }
  EXPECT_EQ(ZefraCloud::seal("x", bytes({1, 2})), std::nullopt);
}

TEST(ZefraCloudSecrets, KeepsCodesPasswordsAndTokensBack) {
  struct Case {
    std::string text;
    bool secret;
  } cases[] = {
      {"123456", true},
      {"1234", true},
      {"12345678", true},
      {"123", false},
      {"123456789", false},
      {"abc12345", true},
      {"abcdefgh", false},
      {std::string(60, 'a') + "12345", false},  // 65 characters
      {"pass word1", false},
      {"  hunter22x \n", true},
      {"https://example.com/a1b2c3", false},
      {"www.example1.com", false},
      {"user42@example.com", false},
      {"@handle2024", true},
      {"密码abc12345", false},
      {"Tr0ub4dor&3", true},
      {"", false},
      {" \n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ZefraCloud::looksLikeSecret(c.text), c.secret);
  }
}

TEST(ZefraCloudReply, ReadsStatusAndBodyTheWayTheServiceMeansThem) {
  using Reply = ZefraCloud::Reply;
  struct Case {
    const char* name;
    int64_t status;
    std::string body;
    ZefraCloud::PostResult expected;
  } cases[] = {
      {"success", 200, R"({"ok":true,"token":"t1","email":"a@b.c"})",
       Reply{.ok = true, .token = "t1", .email = "a@b.c"}},
      {"429 whatever the body", 429, R"({"ok":true})", std::unexpected(Failure::tooMany)},
      {"500 with JSON is read", 500, R"({"error":"too_many"})", Reply{.error = "too_many"}},
      {"502 with a page", 502, "<html>bad gateway</html>", std::unexpected(Failure::server)},
      {"not an object", 200, "[1]", std::unexpected(Failure::server)},
      {"not UTF-8", 200, "{\"error\":\"\xff\"}", std::unexpected(Failure::server)},
      {"token of another type", 200, R"({"ok":true,"token":5})", Reply{.ok = true}},
      {"clip in full", 200,
       R"({"clip":{"body":"QQ==","seq":7,"device_name":"desk","platform":"linux","at":17.5}})",
       Reply{.clip = Reply::SealedClip{"QQ==", 7, "desk", "linux", 17.5}}},
      {"clip without at", 200, R"({"clip":{"body":"QQ==","seq":7}})",
       Reply{.clip = Reply::SealedClip{"QQ==", 7, "", "", 0}}},
      {"clip without seq", 200, R"({"clip":{"body":"QQ=="}})", Reply{}},
      {"clip with a fractional seq", 200, R"({"clip":{"body":"QQ==","seq":7.5}})", Reply{}},
      {"clip not an object", 200, R"({"clip":"QQ=="})", Reply{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ZefraCloud::readReply(c.status, c.body), c.expected);
  }
  EXPECT_EQ(ZefraCloud::failure("weak_password"), Failure::weakPassword);
  EXPECT_EQ(ZefraCloud::failure("signed_out"), Failure::server);
  EXPECT_EQ(ZefraCloud::failure(std::nullopt), Failure::server);
}

TEST(ZefraCloudAddress, UsesOnlySecureAddresses) {
  test::TempFolder folder;
  auto settings = std::make_shared<platform::SettingsStore>(folder.path(), "shared");
  struct Case {
    const char* configured;
    bool loopbackAllowed;
    std::optional<std::string> expected;
  } cases[] = {
      {"  https://cloud.example.com// \n", false, "https://cloud.example.com"},
      {"ftp://cloud.example.com", false, "https://default.example.com"},
      {"", false, "https://default.example.com"},
      {"http://cloud.example.com", false, "https://default.example.com"},
      {"http://cloud.example.com", true, "https://default.example.com"},
      {"http://127.0.0.1:9000/", true, "http://127.0.0.1:9000"},
      {"http://127.0.0.1:9000/", false, "https://default.example.com"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configured);
    ASSERT_TRUE(settings->setString(ZefraCloud::kEndpointKey, c.configured));
    ZefraCloud cloud({.defaults = settings,
                      .defaultEndpoint = "https://default.example.com/",
                      .allowLoopbackHttp = c.loopbackAllowed});
    EXPECT_EQ(cloud.baseURL(), c.expected);
  }
}

// The programs' own address setting is asked at every request: a change holds from the next one,
// and "analyticsEndpoint" still comes first.
TEST(ZefraCloudAddress, FollowsTheServiceAddressAsItIsNow) {
  test::TempFolder folder;
  auto settings = std::make_shared<platform::SettingsStore>(folder.path(), "shared");
  ZefraCloud cloud(
      {.defaults = settings,
       .serviceEndpoint = [settings] { return settings->string("cloudBaseURL").value_or(""); },
       .defaultEndpoint = "https://default.example.com"});
  struct Case {
    const char* service;
    const char* configured;
    std::optional<std::string> expected;
  } cases[] = {
      {"https://one.example.com", "", "https://one.example.com"},
      {" https://two.example.com/\n", "", "https://two.example.com"},
      {"https://two.example.com", "https://stats.example.com", "https://stats.example.com"},
      {"ftp://two.example.com", "", "https://default.example.com"},
      {"", "", "https://default.example.com"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.service);
    ASSERT_TRUE(settings->setString("cloudBaseURL", c.service));
    ASSERT_TRUE(settings->setString(ZefraCloud::kEndpointKey, c.configured));
    EXPECT_EQ(cloud.baseURL(), c.expected);
  }
}

// The clipboard sync asks for the address at every pull: a refused one is said once.
TEST(ZefraCloudAddress, ARefusedAddressIsLoggedOnce) {
  test::TempFolder folder;
  auto settings = std::make_shared<platform::SettingsStore>(folder.path(), "shared");
  ZefraCloud cloud({.defaults = settings, .defaultEndpoint = "http://cloud.example.com"});
  platform::LogCapture capture;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cloud.baseURL(), std::nullopt);
  ASSERT_TRUE(settings->setString(ZefraCloud::kEndpointKey, "http://other.example.com"));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cloud.baseURL(), std::nullopt);
  EXPECT_EQ(capture.messages().size(), 2u);
}

// The desktop's protected store as these tests need it: in memory, with reads that fail while
// `failingReads` is above 0 (a locked collection) and writes of `refusedItem` that fail.
class TestSecrets final : public platform::SecretStore {
 public:
  std::optional<std::string> read(std::string_view item) override {
    return lookup(item).value_or(std::nullopt);
  }
  std::expected<std::optional<std::string>, std::string> lookup(std::string_view item) override {
    if (failingReads > 0) {
      --failingReads;
      return std::unexpected("the collection is locked");
    }
    return memory_.read(item);
  }
  std::expected<void, std::string> write(std::string_view item, std::string_view secret) override {
    if (item == refusedItem) return std::unexpected("the store refused the item");
    return memory_.write(item, secret);
  }
  std::expected<void, std::string> remove(std::string_view item) override {
    return memory_.remove(item);
  }

  std::atomic<int> failingReads = 0;
  std::string refusedItem;

 private:
  platform::MemorySecretStore memory_;
};

// One machine: its own settings suite and protected store, talking to the fake service.
// With `sharedClients` it goes through the process's clients, as the programs do.
struct Machine {
  Machine(const std::filesystem::path& folder, const std::string& url, const std::string& id,
          bool sharedClients = false)
      : settings(std::make_shared<platform::SettingsStore>(folder, id)),
        secrets(std::make_shared<TestSecrets>()),
        cloud({.defaults = settings,
               .secrets = secrets,
               .http = sharedClients ? nullptr : &http,
               .deviceID = [id] { return id; },
               .deviceName = [] { return std::string("desk"); },
               .appKey = "blue-river-2024",
               .defaultEndpoint = url,
               .allowLoopbackHttp = true}) {}

  platform::CurlHttpClient http;
  std::shared_ptr<platform::SettingsStore> settings;
  std::shared_ptr<TestSecrets> secrets;
  ZefraCloud cloud;
};

// One user's desktop: the companion app and the input method, each with its own view of the one
// settings file and of the one protected store, as two processes have them. The input method
// remembers the store's answers, as the program does.
struct Desktop {
  Desktop(const std::filesystem::path& folder, const std::string& url,
          std::shared_ptr<const platform::Clock> clock)
      : appSettings(std::make_shared<platform::SettingsStore>(folder, "shared")),
        imeSettings(std::make_shared<platform::SettingsStore>(folder, "shared")),
        secrets(std::make_shared<TestSecrets>()),
        app({.defaults = appSettings,
             .secrets = secrets,
             .http = &appHttp,
             .deviceID = [] { return std::string("app"); },
             .defaultEndpoint = url,
             .allowLoopbackHttp = true}),
        ime({.defaults = imeSettings,
             .secrets = ZefraCloud::rememberingSecrets(secrets, imeSettings, std::move(clock)),
             .http = &imeHttp,
             .deviceID = [] { return std::string("ime"); },
             .defaultEndpoint = url,
             .allowLoopbackHttp = true}) {}

  platform::CurlHttpClient appHttp;
  platform::CurlHttpClient imeHttp;
  std::shared_ptr<platform::SettingsStore> appSettings;
  std::shared_ptr<platform::SettingsStore> imeSettings;
  std::shared_ptr<TestSecrets> secrets;
  ZefraCloud app;
  ZefraCloud ime;
};

class ZefraCloudService : public ::testing::Test {
 protected:
  ZefraCloudService() { loop_.installAsMainQueue(); }

  std::optional<Failure> signIn(ZefraCloud& cloud, bool create, const std::string& email,
                                const std::string& password) {
    std::optional<std::optional<Failure>> outcome;
    auto done = [&outcome](std::optional<Failure> failure) { outcome = failure; };
    if (create) {
      cloud.registerAccount(email, password, done);
    } else {
      cloud.login(email, password, done);
    }
    test::runUntil(loop_, [&] { return outcome.has_value(); });
    return outcome.value_or(Failure::network);
  }
  std::optional<Failure> signIn(Machine& machine, bool create, const std::string& email,
                                const std::string& password) {
    return signIn(machine.cloud, create, email, password);
  }

  bool push(ZefraCloud& cloud, std::string_view text) {
    std::optional<bool> sent;
    cloud.push(text, [&sent](bool ok) { sent = ok; });
    test::runUntil(loop_, [&] { return sent.has_value(); });
    return sent.value_or(false);
  }
  bool push(Machine& machine, std::string_view text) { return push(machine.cloud, text); }

  std::optional<ZefraCloud::Clip> pull(ZefraCloud& cloud, int64_t wait = 0, int64_t after = 0) {
    std::optional<std::optional<ZefraCloud::Clip>> clip;
    cloud.pull(wait, after, [&clip](std::optional<ZefraCloud::Clip> c) { clip = c; });
    test::runUntil(loop_, [&] { return clip.has_value(); });
    return clip.value_or(std::nullopt);
  }
  std::optional<ZefraCloud::Clip> pull(Machine& machine, int64_t wait = 0, int64_t after = 0) {
    return pull(machine.cloud, wait, after);
  }

  nlohmann::json lastBody(std::string_view path) {
    for (const auto& r : std::views::reverse(service_.received())) {
      if (r.path == path) return nlohmann::json::parse(r.body);
    }
    return {};
  }

  platform::ManualRunLoop loop_;
  test::TempFolder folder_;
  test::FakeCloudService service_;
};

// The service holds a pull for up to 25 s; a copy made meanwhile is sent at once, not after it.
TEST_F(ZefraCloudService, APushIsNotHeldBehindAPull) {
  // Signed in elsewhere, as the companion app signs in for the input method: the pull is the
  // first request this machine's clients send to the service.
  Machine app(folder_.path(), service_.url(), "app");
  ASSERT_EQ(signIn(app, true, "pair@example.com", "hunter22"), std::nullopt);
  Machine machine(folder_.path(), service_.url(), "m1", /*sharedClients=*/true);
  for (const auto item : {ZefraCloud::kTokenItem, ZefraCloud::kKeyItem}) {
    ASSERT_TRUE(machine.secrets->write(item, app.secrets->read(item).value_or("")));
  }
  ASSERT_TRUE(machine.settings->setString(ZefraCloud::kEmailKey, "pair@example.com"));
  std::optional<std::optional<ZefraCloud::Clip>> pulled;
  machine.cloud.pull(ZefraCloud::kLongestWait, 0, [&](auto clip) { pulled = clip; });
  // The pull is with the service before the push goes.
  test::runUntil(loop_, [&] { return service_.waitingPulls() > 0; });
  EXPECT_TRUE(push(machine, "晚上七点见"));
  EXPECT_FALSE(pulled.has_value());
  EXPECT_EQ(service_.clips("pair@example.com").size(), 1u);
  // Another machine's clip (not sealed for this account) ends the pull before the test does.
  service_.addClip("pair@example.com", {.seq = 9, .body = "not sealed", .deviceID = "other"});
  test::runUntil(loop_, [&] { return pulled.has_value(); });
  EXPECT_EQ(*pulled, std::nullopt);
}

TEST_F(ZefraCloudService, SignsInKeepingSecretsOutOfTheSettingsFile) {
  Machine machine(folder_.path(), service_.url(), "m1");
  EXPECT_FALSE(machine.cloud.isSignedIn());
  EXPECT_EQ(signIn(machine, true, "  User@Example.com\n", "hunter22"), std::nullopt);
  EXPECT_TRUE(machine.cloud.isSignedIn());
  EXPECT_EQ(machine.cloud.email(), "user@example.com");
  EXPECT_EQ(machine.settings->integer(ZefraCloud::kCursorKey), 0);
  const auto sent = lastBody("/v1/account/register");
  EXPECT_EQ(sent["email"], "user@example.com");
  EXPECT_EQ(sent["app_key"], "blue-river-2024");
  EXPECT_EQ(sent["device_id"], "m1");
  EXPECT_EQ(sent["platform"], "linux");

  const auto token = machine.secrets->read(ZefraCloud::kTokenItem);
  const auto key = machine.secrets->read(ZefraCloud::kKeyItem);
  ASSERT_TRUE(token && key);
  std::ifstream file(machine.settings->filePath());
  const std::string stored((std::istreambuf_iterator<char>(file)), {});
  EXPECT_EQ(stored.find(*token), std::string::npos);
  EXPECT_EQ(stored.find(*key), std::string::npos);

  // A second registration of the address fails and leaves the account signed in.
  EXPECT_EQ(signIn(machine, true, "user@example.com", "other"), Failure::emailTaken);
  EXPECT_EQ(signIn(machine, false, "user@example.com", "wrong"), Failure::wrong);
  EXPECT_EQ(machine.secrets->read(ZefraCloud::kTokenItem), token);
  EXPECT_TRUE(machine.cloud.isSignedIn());

  machine.cloud.logout();
  EXPECT_FALSE(machine.cloud.isSignedIn());
  EXPECT_EQ(machine.cloud.email(), std::nullopt);
}

// The same address typed with other capitals, also outside ASCII, is the same account with the
// same clip key, so the machines open each other's clips.
TEST_F(ZefraCloudService, AnAddressInOtherCapitalsSignsInToTheSameAccount) {
  Machine first(folder_.path(), service_.url(), "first");
  ASSERT_EQ(signIn(first, true, "jürgen@x.de", "hunter22"), std::nullopt);
  const auto key = first.secrets->read(ZefraCloud::kKeyItem);
  ASSERT_TRUE(key.has_value());
  struct Case {
    const char* id;
    const char* typed;
  } cases[] = {
      {"upper", "JÜRGEN@x.de"},
      {"mixed", "  Jürgen@X.DE\n"},
      {"lower", "jürgen@x.de"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Machine m(folder_.path(), service_.url(), c.id);
    EXPECT_EQ(signIn(m, false, c.typed, "hunter22"), std::nullopt);
    EXPECT_EQ(lastBody("/v1/account/login")["email"], "jürgen@x.de");
    EXPECT_EQ(m.cloud.email(), "jürgen@x.de");
    EXPECT_EQ(m.secrets->read(ZefraCloud::kKeyItem), key);
  }
}

// A service that says "ok" with an empty token has signed nobody in: nothing is kept or counted,
// so the companion app never shows an account whose clips could not sync.
TEST_F(ZefraCloudService, AnEmptyTokenIsNoSignIn) {
  test::LoopbackServer server;
  for (const char* path : {"/v1/account/register", "/v1/account/login"}) {
    server.server().Post(path, [](const httplib::Request&, httplib::Response& r) {
      r.set_content(R"({"ok":true,"token":"","email":"e@example.com"})", "application/json");
    });
  }
  server.start();
  std::vector<std::string> counted;
  ZefraCloud::count() = [&counted](std::string_view name) { counted.emplace_back(name); };
  for (const bool create : {true, false}) {
    SCOPED_TRACE(create ? "register" : "login");
    Machine m(folder_.path(), server.url(), create ? "register" : "login");
    EXPECT_EQ(signIn(m, create, "e@example.com", "hunter22"), Failure::server);
    EXPECT_FALSE(m.cloud.isSignedIn());
    EXPECT_FALSE(m.settings->hasPersistedValue(ZefraCloud::kEmailKey));
    EXPECT_FALSE(m.settings->hasPersistedValue(ZefraCloud::kCursorKey));
    EXPECT_EQ(m.secrets->read(ZefraCloud::kTokenItem), std::nullopt);
    EXPECT_EQ(m.secrets->read(ZefraCloud::kKeyItem), std::nullopt);
  }
  EXPECT_EQ(server.received().size(), 2u);
  EXPECT_TRUE(counted.empty());
  ZefraCloud::count() = [](std::string_view) {};
}

TEST_F(ZefraCloudService, WithoutAProtectedStoreStaysSignedOutAndSaysWhy) {
  Machine machine(folder_.path(), service_.url(), "m1");
  ZefraCloud cloud({.defaults = machine.settings,
                    .http = &machine.http,
                    .defaultEndpoint = service_.url(),
                    .allowLoopbackHttp = true,
                    .secretsUnavailableReason = "no Secret Service in this session"});
  std::optional<std::optional<Failure>> outcome;
  cloud.registerAccount("a@example.com", "hunter22", [&](auto f) { outcome = f; });
  test::runUntil(loop_, [&] { return outcome.has_value(); });
  EXPECT_EQ(*outcome, Failure::server);
  EXPECT_FALSE(cloud.isSignedIn());
  EXPECT_EQ(cloud.signedOutReason(), "no Secret Service in this session");
}

TEST_F(ZefraCloudService, PushedClipsReachTheOtherMachineOnly) {
  Machine a(folder_.path(), service_.url(), "a");
  Machine b(folder_.path(), service_.url(), "b");
  ASSERT_EQ(signIn(a, true, "pair@example.com", "hunter22"), std::nullopt);
  ASSERT_EQ(signIn(b, false, "PAIR@example.com", "hunter22"), std::nullopt);
  EXPECT_EQ(a.secrets->read(ZefraCloud::kKeyItem), b.secrets->read(ZefraCloud::kKeyItem));

  EXPECT_TRUE(push(a, "晚上七点见"));
  const auto stored = service_.clips("pair@example.com");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].body.find("晚上"), std::string::npos) << "the service sees only sealed bytes";

  const auto clip = pull(b, 25);
  ASSERT_TRUE(clip.has_value());
  EXPECT_EQ(clip->text, "晚上七点见");
  EXPECT_EQ(clip->seq, 1);
  EXPECT_EQ(clip->deviceName, "desk");
  EXPECT_EQ(clip->at, stored[0].at);
  EXPECT_EQ(b.settings->integer(ZefraCloud::kCursorKey), 0) << "pull leaves the cursor";
  b.cloud.markSeen(*clip);
  EXPECT_EQ(b.settings->integer(ZefraCloud::kCursorKey), 1);
  EXPECT_EQ(pull(b), std::nullopt);

  // Nothing the rules hold back ever reaches the service.
  const size_t before = service_.received().size();
  for (const std::string& text : {std::string(), std::string("123456"), std::string("abc12345"),
                                 std::string(20001, 'x')}) {
    EXPECT_FALSE(push(a, text));
  }
  EXPECT_EQ(service_.received().size(), before);
  EXPECT_TRUE(push(a, std::string(20000, 'x')));
  a.cloud.setSyncEnabled(false);
  EXPECT_FALSE(push(a, "sync off"));
}

TEST_F(ZefraCloudService, PullAsksFromTheCursorWithABoundedWait) {
  Machine m(folder_.path(), service_.url(), "m");
  ASSERT_EQ(signIn(m, true, "c@example.com", "hunter22"), std::nullopt);
  ASSERT_TRUE(m.settings->setInteger(ZefraCloud::kCursorKey, 10));
  struct Case {
    int64_t wait, after, since, sentWait;
  } cases[] = {{0, 4, 10, 0}, {0, 12, 12, 0}, {-3, 0, 10, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.after);
    EXPECT_EQ(pull(m, c.wait, c.after), std::nullopt);
    const auto body = lastBody("/v1/clip/pull");
    EXPECT_EQ(body["since"], c.since);
    EXPECT_EQ(body["wait"], c.sentWait);
  }
  // A wait past the bound is cut to 25; the service answers at once when a clip is there.
  service_.addClip("c@example.com",
                   {.seq = 11, .body = *ZefraCloud::seal("x", ZefraCloud::deriveKey("c@example.com", "hunter22")), .deviceID = "other"});
  EXPECT_TRUE(pull(m, 40).has_value());
  EXPECT_EQ(lastBody("/v1/clip/pull")["wait"], 25);
  m.cloud.markSeen({.seq = 7});
  EXPECT_EQ(m.settings->integer(ZefraCloud::kCursorKey), 10);
}

TEST_F(ZefraCloudService, RefusesClipsItCannotTrustWithoutLoggingThem) {
  const auto key = ZefraCloud::deriveKey("r@example.com", "hunter22");
  const auto otherKey = ZefraCloud::deriveKey("r@example.com", "another password");
  std::string tampered = *ZefraCloud::seal("secret plan", key);
  tampered[16] = tampered[16] == 'A' ? 'B' : 'A';
  struct Case {
    const char* name;
    int64_t seq;
    std::string body;
  } cases[] = {
      {"another key", 6, *ZefraCloud::seal("secret plan", otherKey)},
      {"tampered", 6, tampered},
      {"behind the cursor", 3, *ZefraCloud::seal("secret plan", key)},
      {"over the bound", 6, *ZefraCloud::seal(std::string(20001, 'y'), key)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeCloudService service;
    service.ignoreCursor = true;
    Machine fresh(folder_.path(), service.url(), c.name);
    ASSERT_EQ(signIn(fresh, true, "r@example.com", "hunter22"), std::nullopt);
    ASSERT_TRUE(fresh.settings->setInteger(ZefraCloud::kCursorKey, 5));
    service.addClip("r@example.com", {.seq = c.seq, .body = c.body, .deviceID = "other"});
    platform::LogCapture capture;
    std::optional<std::optional<ZefraCloud::Clip>> clip;
    fresh.cloud.pull(0, 0, [&clip](auto got) { clip = got; });
    test::runUntil(loop_, [&] { return clip.has_value(); });
    EXPECT_EQ(*clip, std::nullopt);
    EXPECT_EQ(fresh.settings->integer(ZefraCloud::kCursorKey), 5);
    ASSERT_FALSE(capture.messages().empty());
    for (const auto& line : capture.messages()) {
      EXPECT_EQ(line.find("secret plan"), std::string::npos) << line;
      EXPECT_EQ(line.find("yyyy"), std::string::npos) << line;
    }
  }
}

TEST_F(ZefraCloudService, SignedOutAnswerSignsOutKeepingTheEmail) {
  Machine m(folder_.path(), service_.url(), "m");
  std::vector<std::string> counted;
  ZefraCloud::count() = [&counted](std::string_view name) { counted.emplace_back(name); };
  ASSERT_EQ(signIn(m, true, "s@example.com", "hunter22"), std::nullopt);
  service_.revokeTokens();
  EXPECT_FALSE(push(m, "hello"));
  EXPECT_FALSE(m.cloud.isSignedIn());
  EXPECT_EQ(m.cloud.email(), "s@example.com");
  EXPECT_FALSE(m.settings->hasPersistedValue(ZefraCloud::kCursorKey));
  EXPECT_EQ(m.secrets->read(ZefraCloud::kKeyItem), std::nullopt);
  const size_t requests = service_.received().size();
  EXPECT_FALSE(push(m, "hello again"));
  EXPECT_EQ(pull(m), std::nullopt);
  EXPECT_EQ(service_.received().size(), requests) << "nothing is sent once signed out";

  ASSERT_EQ(signIn(m, false, "s@example.com", "hunter22"), std::nullopt);
  service_.revokeTokens();
  EXPECT_EQ(pull(m), std::nullopt);
  EXPECT_FALSE(m.cloud.isSignedIn());
  EXPECT_EQ(counted, (std::vector<std::string>{"account.register", "account.signed_out",
                                               "account.login", "account.signed_out"}));
  ZefraCloud::count() = [](std::string_view) {};
}

TEST_F(ZefraCloudService, DeletesTheAccountOnlyWithItsPassword) {
  Machine m(folder_.path(), service_.url(), "m");
  std::optional<std::optional<Failure>> outcome;
  m.cloud.deleteAccount("anything", [&](auto f) { outcome = f; });
  ASSERT_TRUE(outcome.has_value()) << "no token: answered at once";
  EXPECT_EQ(*outcome, std::nullopt);

  ASSERT_EQ(signIn(m, true, "d@example.com", "hunter22"), std::nullopt);
  for (const auto& [password, expected] :
       {std::pair<std::string, std::optional<Failure>>{"nope", Failure::wrongPassword},
        {"hunter22", std::nullopt}}) {
    SCOPED_TRACE(password);
    outcome.reset();
    m.cloud.deleteAccount(password, [&](auto f) { outcome = f; });
    test::runUntil(loop_, [&] { return outcome.has_value(); });
    EXPECT_EQ(*outcome, expected);
  }
  EXPECT_FALSE(m.cloud.isSignedIn());
  EXPECT_EQ(m.cloud.email(), std::nullopt);
}

// A sign-in made in the companion app reaches the running input method, whatever came before it,
// and an answer about an earlier sign-in never ends the one in place.
TEST_F(ZefraCloudService, TheInputMethodFollowsEverySignInOfTheCompanionApp) {
  const std::string email = "same@example.com";
  Machine elsewhere(folder_.path(), service_.url(), "elsewhere");
  ASSERT_EQ(signIn(elsewhere, true, email, "hunter22"), std::nullopt);
  // What happens after the companion app signed in.
  struct Case {
    const char* name;
    std::function<void(Desktop&)> happen;
  } cases[] = {
      {"the service ended the sign-in, then the app signs in again with the same address",
       [&](Desktop& d) {
         ASSERT_TRUE(d.ime.isSignedIn());
         service_.revokeTokens();
         EXPECT_EQ(pull(d.ime), std::nullopt);
         EXPECT_FALSE(d.ime.isSignedIn());
         EXPECT_EQ(d.ime.email(), email);
         EXPECT_EQ(signIn(d.app, false, email, "hunter22"), std::nullopt);
       }},
      {"the app signs out and in again with the same address while a pull is held",
       [&](Desktop& d) {
         ASSERT_TRUE(d.ime.isSignedIn());
         std::optional<std::optional<ZefraCloud::Clip>> pulled;
         d.ime.pull(ZefraCloud::kLongestWait, 0, [&pulled](auto clip) { pulled = clip; });
         test::runUntil(loop_, [&] { return service_.waitingPulls() > 0; });
         d.app.logout();
         EXPECT_EQ(signIn(d.app, false, email, "hunter22"), std::nullopt);
         // Only now is the held pull told that its sign-in has ended.
         service_.wakePulls();
         test::runUntil(loop_, [&] { return pulled.has_value(); });
         EXPECT_EQ(*pulled, std::nullopt);
       }},
      {"the input method's first read of the protected store fails",
       [&](Desktop& d) {
         d.secrets->failingReads = 1;
         EXPECT_FALSE(d.ime.isSignedIn());
         loop_.clock()->advance(platform::RememberingSecretStore::kFailureRetry);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder folder;
    Desktop desktop(folder.path(), service_.url(), loop_.clock());
    ASSERT_EQ(signIn(desktop.app, false, email, "hunter22"), std::nullopt);
    c.happen(desktop);

    EXPECT_TRUE(desktop.ime.isSignedIn());
    EXPECT_TRUE(desktop.app.isSignedIn());
    const auto token = desktop.secrets->read(ZefraCloud::kTokenItem);
    ASSERT_TRUE(token.has_value()) << "the new sign-in's token is kept";
    EXPECT_TRUE(desktop.secrets->read(ZefraCloud::kKeyItem).has_value());
    EXPECT_TRUE(push(desktop.ime, "会议改到三点"));
    EXPECT_EQ(lastBody("/v1/clip/push")["token"], *token);
  }
}

// A sign-in the protected store keeps only half of is no sign-in: what was there stays.
TEST_F(ZefraCloudService, ASignInThatCannotBeKeptLeavesTheEarlierOne) {
  Machine elsewhere(folder_.path(), service_.url(), "elsewhere");
  ASSERT_EQ(signIn(elsewhere, true, "first@example.com", "hunter22"), std::nullopt);
  ASSERT_EQ(signIn(elsewhere, true, "second@example.com", "hunter22"), std::nullopt);
  struct Case {
    const char* name;
    bool earlier;
  } cases[] = {{"an earlier account", true}, {"no earlier account", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m(folder_.path(), service_.url(), c.name);
    if (c.earlier) {
      ASSERT_EQ(signIn(m, false, "first@example.com", "hunter22"), std::nullopt);
    }
    const auto token = m.secrets->read(ZefraCloud::kTokenItem);
    const auto key = m.secrets->read(ZefraCloud::kKeyItem);
    const auto email = m.cloud.email();
    const auto stamp = m.settings->string(ZefraCloud::kSignInKey);
    m.secrets->refusedItem = ZefraCloud::kKeyItem;
    EXPECT_EQ(signIn(m, false, "second@example.com", "hunter22"), Failure::server);
    EXPECT_EQ(m.secrets->read(ZefraCloud::kTokenItem), token);
    EXPECT_EQ(m.secrets->read(ZefraCloud::kKeyItem), key);
    EXPECT_EQ(m.cloud.email(), email);
    EXPECT_EQ(m.settings->string(ZefraCloud::kSignInKey), stamp);
    EXPECT_EQ(m.cloud.isSignedIn(), c.earlier);
    m.secrets->refusedItem.clear();
    EXPECT_EQ(push(m, "晚上七点见"), c.earlier) << "the earlier sign-in still works";
  }
}

}  // namespace
}  // namespace torvik
