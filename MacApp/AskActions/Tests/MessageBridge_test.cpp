// The message bridge over the app's real channel on a private bus, against a stand-in input
// method on a second connection of this program (the channel believes only this program's
// events): an answer, a late answer, no answer, and answers that are not answers. The bus is
// real; the time limit runs on the test's own clock.

#include "MacApp/AskActions/MessageBridge.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QElapsedTimer>

#include "Foundation/ManualRunLoop.h"
#include "MacApp/Channel/DBusZefraChannel.h"
#include "MacShared/ZefraBus/ZefraBus.h"

namespace torvik {
namespace {

using StringMap = QMap<QString, QString>;

// Answers each "sendMessage" as `answer` says: a message text, or nothing.
class FakeInputMethod final : public QObject {
  Q_OBJECT

 public:
  struct Reply {
    std::optional<QString> message;  // none: never answers
  };
  std::function<Reply(const StringMap& command)> answer;
  std::vector<StringMap> commands;

  FakeInputMethod()
      : connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                  QStringLiteral("fake-input-method"))) {
    qDBusRegisterMetaType<StringMap>();
    const auto command = ZefraBus::busSignal(ZefraBus::kCommand);
    connection_.connect(QString(), command.path, command.interface, command.member, this,
                        SLOT(receive(QDBusMessage)));
  }
  ~FakeInputMethod() override {
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-input-method"));
  }

  void post(const StringMap& info) {
    const auto event = ZefraBus::busSignal(ZefraBus::kEvent);
    auto signal = QDBusMessage::createSignal(event.path, event.interface, event.member);
    signal << QVariant::fromValue(info);
    connection_.send(signal);
  }

 private slots:
  void receive(const QDBusMessage& message) {
    const auto info = qdbus_cast<StringMap>(message.arguments().constFirst());
    commands.push_back(info);
    if (info.value(QStringLiteral("cmd")) != QStringLiteral("sendMessage") || !answer) return;
    const Reply reply = answer(info);
    if (reply.message) {
      post({{QStringLiteral("event"), QStringLiteral("messageResult")},
            {QStringLiteral("message"), *reply.message}});
    }
  }

 private:
  QDBusConnection connection_;
};

QString resultFor(const StringMap& command, std::string_view rest) {
  return QStringLiteral("{\"id\":\"%1\"%2}")
      .arg(command.value(QStringLiteral("id")), QString::fromUtf8(rest.data(), rest.size()));
}

struct Outcome {
  int calls = 0;
  bool ok = false;
  std::string note;
};

// Turns the event loop until `done` (at most 20 s, a bound for a broken bus, not a measure).
bool deliver(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 20000) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    ::usleep(1000);
  }
  return done();
}

class MessageBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code error;
    channel_ = DBusZefraChannel::start(QDBusConnection::sessionBus(),
                                       std::filesystem::read_symlink("/proc/self/exe", error));
    ASSERT_TRUE(channel_);
    bridge_ = std::make_unique<MessageBridge>(*channel_, timers_.get());
  }
  // Sends a request that the stand-in answers and waits for its result: by then every event the
  // stand-in posted before has arrived too (one sender's signals keep their order).
  void flush() {
    // Commands sent before may still be on their way: they get the answers they would have got.
    const auto saved = ime_.answer;
    ime_.answer = [saved](const StringMap& command) {
      if (command.value("to") != QStringLiteral("flush")) {
        return saved ? saved(command) : FakeInputMethod::Reply{};
      }
      return FakeInputMethod::Reply{resultFor(command, R"(,"ok":true)")};
    };
    bool answered = false;
    bridge_->send({.type = "send_message", .name = "flush", .text = "y", .app = ""}, true,
                  [&](bool, const std::string&) { answered = true; });
    EXPECT_TRUE(deliver([&] { return answered; }));
    ime_.answer = saved;
  }
  platform::ManualRunLoop clock_;
  std::unique_ptr<platform::DispatchQueue> timers_ = clock_.makeQueue("test.bridge.timers");
  std::shared_ptr<DBusZefraChannel> channel_;
  std::unique_ptr<MessageBridge> bridge_;
  FakeInputMethod ime_;
};

const std::string kTimeOut = "输入法没有回应：请确认 Zefra 输入法在运行，并且开了「辅助功能」权限";

TEST_F(MessageBridgeTest, EachRequestEndsOnceWithItsOwnResult) {
  enum When { atOnce, afterTheLimit, never };
  struct Case {
    std::string name;
    std::string rest;  // the answer after its "id"
    When when;
    bool ok;
    std::string note;
  };
  const Case cases[] = {
      {"answered", R"(,"ok":true,"note":"已发给张三")", atOnce, true, "已发给张三"},
      {"refused", R"(,"ok":false,"note":"没找到张三")", atOnce, false, "没找到张三"},
      {"no note", R"(,"ok":true)", atOnce, true, ""},
      {"ok not Boolean", R"(,"ok":"yes","note":"?")", atOnce, false, "?"},
      {"late", R"(,"ok":true,"note":"太晚了")", afterTheLimit, false, kTimeOut},
      {"never", "", never, false, kTimeOut},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    ime_.answer = [&](const StringMap& command) {
      if (test.when == never) return FakeInputMethod::Reply{};
      return FakeInputMethod::Reply{resultFor(command, test.rest)};
    };
    Outcome outcome;
    bridge_->send({.type = "send_message", .name = "张三", .text = "明天见 $(id)", .app = ""},
                  true, [&](bool ok, std::string note) {
                    ++outcome.calls;
                    outcome.ok = ok;
                    outcome.note = std::move(note);
                  });
    EXPECT_EQ(outcome.calls, 0);  // never inside send()
    switch (test.when) {
      case atOnce:
        EXPECT_TRUE(deliver([&] { return outcome.calls > 0; }));
        break;
      case afterTheLimit:
        // The limit passes before the event loop hands the answer over.
        clock_.advanceBy(MessageBridge::kTimeLimitSeconds);
        EXPECT_EQ(outcome.calls, 1);
        flush();
        break;
      case never:
        flush();
        clock_.advanceBy(MessageBridge::kTimeLimitSeconds - 0.1);
        EXPECT_EQ(outcome.calls, 0);
        break;
    }
    clock_.advanceBy(MessageBridge::kTimeLimitSeconds);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.ok, test.ok);
    EXPECT_EQ(outcome.note, test.note);
  }
  ASSERT_FALSE(ime_.commands.empty());
  const StringMap& command = ime_.commands.front();
  EXPECT_EQ(command.value("to"), QStringLiteral("张三"));
  EXPECT_EQ(command.value("text"), QStringLiteral("明天见 $(id)"));
  EXPECT_EQ(command.value("app"), QString(""));
  EXPECT_EQ(command.value("send"), QStringLiteral("1"));
  EXPECT_EQ(command.value("id").size(), 36);
}

TEST_F(MessageBridgeTest, AnswersFindOnlyTheirOwnRequest) {
  std::vector<StringMap> held;
  ime_.answer = [&](const StringMap& command) {
    held.push_back(command);
    return FakeInputMethod::Reply{};
  };
  std::vector<std::string> results;
  for (const bool send : {true, false}) {
    bridge_->send({.type = "send_message", .name = "李四", .text = "好", .app = "feishu"}, send,
                  [&, send](bool ok, std::string note) {
                    results.push_back((send ? "send " : "fill ") + std::to_string(ok) + " " +
                                      note);
                  });
  }
  ASSERT_TRUE(deliver([&] { return held.size() == 2; }));
  EXPECT_NE(held[0].value("id"), held[1].value("id"));
  EXPECT_EQ(held[1].value("send"), QStringLiteral("0"));
  EXPECT_EQ(held[1].value("app"), QStringLiteral("feishu"));
  // Not answers: another event, broken JSON, no id, an id nobody waits for.
  ime_.post({{"event", "status"}, {"message", resultFor(held[1], R"(,"ok":true)")}});
  ime_.post({{"event", "messageResult"}, {"message", "{not json"}});
  ime_.post({{"event", "messageResult"}, {"message", R"({"ok":true})"}});
  ime_.post({{"event", "messageResult"}, {"message", R"({"id":"X","ok":true})"}});
  ime_.post({{"event", "messageResult"}, {"message", resultFor(held[1], R"(,"ok":true)")}});
  ime_.post({{"event", "messageResult"}, {"message", resultFor(held[1], R"(,"ok":false)")}});
  flush();
  EXPECT_EQ(results, std::vector<std::string>({"fill 1 "}));
  clock_.advanceBy(MessageBridge::kTimeLimitSeconds);
  EXPECT_EQ(results, std::vector<std::string>({"fill 1 ", "send 0 " + kTimeOut}));
}

TEST(MessageBridgeParse, ReadsOnlyObjectsWithAnId) {
  struct Case {
    std::string message;
    std::optional<MessageBridge::Result> result;
  };
  const Case cases[] = {
      {R"({"id":"A","ok":true,"note":"n"})", MessageBridge::Result{"A", true, "n"}},
      {R"({"id":"A","ok":1,"note":2})", MessageBridge::Result{"A", false, ""}},
      {R"({"id":7,"ok":true})", std::nullopt},
      {R"(["id","A"])", std::nullopt},
      {"", std::nullopt},
      {"{\"id\":\"\xff\"}", std::nullopt},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.message);
    EXPECT_EQ(MessageBridge::parseResult(test.message), test.result);
  }
}

}  // namespace
}  // namespace torvik

#include "MessageBridge_test.moc"
