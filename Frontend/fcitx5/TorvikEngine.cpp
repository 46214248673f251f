#include "Frontend/fcitx5/TorvikEngine.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include <fcitx-config/iniparser.h>
#include <fcitx-config/rawconfig.h>
#include <fcitx-utils/capabilityflags.h>
#include <fcitx-utils/dbus/bus.h>
#include <fcitx-utils/dbus/matchrule.h>
#include <fcitx-utils/dbus/message.h>
#include <fcitx-utils/event.h>
#include <fcitx-utils/key.h>
#include <fcitx-utils/log.h>
#include <fcitx-utils/standardpath.h>
#include <fcitx/addonmanager.h>
#include <fcitx/inputcontext.h>
#include <fcitx/inputcontextmanager.h>
#include <fcitx/surroundingtext.h>
#include <dbus_public.h>

#include "Frontend/fcitx5/ApplyActions.h"
#include "Frontend/fcitx5/ProgramSupervisor.h"
#include "Frontend/fcitx5/ServerLink.h"

namespace torvik::fcitx5 {
namespace {

FCITX_DEFINE_LOG_CATEGORY(engineLog, "torvik");
#define TORVIK_LOG(level) FCITX_LOGC(engineLog, level)

constexpr const char* kAddonConfig = "addon/torvik.conf";

std::optional<AddonSettings> readSettings() {
  const auto& paths = fcitx::StandardPath::global();
  auto file = paths.open(fcitx::StandardPath::Type::PkgData, kAddonConfig, O_RDONLY);
  if (file.fd() < 0) {
    TORVIK_LOG(Error) << "Cannot read " << kAddonConfig;
    return std::nullopt;
  }
  fcitx::RawConfig config;
  fcitx::readFromIni(config, file.fd());
  auto settings = AddonSettings::fromConfig(config);
  if (!settings) {
    TORVIK_LOG(Error) << file.path() << ": " << settings.error();
    return std::nullopt;
  }
  return std::move(*settings);
}

}  // namespace

TorvikEngine::TorvikEngine(fcitx::Instance* instance)
    : instance_(instance),
      settings_(readSettings()),
      sessionFactory_([this](fcitx::InputContext&) {
        auto* session = new TorvikSession;
        session->id = nextSessionId_++;
        return session;
      }) {
  instance_->inputContextManager().registerProperty("torvikSession", &sessionFactory_);
  statusMenu_ = std::make_unique<StatusMenu>(
      instance_->userInterfaceManager(),
      [this](fcitx::InputContext* ic, const std::string& itemId) { activateMenuItem(ic, itemId); });

  if (auto* dbus = instance_->addonManager().addon("dbus")) {
    bus_ = dbus->call<fcitx::IDBusModule::bus>();
  }
  if (!bus_) {
    TORVIK_LOG(Warn) << "No session bus: every key goes to the application";
  }
  if (bus_ && settings_) {
    link_ = std::make_unique<ServerLink>(*bus_);
    supervisor_ = std::make_unique<ProgramSupervisor>(instance_->eventLoop(), settings_->argv);
    clientOpsMatch_ = bus_->addMatch(
        fcitx::dbus::MatchRule(settings_->busName(), ServerLink::kObjectPath,
                               ServerLink::kInterface, "ClientOps"),
        [this](fcitx::dbus::Message& message) { return clientOpsSignal(message); });
    menuChangedMatch_ = bus_->addMatch(
        fcitx::dbus::MatchRule(settings_->busName(), ServerLink::kObjectPath,
                               ServerLink::kInterface, "MenuChanged"),
        [this](fcitx::dbus::Message& message) { return menuChangedSignal(message); });
    watcher_ = std::make_unique<fcitx::dbus::ServiceWatcher>(*bus_);
    watchEntry_ = watcher_->watchService(
        settings_->busName(),
        [this](const std::string&, const std::string&, const std::string& newOwner) {
          ownerChanged(newOwner);
        });
  }

  using fcitx::EventType;
  using fcitx::EventWatcherPhase;
  const auto watch = [this](EventType type, auto handler) {
    eventWatchers_.push_back(instance_->watchEvent(
        type, EventWatcherPhase::Default, [this, handler](fcitx::Event& event) {
          auto* ic = static_cast<fcitx::InputContextEvent&>(event).inputContext();
          if (!ic || !link_ || !link_->hasServer()) return;
          handler(*ic, sessionOf(*ic));
        }));
  };
  watch(EventType::InputContextCreated,
        [this](fcitx::InputContext& ic, TorvikSession& session) { ensureOpen(ic, session); });
  watch(EventType::InputContextDestroyed,
        [this](fcitx::InputContext&, TorvikSession& session) {
          if (session.open) link_->close(session.id);
          session.open = false;
        });
  watch(EventType::InputContextCapabilityChanged,
        [this](fcitx::InputContext& ic, TorvikSession& session) {
          if (session.open) {
            link_->setCapabilities(session.id, ic.capabilityFlags().toInteger());
          }
        });
  watch(EventType::InputContextSurroundingTextUpdated,
        [this](fcitx::InputContext& ic, TorvikSession& session) {
          if (session.open) sendSurroundingText(ic, session);
        });
  watch(EventType::InputContextCursorRectChanged,
        [this](fcitx::InputContext& ic, TorvikSession& session) {
          if (session.open) sendCaret(ic, session);
        });
}

TorvikEngine::~TorvikEngine() {
  eventWatchers_.clear();
  watchEntry_.reset();
  watcher_.reset();
  clientOpsMatch_.reset();
  menuChangedMatch_.reset();
  if (link_ && link_->hasServer()) {
    instance_->inputContextManager().foreach([this](fcitx::InputContext* ic) {
      auto& session = sessionOf(*ic);
      if (session.open) link_->close(session.id);
      return true;
    });
  }
}

TorvikSession::~TorvikSession() = default;

TorvikSession& TorvikEngine::sessionOf(fcitx::InputContext& ic) {
  return *ic.propertyFor(&sessionFactory_);
}

bool TorvikEngine::usesThisEngine(fcitx::InputContext* ic) {
  return instance_->inputMethodEngine(ic) == this;
}

bool TorvikEngine::canCall() const { return link_ && link_->hasServer() && !paused_; }

void TorvikEngine::keepTyped(fcitx::InputContext& ic) {
  if (!ic.hasFocus() || !usesThisEngine(&ic) || !commitShownPreedit(ic)) return;
  auto& session = sessionOf(ic);
  if (session.open) session.stale = true;
}

void TorvikEngine::pause() {
  if (paused_) return;
  paused_ = true;
  instance_->inputContextManager().foreach([this](fcitx::InputContext* ic) {
    keepTyped(*ic);
    return true;
  });
  // A slot left from an earlier probe is done: its callback has run.
  probe_ = link_->probe(kProbeTimeoutMicros, [this] {
    // Resuming makes calls that may pause again with a new probe, which must not replace this
    // probe while its own callback runs: resume from the event loop instead.
    const uint64_t now = fcitx::now(CLOCK_MONOTONIC);
    if (resumeTimer_) {
      resumeTimer_->setTime(now);
      resumeTimer_->setOneShot();
      return;
    }
    resumeTimer_ = instance_->eventLoop().addTimeEvent(CLOCK_MONOTONIC, now, 0,
                                                       [this](fcitx::EventSourceTime*, uint64_t) {
                                                         resume();
                                                         return false;
                                                       });
  });
  if (!probe_) paused_ = false;
}

void TorvikEngine::resume() {
  if (!paused_) return;
  paused_ = false;
  TORVIK_LOG(Info) << settings_->busName() << " answers again";
  reopenAll();
}

uint64_t TorvikEngine::remainingMicros(uint64_t since) const {
  const uint64_t spent = fcitx::now(CLOCK_MONOTONIC) - since;
  // A call is never sent with no time at all: a deadline already spent still allows 1 ms.
  return spent + 1000 >= kDeadlineMicros ? 1000 : kDeadlineMicros - spent;
}

void TorvikEngine::noteFailure(const char* call) {
  switch (link_->lastFailure()) {
    case ServerLink::Failure::none:
    case ServerLink::Failure::noServer:
      return;
    case ServerLink::Failure::gone:
      // The bus has not told us yet; the key that found out must not overtake the composition
      // it would have ended.
      ownerChanged("");
      return;
    case ServerLink::Failure::timedOut:
      TORVIK_LOG(Warn) << call << " missed its deadline (" << link_->lastError()
                       << "); keys pass through until " << settings_->busName()
                       << " answers again";
      pause();
      return;
    case ServerLink::Failure::error:
    case ServerLink::Failure::badReply:
      // A refusal repeats on every key: said once until something else goes wrong.
      if (link_->lastError() != lastErrorLogged_) {
        lastErrorLogged_ = link_->lastError();
        TORVIK_LOG(Warn) << call << " failed: " << lastErrorLogged_;
      }
      return;
  }
}

bool TorvikEngine::ensureOpen(fcitx::InputContext& ic, TorvikSession& session) {
  if (session.open) return true;
  const uint64_t start = fcitx::now(CLOCK_MONOTONIC);
  if (!canCall()) return false;
  auto batch = link_->open(session.id, ic.program(), ic.capabilityFlags().toInteger(),
                           remainingMicros(start));
  if (!batch) {
    noteFailure("Open");
    return false;
  }
  session.open = true;
  apply(ic, session, *batch, ic.hasFocus() ? CommitPolicy::apply : CommitPolicy::leaveOut);
  sendState(ic, session);
  return true;
}

void TorvikEngine::sendState(fcitx::InputContext& ic, TorvikSession& session) {
  session.sentCaret.reset();
  sendSurroundingText(ic, session);
  sendCaret(ic, session);
}

void TorvikEngine::sendSurroundingText(fcitx::InputContext& ic, TorvikSession& session) {
  const auto& surrounding = ic.surroundingText();
  if (!surrounding.isValid()) {
    link_->setSurroundingText(session.id, "", 0, 0);
    return;
  }
  link_->setSurroundingText(session.id, surrounding.text(), surrounding.cursor(),
                            surrounding.anchor());
}

void TorvikEngine::sendCaret(fcitx::InputContext& ic, TorvikSession& session) {
  const fcitx::Rect& caret = ic.cursorRect();
  if (session.sentCaret && *session.sentCaret == caret) return;
  session.sentCaret = caret;
  link_->setCaretRect(session.id, caret.left(), caret.top(), caret.width(), caret.height());
}

void TorvikEngine::apply(fcitx::InputContext& ic, TorvikSession& session, const OpBatch& batch,
                         CommitPolicy policy) {
  applyActions(ic, session.sequencer.plan(batch, policy));
}

template <typename Call>
std::optional<OpBatch> TorvikEngine::callOpen(TorvikSession& session, const char* what,
                                              Call call) {
  const uint64_t start = fcitx::now(CLOCK_MONOTONIC);
  if (!session.open || !canCall()) return std::nullopt;
  auto batch = call(session.id, remainingMicros(start));
  if (!batch) noteFailure(what);
  return batch;
}

void TorvikEngine::focusIn(fcitx::InputContext& ic) {
  auto& session = sessionOf(ic);
  if (!ensureOpen(ic, session)) return;
  auto batch = callOpen(session, "FocusIn", [this](uint64_t id, uint64_t timeout) {
    return link_->focusIn(id, timeout);
  });
  if (batch) apply(ic, session, *batch, CommitPolicy::apply);
  requestMenu(ic, session);
}

void TorvikEngine::requestMenu(fcitx::InputContext& ic, TorvikSession& session) {
  if (!session.open || !canCall()) return;
  // The call is kept by the session, so the callback never outlives the input context.
  session.menuCall = link_->menu(
      session.id, kDeadlineMicros, [this, &ic](ServerLink::MenuAnswer answer) {
        if (!answer) {
          // Said once until it changes: the actions shown before stay.
          if (answer.error() != lastMenuErrorLogged_) {
            lastMenuErrorLogged_ = answer.error();
            TORVIK_LOG(Warn) << "Menu failed: " << lastMenuErrorLogged_;
          }
          return;
        }
        lastMenuErrorLogged_.clear();
        const size_t count = answer->size();
        const bool changed = statusMenu_->set(std::move(*answer));
        TORVIK_LOG(Debug) << "menu of session " << sessionOf(ic).id << ": " << count
                          << (changed ? " items, changed" : " items, unchanged");
        if (!changed) return;
        // The actions the status areas held are gone with the rebuild.
        instance_->inputContextManager().foreach([this](fcitx::InputContext* other) {
          if (usesThisEngine(other)) statusMenu_->show(*other);
          return true;
        });
      });
}

void TorvikEngine::activateMenuItem(fcitx::InputContext* ic, const std::string& itemId) {
  if (!ic) return;
  auto& session = sessionOf(*ic);
  if (!session.open || !canCall()) {
    TORVIK_LOG(Info) << "menu item " << itemId << " not sent: the program does not serve";
    return;
  }
  TORVIK_LOG(Debug) << "menu item " << itemId << " chosen in session " << session.id;
  session.activationCall = link_->activateMenuItem(
      session.id, itemId, kDeadlineMicros, [this, ic](bool answered) {
        // The program queued the item's action before answering: a menu asked for now shows
        // what it did.
        if (answered) requestMenu(*ic, sessionOf(*ic));
      });
}

void TorvikEngine::activate(const fcitx::InputMethodEntry&, fcitx::InputContextEvent& event) {
  if (supervisor_) supervisor_->want();
  auto* ic = event.inputContext();
  if (!ic) return;
  // fcitx5 emptied the input-method group of the status area: the menu known so far fills it
  // until the program's answer comes.
  statusMenu_->show(*ic);
  focusIn(*ic);
}

void TorvikEngine::deactivate(const fcitx::InputMethodEntry&, fcitx::InputContextEvent& event) {
  auto* ic = event.inputContext();
  if (!ic) return;
  auto& session = sessionOf(*ic);
  TORVIK_LOG(Debug) << "deactivate on event " << static_cast<int>(event.type());
  auto batch = callOpen(session, "FocusOut", [this](uint64_t id, uint64_t timeout) {
    return link_->focusOut(id, timeout);
  });
  if (!batch) return;
  // On a focus-out fcitx5 (or the client itself) has already committed the preedit it showed.
  // Switching to another input method in a focused field commits nothing by itself.
  const bool lostFocus = event.type() == fcitx::EventType::InputContextFocusOut;
  apply(*ic, session, *batch, lostFocus ? CommitPolicy::leaveOut : CommitPolicy::apply);
}

void TorvikEngine::reset(const fcitx::InputMethodEntry&, fcitx::InputContextEvent& event) {
  auto* ic = event.inputContext();
  if (!ic) return;
  auto& session = sessionOf(*ic);
  TORVIK_LOG(Debug) << "reset, client commits its preedit: "
                    << ic->capabilityFlags().test(fcitx::CapabilityFlag::ClientUnfocusCommit);
  auto batch = callOpen(session, "Reset", [this](uint64_t id, uint64_t timeout) {
    return link_->reset(id, timeout);
  });
  if (!batch) return;
  // A client that commits its own preedit on focus-out (Qt) commits it on a reset as well,
  // before the reset reaches fcitx5.
  const bool clientCommitted =
      ic->capabilityFlags().test(fcitx::CapabilityFlag::ClientUnfocusCommit);
  apply(*ic, session, *batch, clientCommitted ? CommitPolicy::leaveOut : CommitPolicy::apply);
}

void TorvikEngine::keyEvent(const fcitx::InputMethodEntry&, fcitx::KeyEvent& keyEvent) {
  const uint64_t receivedAt = fcitx::now(CLOCK_MONOTONIC);
  if (supervisor_) supervisor_->want();
  auto* ic = keyEvent.inputContext();
  if (!ic || !canCall()) {
    TORVIK_LOG(Debug) << "key " << keyEvent.rawKey().toString() << " passed: no server";
    return;
  }
  auto& session = sessionOf(*ic);
  if (!ensureOpen(*ic, session)) return;

  const fcitx::Key raw = keyEvent.rawKey();
  ServerLink::Key key;
  key.keysym = static_cast<uint32_t>(raw.sym());
  key.state = static_cast<uint32_t>(raw.states().toInteger());
  key.keycode = static_cast<uint32_t>(raw.code());
  key.isRelease = keyEvent.isRelease();
  key.monotonicMicros = receivedAt;
  key.text = fcitx::Key::keySymToUTF8(raw.sym());
  auto answer = link_->processKey(session.id, key, remainingMicros(receivedAt));
  if (!answer) {
    noteFailure("ProcessKey");
    // The key goes to the application after what the field shows as typed, not before it.
    keepTyped(*ic);
    TORVIK_LOG(Debug) << "key " << raw.toString() << (key.isRelease ? " up" : "")
                      << " passed: no answer";
    return;
  }
  apply(*ic, session, answer->batch, CommitPolicy::apply);
  TORVIK_LOG(Debug) << "key " << raw.toString() << (key.isRelease ? " up" : "") << " "
                    << (answer->handled ? "taken" : "passed") << ", serial "
                    << answer->batch.serial << ", " << answer->batch.ops.size() << " ops";
  if (answer->handled) keyEvent.filterAndAccept();
}

fcitx::InputContext* TorvikEngine::findSession(uint64_t id) {
  fcitx::InputContext* found = nullptr;
  instance_->inputContextManager().foreach([&](fcitx::InputContext* ic) {
    if (sessionOf(*ic).id != id) return true;
    found = ic;
    return false;
  });
  return found;
}

bool TorvikEngine::clientOpsSignal(fcitx::dbus::Message& message) {
  if (!link_ || message.sender() != link_->owner() || message.signature() != "tua(usi)") {
    return false;
  }
  uint64_t id = 0;
  message >> id;
  auto batch = ServerLink::readBatch(message);
  if (!batch) return false;
  auto* ic = findSession(id);
  if (!ic) return false;
  auto& session = sessionOf(*ic);
  if (!session.open) return false;
  TORVIK_LOG(Debug) << "ClientOps serial " << batch->serial << ", " << batch->ops.size()
                    << " ops";
  apply(*ic, session, *batch, ic->hasFocus() ? CommitPolicy::apply : CommitPolicy::leaveOut);
  return true;
}

bool TorvikEngine::menuChangedSignal(fcitx::dbus::Message& message) {
  if (!link_ || message.sender() != link_->owner()) return false;
  // The status areas show the focused input context's menu: it is asked for again.
  auto* ic = instance_->mostRecentInputContext();
  if (!ic || !usesThisEngine(ic)) return true;
  requestMenu(*ic, sessionOf(*ic));
  return true;
}

bool TorvikEngine::runsConfiguredProgram(const std::string& owner) {
  auto identity = link_->identify(owner);
  if (!identity) return false;
  std::error_code error;
  const auto executable =
      std::filesystem::read_symlink("/proc/" + std::to_string(identity->pid) + "/exe", error);
  const auto program = std::filesystem::weakly_canonical(settings_->argv[0], error);
  if (identity->uid == ::geteuid() && runsProgram(executable.string(), program.string())) {
    return true;
  }
  TORVIK_LOG(Error) << settings_->busName() << " is owned by " << owner << " (pid "
                    << identity->pid << ", uid " << identity->uid << ", " << executable.string()
                    << "), not by " << program.string() << " of this user: keys stay away from it";
  return false;
}

void TorvikEngine::ownerChanged(const std::string& newOwner) {
  // A name held by something else is still held: starting the program could not take it.
  supervisor_->setServing(!newOwner.empty());
  if (newOwner == nameOwner_) return;
  nameOwner_ = newOwner;
  if (link_->hasServer()) serverGone();
  // Keys go only to the configured program of this user, whoever holds the name.
  const bool usable = !newOwner.empty() && runsConfiguredProgram(newOwner);
  link_->setOwner(usable ? newOwner : std::string());
  lastErrorLogged_.clear();
  paused_ = false;
  probe_.reset();
  if (usable) {
    TORVIK_LOG(Info) << settings_->busName() << " is served by " << newOwner;
    reopenAll();
  }
}

void TorvikEngine::serverGone() {
  TORVIK_LOG(Info) << settings_->busName() << " lost its owner " << link_->owner();
  instance_->inputContextManager().foreach([this](fcitx::InputContext* ic) {
    auto& session = sessionOf(*ic);
    session.open = false;
    session.stale = false;
    session.sequencer.restart();
    session.sentCaret.reset();
    // What the user typed into the composition stays in the field.
    if (ic->hasFocus() && usesThisEngine(ic)) commitShownPreedit(*ic);
    return true;
  });
}

void TorvikEngine::reopenAll() {
  instance_->inputContextManager().foreach([this](fcitx::InputContext* ic) {
    if (ic->hasFocus() && usesThisEngine(ic)) {
      focusIn(*ic);
    } else {
      ensureOpen(*ic, sessionOf(*ic));
    }
    auto& session = sessionOf(*ic);
    if (session.stale && session.open) {
      // The program still composes what the field already holds as typed: end that
      // composition without typing it again.
      auto batch = callOpen(session, "Reset", [this](uint64_t id, uint64_t timeout) {
        return link_->reset(id, timeout);
      });
      if (batch) {
        session.stale = false;
        apply(*ic, session, *batch, CommitPolicy::leaveOut);
      }
    }
    return true;
  });
}

fcitx::AddonInstance* TorvikEngineFactory::create(fcitx::AddonManager* manager) {
  return new TorvikEngine(manager->instance());
}

}  // namespace torvik::fcitx5

FCITX_ADDON_FACTORY(torvik::fcitx5::TorvikEngineFactory);
