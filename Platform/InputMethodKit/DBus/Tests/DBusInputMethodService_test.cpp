#include "InputMethodKit/DBus/DBusInputMethodService.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QEventLoop>
#include <memory>
#include <string>
#include <vector>

#include "AppKit/QtMainExecutor.h"
#include "Foundation/Dispatch.h"
#include "Foundation/Logger.h"
#include "InputMethodKit/DBus/DBusWire.h"
#include "InputMethodKit/DBus/Tests/SignalRecorder.h"
#include "InputMethodKit/Testing/PrivateBus.h"

namespace torvik::imk {
namespace {

// Takes 'a' (shows it as preedit), 'x' (composes "xy", shown as "x'y"), Space (commits 你好,
// ending a composition) and 'z' (shows "later" from a job on the main queue after the key);
// logs its focus changes.
class ScriptedController final : public InputController {
 public:
  ScriptedController(InputMethodServer& server, std::shared_ptr<TextClient> client,
                     std::vector<std::string>& log)
      : InputController(server, std::move(client)), log_(log) {}
  void activateServer() override { log_.push_back("activate"); }
  void deactivateServer() override { log_.push_back(client() ? "deactivate" : "deactivate gone"); }
  bool handleEvent(const KeyEvent& event) override {
    if (event.type != KeyEvent::Type::keyDown) return false;
    if (event.characters == "a") {
      client()->setMarkedText("a", {1, 0}, {kNotFound, 0});
      return true;
    }
    if (event.characters == "x") {
      composed_ = "xy";
      client()->setMarkedText("x'y", {3, 0}, {kNotFound, 0});
      return true;
    }
    if (event.characters == " ") {
      composed_.clear();
      client()->insertText("你好", {kNotFound, 0});
      return true;
    }
    if (event.characters == "z") {
      platform::mainQueue().async([weak = weak_from_this()] {
        if (auto self = weak.lock(); self && self->client()) {
          self->client()->setMarkedText("later", {5, 0}, {kNotFound, 0});
        }
      });
      return true;
    }
    return false;
  }
  std::string compositionAsTyped() override { return composed_; }
  // One choosable item under a heading-less submenu, checked until chosen, and a disabled one.
  std::vector<MenuItem> menu() override {
    MenuItem mark{.id = "mark", .title = "Mark", .action = "mark", .checked = !marked_};
    MenuItem off{.id = "off", .title = "Off", .action = "mark", .enabled = false};
    return {MenuItem{.id = "group", .title = "Group", .submenu = {mark}},
            MenuItem::makeSeparator("line"), off};
  }
  // Shows the chosen item's id as preedit, so its effect reaches the frontend.
  void performMenuAction(const MenuItem& item) override {
    log_.push_back("menu " + item.id);
    marked_ = !marked_;
    client()->setMarkedText(item.id, {0, 0}, {kNotFound, 0});
  }

 private:
  std::vector<std::string>& log_;
  bool marked_ = false;
  std::string composed_;
};

// Every test of this program talks over a bus of its own.
class BusEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override { bus_ = std::make_unique<PrivateBus>(PrivateBus::defaultConfig()); }
  void TearDown() override { bus_.reset(); }

 private:
  std::unique_ptr<PrivateBus> bus_;
};
const auto* const kBus = ::testing::AddGlobalTestEnvironment(new BusEnvironment);

class DBusServiceTest : public ::testing::Test {
 protected:
  DBusServiceTest()
      : app_(argc_, argv_),
        executor_(platform::QtMainExecutor::make()),
        server_("Test_Connection", "test",
                [this](InputMethodServer& server, std::shared_ptr<TextClient> client) {
                  return std::make_shared<ScriptedController>(server, std::move(client), log_);
                }) {
    executor_->installAsMainQueue();
    registerWireTypes();
  }
  ~DBusServiceTest() override {
    service_.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("frontend"));
    platform::resetMainQueue();
  }

  void startService(DBusInputMethodService::Peers peers) {
    DBusInputMethodService::Options options;
    options.connectionName = "Test_Connection";
    options.peers = peers;
    service_ = DBusInputMethodService::start(server_, QDBusConnection::sessionBus(), options);
    ASSERT_TRUE(service_);
  }

  // Keeps the ClientOps signals that reach the frontend connection.
  static bool recordClientOps(SignalRecorder& recorder) {
    return frontend().connect(QString(), QString::fromLatin1(DBusInputMethodService::kObjectPath),
                              QString::fromLatin1(DBusInputMethodService::kInterface),
                              QStringLiteral("ClientOps"), &recorder, SLOT(record(QDBusMessage)));
  }

  static QDBusConnection frontend() {
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("frontend"));
  }

  // A call from the frontend connection (or `caller`); the event loop keeps serving the service
  // meanwhile.
  QDBusMessage call(const QString& method, const QList<QVariant>& arguments,
                    QDBusConnection caller = frontend()) {
    auto message = QDBusMessage::createMethodCall(
        DBusInputMethodService::busName("Test_Connection"),
        QString::fromLatin1(DBusInputMethodService::kObjectPath),
        QString::fromLatin1(DBusInputMethodService::kInterface), method);
    message.setArguments(arguments);
    return caller.call(message, QDBus::BlockWithGui, 2000);
  }
  QDBusMessage key(uint64_t session, uint32_t keysym, std::string text, bool release = false) {
    return call(QStringLiteral("ProcessKey"),
                {QVariant::fromValue<qulonglong>(session), keysym, 0u, 0u, release,
                 QVariant::fromValue<qulonglong>(1), QString::fromStdString(text)});
  }
  static std::vector<ClientOp> opsOf(const QDBusMessage& reply) {
    const auto args = reply.arguments();
    return fromWire(qdbus_cast<WireOps>(args.last()));
  }
  void spin(int milliseconds) {
    QEventLoop loop;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) loop.processEvents(QEventLoop::AllEvents, 10);
  }

  int argc_ = 1;
  char name_[5] = "test";
  char* argv_[2] = {name_, nullptr};
  QCoreApplication app_;
  std::shared_ptr<platform::QtMainExecutor> executor_;
  std::vector<std::string> log_;
  InputMethodServer server_;
  std::unique_ptr<DBusInputMethodService> service_;
};

TEST_F(DBusServiceTest, KeysGoRoundTripWithTheirOperationsInOrder) {
  startService(DBusInputMethodService::Peers::sameUser);
  auto opened =
      call(QStringLiteral("Open"), {QVariant::fromValue<qulonglong>(7), QStringLiteral("qtwin"),
                                    QVariant::fromValue<qulonglong>(0)});
  ASSERT_EQ(opened.type(), QDBusMessage::ReplyMessage) << opened.errorMessage().toStdString();
  call(QStringLiteral("FocusIn"), {QVariant::fromValue<qulonglong>(7)});
  EXPECT_EQ(log_, (std::vector<std::string>{"activate"}));

  auto a = key(7, 'a', "a");
  ASSERT_EQ(a.type(), QDBusMessage::ReplyMessage);
  EXPECT_TRUE(a.arguments()[0].toBool());
  EXPECT_EQ(opsOf(a), (std::vector<ClientOp>{{ClientOp::Kind::preedit, "a", 1}}));
  auto space = key(7, ' ', " ");
  EXPECT_EQ(opsOf(space), (std::vector<ClientOp>{{ClientOp::Kind::commit, "你好", -1}}));
  EXPECT_GT(space.arguments()[1].toUInt(), a.arguments()[1].toUInt());

  // A key the controller does not take, and the release of one it took.
  EXPECT_FALSE(key(7, 'q', "q").arguments()[0].toBool());
  EXPECT_TRUE(key(7, ' ', " ", true).arguments()[0].toBool());
  EXPECT_FALSE(key(7, 'q', "q", true).arguments()[0].toBool());
}

TEST_F(DBusServiceTest, TheCompositionAsTypedFollowsTheBatchThatChangedIt) {
  startService(DBusInputMethodService::Peers::sameUser);
  using Kind = ClientOp::Kind;
  EXPECT_EQ(opsOf(key(4, 'x', "x")),
            (std::vector<ClientOp>{{Kind::preedit, "x'y", 3}, {Kind::composition, "xy", -1}}));
  // Unchanged: not sent again.
  EXPECT_EQ(opsOf(key(4, 'x', "x")), (std::vector<ClientOp>{{Kind::preedit, "x'y", 3}}));
  EXPECT_EQ(opsOf(key(4, ' ', " ")),
            (std::vector<ClientOp>{{Kind::commit, "你好", -1}, {Kind::composition, "", -1}}));
  // Each session has its own.
  EXPECT_EQ(opsOf(key(5, 'x', "x")),
            (std::vector<ClientOp>{{Kind::preedit, "x'y", 3}, {Kind::composition, "xy", -1}}));
}

TEST_F(DBusServiceTest, LaterOperationsArriveAsASignalToTheFrontend) {
  startService(DBusInputMethodService::Peers::sameUser);
  SignalRecorder recorder;
  ASSERT_TRUE(recordClientOps(recorder));
  auto reply = key(3, 'z', "z");
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage);
  EXPECT_TRUE(opsOf(reply).empty());  // the preedit comes after the key was answered
  for (int i = 0; i < 100 && recorder.messages.isEmpty(); ++i) spin(10);
  ASSERT_EQ(recorder.messages.size(), 1);
  const auto args = recorder.messages.front().arguments();
  EXPECT_EQ(args[0].toULongLong(), 3u);
  EXPECT_GT(args[1].toUInt(), reply.arguments()[1].toUInt());
  EXPECT_EQ(fromWire(qdbus_cast<WireOps>(args[2])),
            (std::vector<ClientOp>{{ClientOp::Kind::preedit, "later", 5}}));
}

TEST_F(DBusServiceTest, TheMenuTravelsFlatAndAChosenItemActsThroughClientOps) {
  startService(DBusInputMethodService::Peers::sameUser);
  SignalRecorder recorder;
  ASSERT_TRUE(recordClientOps(recorder));
  auto menu = call(QStringLiteral("Menu"), {QVariant::fromValue<qulonglong>(4)});
  ASSERT_EQ(menu.type(), QDBusMessage::ReplyMessage) << menu.errorMessage().toStdString();
  const auto items = qdbus_cast<WireMenu>(menu.arguments()[0]);
  ASSERT_EQ(items.size(), 4);
  struct Expected {
    const char* id;
    const char* parent;
    uint flags;
  } expected[] = {
      {"group", "", WireMenuItem::kEnabled},
      {"mark", "group", WireMenuItem::kEnabled | WireMenuItem::kChecked | WireMenuItem::kChoosable},
      {"line", "", WireMenuItem::kSeparator},
      {"off", "", 0}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(expected[i].id);
    EXPECT_EQ(items[i].id.toStdString(), expected[i].id);
    EXPECT_EQ(items[i].parent.toStdString(), expected[i].parent);
    EXPECT_EQ(items[i].flags, expected[i].flags);
  }

  // A disabled item does nothing; a choosable one acts after the call has been answered.
  for (const char* id : {"off", "group", "mark"}) {
    auto reply = call(QStringLiteral("ActivateMenuItem"),
                      {QVariant::fromValue<qulonglong>(4), QString::fromLatin1(id)});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage);
  }
  // A menu asked for once the choice is answered shows what the action did.
  auto after = call(QStringLiteral("Menu"), {QVariant::fromValue<qulonglong>(4)});
  ASSERT_EQ(after.type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(qdbus_cast<WireMenu>(after.arguments()[0])[1].flags,
            WireMenuItem::kEnabled | WireMenuItem::kChoosable);
  for (int i = 0; i < 100 && recorder.messages.isEmpty(); ++i) spin(10);
  EXPECT_EQ(log_, (std::vector<std::string>{"menu mark"}));
  ASSERT_EQ(recorder.messages.size(), 1);
  EXPECT_EQ(fromWire(qdbus_cast<WireOps>(recorder.messages.front().arguments()[2])),
            (std::vector<ClientOp>{{ClientOp::Kind::preedit, "mark", 0}}));
}

TEST_F(DBusServiceTest, AChangedMenuIsAnnouncedToTheFrontendsThatHaveSessions) {
  startService(DBusInputMethodService::Peers::sameUser);
  SignalRecorder recorder;
  ASSERT_TRUE(
      frontend().connect(QString(), QString::fromLatin1(DBusInputMethodService::kObjectPath),
                         QString::fromLatin1(DBusInputMethodService::kInterface),
                         QStringLiteral("MenuChanged"), &recorder, SLOT(record(QDBusMessage))));
  // No frontend has a session yet: nobody to tell.
  server_.menuChanged();
  spin(100);
  EXPECT_TRUE(recorder.messages.isEmpty());

  call(QStringLiteral("Open"), {QVariant::fromValue<qulonglong>(5), QStringLiteral("qtwin"),
                                QVariant::fromValue<qulonglong>(0)});
  call(QStringLiteral("Open"), {QVariant::fromValue<qulonglong>(6), QStringLiteral("gtk"),
                                QVariant::fromValue<qulonglong>(0)});
  server_.menuChanged();
  for (int i = 0; i < 100 && recorder.messages.isEmpty(); ++i) spin(10);
  spin(50);
  // One signal for the frontend, however many sessions it has.
  ASSERT_EQ(recorder.messages.size(), 1);

  // A service that has stopped no longer listens.
  service_.reset();
  server_.menuChanged();
}

TEST_F(DBusServiceTest, OnlyTheFcitx5OwnerIsAnswered) {
  startService(DBusInputMethodService::Peers::fcitx5Owner);
  auto refused = call(QStringLiteral("FocusIn"), {QVariant::fromValue<qulonglong>(1)});
  EXPECT_EQ(refused.type(), QDBusMessage::ErrorMessage);
  EXPECT_EQ(refused.errorName(), QStringLiteral("com.brovant.inputmethod.Error.AccessDenied"));
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(service_->sessionCount(), 0u);
}

TEST_F(DBusServiceTest, AFrontendOwningFcitx5sNameIsAnswered) {
  startService(DBusInputMethodService::Peers::fcitx5Owner);
  ASSERT_TRUE(frontend().registerService(QString::fromLatin1(DBusInputMethodService::kFcitx5Name)));
  auto accepted = call(QStringLiteral("FocusIn"), {QVariant::fromValue<qulonglong>(1)});
  EXPECT_EQ(accepted.type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(log_, (std::vector<std::string>{"activate"}));
}

TEST_F(DBusServiceTest, TheCallerIsCheckedOnEveryCallAsItTakesAndGivesUpFcitx5sName) {
  startService(DBusInputMethodService::Peers::fcitx5Owner);
  const QString fcitx5 = QString::fromLatin1(DBusInputMethodService::kFcitx5Name);
  const auto focusIn = [&] {
    return call(QStringLiteral("FocusIn"), {QVariant::fromValue<qulonglong>(1)}).type();
  };
  EXPECT_EQ(focusIn(), QDBusMessage::ErrorMessage) << "refused before it owns the name";
  ASSERT_TRUE(frontend().registerService(fcitx5));
  EXPECT_EQ(focusIn(), QDBusMessage::ReplyMessage) << "served once it owns the name";
  EXPECT_EQ(service_->sessionCount(), 1u);
  ASSERT_TRUE(frontend().unregisterService(fcitx5));
  EXPECT_EQ(focusIn(), QDBusMessage::ErrorMessage) << "refused once it gave the name up";
  EXPECT_EQ(service_->sessionCount(), 0u) << "its sessions closed with the name";
  ASSERT_TRUE(frontend().registerService(fcitx5));
  EXPECT_EQ(focusIn(), QDBusMessage::ReplyMessage);
  ASSERT_TRUE(frontend().unregisterService(fcitx5));
}

TEST_F(DBusServiceTest, RefusedCallersAreLoggedOnceAndTheirRecordStaysBounded) {
  startService(DBusInputMethodService::Peers::fcitx5Owner);
  platform::LogCapture capture;
  for (int i = 0; i < 2; ++i) call(QStringLiteral("FocusIn"), {QVariant::fromValue<qulonglong>(1)});
  EXPECT_EQ(capture.messages().size(), 1u);
  // Each connection is a new caller; none may leave a lasting trace.
  const size_t callers = DBusInputMethodService::kMaxRememberedCallers + 20;
  for (size_t i = 0; i < callers; ++i) {
    const QString name = QStringLiteral("caller-%1").arg(i);
    auto refused = call(QStringLiteral("FocusIn"), {QVariant::fromValue<qulonglong>(1)},
                        QDBusConnection::connectToBus(QDBusConnection::SessionBus, name));
    EXPECT_EQ(refused.errorName(), QStringLiteral("com.brovant.inputmethod.Error.AccessDenied"));
    QDBusConnection::disconnectFromBus(name);
  }
  EXPECT_LE(service_->rememberedCallerCount(), DBusInputMethodService::kMaxRememberedCallers);
  EXPECT_EQ(service_->sessionCount(), 0u);
}

TEST_F(DBusServiceTest, IdZeroIsNeverASession) {
  startService(DBusInputMethodService::Peers::sameUser);
  const auto zero = QVariant::fromValue<qulonglong>(0);
  struct Case {
    const char* method;
    QList<QVariant> arguments;
    QDBusMessage::MessageType answer;
  };
  const Case cases[] = {
      {"Close", {zero}, QDBusMessage::ReplyMessage},
      {"SetCapabilities", {zero, QVariant::fromValue<qulonglong>(0)}, QDBusMessage::ReplyMessage},
      {"SetSurroundingText", {zero, QStringLiteral("x"), 1u, 1u}, QDBusMessage::ReplyMessage},
      {"Open", {zero, QStringLiteral("gtk"), QVariant::fromValue<qulonglong>(0)},
       QDBusMessage::ErrorMessage},
      {"FocusIn", {zero}, QDBusMessage::ErrorMessage},
      {"ProcessKey",
       {zero, 0x61u, 0u, 0u, false, QVariant::fromValue<qulonglong>(1), QStringLiteral("a")},
       QDBusMessage::ErrorMessage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(call(QString::fromLatin1(c.method), c.arguments).type(), c.answer);
    EXPECT_EQ(service_->sessionCount(), 0u);
  }
  EXPECT_TRUE(log_.empty());
}

TEST_F(DBusServiceTest, AFrontendLeavingTheBusClosesItsSessions) {
  startService(DBusInputMethodService::Peers::sameUser);
  call(QStringLiteral("FocusIn"), {QVariant::fromValue<qulonglong>(1)});
  call(QStringLiteral("Open"), {QVariant::fromValue<qulonglong>(2), QStringLiteral("gtk"),
                                QVariant::fromValue<qulonglong>(0)});
  EXPECT_EQ(service_->sessionCount(), 2u);
  QDBusConnection::disconnectFromBus(QStringLiteral("frontend"));
  for (int i = 0; i < 100 && service_->sessionCount() > 0; ++i) spin(10);
  EXPECT_EQ(service_->sessionCount(), 0u);
  EXPECT_EQ(log_, (std::vector<std::string>{"activate", "deactivate gone"}));
}

TEST_F(DBusServiceTest, MalformedCallsAreRefusedWithoutASession) {
  startService(DBusInputMethodService::Peers::sameUser);
  auto wrong = call(QStringLiteral("ProcessKey"),
                    {QVariant::fromValue<qulonglong>(1), QStringLiteral("not a keysym")});
  EXPECT_EQ(wrong.type(), QDBusMessage::ErrorMessage);
  EXPECT_EQ(service_->sessionCount(), 0u);
}

TEST(DBusServiceName, IsAValidBusName) {
  EXPECT_EQ(DBusInputMethodService::busName("Torvik_Mac_Connection").toStdString(),
            "com.brovant.inputmethod.Torvik_Mac_Connection");
  EXPECT_EQ(DBusInputMethodService::busName("9 lives").toStdString(),
            "com.brovant.inputmethod._9_lives");
  EXPECT_EQ(DBusInputMethodService::busName("").toStdString(), "com.brovant.inputmethod._");
}

}  // namespace
}  // namespace torvik::imk
