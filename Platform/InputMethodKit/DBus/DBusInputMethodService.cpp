#include "InputMethodKit/DBus/DBusInputMethodService.h"

#include <unistd.h>

#include <utility>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>
#include <QMetaType>

#include "Foundation/Dispatch.h"
#include "Foundation/Logger.h"
#include "InputMethodKit/DBus/DBusWire.h"

namespace torvik::imk {
namespace {

using platform::Private;
using platform::Public;

const platform::Logger& logger() {
  static const platform::Logger log("imk");
  return log;
}

constexpr const char* kIntrospection = R"xml(
  <interface name="com.brovant.inputmethod.Server1">
    <method name="Open"><arg direction="in" type="t"/><arg direction="in" type="s"/>
      <arg direction="in" type="t"/><arg direction="out" type="u"/>
      <arg direction="out" type="a(usi)"/></method>
    <method name="Close"><arg direction="in" type="t"/></method>
    <method name="FocusIn"><arg direction="in" type="t"/><arg direction="out" type="u"/>
      <arg direction="out" type="a(usi)"/></method>
    <method name="FocusOut"><arg direction="in" type="t"/><arg direction="out" type="u"/>
      <arg direction="out" type="a(usi)"/></method>
    <method name="Reset"><arg direction="in" type="t"/><arg direction="out" type="u"/>
      <arg direction="out" type="a(usi)"/></method>
    <method name="ProcessKey"><arg direction="in" type="t"/><arg direction="in" type="u"/>
      <arg direction="in" type="u"/><arg direction="in" type="u"/><arg direction="in" type="b"/>
      <arg direction="in" type="t"/><arg direction="in" type="s"/>
      <arg direction="out" type="b"/><arg direction="out" type="u"/>
      <arg direction="out" type="a(usi)"/></method>
    <method name="SetCapabilities"><arg direction="in" type="t"/><arg direction="in" type="t"/>
    </method>
    <method name="SetSurroundingText"><arg direction="in" type="t"/><arg direction="in" type="s"/>
      <arg direction="in" type="u"/><arg direction="in" type="u"/></method>
    <method name="SetCaretRect"><arg direction="in" type="t"/><arg direction="in" type="i"/>
      <arg direction="in" type="i"/><arg direction="in" type="i"/><arg direction="in" type="i"/>
    </method>
    <method name="Menu"><arg direction="in" type="t"/><arg direction="out" type="a(sssu)"/>
    </method>
    <method name="ActivateMenuItem"><arg direction="in" type="t"/><arg direction="in" type="s"/>
    </method>
    <signal name="ClientOps"><arg type="t"/><arg type="u"/><arg type="a(usi)"/></signal>
    <signal name="MenuChanged"></signal>
  </interface>
)xml";

// The arguments of a message, checked against the D-Bus signature the method takes.
bool hasSignature(const QDBusMessage& message, const char* signature) {
  return message.signature() == QLatin1String(signature);
}

}  // namespace

class DBusInputMethodService::BusObject final : public QDBusVirtualObject {
 public:
  explicit BusObject(DBusInputMethodService& service) : service_(service) {}
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    static_cast<void>(connection);
    return service_.handleMessage(message);
  }
  QString introspect(const QString& path) const override {
    static_cast<void>(path);
    return QString::fromUtf8(kIntrospection);
  }

 private:
  DBusInputMethodService& service_;
};

QString DBusInputMethodService::busName(const std::string& connectionName) {
  QString element;
  for (char c : connectionName) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    element += ok ? QChar(c) : QChar('_');
  }
  // An element may be neither empty nor start with a digit.
  if (element.isEmpty() || element[0].isDigit()) element.prepend('_');
  return QStringLiteral("com.brovant.inputmethod.") + element;
}

DBusInputMethodService::DBusInputMethodService(InputMethodServer& server,
                                               QDBusConnection connection, Options options)
    : server_(server),
      connection_(std::move(connection)),
      options_(std::move(options)),
      busName_(busName(options_.connectionName)) {}

std::unique_ptr<DBusInputMethodService> DBusInputMethodService::start(InputMethodServer& server,
                                                                      QDBusConnection connection,
                                                                      Options options) {
  registerWireTypes();
  if (!connection.isConnected()) {
    logger().error("no session bus: {}", Public(connection.lastError().message().toStdString()));
    return nullptr;
  }
  std::unique_ptr<DBusInputMethodService> service(
      new DBusInputMethodService(server, connection, std::move(options)));
  if (service->options_.peers == Peers::fcitx5Owner) service->watchFcitx5Owner();
  service->object_ = std::make_unique<BusObject>(*service);
  if (!service->connection_.registerVirtualObject(QString::fromLatin1(kObjectPath),
                                                  service->object_.get())) {
    logger().error("cannot register the input-method object");
    return nullptr;
  }
  if (!service->connection_.registerService(service->busName_)) {
    logger().error("cannot own the bus name {}: {}", Public(service->busName_.toStdString()),
                   Public(service->connection_.lastError().message().toStdString()));
    service->connection_.unregisterObject(QString::fromLatin1(kObjectPath));
    return nullptr;
  }
  server.setMenuChangedListener([raw = service.get()] { raw->sendMenuChanged(); });
  logger().info("serving input method as {}", Public(service->busName_.toStdString()));
  return service;
}

DBusInputMethodService::~DBusInputMethodService() {
  *alive_ = false;
  server_.setMenuChangedListener(nullptr);
  closeAllSessions();
  connection_.unregisterService(busName_);
  connection_.unregisterObject(QString::fromLatin1(kObjectPath));
}

void DBusInputMethodService::closeAllSessions() {
  while (!sessions_.empty()) closeSession(sessions_.begin()->first);
}

bool DBusInputMethodService::isAllowed(const QString& sender) {
  if (sender.isEmpty()) return false;
  auto it = verdicts_.find(sender);
  if (it == verdicts_.end()) {
    if (verdicts_.size() >= kMaxRememberedCallers) verdicts_.clear();
    // The user behind a unique name never changes while it is connected.
    Verdict verdict;
    if (auto* bus = connection_.interface()) {
      const auto uid = bus->serviceUid(sender);
      verdict.sameUser = uid.isValid() && uid.value() == ::getuid();
    }
    it = verdicts_.emplace(sender, verdict).first;
  }
  Verdict& verdict = it->second;
  // Who owns fcitx5's name can change at any time, so it is asked on every call (of the owner
  // that the bus's signals keep up to date).
  bool allowed = verdict.sameUser && (options_.peers == Peers::sameUser || sender == fcitx5Owner_);
  if (!allowed && verdict.sameUser && options_.peers == Peers::fcitx5Owner) {
    // A caller that took the name just now may call before the owner-change signal has been
    // handled here (Qt hands signals and calls over separately); the bus's own answer settles it.
    // Only callers of this user that would be refused pay for the round trip.
    if (auto* bus = connection_.interface()) {
      const auto owner = bus->serviceOwner(QString::fromLatin1(kFcitx5Name));
      if (owner.isValid() && owner.value() != fcitx5Owner_) fcitx5OwnerChanged(owner.value());
    }
    allowed = sender == fcitx5Owner_;
  }
  if (!allowed) {
    if (!verdict.refusalLogged) {
      logger().error("refused input-method calls from {}", Private(sender.toStdString()));
      verdict.refusalLogged = true;
    }
    return false;
  }
  watchFrontend(sender);
  return true;
}

void DBusInputMethodService::watchFrontend(const QString& sender) {
  if (watchers_.contains(sender)) return;
  // A frontend that leaves the bus takes its sessions with it.
  auto watcher = std::make_unique<QDBusServiceWatcher>(sender, connection_,
                                                       QDBusServiceWatcher::WatchForUnregistration);
  QObject::connect(watcher.get(), &QDBusServiceWatcher::serviceUnregistered, watcher.get(),
                   [this, alive = std::weak_ptr<bool>(alive_)](const QString& name) {
                     if (alive.expired()) return;
                     // Not from inside the watcher's own signal: it is destroyed here.
                     platform::mainQueue().async([this, alive, name] {
                       if (!alive.expired()) closeSessionsOf(name);
                     });
                   });
  watchers_[sender] = std::move(watcher);
}

void DBusInputMethodService::watchFcitx5Owner() {
  const QString name = QString::fromLatin1(kFcitx5Name);
  fcitx5Watcher_ = std::make_unique<QDBusServiceWatcher>(name, connection_,
                                                         QDBusServiceWatcher::WatchForOwnerChange);
  QObject::connect(fcitx5Watcher_.get(), &QDBusServiceWatcher::serviceOwnerChanged,
                   fcitx5Watcher_.get(),
                   [this](const QString&, const QString&, const QString& newOwner) {
                     fcitx5OwnerChanged(newOwner);
                   });
  // Asked once the watch is in place, so that no change falls between the answer and the
  // signals. The bus delivers an owner change before any later call of the new or old owner.
  if (auto* bus = connection_.interface()) {
    const auto owner = bus->serviceOwner(name);
    if (owner.isValid()) fcitx5Owner_ = owner.value();
  }
}

void DBusInputMethodService::fcitx5OwnerChanged(const QString& newOwner) {
  const QString previous = std::exchange(fcitx5Owner_, newOwner);
  // A caller that gave the name up is no frontend any more: its sessions close now, so nothing
  // typed later reaches it in a signal.
  if (options_.peers == Peers::fcitx5Owner && !previous.isEmpty() && previous != newOwner) {
    closeSessionsOf(previous);
  }
}

DBusInputMethodService::Session* DBusInputMethodService::sessionFor(const QString& sender,
                                                                    uint64_t id, bool create) {
  const Key key{sender, id};
  if (auto it = sessions_.find(key); it != sessions_.end()) return &it->second;
  // Id 0 is never a session: a frontend sends Close(0) only to learn that the program answers.
  if (!create || id == 0) return nullptr;
  auto client = std::make_shared<DBusTextClient>(options_.convertCaret,
                                                 [this, key, alive = std::weak_ptr<bool>(alive_)] {
                                                   if (!alive.expired()) scheduleSignal(key);
                                                 });
  client->setCharacterRects(options_.characterRects);
  client->setFieldAccess(fieldAccess());
  auto serverId = server_.openSession(client);
  if (!serverId) return nullptr;
  Session session;
  session.serverId = *serverId;
  session.client = std::move(client);
  auto [it, inserted] = sessions_.emplace(key, std::move(session));
  return &it->second;
}

void DBusInputMethodService::closeSession(const Key& key) {
  auto it = sessions_.find(key);
  if (it == sessions_.end()) return;
  const auto serverId = it->second.serverId;
  sessions_.erase(it);
  server_.closeSession(serverId);
}

void DBusInputMethodService::closeSessionsOf(const QString& sender) {
  std::vector<Key> keys;
  for (const auto& [key, session] : sessions_) {
    if (key.first == sender) keys.push_back(key);
  }
  for (const auto& key : keys) closeSession(key);
  verdicts_.erase(sender);
  watchers_.erase(sender);
}

std::vector<ClientOp> DBusInputMethodService::takeBatch(Session& session) {
  auto ops = session.client->takeOperations();
  std::string composition = server_.compositionAsTyped(session.serverId);
  if (composition != session.composition) {
    ops.push_back({ClientOp::Kind::composition, composition, -1});
    session.composition = std::move(composition);
  }
  return ops;
}

void DBusInputMethodService::reply(const QDBusMessage& message, Session& session,
                                   std::optional<bool> handled) {
  const auto ops = takeBatch(session);
  QDBusMessage answer = message.createReply();
  if (handled) answer << *handled;
  answer << ++session.serial << QVariant::fromValue(toWire(ops));
  connection_.send(answer);
}

void DBusInputMethodService::scheduleSignal(const Key& key) {
  // Operations queued inside a call go back with its reply.
  if (inCall_ == key) return;
  auto it = sessions_.find(key);
  if (it == sessions_.end() || it->second.flushQueued) return;
  it->second.flushQueued = true;
  // After the job that queued them, so one job's operations travel as one batch.
  platform::mainQueue().async([this, key, alive = std::weak_ptr<bool>(alive_)] {
    if (!alive.expired()) sendSignal(key);
  });
}

void DBusInputMethodService::sendMenuChanged() {
  std::set<QString> frontends;
  for (const auto& [key, session] : sessions_) frontends.insert(key.first);
  for (const auto& frontend : frontends) {
    connection_.send(QDBusMessage::createTargetedSignal(
        frontend, QString::fromLatin1(kObjectPath), QString::fromLatin1(kInterface),
        QStringLiteral("MenuChanged")));
  }
}

void DBusInputMethodService::sendSignal(const Key& key) {
  auto it = sessions_.find(key);
  if (it == sessions_.end()) return;
  Session& session = it->second;
  session.flushQueued = false;
  const auto ops = takeBatch(session);
  if (ops.empty()) return;
  QDBusMessage signal = QDBusMessage::createTargetedSignal(
      key.first, QString::fromLatin1(kObjectPath), QString::fromLatin1(kInterface),
      QStringLiteral("ClientOps"));
  signal << static_cast<qulonglong>(key.second) << ++session.serial
         << QVariant::fromValue(toWire(ops));
  connection_.send(signal);
}

DBusTextClient::FieldAccess DBusInputMethodService::fieldAccess() {
  if (!options_.fieldAccess.read) return {};
  // While the frontend waits for an answer, an application that called it synchronously (an X
  // input method client does for every key) cannot answer anyone else: its field is not asked
  // then, which would only run into the time-outs.
  auto free = [this, alive = std::weak_ptr<bool>(alive_)] {
    return !alive.expired() && !inCall_;
  };
  DBusTextClient::FieldAccess access;
  access.read = [free, read = options_.fieldAccess.read](const std::string& program)
      -> std::optional<DBusTextClient::FieldText> {
    if (!free()) return std::nullopt;
    return read(program);
  };
  if (options_.fieldAccess.replace) {
    access.replace = [free, replace = options_.fieldAccess.replace](
                         const std::string& program, int64_t from, int64_t to,
                         std::string_view text) { return free() && replace(program, from, to, text); };
  }
  return access;
}

bool DBusInputMethodService::handleMessage(const QDBusMessage& message) {
  if (message.type() != QDBusMessage::MethodCallMessage ||
      message.interface() != QLatin1String(kInterface)) {
    return false;
  }
  const QString sender = message.service();
  if (!isAllowed(sender)) {
    connection_.send(
        message.createErrorReply(QStringLiteral("com.brovant.inputmethod.Error.AccessDenied"),
                                 QStringLiteral("only the input-method frontend may call this")));
    return true;
  }
  const QString member = message.member();
  const auto args = message.arguments();
  auto invalid = [&] {
    connection_.send(
        message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("unexpected arguments")));
    return true;
  };
  if (args.isEmpty()) return invalid();
  const uint64_t id = args[0].toULongLong();
  const Key key{sender, id};
  inCall_ = key;
  struct EndCall {
    std::optional<Key>& slot;
    ~EndCall() { slot.reset(); }
  } endCall{inCall_};

  if (member == QLatin1String("Close")) {
    if (!hasSignature(message, "t")) return invalid();
    closeSession(key);
    if (message.isReplyRequired()) connection_.send(message.createReply());
    return true;
  }
  if (member == QLatin1String("SetCapabilities")) {
    if (!hasSignature(message, "tt")) return invalid();
    if (auto* session = sessionFor(sender, id, true)) {
      session->client->setCapabilities(args[1].toULongLong());
    }
    if (message.isReplyRequired()) connection_.send(message.createReply());
    return true;
  }
  if (member == QLatin1String("SetSurroundingText")) {
    if (!hasSignature(message, "tsuu")) return invalid();
    if (auto* session = sessionFor(sender, id, true)) {
      session->client->setSurroundingText(args[1].toString().toStdString(), args[2].toUInt(),
                                          args[3].toUInt());
    }
    if (message.isReplyRequired()) connection_.send(message.createReply());
    return true;
  }
  if (member == QLatin1String("SetCaretRect")) {
    if (!hasSignature(message, "tiiii")) return invalid();
    if (auto* session = sessionFor(sender, id, true)) {
      session->client->setCaretRect({{double(args[1].toInt()), double(args[2].toInt())},
                                     {double(args[3].toInt()), double(args[4].toInt())}});
    }
    if (message.isReplyRequired()) connection_.send(message.createReply());
    return true;
  }

  if (member == QLatin1String("Menu")) {
    if (!hasSignature(message, "t")) return invalid();
    auto* session = sessionFor(sender, id, true);
    const auto items = session ? server_.menu(session->serverId) : std::vector<MenuItem>{};
    connection_.send(message.createReply(QVariant::fromValue(toWire(items))));
    return true;
  }
  if (member == QLatin1String("ActivateMenuItem")) {
    if (!hasSignature(message, "ts")) return invalid();
    // Answered at once: an action may wait for the user (a confirmation), and what it does to
    // the client travels in ClientOps. The action is queued before the answer goes out, so it
    // runs before any call the frontend makes once answered (a Menu showing its effect).
    if (sessionFor(sender, id, false)) {
      platform::mainQueue().async([this, key, item = args[1].toString().toStdString(),
                                   alive = std::weak_ptr<bool>(alive_)] {
        if (alive.expired()) return;
        if (auto it = sessions_.find(key); it != sessions_.end()) {
          server_.performMenuItem(it->second.serverId, item);
        }
      });
    }
    if (message.isReplyRequired()) connection_.send(message.createReply());
    return true;
  }

  Session* session = nullptr;
  if (member == QLatin1String("Open")) {
    if (!hasSignature(message, "tst")) return invalid();
    session = sessionFor(sender, id, true);
    if (session) {
      session->client->setProgram(args[1].toString().toStdString());
      session->client->setCapabilities(args[2].toULongLong());
    }
  } else if (member == QLatin1String("FocusIn") || member == QLatin1String("FocusOut") ||
             member == QLatin1String("Reset")) {
    if (!hasSignature(message, "t")) return invalid();
    session = sessionFor(sender, id, true);
    if (session) {
      if (member == QLatin1String("FocusIn")) {
        server_.activate(session->serverId);
      } else if (member == QLatin1String("FocusOut")) {
        server_.deactivate(session->serverId);
      } else {
        server_.commitComposition(session->serverId);
      }
    }
  } else if (member == QLatin1String("ProcessKey")) {
    if (!hasSignature(message, "tuuubts")) return invalid();
    session = sessionFor(sender, id, true);
    bool handled = false;
    if (session) {
      X11Key key;
      key.keysym = args[1].toUInt();
      key.state = args[2].toUInt();
      key.isRelease = args[4].toBool();
      key.timestamp = static_cast<double>(args[5].toULongLong()) / 1e6;
      key.text = args[6].toString().toStdString();
      const ModifierMapping mapping =
          options_.modifierMapping ? options_.modifierMapping() : ModifierMapping{};
      if (auto event = translateX11Key(key, mapping)) {
        // The controller may close the session from inside (it never does today); look it up
        // again afterwards.
        handled = server_.handleEvent(session->serverId, *event);
        session = sessionFor(sender, id, false);
      }
      if (session && !key.isRelease && handled) session->consumedPresses.insert(key.keysym);
      // The release of a key whose press was taken is taken too: the application never saw the
      // press.
      if (session && key.isRelease && session->consumedPresses.erase(key.keysym) > 0) {
        handled = true;
      }
    }
    if (!session) {
      connection_.send(
          message.createErrorReply(QDBusError::Failed, QStringLiteral("no input-method session")));
      return true;
    }
    reply(message, *session, handled);
    return true;
  } else {
    connection_.send(
        message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("no such method")));
    return true;
  }
  if (!session) {
    connection_.send(
        message.createErrorReply(QDBusError::Failed, QStringLiteral("no input-method session")));
    return true;
  }
  reply(message, *session, std::nullopt);
  return true;
}

}  // namespace torvik::imk
