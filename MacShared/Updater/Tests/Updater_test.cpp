#include "MacShared/Updater/Updater.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "AppKit/Workspace.h"
#include "Foundation/ManualRunLoop.h"
#include "Foundation/Tests/LoopbackServer.h"
#include "IMECore/L10n/L10n.h"
#include "MacShared/Updater/InstalledRelease.h"
#include "MacShared/Updater/Tests/TestArchive.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

namespace fs = std::filesystem;
using UpdateCheck::Release;
using Updater::Stage;

using test::KeyPair;
using test::sha256;
using test::tarOf;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

constexpr int64_t kBuild = 2026020100;

// Sets environment variables for its lifetime ("" unsets one) and restores them after.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::initializer_list<std::pair<const char*, std::string>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      if (value.empty()) {
        ::unsetenv(name);
      } else {
        ::setenv(name, value.c_str(), 1);
      }
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class UpdateJobTest : public testing::Test {
 protected:
  void SetUp() override {
    // The messages are compared in the interface language they are written in.
    L10n::sync("zh-Hans");
    loop_.installAsMainQueue();
    UpdateCheck::setEnvironment({.allowInsecureForTesting = true, .clock = loop_.clock()});
    server_.server().Get("/pkg", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(served_, "application/octet-stream");
    });
    server_.start();
    home_ = folder_.path();
  }
  void TearDown() override {
    UpdateCheck::setEnvironment({});
    L10n::resetForTesting();
  }

  // The release of `archive`, signed by the test key, served as it stands.
  Release releaseOf(const std::string& archive) {
    served_ = archive;
    return {.version = "2.0",
            .build = kBuild,
            .url = server_.url("/pkg"),
            .size = static_cast<int64_t>(archive.size()),
            .sha256 = sha256(archive),
            .signature = keys_.sign(archive)};
  }

  // Runs a job to its end: the last stage it reported (none after a relaunch).
  std::optional<Stage> run(const Release& release) {
    std::optional<Stage> last;
    Updater::Job::Options options{.dir = home_ / "cache/ZefraUpdate",
                                  .installRoot = home_ / "lib/torvik",
                                  .supportDir = home_ / "share/Torvik",
                                  .trustedKeys = {keys_.publicKey},
                                  .http = &http_,
                                  .launch = &launch,
                                  .terminate = [this] { terminated_ = true; },
                                  .runningProgram = "/bin/true"};
    stages_.clear();
    auto job = Updater::Job::make(
        release,
        [&](const Stage& s) {
          last = s;
          stages_.push_back(s);
        },
        options);
    job->start();
    test::runUntil(loop_, [&] {
      loop_.advanceBy(0.5);
      return terminated_ || (last && last->kind == Stage::Kind::failed);
    });
    return terminated_ ? std::nullopt : last;
  }

  static bool launch(const fs::path& program, std::span<const std::string> arguments) {
    return platform::Workspace::spawnDetached(program, arguments).has_value();
  }

  [[nodiscard]] fs::path current() const { return home_ / "lib/torvik/current"; }

  platform::ManualRunLoop loop_;
  platform::CurlHttpClient http_{{.clock = loop_.clock()}};
  std::string served_;
  test::LoopbackServer server_;
  test::TempFolder folder_;
  fs::path home_;
  KeyPair keys_;
  bool terminated_ = false;
  std::vector<Stage> stages_;  // every stage the last run() reported, in order
};

TEST_F(UpdateJobTest, CheckedReleaseIsVerifiedInstalledInHomeAndRelaunchedWithUpdated) {
  // A temporary HOME: the job's folders are the user's own (~/.cache, ~/.local).
  const ScopedEnvironment home{
      {"HOME", home_.string()}, {"XDG_CACHE_HOME", ""}, {"XDG_DATA_HOME", ""}};
  const fs::path seen = home_ / "relaunched-with";
  const std::string script = "#!/bin/sh\nprintf '%s' \"$*\" > '" + seen.string() + "'\n";
  const auto offered = releaseOf(tarOf({{"bin", "", AE_IFDIR},
                                        {"bin/Zefra", script},
                                        {"share/torvik/notes.txt", "new"},
                                        {"bin/TorvikIME", "", AE_IFLNK, "Zefra"}}));
  server_.server().Post("/v1/update", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"ok":true,"update":)" + offered.encoded() + "}", "application/json");
  });
  auto store = std::make_shared<platform::SettingsStore>(home_ / ".config", "suite");
  Updater::setDefaults(store);
  UpdateCheck::setEnvironment({.endpoint = server_.url("/v1/update"),
                               .allowInsecureForTesting = true,
                               .buildText = std::to_string(kBuild - 1),
                               .clock = loop_.clock(),
                               .http = &http_});
  int changes = 0;
  const auto observer = Updater::addObserver([&] { ++changes; });
  std::optional<UpdateCheck::Outcome> outcome;
  Updater::check(/*force=*/false, [&](const UpdateCheck::Outcome& o) { outcome = o; });
  test::runUntil(loop_, [&] { return outcome.has_value(); });
  Updater::removeObserver(observer);
  EXPECT_EQ(changes, 1);
  const auto release = UpdateCheck::available(*store);
  ASSERT_EQ(release, offered);

  auto options = Updater::Job::defaultOptions();
  EXPECT_EQ(options.installRoot, home_ / ".local/lib/torvik");
  options.trustedKeys = {keys_.publicKey};
  options.http = &http_;
  std::vector<std::string> steps;
  options.restartInputMethod = [&] { steps.emplace_back("restart input method"); };
  options.launch = [&](const fs::path& program, std::span<const std::string> arguments) {
    steps.emplace_back("launch");
    return launch(program, arguments);
  };
  options.terminate = [this] { terminated_ = true; };
  std::optional<Stage> failed;
  auto job = Updater::Job::make(
      *release,
      [&](const Stage& s) {
        if (s.kind == Stage::Kind::failed) failed = s;
      },
      options);
  job->start();
  test::runUntil(loop_, [&] {
    loop_.advanceBy(0.5);
    return terminated_ || failed.has_value();
  });
  ASSERT_FALSE(failed) << failed->message;
  const fs::path current = home_ / ".local/lib/torvik/current";
  EXPECT_EQ(fs::read_symlink(current), fs::path("versions") / std::to_string(kBuild));
  EXPECT_EQ(readFile(current / "share/torvik/notes.txt"), "new");
  EXPECT_EQ(readFile(home_ / ".local/share/Torvik/updating"), std::to_string(kBuild));
  EXPECT_FALSE(
      fs::exists(home_ / ".cache/ZefraUpdate" / ("Zefra-" + std::to_string(kBuild) + ".pkg")));
  for (int i = 0; i < 500 && readFile(seen).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(readFile(seen), "--updated");
  // The input method quits only once the new version is in place, so that the one started
  // again finds it.
  EXPECT_EQ(steps, (std::vector<std::string>{"restart input method", "launch"}));
  // The programs the desktop starts hand over to it: the app's file, not the package's link.
  const fs::path installed = options.installRoot / "versions" / std::to_string(kBuild) / "bin";
  EXPECT_EQ(Updater::newerInstalledProgram(options.installRoot, "Zefra", kBuild - 1, "/bin/true"),
            installed / "Zefra");
  EXPECT_EQ(
      Updater::newerInstalledProgram(options.installRoot, "TorvikIME", kBuild - 1, "/bin/true"),
      std::nullopt);

  // The relaunched app's clean-up.
  Updater::noteUpdated(options.supportDir);
  EXPECT_FALSE(fs::exists(home_ / ".local/share/Torvik/updating"));
  EXPECT_FALSE(store->hasPersistedValue(UpdateCheck::kAvailableKey));
  Updater::setDefaults(nullptr);
}

TEST_F(UpdateJobTest, BadPackagesAreRefusedWithTheirMessageAndNothingIsInstalledOrLost) {
  // An earlier version stays in place whatever the new package does.
  fs::create_directories(home_ / "lib/torvik/versions/1");
  fs::create_directory_symlink("versions/1", current());
  const std::string good = tarOf({{"bin/Zefra", "#!/bin/sh\n"}});
  const KeyPair stranger;
  struct Case {
    const char* name;
    std::function<Release(Release)> change;
    std::string expected;
  } cases[] = {
      {"too large",
       [&](Release r) {
         r.size -= 1;
         return r;
       },
       "安装包不完整（大小对不上），请重试"},
      {"cut short",
       [&](Release r) {
         served_ = good.substr(0, good.size() / 2);
         return r;
       },
       "安装包不完整（大小对不上），请重试"},
      {"wrong digest",
       [&](Release r) {
         r.sha256[0] = r.sha256[0] == 'a' ? 'b' : 'a';
         return r;
       },
       "安装包校验没通过（内容和后台登记的不一致）"},
      {"no digest",
       [&](Release r) {
         r.sha256.pop_back();
         return r;
       },
       "安装包校验信息缺失"},
      {"signed by another key",
       [&](Release r) {
         r.signature = stranger.sign(good);
         return r;
       },
       "安装包的签名不对，已取消更新"},
      {"unsigned",
       [&](Release r) {
         r.signature.clear();
         return r;
       },
       "安装包的签名不对，已取消更新"},
      {"parent path",
       [&](Release) {
         return releaseOf(tarOf({{"../escape", "x"}}));
       },
       "安装失败（1）：entry outside the folder: ../escape"},
      {"absolute path",
       [&](Release) {
         return releaseOf(tarOf({{"/tmp/escape", "x"}}));
       },
       "安装失败（1）：entry outside the folder: /tmp/escape"},
      {"link out",
       [&](Release) {
         return releaseOf(tarOf({{"bin/sh", "", AE_IFLNK, "../../../bin/sh"}}));
       },
       "安装失败（1）：link out of the folder: bin/sh"},
      {"device",
       [&](Release) {
         return releaseOf(tarOf({{"dev/null", "", AE_IFCHR}}));
       },
       "安装失败（1）：not a file or folder: dev/null"},
      {"not found",
       [&](Release r) {
         r.url = server_.url("/missing");
         return r;
       },
       "下载失败（服务器返回 404）"},
      {"server gone",
       [&](Release r) {
         r.url = "http://127.0.0.1:1/pkg";  // nothing listens on port 1
         return r;
       },
       "下载失败：未能连接到服务器。"},
      {"address not https",
       [&](Release r) {
         r.url = "http://example.com/pkg";
         return r;
       },
       "下载地址不对"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = run(c.change(releaseOf(good)));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->message, c.expected);
    EXPECT_EQ(fs::read_symlink(current()), "versions/1");
    EXPECT_FALSE(fs::exists(home_ / "lib/torvik/versions" / std::to_string(kBuild)));
    EXPECT_FALSE(fs::exists(home_ / "escape"));
    EXPECT_FALSE(fs::exists(home_ / "share/Torvik/updating"));
  }
}

TEST_F(UpdateJobTest, DownloadProgressRisesAgainstTheResponseLengthOrElseTheReleaseSize) {
  // Big enough to arrive in many network chunks, so that bytes are told before the last ones.
  const std::string archive =
      tarOf({{"bin/Zefra", "#!/bin/sh\n"}, {"share/torvik/filler", std::string(1 << 20, 'x')}});
  // The same bytes without a length: chunked, in pieces of 64 KiB.
  server_.server().Get("/pkg-chunked", [this](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [this](size_t offset,
                                                                        httplib::DataSink& sink) {
      if (offset >= served_.size()) {
        sink.done();
      } else {
        sink.write(served_.data() + offset, std::min<size_t>(64 << 10, served_.size() - offset));
      }
      return true;
    });
  });
  struct Case {
    const char* name;
    const char* path;
    bool sized;  // the release gives the package's size
  } cases[] = {
      // What the service sends when it has no size: 0.
      {"the response's length, the release giving no size", "/pkg", false},
      {"the release's size, the response giving no length", "/pkg-chunked", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Release release = releaseOf(archive);
    release.url = server_.url(c.path);
    if (!c.sized) release.size = 0;
    terminated_ = false;
    const auto result = run(release);
    ASSERT_FALSE(result.has_value()) << result->message;
    const auto verifying = std::ranges::find(stages_, Stage::verifying());
    ASSERT_NE(verifying, stages_.end());
    std::vector<double> fractions;
    for (auto stage = stages_.begin(); stage != verifying; ++stage) {
      ASSERT_EQ(stage->kind, Stage::Kind::downloading);
      fractions.push_back(stage->progress);
    }
    EXPECT_TRUE(std::ranges::is_sorted(fractions));
    EXPECT_TRUE(std::ranges::any_of(fractions, [](double f) { return f > 0 && f < 1; }));
    EXPECT_EQ(fractions.back(), 1.0);
  }
}

TEST(Updater, OSVersionIsPaddedToThreeParts) {
  struct Case {
    const char* osRelease;
    const char* expected;
  } cases[] = {{"NAME=Debian\nVERSION_ID=\"12\"\n", "12.0.0"},
               {"VERSION_ID=22.04\n", "22.4.0"},
               {"VERSION_ID='3.19.1'", "3.19.1"},
               {"VERSION=\"2024.1 (rolling)\"", "2024.1.0"},
               {"NAME=Arch", "0.0.0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.osRelease);
    EXPECT_EQ(Updater::paddedOSVersion(c.osRelease), c.expected);
  }
}

TEST(Updater, ToastIsDueOnceForANewBuildThenDailyAtMostThriceOrEveryFiveMinutesIfMandatory) {
  auto clock = std::make_shared<platform::ManualClock>(1'800'000'000.0);
  UpdateCheck::setEnvironment({.buildText = "2026010100", .clock = clock});
  test::TempFolder folder;
  auto store = std::make_shared<platform::SettingsStore>(folder.path(), "suite");
  Updater::setDefaults(store);
  Release release{.build = 2026010101, .url = "https://x/p"};
  ASSERT_TRUE(store->setString(UpdateCheck::kAvailableKey, release.encoded()));
  struct Step {
    double advance;
    bool due;
  } ordinary[] = {{0, true}, {60, false}, {86400, true}, {86399, false}, {1, true}, {86400, false}};
  for (const auto& step : ordinary) {
    clock->advance(step.advance);
    EXPECT_EQ(Updater::promptIfDue().has_value(), step.due) << clock->now();
  }
  release.mandatory = true;
  ASSERT_TRUE(store->setString(UpdateCheck::kAvailableKey, release.encoded()));
  EXPECT_TRUE(Updater::promptIfDue().has_value());  // count 3 < any limit for mandatory ones
  clock->advance(299);
  EXPECT_FALSE(Updater::promptIfDue().has_value());
  clock->advance(1);
  EXPECT_TRUE(Updater::promptIfDue().has_value());
  release.build += 1;  // a later build starts again
  release.mandatory = false;
  ASSERT_TRUE(store->setString(UpdateCheck::kAvailableKey, release.encoded()));
  EXPECT_TRUE(Updater::promptIfDue().has_value());
  EXPECT_EQ(store->integer(Updater::kPromptCountKey), 1);
  Updater::setDefaults(nullptr);
  UpdateCheck::setEnvironment({});
}

// What an update left in the user's home is run only when it is what the update job writes, is
// newer, and no one but this user could have changed it.
TEST(InstalledRelease, OnlyANewerReleaseTheJobInstalledIsHandedOverTo) {
  const test::TempFolder folder;
  const fs::path root = folder.path() / "lib/torvik";
  const auto place = [&](const std::string& build, mode_t mode) {
    const fs::path bin = root / "versions" / build / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "Zefra") << "#!/bin/sh\n";
    ::chmod((bin / "Zefra").c_str(), mode);
    return bin / "Zefra";
  };
  const auto link = [&](const std::string& target) {
    fs::remove(root / "current");
    fs::create_directory_symlink(target, root / "current");
  };
  const fs::path program = place("2000000005", 0755);
  place("2000000006", 0775);
  place("2000000007", 0644);
  fs::create_directories(root / "versions/2000000008/bin");
  fs::create_symlink("/bin/sh", root / "versions/2000000008/bin/Zefra");
  struct Case {
    const char* link;  // "" for none
    std::optional<int64_t> running;
    bool handsOver;
  } cases[] = {
      {"versions/2000000005", 2000000004, true},
      {"versions/2000000005", 2000000005, false},
      {"versions/2000000005", 2000000009, false},
      // A developer build that checks for no release runs as it is.
      {"versions/2000000005", std::nullopt, false},
      {"", 1, false},
      // Links the job never writes.
      {"versions/2000000005/", 1, false},
      {"versions/../versions/2000000005", 1, false},
      {"/tmp/versions/2000000005", 1, false},
      {"versions/20x", 1, false},
      {"elsewhere/2000000005", 1, false},
      // Group-writable, not executable, or a link out of the folder.
      {"versions/2000000006", 1, false},
      {"versions/2000000007", 1, false},
      {"versions/2000000008", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    fs::remove(root / "current");
    if (*c.link) link(c.link);
    const auto found = Updater::newerInstalledProgram(root, "Zefra", c.running, "/bin/true");
    EXPECT_EQ(found.has_value(), c.handsOver);
    if (found) {
      EXPECT_EQ(*found, program);
    }
  }
  link("versions/2000000005");
  // What runs already is not started again, nor a name that reaches elsewhere.
  EXPECT_EQ(Updater::newerInstalledProgram(root, "Zefra", 1, program), std::nullopt);
  EXPECT_EQ(Updater::newerInstalledProgram(root, "../bin/Zefra", 1, "/bin/true"), std::nullopt);
  EXPECT_EQ(Updater::installedRelease(root)->build, 2000000005);
}

// The release check asks where the settings point when it runs, not where they pointed at start;
// a developer build's own endpoint comes before them.
TEST(Updater, TheReleaseCheckAsksAtTheServiceAddressOfTheMoment) {
  platform::ManualRunLoop loop;
  loop.installAsMainQueue();
  test::LoopbackServer first, second, debug;
  for (auto* server : {&first, &second, &debug}) {
    server->server().Post("/v1/update", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"ok":true})", "application/json");
    });
    server->start();
  }
  // Gone before the servers, so that they need not wait for its open connections.
  platform::CurlHttpClient http({.clock = loop.clock()});
  test::TempFolder folder;
  auto store = std::make_shared<platform::SettingsStore>(folder.path(), "suite");
  // A developer build that asks as the release build of "update.debugBuild" would.
  UpdateCheck::setEnvironment({.buildText = "7", .clock = loop.clock(), .http = &http});
  ASSERT_TRUE(store->setInteger(UpdateCheck::kDebugBuildKey, 2026010100));
  Updater::setDefaults(store);
  struct Case {
    std::string service;
    std::string debugEndpoint;
    std::vector<size_t> asked;  // requests each server has had, first, second, debug
    bool answered;
  } cases[] = {
      {first.url(), "", {1, 0, 0}, true},
      {second.url() + "/", "", {1, 1, 0}, true},
      {"", "", {1, 1, 0}, false},
      {second.url(), debug.url("/v1/update"), {1, 1, 1}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.service + " " + c.debugEndpoint);
    ASSERT_TRUE(store->setString("cloudBaseURL", c.service));
    ASSERT_TRUE(store->setString(Updater::kDebugEndpointKey, c.debugEndpoint));
    std::optional<UpdateCheck::Outcome> outcome;
    Updater::check(/*force=*/true, [&](const UpdateCheck::Outcome& o) { outcome = o; });
    test::runUntil(loop, [&] { return outcome.has_value(); });
    EXPECT_EQ(outcome.has_value() && outcome->answered, c.answered);
    EXPECT_EQ((std::vector<size_t>{first.received().size(), second.received().size(),
                                   debug.received().size()}),
              c.asked);
  }
  Updater::setDefaults(nullptr);
  UpdateCheck::setEnvironment({});
}

}  // namespace
}  // namespace torvik
