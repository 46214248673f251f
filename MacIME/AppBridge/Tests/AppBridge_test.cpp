#include "MacIME/AppBridge/AppBridge.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "AppKit/QtMainExecutor.h"
#include "Foundation/Logger.h"
#include "Foundation/ManualRunLoop.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Analytics/Analytics.h"
#include "IMECore/L10n/L10n.h"
#include "InputMethodKit/DBus/Tests/SignalRecorder.h"
#include "InputMethodKit/Testing/PrivateBus.h"
#include "MacIME/AppBridge/BridgeSeams.h"
#include "MacIME/AppBridge/DBusAppChannel.h"
#include "MacIME/InputController/ControllerSeams.h"
#include "MacIME/InputController/MenuSeams.h"
#include "MacIME/MacServices/Tests/HostFixture.h"
#include "TestSupport/TempFolder.h"

namespace torvik::test {
namespace {

// The whole program talks over a bus of its own, keeps its settings in a temporary folder and
// has one application (offscreen) for the D-Bus connection's events.
class BridgeEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/torvik-bridge-XXXXXX";
    if (::mkdtemp(pattern)) {
      folder_ = pattern;
      ::setenv("XDG_CONFIG_HOME", pattern, 1);
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    bus_ = std::make_unique<imk::PrivateBus>(imk::PrivateBus::defaultConfig());
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override {
    // Before static destruction, so Qt frees its caches and the bus connection goes first.
    app_.reset();
    bus_.reset();
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

 private:
  std::filesystem::path folder_;
  std::unique_ptr<imk::PrivateBus> bus_;
  std::unique_ptr<QApplication> app_;
  static inline int argc_ = 1;
  static inline char name_[5] = "test";
  static inline char* argv_[2] = {name_, nullptr};
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new BridgeEnvironment);

using Events = std::vector<std::pair<std::string, std::string>>;

// What the bridge asked of the features beside it, in order.
struct Calls {
  std::vector<std::string> log;
};

class FakeChannel final : public AppBridgeChannel {
 public:
  void listen(CommandHandler handler) override { handler_ = std::move(handler); }
  void post(std::string_view name, std::string_view message) override {
    events.emplace_back(std::string(name), std::string(message));
  }
  void send(const AppBridgeUserInfo& info) { handler_(info); }
  [[nodiscard]] bool listening() const { return static_cast<bool>(handler_); }

  Events events;

 private:
  CommandHandler handler_;
};

class RecordingAnalytics final : public Analytics {
 public:
  void count(std::string_view name, int64_t amount) override {
    counted.push_back(std::string(name) + "=" + std::to_string(amount));
  }
  std::vector<std::string> counted;
};

class FakeDesktop final : public DesktopServices {
 public:
  explicit FakeDesktop(Calls& calls) : calls_(calls) {}
  bool accessibilityTrusted() const override { return trusted; }
  void requestAccessibility() override {
    calls_.log.push_back("requestAccessibility");
    trusted = true;
  }
  bool screenCaptureAllowed() const override { return captureAllowed; }
  void requestScreenCapture() override {
    calls_.log.push_back("requestScreenCapture");
    captureAllowed = true;
  }
  bool trusted = false;
  bool captureAllowed = false;

 private:
  Calls& calls_;
};

class FakeFiles final : public ReplyUserFiles {
 public:
  explicit FakeFiles(Calls& calls) : calls_(calls) {}
  void saveMessages() override { calls_.log.push_back("saveMessages"); }
  void clearMessages() override { calls_.log.push_back("clearMessages"); }
  void analyzeStyle(std::function<void(std::string)> completion) override {
    calls_.log.push_back("analyzeStyle");
    completion("素材还不够：在聊天软件里多发几条消息后再试");
  }
  void clearStyle() override { calls_.log.push_back("clearStyle"); }

 private:
  Calls& calls_;
};

class FakeScreenshots final : public ScreenshotFeatures {
 public:
  explicit FakeScreenshots(Calls& calls) : calls_(calls) {}
  void screenshotTranslate(bool wholeImage) override {
    calls_.log.push_back(wholeImage ? "capture image" : "capture region");
  }
  void updateBall() override { calls_.log.push_back("updateBall"); }
  void updateScreenshotWatch() override { calls_.log.push_back("updateScreenshotWatch"); }

 private:
  Calls& calls_;
};

class FakeMessaging final : public ChatMessaging {
 public:
  explicit FakeMessaging(Calls& calls) : calls_(calls) {}
  void run(std::string_view app, std::string_view to, std::string_view text, bool send,
           Done done) override {
    calls_.log.push_back("send " + std::string(app) + "|" + std::string(to) + "|" +
                         std::string(text) + "|" + (send ? "send" : "type"));
    pending = std::move(done);
  }
  Done pending;

 private:
  Calls& calls_;
};

class FakeWordPacks final : public WordPackUpdates {
 public:
  explicit FakeWordPacks(Calls& calls) : calls_(calls) {}
  void check(bool force) override { calls_.log.push_back(force ? "check forced" : "check"); }

 private:
  Calls& calls_;
};

class FakeUpdates final : public UpdateNotices {
 public:
  explicit FakeUpdates(Calls& calls) : calls_(calls) {}
  void updateChanged() override { calls_.log.push_back("updateChanged"); }

 private:
  Calls& calls_;
};

// The bridge over a fake channel, on virtual time, with the host's tiny engine. The status queue
// runs on a loop of its own, apart from the main queue's.
class AppBridgeTest : public ::testing::Test {
 protected:
  AppBridgeTest() : loop_(host_.sharedClock()), statusLoop_(host_.sharedClock()) {
    loop_.installAsMainQueue();
    L10n::resetForTesting();
    L10n::setResourceBundle(std::nullopt);
    Analytics::setShared(analytics_);
    DesktopServices::setShared(desktop_);
    ReplyUserFiles::setShared(std::make_shared<FakeFiles>(calls_));
    ScreenshotFeatures::setShared(std::make_shared<FakeScreenshots>(calls_));
    ChatMessaging::setShared(messaging_);
    WordPackUpdates::setShared(std::make_shared<FakeWordPacks>(calls_));
    UpdateNotices::setShared(std::make_shared<FakeUpdates>(calls_));
    AppBridge::start({.channel = channel_,
                      .settings = store_,
                      .clock = host_.sharedClock(),
                      .statusQueue = statusQueue_});
    settle();
  }
  ~AppBridgeTest() override {
    AppBridge::resetForTesting();
    Analytics::setShared(nullptr);
    DesktopServices::setShared(nullptr);
    ReplyUserFiles::setShared(nullptr);
    ScreenshotFeatures::setShared(nullptr);
    ChatMessaging::setShared(nullptr);
    WordPackUpdates::setShared(nullptr);
    UpdateNotices::setShared(nullptr);
    L10n::resetForTesting();
  }

  void command(AppBridgeUserInfo info) {
    channel_->send(info);
    settle();
  }
  // Runs what is due on the status queue, then on the main queue.
  void settle() {
    statusLoop_.runUntilIdle();
    loop_.runUntilIdle();
  }
  // Moves time forward on the main queue, then lets the status queue catch up.
  void advanceBy(double seconds) {
    loop_.advanceBy(seconds);
    settle();
  }
  // Events and calls from now on.
  void forget() {
    channel_->events.clear();
    calls_.log.clear();
  }

  ScopedHost host_;
  platform::ManualRunLoop loop_;
  platform::ManualRunLoop statusLoop_;
  std::shared_ptr<platform::DispatchQueue> statusQueue_ = statusLoop_.makeQueue("status");
  TempFolder folder_;
  std::shared_ptr<platform::SettingsStore> store_ =
      std::make_shared<platform::SettingsStore>(folder_.path(), "bridge");
  std::shared_ptr<FakeChannel> channel_ = std::make_shared<FakeChannel>();
  Calls calls_;
  std::shared_ptr<RecordingAnalytics> analytics_ = std::make_shared<RecordingAnalytics>();
  std::shared_ptr<FakeDesktop> desktop_ = std::make_shared<FakeDesktop>(calls_);
  std::shared_ptr<FakeMessaging> messaging_ = std::make_shared<FakeMessaging>(calls_);
};

// ---- Start and the status report ----------------------------------------------------------------

TEST_F(AppBridgeTest, StartReportsTheStatusThenEveryTenSecondsAndListens) {
  EXPECT_TRUE(channel_->listening());
  EXPECT_EQ(channel_->events, (Events{{"status", ""}}));
  EXPECT_FALSE(store_->boolean("status.screenCapture"));
  EXPECT_FALSE(store_->boolean("status.accessibility"));
  EXPECT_EQ(store_->doubleValue("status.updatedAt"), host_.clock().now());

  // A second start changes nothing.
  AppBridge::start({.channel = std::make_shared<FakeChannel>()});
  EXPECT_EQ(AppEventSink::shared(), channel_);

  forget();
  desktop_->captureAllowed = true;
  advanceBy(9.9);
  EXPECT_TRUE(channel_->events.empty());
  advanceBy(0.1);
  EXPECT_EQ(channel_->events, (Events{{"status", ""}}));
  EXPECT_TRUE(store_->boolean("status.screenCapture"));
  EXPECT_EQ(store_->doubleValue("status.updatedAt"), host_.clock().now());
  advanceBy(20);
  EXPECT_EQ(channel_->events.size(), 3u);
}

TEST_F(AppBridgeTest, TheStatusKeysAreWrittenOffTheMainQueueAndToldOnceWritten) {
  // Each write flushes the settings file to disk: the main queue, which serves the keys, only
  // takes the state of the moment.
  forget();
  desktop_->captureAllowed = true;
  desktop_->trusted = true;
  const double reportedAt = host_.clock().now();
  loop_.advanceBy(10);
  EXPECT_FALSE(store_->boolean("status.screenCapture"));
  EXPECT_FALSE(store_->boolean("status.accessibility"));
  EXPECT_EQ(store_->doubleValue("status.updatedAt"), reportedAt);
  EXPECT_TRUE(channel_->events.empty());

  // The companion app is told once the keys are there.
  statusLoop_.runUntilIdle();
  EXPECT_TRUE(store_->boolean("status.screenCapture"));
  EXPECT_TRUE(store_->boolean("status.accessibility"));
  EXPECT_EQ(store_->doubleValue("status.updatedAt"), reportedAt + 10);
  EXPECT_TRUE(channel_->events.empty());
  loop_.runUntilIdle();
  EXPECT_EQ(channel_->events, (Events{{"status", ""}}));

  // So is a report the app asks for.
  forget();
  desktop_->captureAllowed = false;
  channel_->send({{"cmd", "status"}});
  loop_.runUntilIdle();
  EXPECT_TRUE(store_->boolean("status.screenCapture"));
  EXPECT_TRUE(channel_->events.empty());
  settle();
  EXPECT_FALSE(store_->boolean("status.screenCapture"));
  EXPECT_EQ(channel_->events, (Events{{"status", ""}}));
}

// ---- The commands
// ---------------------------------------------------------------------------------

TEST_F(AppBridgeTest, EachCommandActsAndAnswersAsListed) {
  std::filesystem::create_directories(host_.support());
  std::ofstream(host_.support() / "import_words.json")
      << R"([{"word":"测试","syllables":["ce","shi"],"count":3,"time":1700000000}])";
  struct Case {
    const char* cmd;
    std::vector<std::string> calls;
    Events events;
  } cases[] = {
      {"settingsChanged", {"updateBall", "updateScreenshotWatch"}, {}},
      {"reanalyzeStyle",
       {"analyzeStyle"},
       {{"styleAnalyzed", "素材还不够：在聊天软件里多发几条消息后再试"}}},
      {"screenshotTranslate", {}, {}},  // the capture comes later
      {"clearMessages", {"clearMessages", "saveMessages", "clearStyle"}, {{"cleared", ""}}},
      {"status", {}, {{"status", ""}}},
      {"checkLexicon", {"check forced"}, {}},
      {"importWords", {}, {{"wordsImported", "1|0"}}},
      {"updateChanged", {"updateChanged"}, {}},
      {"requestScreenCapture", {"requestScreenCapture"}, {}},  // answered a second later
      {"requestAccessibility", {"requestAccessibility"}, {}},
      {"sendMessage", {"send |||type"}, {}},  // answered by the sender
      {"Status", {}, {}},                     // letter case matters
      {"STATUS", {}, {}},
      {"nothing", {}, {}},
      {"", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    forget();
    command({{"cmd", c.cmd}});
    EXPECT_EQ(calls_.log, c.calls);
    EXPECT_EQ(channel_->events, c.events);
  }
  forget();
  command({{"name", "status"}});  // no "cmd"
  command({});
  EXPECT_TRUE(channel_->events.empty());
}

TEST_F(AppBridgeTest, DelayedStepsRunAtTheirTime) {
  forget();
  command({{"cmd", "screenshotTranslate"}});
  advanceBy(0.29);
  EXPECT_TRUE(calls_.log.empty());
  advanceBy(0.01);
  EXPECT_EQ(calls_.log, std::vector<std::string>{"capture region"});

  // The permission state is reported a second after the request, as it is by then.
  for (const char* request : {"requestScreenCapture", "requestAccessibility"}) {
    SCOPED_TRACE(request);
    forget();
    desktop_->trusted = desktop_->captureAllowed = false;
    command({{"cmd", request}});
    advanceBy(0.99);
    EXPECT_TRUE(channel_->events.empty());
    advanceBy(0.01);
    EXPECT_EQ(channel_->events, (Events{{"status", ""}}));
    EXPECT_EQ(store_->boolean("status.screenCapture"),
              std::string(request) == "requestScreenCapture");
    EXPECT_EQ(store_->boolean("status.accessibility"),
              std::string(request) == "requestAccessibility");
  }
}

TEST_F(AppBridgeTest, CountAcceptsOnlyWellFormedNames) {
  struct Case {
    std::string name;
    bool counted;
  } cases[] = {
      {"update.open", true},
      {"ask.", true},
      {"account.login_2", true},
      {"app.page.words_import", true},
      {"app." + std::string(36, 'a'), true},   // 40 characters
      {"app." + std::string(37, 'a'), false},  // 41
      {"app.Open", false},
      {"app.open-page", false},
      {"app.open page", false},
      {"app.é", false},
      {"app.打开", false},
      {"apps.open", false},
      {"type.keys", false},
      {"update", false},
      {"", false},
      {".app.open", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    analytics_->counted.clear();
    command({{"cmd", "count"}, {"name", c.name}});
    EXPECT_EQ(analytics_->counted,
              c.counted ? std::vector<std::string>{c.name + "=1"} : std::vector<std::string>{});
    EXPECT_EQ(AppBridge::isCountableName(c.name), c.counted);
  }
  analytics_->counted.clear();
  command({{"cmd", "count"}});  // no name
  EXPECT_TRUE(analytics_->counted.empty());
}

TEST_F(AppBridgeTest, SendMessageReadsItsArgumentsAndAnswersWithJson) {
  struct Case {
    AppBridgeUserInfo info;
    const char* call;
    bool ok;
    std::string note;
    const char* id;
  } cases[] = {
      {{{"cmd", "sendMessage"},
        {"id", "r1"},
        {"app", "wechat"},
        {"to", "小王"},
        {"text", "晚上见"},
        {"send", "1"}},
       "send wechat|小王|晚上见|send",
       true,
       "已发送",
       "r1"},
      {{{"cmd", "sendMessage"}, {"id", "r2"}, {"to", "小王"}, {"text", "hi"}, {"send", "0"}},
       "send |小王|hi|type",
       false,
       "没说清发给谁、发什么",
       "r2"},
      {{{"cmd", "sendMessage"}, {"to", "a\"b"}, {"text", "x\ny"}, {"send", "true"}},
       "send |a\"b|x\ny|type",
       false,
       "引号\"和\\反斜杠",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    forget();
    command(c.info);
    EXPECT_EQ(calls_.log, std::vector<std::string>{c.call});
    EXPECT_TRUE(channel_->events.empty());
    ASSERT_TRUE(messaging_->pending);
    messaging_->pending(c.ok, c.note);
    ASSERT_EQ(channel_->events.size(), 1u);
    EXPECT_EQ(channel_->events[0].first, "messageResult");
    const auto answer = nlohmann::json::parse(channel_->events[0].second);
    EXPECT_EQ(answer, (nlohmann::json{{"id", c.id}, {"ok", c.ok}, {"note", c.note}}));
  }
  // A note that cannot be written as JSON still gets its event, empty.
  forget();
  command({{"cmd", "sendMessage"}});
  messaging_->pending(false, std::string("\xff\xfe"));
  EXPECT_EQ(channel_->events, (Events{{"messageResult", ""}}));

  // Without the feature, the app hears at once that nothing was sent.
  ChatMessaging::setShared(nullptr);
  forget();
  command({{"cmd", "sendMessage"}, {"id", "r9"}});
  ASSERT_EQ(channel_->events.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(channel_->events[0].second),
            (nlohmann::json{{"id", "r9"}, {"ok", false}, {"note", ""}}));
}

TEST_F(AppBridgeTest, SettingsChangedAppliesLanguageAndFuzzyAndClearsCachesOnlyOnChange) {
  auto* engine = MacEngine::shared();
  ASSERT_NE(engine, nullptr);
  ASSERT_TRUE(store_->setString("uiLanguage", "ko"));
  ASSERT_TRUE(store_->setInteger("fuzzy", 0));
  (void)engine->query("nihao");
  ASSERT_FALSE(engine->caches().exactCache.empty());
  command({{"cmd", "settingsChanged"}});
  EXPECT_EQ(L10n::language(), "ko");
  EXPECT_FALSE(engine->caches().exactCache.empty());  // "fuzzy" unchanged: caches kept

  ASSERT_TRUE(store_->setInteger("fuzzy", 8));
  command({{"cmd", "settingsChanged"}});
  EXPECT_EQ(engine->fuzzy().rawValue, 8);
  EXPECT_TRUE(engine->caches().exactCache.empty());
  (void)engine->query("nihao");
  command({{"cmd", "settingsChanged"}});
  EXPECT_FALSE(engine->caches().exactCache.empty());

  // No stored language: follow the system.
  ASSERT_TRUE(store_->remove("uiLanguage"));
  command({{"cmd", "settingsChanged"}});
  EXPECT_EQ(L10n::language(), "");
}

// ---- The session bus
// ------------------------------------------------------------------------------

TEST(DBusAppChannel, NotificationNamesBecomeValidBusNames) {
  struct Case {
    const char* name;
    const char* path;
    const char* interface;
    const char* member;
  } cases[] = {
      {"com.brovant.zefra.command", "/com/brovant/zefra", "com.brovant.zefra", "command"},
      {"com.brovant.zefra.event", "/com/brovant/zefra", "com.brovant.zefra", "event"},
      {"org.x-y.9z.do-it", "/org/x_y/_9z", "org.x_y._9z", "do_it"},
      {"solo", "/_/_", "_._", "solo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto signal = ZefraBus::busSignal(c.name);
    EXPECT_EQ(signal.path.toStdString(), c.path);
    EXPECT_EQ(signal.interface.toStdString(), c.interface);
    EXPECT_EQ(signal.member.toStdString(), c.member);
  }
}

// The real channel on the test's private session bus; the companion app is the stand-in peer
// program at a path of the test's choosing.
class BridgeBusTest : public ::testing::Test {
 protected:
  BridgeBusTest() : executor_(platform::QtMainExecutor::make()) {
    executor_->installAsMainQueue();
    qDBusRegisterMetaType<QMap<QString, QString>>();
    Analytics::setShared(analytics_);
    DesktopServices::setShared(std::make_shared<FakeDesktop>(calls_));
    // The companion app is a copy of the peer program; the original elsewhere is not it.
    companion_ = folder_ / "Zefra";
    std::filesystem::copy_file(TORVIK_BRIDGE_PEER, companion_);
    channel_ = DBusAppChannel::start(QDBusConnection::sessionBus(), companion_);
    EXPECT_TRUE(channel_);
    AppBridge::start({.channel = channel_, .settings = store_});
  }
  ~BridgeBusTest() override {
    AppBridge::resetForTesting();
    channel_.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("stranger"));
    Analytics::setShared(nullptr);
    DesktopServices::setShared(nullptr);
    platform::resetMainQueue();
  }

  static void spinUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000) loop.processEvents(QEventLoop::AllEvents, 10);
  }

  // Starts a peer program that sends `commands`; returns once they are on the bus. The peer
  // keeps its connection until finish().
  static std::unique_ptr<QProcess> startPeer(const std::filesystem::path& program,
                                             const QStringList& commands) {
    auto peer = std::make_unique<QProcess>();
    peer->start(QString::fromStdString(program.string()), commands);
    EXPECT_TRUE(peer->waitForStarted(10000));
    spinUntil([&] { return peer->canReadLine() || peer->state() == QProcess::NotRunning; });
    EXPECT_EQ(peer->readLine().trimmed().toStdString(), "sent");
    return peer;
  }
  static void finish(QProcess& peer) {
    peer.closeWriteChannel();
    spinUntil([&] { return peer.state() == QProcess::NotRunning; });
    EXPECT_EQ(peer.exitCode(), 0);
  }
  // Runs a peer until `seen` holds.
  static void runPeer(const std::filesystem::path& program, const QStringList& commands,
                      const std::function<bool()>& seen) {
    auto peer = startPeer(program, commands);
    spinUntil(seen);
    finish(*peer);
  }

  bool counted(const std::string& name) const {
    return std::count(analytics_->counted.begin(), analytics_->counted.end(), name + "=1") == 1;
  }

  std::shared_ptr<platform::QtMainExecutor> executor_;
  Calls calls_;
  TempFolder folder_;
  std::filesystem::path companion_;
  std::shared_ptr<platform::SettingsStore> store_ =
      std::make_shared<platform::SettingsStore>(folder_.path(), "bridge");
  std::shared_ptr<RecordingAnalytics> analytics_ = std::make_shared<RecordingAnalytics>();
  std::shared_ptr<DBusAppChannel> channel_;
};

TEST_F(BridgeBusTest, OnlyTheCompanionAppsProcessIsObeyed) {
  platform::LogCapture logs;
  // A peer of this user that is not the companion app: this test program itself, twice.
  auto stranger =
      QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("stranger"));
  ASSERT_TRUE(stranger.isConnected());
  for (const char* name : {"app.from_stranger", "app.from_stranger_again"}) {
    auto signal =
        QDBusMessage::createSignal(QStringLiteral("/com/brovant/zefra"),
                                   QStringLiteral("com.brovant.zefra"), QStringLiteral("command"));
    signal << QVariant::fromValue(
        QMap<QString, QString>{{QStringLiteral("cmd"), QStringLiteral("count")},
                               {QStringLiteral("name"), QString::fromLatin1(name)}});
    ASSERT_TRUE(stranger.send(signal));
  }
  // A round trip: both are on the bus before anything below is sent.
  stranger.call(QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
  // The same program as the companion app, started from another file: not the companion app.
  auto other =
      startPeer(TORVIK_BRIDGE_PEER, {QStringLiteral("cmd=count;name=app.from_other_path")});
  // The companion app: obeyed. Its command reached the bus after the others, so they have all
  // been looked at once it is counted.
  runPeer(companion_, {QStringLiteral("cmd=count;name=app.from_companion")},
          [&] { return counted("app.from_companion"); });
  finish(*other);
  EXPECT_TRUE(counted("app.from_companion"));
  EXPECT_EQ(analytics_->counted.size(), 1u);

  // Each refused sender is logged once.
  const auto messages = logs.messages();
  const auto refusals = std::count_if(messages.begin(), messages.end(), [](const std::string& m) {
    return m.find("拒绝了不是 Zefra 的命令") != std::string::npos;
  });
  EXPECT_EQ(refusals, 2);
}

TEST_F(BridgeBusTest, AMessageIsSentIntoAChatOnlyForTheCompanionApp) {
  auto messaging = std::make_shared<FakeMessaging>(calls_);
  ChatMessaging::setShared(messaging);
  auto stranger =
      QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("stranger"));
  ASSERT_TRUE(stranger.isConnected());
  auto signal =
      QDBusMessage::createSignal(QStringLiteral("/com/brovant/zefra"),
                                 QStringLiteral("com.brovant.zefra"), QStringLiteral("command"));
  signal << QVariant::fromValue(
      QMap<QString, QString>{{QStringLiteral("cmd"), QStringLiteral("sendMessage")},
                             {QStringLiteral("to"), QStringLiteral("stranger")},
                             {QStringLiteral("text"), QStringLiteral("x")},
                             {QStringLiteral("send"), QStringLiteral("1")}});
  ASSERT_TRUE(stranger.send(signal));
  stranger.call(QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
  runPeer(companion_, {QStringLiteral("cmd=sendMessage;app=wechat;to=companion;text=hi;send=1")},
          [&] { return !calls_.log.empty() && calls_.log.back().starts_with("send wechat"); });
  EXPECT_EQ(calls_.log, std::vector<std::string>{"send wechat|companion|hi|send"});
  ChatMessaging::setShared(nullptr);
}

TEST_F(BridgeBusTest, TheCompanionsProgramIsLookedAtForEveryCommand) {
  platform::LogCapture logs;
  const auto refused = [&] {
    const auto messages = logs.messages();
    return std::ranges::any_of(messages, [](const std::string& m) {
      return m.find("拒绝了不是 Zefra 的命令") != std::string::npos;
    });
  };
  auto peer = startPeer(companion_, {QStringLiteral("cmd=count;name=app.before")});
  spinUntil([&] { return counted("app.before"); });
  ASSERT_TRUE(counted("app.before"));
  const auto send = [&](const char* line) {
    peer->write(line);
    spinUntil([&] { return peer->canReadLine(); });
    EXPECT_EQ(peer->readLine().trimmed().toStdString(), "sent");
  };
  // With its program file gone, the running process is no program this side obeys.
  std::filesystem::remove(companion_);
  send("cmd=count;name=app.gone\n");
  spinUntil(refused);
  ASSERT_TRUE(refused());
  // An update puts a new file in its place: the process that was started from the old file is
  // still the companion app, until it restarts into the new one.
  std::filesystem::copy_file(TORVIK_BRIDGE_PEER, companion_);
  send("cmd=count;name=app.after\n");
  // A process of the new file is obeyed; its command came last, so the others were looked at.
  runPeer(companion_, {QStringLiteral("cmd=count;name=app.new")},
          [&] { return counted("app.new"); });
  EXPECT_TRUE(counted("app.new"));
  EXPECT_FALSE(counted("app.gone"));
  EXPECT_TRUE(counted("app.after"));
  finish(*peer);
}

TEST_F(BridgeBusTest, EventsTravelAsStringMaps) {
  imk::SignalRecorder recorder;
  auto listener =
      QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("listener"));
  const auto event = ZefraBus::busSignal(AppBridge::eventName);
  ASSERT_TRUE(listener.connect(QString(), event.path, event.interface, event.member, &recorder,
                               SLOT(record(QDBusMessage))));
  auto eventsNamed = [&](const QString& name) {
    std::vector<QMap<QString, QString>> found;
    for (const auto& message : recorder.messages) {
      EXPECT_EQ(message.signature().toStdString(), "a{ss}");
      const auto info = qdbus_cast<QMap<QString, QString>>(message.arguments().constFirst());
      if (info.value(QStringLiteral("event")) == name) found.push_back(info);
    }
    return found;
  };
  // The companion app's "status" is answered on the bus.
  runPeer(companion_, {QStringLiteral("cmd=status")},
          [&] { return !eventsNamed(QStringLiteral("status")).empty(); });
  const auto status = eventsNamed(QStringLiteral("status"));
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status.front(),
            (QMap<QString, QString>{{QStringLiteral("event"), QStringLiteral("status")},
                                    {QStringLiteral("message"), QString()}}));

  AppBridge::post("wordsImported", "2|1");
  spinUntil([&] { return !eventsNamed(QStringLiteral("wordsImported")).empty(); });
  const auto imported = eventsNamed(QStringLiteral("wordsImported"));
  ASSERT_EQ(imported.size(), 1u);
  EXPECT_EQ(imported.front().value(QStringLiteral("message")), QStringLiteral("2|1"));
  QDBusConnection::disconnectFromBus(QStringLiteral("listener"));
}

}  // namespace
}  // namespace torvik::test
