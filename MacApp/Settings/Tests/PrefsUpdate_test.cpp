// The app's update controller over the real update job, against a release service on 127.0.0.1:
// the release check's outcomes, the update the input method asks for, installed into a
// temporary home and relaunched with "--updated", the relaunched app's clean-up, and every
// package the job must refuse.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Foundation/ManualRunLoop.h"
#include "Foundation/Tests/LoopbackServer.h"
#include "IMECore/L10n/L10n.h"
#include "MacApp/Settings/Prefs.h"
#include "MacApp/Settings/Testing/FakeDesktop.h"
#include "MacApp/Settings/Testing/RecordingChannel.h"
#include "MacShared/Updater/Tests/TestArchive.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

namespace fs = std::filesystem;
using Kind = Updater::Stage::Kind;
using UpdateCheck::Release;

constexpr int64_t kBuild = 2026030100;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class PrefsUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loop_.installAsMainQueue();
    L10n::resetForTesting();
    L10n::setLanguage("zh-Hans");
    server_.server().Post("/v1/update", [this](const httplib::Request&, httplib::Response& res) {
      res.status = updateStatus_;
      res.set_content(updateReply_, "application/json");
    });
    server_.server().Get("/pkg", [this](const httplib::Request&, httplib::Response& res) {
      res.status = packageStatus_;
      res.set_content(package_, "application/octet-stream");
    });
    server_.start();
    useSuite("suite");
    // A developer build, checking as the build before the offered one.
    UpdateCheck::setEnvironment({.endpoint = server_.url("/v1/update"),
                                 .buildText = "1000",
                                 .versionText = "1.0",
                                 .clock = loop_.clock(),
                                 .http = &http_});
    Updater::setJobOptions([this] {
      return Updater::Job::Options{
          .dir = home() / ".cache/ZefraUpdate",
          .installRoot = home() / ".local/lib/torvik",
          .supportDir = support(),
          .trustedKeys = {keys_.publicKey},
          .http = &http_,
          .launch =
              [this](const fs::path& program, std::span<const std::string> arguments) {
                launched_.emplace_back(program.string());
                launched_.insert(launched_.end(), arguments.begin(), arguments.end());
                return true;
              },
          .terminate = [this] { terminated_ = true; },
          .runningProgram = "/usr/bin/Zefra"};
    });
  }
  void TearDown() override {
    prefs_.reset();
    Updater::job().reset();
    Updater::setJobOptions(nullptr);
    Updater::setDefaults(nullptr);
    Updater::setCount(nullptr);
    UpdateCheck::setEnvironment({});
    L10n::resetForTesting();
  }

  fs::path home() const { return folder_ / "home"; }
  fs::path support() const { return home() / ".local/share/Torvik"; }

  // A fresh settings suite for the update state (and the model), checking as a development
  // build that "update.debugBuild" lets through.
  void useSuite(const std::string& name, bool debugBuild = true) {
    suite_ =
        std::make_shared<platform::SettingsStore>(folder_ / name, std::string(Prefs::kSuiteName));
    if (debugBuild) static_cast<void>(suite_->setInteger(UpdateCheck::kDebugBuildKey, kBuild - 1));
    Updater::setDefaults(suite_);
  }
  // The test switch: the service and plain-http packages on 127.0.0.1.
  void useTestEndpoint() {
    static_cast<void>(suite_->setString(Updater::kDebugEndpointKey, server_.url("/v1/update")));
  }

  Prefs& make(std::vector<std::string> arguments = {}) {
    prefs_ = std::make_unique<Prefs>(Prefs::Services{.d = suite_,
                                                     .supportDir = support(),
                                                     .channel = channel_,
                                                     .desktop = desktop_,
                                                     .arguments = std::move(arguments)});
    stages_.clear();
    prefs_->addObserver([this] {
      const auto& stage = prefs_->state().updateStage;
      if (stage && (stages_.empty() || stages_.back().kind != stage->kind)) {
        stages_.push_back(*stage);
      }
    });
    return *prefs_;
  }

  // The release of `archive`, served at /pkg and signed by `signer` (the trusted key if null).
  Release offer(const std::string& archive, const test::KeyPair* signer = nullptr) {
    package_ = archive;
    Release release{.version = "2.0",
                    .build = kBuild,
                    .notes = "\n\n更快了\n更稳了",
                    .url = server_.url("/pkg"),
                    .size = static_cast<int64_t>(archive.size()),
                    .sha256 = test::sha256(archive),
                    .signature = (signer ? *signer : keys_).sign(archive)};
    updateReply_ = R"({"ok":true,"update":)" + release.encoded() + "}";
    return release;
  }
  static std::string goodArchive() {
    return test::tarOf({{"bin", "", AE_IFDIR}, {"bin/Zefra", "#!/bin/sh\n"}});
  }

  // Runs the loop until the job relaunched the app or failed, or the check answered.
  void settle() {
    test::runUntil(loop_, [&] {
      loop_.advanceBy(0.5);
      const auto& state = prefs_->state();
      const bool failed = state.updateStage && state.updateStage->kind == Kind::failed;
      return terminated_ || failed || (!state.checkingUpdate && !Updater::job());
    });
  }

  std::vector<std::string> counted() const {
    std::vector<std::string> names;
    for (const auto& info : channel_->posted) {
      if (info.contains("cmd") && info.at("cmd") == "count") names.push_back(info.at("name"));
    }
    return names;
  }

  platform::ManualRunLoop loop_;
  platform::CurlHttpClient http_{{.clock = loop_.clock()}};
  int updateStatus_ = 200;
  std::string updateReply_ = R"({"ok":true})";
  int packageStatus_ = 200;
  std::string package_;
  test::LoopbackServer server_;
  test::TempFolder folder_;
  test::KeyPair keys_;
  std::shared_ptr<platform::SettingsStore> suite_;
  std::shared_ptr<testing::RecordingChannel> channel_ =
      std::make_shared<testing::RecordingChannel>();
  std::shared_ptr<testing::FakeDesktop> desktop_ = std::make_shared<testing::FakeDesktop>();
  std::unique_ptr<Prefs> prefs_;
  std::vector<Updater::Stage> stages_;
  std::vector<std::string> launched_;
  bool terminated_ = false;
};

TEST_F(PrefsUpdateTest, ReleaseCheckOutcomesReachTheSheetAndTheNote) {
  struct Case {
    const char* what;
    bool debugBuild;
    int status;
    bool offered;
    bool mandatory;
    bool force;
    bool requested;
    bool showUpdate;
    std::string note;
  };
  const Case cases[] = {
      {"development build, asked", false, 200, true, false, true, false, false,
       "这是开发版，不检查更新"},
      {"development build, quiet", false, 200, true, false, false, false, false, ""},
      {"service fails", true, 500, false, false, true, true, false, "检查失败，请看看网络"},
      {"nothing newer", true, 200, false, false, true, true, false, "已经是最新版本"},
      {"a release, asked", true, 200, true, false, true, true, true, ""},
      {"a mandatory release, quiet", true, 200, true, true, false, true, false, ""},
  };
  // Long after the last check: a quiet check is due.
  loop_.advanceBy(UpdateCheck::kDefaultInterval);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    useSuite("suite" + std::to_string(n++), c.debugBuild);
    useTestEndpoint();
    updateStatus_ = c.status;
    updateReply_ = R"({"ok":true})";
    if (c.offered) {
      auto release = offer(goodArchive());
      release.mandatory = c.mandatory;
      updateReply_ = R"({"ok":true,"update":)" + release.encoded() + "}";
    }
    const size_t before = server_.received().size();
    Prefs& prefs = make();
    prefs.checkUpdate(c.force);
    EXPECT_EQ(prefs.state().checkingUpdate, c.force && c.requested);
    // A quiet check shows nothing while it waits: the answer is awaited by what it changes.
    const bool updates = c.offered && c.requested;
    test::runUntil(loop_, [&] {
      loop_.advanceBy(0.1);
      return !prefs.state().checkingUpdate && prefs.state().update.has_value() == updates &&
             server_.received().size() - before == (c.requested ? 1u : 0u);
    });
    EXPECT_FALSE(prefs.state().checkingUpdate);
    EXPECT_EQ(prefs.state().showUpdate, c.showUpdate);
    EXPECT_EQ(prefs.state().updateNote, c.note);
    EXPECT_EQ(prefs.state().update.has_value(), c.offered && c.requested);
    EXPECT_FALSE(prefs.state().updateStage);
  }
}

TEST_F(PrefsUpdateTest, ACheckWithoutAServiceAddressFailsAndSaysSo) {
  // No "cloudBaseURL" and no test switch: there is nothing to ask.
  auto environment = UpdateCheck::environment();
  environment.endpoint.clear();
  UpdateCheck::setEnvironment(environment);
  struct Case {
    const char* what;
    int64_t debugBuild;
  };
  const Case cases[] = {
      {"a developer build let through by update.debugBuild = 1", 1},
      {"checking as a release build", kBuild - 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    useSuite("noaddress" + std::to_string(n++), /*debugBuild=*/false);
    ASSERT_TRUE(suite_->setInteger(UpdateCheck::kDebugBuildKey, c.debugBuild));
    Prefs& prefs = make();
    prefs.checkUpdate(/*force=*/true);
    test::runUntil(loop_, [&] { return !prefs.state().checkingUpdate; });
    EXPECT_EQ(prefs.state().updateNote, "检查失败，请看看网络");
    EXPECT_FALSE(prefs.state().showUpdate);

    // The input method's "update now" with no release known: the sheet opens on the failure,
    // and no job starts.
    Prefs& prompted = make({"--update"});
    test::runUntil(loop_, [&] { return !prompted.state().checkingUpdate; });
    EXPECT_TRUE(prompted.state().showUpdate);
    EXPECT_EQ(prompted.state().updateNote, "检查失败，请看看网络");
    EXPECT_FALSE(prompted.state().update);
    EXPECT_FALSE(prompted.state().updateStage);
    EXPECT_FALSE(Updater::job());
  }
  EXPECT_TRUE(server_.received().empty());
}

TEST_F(PrefsUpdateTest, StoredMandatoryReleaseOpensTheSheetAtStart) {
  auto release = offer(goodArchive());
  release.mandatory = true;
  UpdateCheck::store(release, 600, *suite_);
  EXPECT_TRUE(make().state().showUpdate);
  release.mandatory = false;
  UpdateCheck::store(release, 600, *suite_);
  EXPECT_FALSE(make().state().showUpdate);
}

TEST_F(PrefsUpdateTest, UpdateAskedByTheInputMethodIsInstalledAndTheRelaunchedAppCleansUp) {
  useTestEndpoint();
  offer(goodArchive());
  // No release known yet: the app checks first, then starts by itself.
  Prefs& prefs = make({"--update"});
  EXPECT_TRUE(prefs.state().showUpdate);
  EXPECT_TRUE(prefs.state().checkingUpdate);
  test::runUntil(loop_, [&] { return prefs.state().updateStage.has_value(); });
  // A second start while the job runs changes nothing.
  const auto running = Updater::job();
  prefs.startUpdate();
  channel_->deliverEvent("showUpdate");
  EXPECT_EQ(Updater::job(), running);
  settle();
  ASSERT_TRUE(terminated_) << (prefs.state().updateStage ? prefs.state().updateStage->message : "");
  std::vector<Kind> kinds;
  for (const auto& stage : stages_) kinds.push_back(stage.kind);
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::downloading, Kind::verifying, Kind::installing}));
  EXPECT_EQ(launched_,
            (std::vector<std::string>{(home() / ".local/lib/torvik/current/bin/Zefra").string(),
                                      "--updated"}));
  EXPECT_EQ(fs::read_symlink(home() / ".local/lib/torvik/current"),
            fs::path("versions") / std::to_string(kBuild));
  EXPECT_EQ(readFile(support() / "updating"), std::to_string(kBuild));
  EXPECT_EQ(counted(), (std::vector<std::string>{"update.start", "update.install"}));

  // The relaunched app: the release is installed, the marker goes, the input method is told.
  channel_->posted.clear();
  Prefs& relaunched = make({"--updated"});
  EXPECT_TRUE(relaunched.justUpdated());
  EXPECT_FALSE(relaunched.state().update);
  EXPECT_FALSE(relaunched.state().showUpdate);
  EXPECT_FALSE(fs::exists(support() / "updating"));
  EXPECT_FALSE(suite_->hasPersistedValue(UpdateCheck::kAvailableKey));
  const auto names = channel_->commandNames();
  EXPECT_NE(std::ranges::find(names, "updateChanged"), names.end());
  EXPECT_EQ(counted(), std::vector<std::string>{"update.done"});
}

TEST_F(PrefsUpdateTest, EveryRefusedPackageShowsItsMessageAndInstallsNothing) {
  const test::KeyPair stranger;
  struct Case {
    const char* what;
    std::function<void(Release&)> spoil;
    std::string message;
    bool testEndpoint = true;
  };
  const Case cases[] = {
      {"signed by another key", [&](Release& r) { r.signature = stranger.sign(package_); },
       "安装包的签名不对，已取消更新"},
      {"no signature", [](Release& r) { r.signature.clear(); }, "安装包的签名不对，已取消更新"},
      {"another digest", [](Release& r) { r.sha256 = std::string(64, 'a'); },
       "安装包校验没通过（内容和后台登记的不一致）"},
      {"no digest", [](Release& r) { r.sha256.clear(); }, "安装包校验信息缺失"},
      {"shorter than registered", [](Release& r) { r.size += 10; },
       "安装包不完整（大小对不上），请重试"},
      {"longer than registered", [](Release& r) { r.size -= 10; },
       "安装包不完整（大小对不上），请重试"},
      {"gone from the server", [this](Release&) { packageStatus_ = 404; },
       "下载失败（服务器返回 404）"},
      {"plain http without the test switch", [](Release&) {}, "下载地址不对", false},
      {"not an address", [](Release& r) { r.url = "zefra"; }, "下载地址不对"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    useSuite("refused" + std::to_string(n++));
    UpdateCheck::setAllowInsecureForTesting(false);
    if (c.testEndpoint) useTestEndpoint();
    packageStatus_ = 200;
    auto release = offer(goodArchive());
    c.spoil(release);
    UpdateCheck::store(release, 600, *suite_);
    Prefs& prefs = make();
    prefs.updateFromPrompt();
    settle();
    ASSERT_TRUE(prefs.state().updateStage);
    EXPECT_EQ(prefs.state().updateStage->kind, Kind::failed);
    EXPECT_EQ(prefs.state().updateStage->message, c.message);
    EXPECT_FALSE(terminated_);
    EXPECT_FALSE(fs::exists(home() / ".local/lib/torvik/current"));
    EXPECT_FALSE(fs::exists(support() / "updating"));
    EXPECT_FALSE(
        fs::exists(home() / ".cache/ZefraUpdate" / ("Zefra-" + std::to_string(kBuild) + ".pkg")));
    // The job is released: "重试" starts a new one.
    EXPECT_FALSE(Updater::job());
  }
}

TEST_F(PrefsUpdateTest, AKeptPackageIsReusedOrFetchedAgainAndOthersArePruned) {
  struct Case {
    const char* what;
    bool keptIsGood;
    std::vector<Kind> stages;
    size_t downloads;
  };
  const Case cases[] = {
      {"the kept package passes", true, {Kind::downloading, Kind::verifying, Kind::installing}, 0},
      {"the kept package is damaged",
       false,
       {Kind::downloading, Kind::verifying, Kind::downloading, Kind::verifying, Kind::installing},
       1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    useSuite("kept" + std::to_string(n++));
    useTestEndpoint();
    // The installed job of the case before stays held: that process would have ended.
    Updater::job().reset();
    terminated_ = false;
    fs::remove_all(home() / ".local/lib/torvik");
    const auto release = offer(goodArchive());
    UpdateCheck::store(release, 600, *suite_);
    const fs::path cache = home() / ".cache/ZefraUpdate";
    fs::create_directories(cache);
    const fs::path kept = cache / ("Zefra-" + std::to_string(kBuild) + ".pkg");
    std::ofstream(kept, std::ios::binary) << (c.keptIsGood ? package_ : "damaged");
    for (const char* other : {"Zefra-2026010100.pkg", "install.log", ".partial"}) {
      std::ofstream(cache / other) << "old";
    }
    const auto before = server_.received().size();
    Prefs& prefs = make();
    prefs.startUpdate();
    settle();
    ASSERT_TRUE(terminated_);
    std::vector<Kind> kinds;
    for (const auto& stage : stages_) kinds.push_back(stage.kind);
    EXPECT_EQ(kinds, c.stages);
    size_t downloads = 0;
    const auto received = server_.received();
    for (size_t i = before; i < received.size(); ++i) downloads += received[i].path == "/pkg";
    EXPECT_EQ(downloads, c.downloads);
    EXPECT_FALSE(fs::exists(cache / "Zefra-2026010100.pkg"));
    EXPECT_FALSE(fs::exists(cache / ".partial"));
    EXPECT_EQ(fs::read_symlink(home() / ".local/lib/torvik/current"),
              fs::path("versions") / std::to_string(kBuild));
  }
}

}  // namespace
}  // namespace torvik
