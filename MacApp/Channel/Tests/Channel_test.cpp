// The app's channel on a private session bus with the real TorvikIME on the other end (the test
// program stands in for Zefra: the input method is told that this program is its companion app),
// and a stand-in fcitx5 controller for the status.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QPushButton>
#include <fstream>

#include "AppKit/QtMainExecutor.h"
#include "IMECore/L10n/L10n.h"
#include "InputMethodKit/Testing/PrivateBus.h"
#include "MacApp/Channel/DBusZefraChannel.h"
#include "MacApp/Channel/Fcitx5Profile.h"
#include "MacApp/Channel/Fcitx5Status.h"
#include "MacApp/Pages/TypingPage.h"
#include "MacApp/Settings/Prefs.h"
#include "MacApp/Setup/SetupState.h"
#include "MacApp/Setup/Testing/FakeMachine.h"
#include "MacShared/ZefraBus/ZefraBus.h"

namespace torvik {
namespace {

namespace fs = std::filesystem;

// Settings, user files, resources and the bus are the test program's own.
class BusEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/zefra-channel-XXXXXX";
    if (::mkdtemp(pattern)) folder_ = pattern;
    ::setenv("HOME", pattern, 1);
    ::setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (folder_ / "cache").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    bus_ = std::make_unique<imk::PrivateBus>(imk::PrivateBus::defaultConfig());
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override {
    app_.reset();
    bus_.reset();
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
  }
  static fs::path folder() { return folder_; }

 private:
  static inline fs::path folder_;
  std::unique_ptr<imk::PrivateBus> bus_;
  std::unique_ptr<QApplication> app_;
  static inline int argc_ = 1;
  static inline char name_[5] = "test";
  static inline char* argv_[2] = {name_, nullptr};
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new BusEnvironment);

bool spinUntil(const std::function<bool()>& done, int milliseconds = 15000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < milliseconds) {
    QEventLoop().processEvents(QEventLoop::AllEvents, 10);
  }
  return done();
}

// fcitx5's controller as the status reads it: the input method in use.
class FakeController final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.fcitx.Fcitx.Controller1")

 public:
  QString current = QStringLiteral("TorvikIME");
  int switches = 0;

 public slots:
  QString CurrentInputMethod() { return current; }
  void SetCurrentIM(const QString& name) {
    current = name;
    ++switches;
  }
};

// The input-method program under test, serving this process as its frontend.
class InputMethod {
 public:
  static constexpr const char* kName = "com.brovant.inputmethod.Torvik_Mac_Connection";

  InputMethod() {
    const fs::path resources = BusEnvironment::folder() / "resources";
    fs::create_directories(resources);
    std::ofstream(resources / "lexicon.tsv")
        << "你\tni\t-4000\n泥\tni\t-4200\n尼\tni\t-4300\n拟\tni\t-4400\n逆\tni\t-4500\n"
           "腻\tni\t-4600\n";
    QProcess::execute(QStringLiteral(TORVIK_LEXICON_TOOL),
                      {QStringLiteral("build"), QString::fromStdString(resources / "lexicon.tsv"),
                       QString::fromStdString(resources / "lexicon.bin")});
    for (const auto& table : fs::directory_iterator(TORVIK_SOURCE_RESOURCES)) {
      fs::copy(table.path(), resources / table.path().filename(),
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    // This test program is the companion app the input method obeys.
    std::ofstream(resources / "TorvikIME.conf")
        << "CompanionAppPath=" << fs::read_symlink("/proc/self/exe").string() << "\n";
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TORVIK_RESOURCES"), QString::fromStdString(resources));
    environment.insert(QStringLiteral("TORVIK_ALLOW_ANY_FRONTEND"), QStringLiteral("1"));
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    process_.start(QStringLiteral(TORVIK_IME_PROGRAM), {});
    EXPECT_TRUE(process_.waitForStarted(10000));
    EXPECT_TRUE(spinUntil([] {
      return QDBusConnection::sessionBus().interface()->isServiceRegistered(
          QString::fromLatin1(kName));
    })) << "TorvikIME takes its bus name";
    call(QStringLiteral("Open"),
         {QVariant(QStringLiteral("editor")), QVariant::fromValue(qulonglong{0})});
    call(QStringLiteral("FocusIn"), {});
  }
  ~InputMethod() {
    process_.terminate();
    if (!process_.waitForFinished(20000)) process_.kill();
  }

  // Types `text` key by key; returns what was committed.
  QString type(const QString& text) {
    QString committed;
    for (const QChar c : text) {
      const auto reply = call(QStringLiteral("ProcessKey"), key(c.unicode(), QString(c)));
      committed += commits(reply);
      // The candidates follow a paced computation: a digit must find them shown.
      QEventLoop().processEvents(QEventLoop::AllEvents, 60);
      ::usleep(60000);
    }
    return committed;
  }

  // The titles of the input method's menu, in menu order.
  QStringList menuTitles() {
    QStringList titles;
    const auto reply = call(QStringLiteral("Menu"), {});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return titles;
    const auto items = reply.arguments().at(0).value<QDBusArgument>();
    items.beginArray();
    while (!items.atEnd()) {
      QString id, parent, title;
      uint flags = 0;
      items.beginStructure();
      items >> id >> parent >> title >> flags;
      items.endStructure();
      titles << title;
    }
    items.endArray();
    return titles;
  }

 private:
  static QVariantList key(uint keysym, const QString& text) {
    return {QVariant::fromValue(keysym),        QVariant::fromValue(uint(0)),
            QVariant::fromValue(uint(0)),       QVariant::fromValue(false),
            QVariant::fromValue(qulonglong(0)), QVariant(text)};
  }
  QDBusMessage call(const QString& method, QVariantList arguments) {
    auto message = QDBusMessage::createMethodCall(
        QString::fromLatin1(kName), QStringLiteral("/com/brovant/inputmethod/Server"),
        QStringLiteral("com.brovant.inputmethod.Server1"), method);
    arguments.prepend(QVariant::fromValue(qulonglong{1}));
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().call(message, QDBus::Block, 5000);
  }
  static QString commits(const QDBusMessage& reply) {
    QString text;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 3) return text;
    const auto ops = reply.arguments().at(2).value<QDBusArgument>();
    ops.beginArray();
    while (!ops.atEnd()) {
      uint kind = 0;
      QString value;
      int extra = 0;
      ops.beginStructure();
      ops >> kind >> value >> extra;
      ops.endStructure();
      if (kind == 1) text += value;
    }
    ops.endArray();
    return text;
  }

  QProcess process_;
};

class ChannelBusTest : public ::testing::Test {
 protected:
  ChannelBusTest() : executor_(platform::QtMainExecutor::make()) {
    executor_->installAsMainQueue();
    channel_ = DBusZefraChannel::start(QDBusConnection::sessionBus(), TORVIK_IME_PROGRAM);
    EXPECT_TRUE(channel_);
    channel_->observeEvents([this](const ChannelUserInfo& info) {
      const auto it = info.find("event");
      events_.push_back(it == info.end() ? "" : it->second);
    });
  }
  ~ChannelBusTest() override { platform::resetMainQueue(); }

  std::unique_ptr<Prefs> makePrefs(std::shared_ptr<DesktopStatus> desktop = nullptr) {
    return std::make_unique<Prefs>(Prefs::Services{.d = store_,
                                                   .supportDir = {},
                                                   .channel = channel_,
                                                   .desktop = std::move(desktop),
                                                   .arguments = {}});
  }
  // Asks for the status and waits for its answer: the input method carries out commands in
  // order, so everything sent before has been carried out then.
  bool roundTrip(Prefs& prefs) {
    const auto before = std::count(events_.begin(), events_.end(), "status");
    prefs.command(AppCommand::status);
    return spinUntil([&] { return std::count(events_.begin(), events_.end(), "status") > before; });
  }

  std::shared_ptr<platform::QtMainExecutor> executor_;
  std::shared_ptr<platform::SettingsStore> store_ = std::make_shared<platform::SettingsStore>(
      platform::SettingsStore::defaultFolder(), std::string(Prefs::kSuiteName));
  std::shared_ptr<DBusZefraChannel> channel_;
  std::vector<std::string> events_;
};

TEST_F(ChannelBusTest, ChangesReachTheRunningInputMethod) {
  InputMethod ime;
  const auto prefs = makePrefs();
  ASSERT_TRUE(roundTrip(*prefs));

  // The fifth candidate is on the first page of seven, not on a page of three.
  EXPECT_EQ(ime.type(QStringLiteral("ni5")).toStdString(), "逆");
  prefs->intBinding("pageSize").set(3);
  ASSERT_TRUE(roundTrip(*prefs));
  EXPECT_EQ(store_->integer("pageSize"), 3);
  EXPECT_EQ(ime.type(QStringLiteral("ni5")).toStdString(), "");
  EXPECT_EQ(ime.type(QStringLiteral("3")).toStdString(), "尼");

  // The interface language is taken up only on "settingsChanged": the menu follows it.
  prefs->languageBinding().set("en");
  ASSERT_TRUE(roundTrip(*prefs));
  const auto english = ime.menuTitles();
  prefs->languageBinding().set("ja");
  ASSERT_TRUE(roundTrip(*prefs));
  const auto japanese = ime.menuTitles();
  ASSERT_EQ(english.size(), japanese.size());
  EXPECT_FALSE(english.empty());
  EXPECT_NE(english, japanese);
}

// A page's control takes the same road: the typing page's page-size buttons change what the
// running input method shows on a page.
TEST_F(ChannelBusTest, TypingPageChangeIsAppliedByTheInputMethod) {
  InputMethod ime;
  const auto prefs = makePrefs();
  ASSERT_TRUE(roundTrip(*prefs));
  TypingPage page(*prefs);
  const auto choose = [&page](const QString& size) {
    for (auto* button : page.findChildren<QPushButton*>()) {
      if (button->text() == size) button->click();
    }
  };
  choose(QStringLiteral("5"));
  ASSERT_TRUE(roundTrip(*prefs));
  EXPECT_EQ(store_->integer("pageSize"), 5);
  EXPECT_EQ(ime.type(QStringLiteral("ni6")).toStdString(), "");  // not on a page of five
  EXPECT_EQ(ime.type(QStringLiteral("5")).toStdString(), "逆");
  choose(QStringLiteral("7"));
  ASSERT_TRUE(roundTrip(*prefs));
  EXPECT_EQ(ime.type(QStringLiteral("ni6")).toStdString(), "腻");
}

TEST_F(ChannelBusTest, OnlyTheInputMethodsEventsCount) {
  InputMethod ime;
  const auto prefs = makePrefs();
  // A process that is not the input method (this one) posts an event: ignored.
  auto forger =
      QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("forger"));
  const auto event = ZefraBus::busSignal(ZefraBus::kEvent);
  auto signal = QDBusMessage::createSignal(event.path, event.interface, event.member);
  signal << QVariant::fromValue(
      QMap<QString, QString>{{QStringLiteral("event"), QStringLiteral("styleAnalyzed")},
                             {QStringLiteral("message"), QStringLiteral("forged")}});
  ASSERT_TRUE(forger.send(signal));
  // The input method's own answer comes after the forged event on the bus.
  prefs->command(AppCommand::clearMessages);
  EXPECT_TRUE(spinUntil([&] { return prefs->state().styleStatus == L("已清空"); }));
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "styleAnalyzed"), 0);
  EXPECT_EQ(prefs->state().refresh, 1);
  QDBusConnection::disconnectFromBus(QStringLiteral("forger"));
}

TEST_F(ChannelBusTest, StatusFollowsFcitx5AndTheInputMethodsReport) {
  InputMethod ime;
  const fs::path profile = BusEnvironment::folder() / "config/fcitx5/profile";
  fs::create_directories(profile.parent_path());
  std::ofstream(profile) << "[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=TorvikIME\n\n"
                            "[Groups/0/Items/0]\nName=keyboard-us\nLayout=\n\n"
                            "[Groups/0/Items/1]\nName=TorvikIME\nLayout=\n";
  FakeController controller;
  auto fcitx = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fcitx"));
  ASSERT_TRUE(fcitx.registerService(QStringLiteral("org.fcitx.Fcitx5")));
  ASSERT_TRUE(fcitx.registerObject(QStringLiteral("/controller"), &controller,
                                   QDBusConnection::ExportAllSlots));

  const auto prefs = makePrefs(std::make_shared<Fcitx5Status>(
      QDBusConnection::sessionBus(), Fcitx5Status::Options{.profile = profile, .searchPath = {}}));
  EXPECT_TRUE(prefs->state().imeEnabled);
  EXPECT_TRUE(spinUntil([&] { return prefs->state().imeSelected; }));
  // The fcitx5 of this session is the process that owns its name on this bus: here, the test.
  EXPECT_EQ(prefs->frameworkProcess(), ::getpid());
  // The input method's answer to "status" wrote the permission keys first.
  EXPECT_TRUE(spinUntil([&] { return prefs->state().screenCapture.has_value(); }));
  EXPECT_EQ(prefs->state().screenCapture, true);
  EXPECT_EQ(prefs->state().accessibility, true);

  // Another input method chosen: the next status report shows it.
  controller.current = QStringLiteral("keyboard-us");
  ASSERT_TRUE(roundTrip(*prefs));
  EXPECT_TRUE(spinUntil([&] { return !prefs->state().imeSelected; }));
  EXPECT_TRUE(prefs->state().imeEnabled);

  // fcitx5 gone: what it said last stays; the profile still lists the input method.
  fcitx.unregisterService(QStringLiteral("org.fcitx.Fcitx5"));
  EXPECT_EQ(prefs->frameworkProcess(), std::nullopt);
  // A question sent before the name went is still delivered to its old owner: let those be
  // answered as it stood, or the fake would answer them with what it says next.
  spinUntil([] { return false; }, 200);
  controller.current = QStringLiteral("TorvikIME");
  ASSERT_TRUE(roundTrip(*prefs));
  spinUntil([] { return false; }, 300);
  EXPECT_FALSE(prefs->state().imeSelected);
  QDBusConnection::disconnectFromBus(QStringLiteral("fcitx"));
}

// The setup problems of an installed, enabled input method that is not the one in use: its
// "切换到 Zefra" asks fcitx5's controller, and the status read half a second later drops the
// problem.
TEST_F(ChannelBusTest, SwitchingThroughTheControllerClearsTheSelectProblem) {
  testing::FakeMachine machine(BusEnvironment::folder() / "machine");
  machine.install(machine.userData(), machine.systemAddonDir(), testing::FakeMachine::complete);
  machine.run(10, ::getuid(), "/usr/bin/fcitx5");
  machine.run(11, ::getuid(), "/usr/bin/TorvikIME");
  const fs::path profile = BusEnvironment::folder() / "switch/profile";
  fs::create_directories(profile.parent_path());
  std::ofstream(profile) << "[Groups/0/Items/0]\nName=keyboard-us\n\n"
                            "[Groups/0/Items/1]\nName=TorvikIME\n";
  FakeController controller;
  controller.current = QStringLiteral("keyboard-us");
  auto fcitx = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fcitx2"));
  ASSERT_TRUE(fcitx.registerService(QStringLiteral("org.fcitx.Fcitx5")));
  ASSERT_TRUE(fcitx.registerObject(QStringLiteral("/controller"), &controller,
                                   QDBusConnection::ExportAllSlots));

  const auto prefs = makePrefs(std::make_shared<Fcitx5Status>(
      QDBusConnection::sessionBus(), Fcitx5Status::Options{.profile = profile, .searchPath = {}}));
  SetupState setup(*prefs,
                   SetupSources{.environment = {{{"HOME", machine.home().string()},
                                                 {"XDG_DATA_DIRS", machine.systemData().string()},
                                                 {"QT_IM_MODULE", "fcitx"},
                                                 {"GTK_IM_MODULE", "fcitx"},
                                                 {"XMODIFIERS", "@im=fcitx"}}},
                                .procRoot = machine.proc(),
                                .systemEnvironmentFile = machine.proc() / "none",
                                .systemAddonDir = machine.systemAddonDir()});
  spinUntil([] { return false; }, 300);  // fcitx5's first answer
  auto issues = setup.issues();
  ASSERT_EQ(issues.size(), 1u);
  ASSERT_EQ(issues[0].id, "select");
  issues[0].actions.at(0).second();
  EXPECT_TRUE(spinUntil([&] { return setup.issues().empty(); }));
  EXPECT_EQ(controller.switches, 1);
  EXPECT_EQ(controller.current, QStringLiteral("TorvikIME"));
  fcitx.unregisterService(QStringLiteral("org.fcitx.Fcitx5"));
  QDBusConnection::disconnectFromBus(QStringLiteral("fcitx2"));
}

}  // namespace
}  // namespace torvik

#include "Channel_test.moc"
