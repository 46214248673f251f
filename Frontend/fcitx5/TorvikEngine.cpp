#include "Frontend/fcitx5/TorvikEngine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <utility>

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
#include <fcitx/inputmethodgroup.h>
#include <fcitx/inputmethodmanager.h>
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
// The input method's name in fcitx5's groups (inputmethod/TorvikIME.conf).
constexpr const char* kInputMethodName = "TorvikIME";
// The interface of an input context of fcitx5's bus frontend, which its clients call.
constexpr const char* kInputContextInterface = "org.fcitx.Fcitx.InputContext1";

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

// The text a key types into a field by itself: printable, without Control, Alt or Super.
std::optional<std::string> typedText(const fcitx::Key& key) {
  using fcitx::KeyState;
  if (key.states() & fcitx::KeyStates{KeyState::Ctrl, KeyState::Alt, KeyState::Super}) {
    return std::nullopt;
  }
  std::string text = fcitx::Key::keySymToUTF8(key.sym());
  if (text.empty() || static_cast<unsigned char>(text[0]) < 0x20 || text[0] == 0x7f) {
    return std::nullopt;
  }
  return text;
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
  if (bus_) {
    incomingFilter_ = bus_->addFilter([this](fcitx::dbus::Message& message) {
      noteIncoming(message);
      return false;
    });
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

  if (supervisor_) {
    // fcitx5 reads the user's groups after it has loaded its addons: look once the event loop
    // runs, and again when the groups change.
    loadTimer_ = instance_->eventLoop().addTimeEvent(
        CLOCK_MONOTONIC, fcitx::now(CLOCK_MONOTONIC), 0,
        [this](fcitx::EventSourceTime*, uint64_t) {
          wantIfConfigured();
          return false;
        });
    eventWatchers_.push_back(instance_->watchEvent(
        EventType::InputMethodGroupChanged, EventWatcherPhase::Default,
        [this](fcitx::Event&) { wantIfConfigured(); }));
  }
}

void TorvikEngine::wantIfConfigured() {
  auto& manager = instance_->inputMethodManager();
  for (const auto& name : manager.groups()) {
    const auto* group = manager.group(name);
    if (!group) continue;
    for (const auto& item : group->inputMethodList()) {
      if (item.name() != kInputMethodName) continue;
      supervisor_->want();
      return;
    }
  }
}

TorvikEngine::~TorvikEngine() {
  eventWatchers_.clear();
  loadTimer_.reset();
  holdTimer_.reset();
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
  auto& session = sessionOf(ic);
  if (!ic.hasFocus() || !usesThisEngine(&ic) ||
      !commitShownPreedit(ic, session.sequencer.composition())) {
    return;
  }
  session.sequencer.forgetComposition();
  session.selfCommitted.clear();
  if (session.open) session.stale = true;
}

void TorvikEngine::noteIncoming(fcitx::dbus::Message& message) {
  ++incomingMessages_;
  if (message.type() != fcitx::dbus::MessageType::MethodCall ||
      message.interface() != kInputContextInterface) {
    return;
  }
  clientCallPath_ = message.path();
  clientCallMessage_ = incomingMessages_;
  const std::string member = message.member();
  if (member != "FocusOut" && member != "Reset") return;
  // A client that commits its own preedit does so before it says either (and for an input
  // context fcitx5 has already taken the focus from, saying it changes nothing in fcitx5).
  instance_->inputContextManager().foreach([this](fcitx::InputContext* ic) {
    auto& session = sessionOf(*ic);
    if (session.clientPath != clientCallPath_) return true;
    session.clientCommittedAt = incomingMessages_;
    return false;
  });
}

void TorvikEngine::typeLeftToClient(fcitx::InputContext& ic) {
  auto& session = sessionOf(ic);
  // Each key of a bus client comes in a call of its own to its input context, whose path never
  // changes: the first key tells it.
  if (session.clientPath.empty() && clientCallMessage_ == incomingMessages_ &&
      std::string_view(ic.frontend()) == "dbus") {
    session.clientPath = clientCallPath_;
  }
  if (session.leftToClient.empty()) return;
  const std::string left = std::exchange(session.leftToClient, {});
  // A client that lost its focus as well has committed that preedit and said so before its next
  // key. One that has not never lost its focus: another input context took fcitx5's (a client
  // asking for a focus it does not have), and the client still shows the preedit, uncommitted.
  if (session.clientCommittedAt >= session.leftAt) return;
  TORVIK_LOG(Debug) << "the client kept its focus when fcitx5 moved it: its preedit is typed";
  commitOverPreedit(ic, left);
}

bool TorvikEngine::awaitingProgram() const {
  if (!link_ || !supervisor_) return false;
  // A program that missed a deadline is still working through what it was sent, and answers
  // the keys after it in order once it has caught up: typed raw meanwhile, they would land in
  // the middle of what the user is composing.
  if (link_->hasServer()) return paused_;
  // A name held by another program is not going to be served by ours.
  return nameOwner_.empty() && supervisor_->isStarting(kStartingWithinSeconds);
}

bool TorvikEngine::holdKey(fcitx::InputContext& ic, fcitx::KeyEvent& keyEvent,
                           uint64_t receivedAt) {
  // Once keys are held, later ones wait behind them whatever happens meanwhile.
  if (!hold_.isOpen() || (hold_.empty() && !awaitingProgram())) return false;
  const bool mustEnd =
      hold_.hold({sessionOf(ic).id, keyEvent.rawKey(), keyEvent.isRelease()}, receivedAt);
  keyEvent.filterAndAccept();
  TORVIK_LOG(Debug) << "key " << keyEvent.rawKey().toString()
                    << (keyEvent.isRelease() ? " up" : "") << " held";
  if (mustEnd) {
    giveUpHeld();
  } else {
    armHoldTimer();
  }
  return true;
}

void TorvikEngine::armHoldTimer() {
  const auto deadline = hold_.deadline();
  if (!deadline) return;
  if (holdTimer_) {
    holdTimer_->setTime(*deadline);
    holdTimer_->setOneShot();
    return;
  }
  holdTimer_ = instance_->eventLoop().addTimeEvent(CLOCK_MONOTONIC, *deadline, 0,
                                                   [this](fcitx::EventSourceTime*, uint64_t) {
                                                     giveUpHeld();
                                                     return false;
                                                   });
}

void TorvikEngine::typeHeld(const std::vector<KeyHold::HeldKey>& keys) {
  for (const auto& held : keys) {
    auto* ic = findSession(held.session);
    if (!ic) continue;
    // A key forwarded this late, outside the client's own key handling, is not typed by every
    // client: what a key types is committed instead, and its release dropped.
    if (auto text = typedText(held.key)) {
      if (!held.isRelease) ic->commitString(*text);
      TORVIK_LOG(Debug) << "key " << held.key.toString() << (held.isRelease ? " up" : "")
                        << " typed as text into session " << held.session;
      continue;
    }
    ic->forwardKey(held.key, held.isRelease);
    TORVIK_LOG(Debug) << "key " << held.key.toString() << (held.isRelease ? " up" : "")
                      << " forwarded to session " << held.session;
  }
}

void TorvikEngine::giveUpHeld() {
  if (holdTimer_) holdTimer_->setEnabled(false);
  // Nothing held (a field that lost the focus took its keys): later keys may still be held.
  if (hold_.empty()) return;
  const auto keys = hold_.giveUp();
  TORVIK_LOG(Warn) << settings_->busName() << " does not answer: " << keys.size()
                   << " held keys go to the application as typed, and keys pass through until"
                      " it answers";
  typeHeld(keys);
}

void TorvikEngine::replayHeld() {
  if (holdTimer_) holdTimer_->setEnabled(false);
  const auto keys = hold_.handOver();
  if (keys.empty()) return;
  TORVIK_LOG(Info) << "handing " << keys.size() << " held keys to " << settings_->busName();
  for (const auto& held : keys) {
    auto* ic = findSession(held.session);
    if (!ic) continue;
    auto& session = sessionOf(*ic);
    // A key the program cannot take now, or does not take, reaches the application after what
    // the program made of the keys before it.
    std::optional<bool> handled;
    if (canCall() && usesThisEngine(ic) && ensureOpen(*ic, session)) {
      const uint64_t now = fcitx::now(CLOCK_MONOTONIC);
      handled = sendKey(*ic, session, held.key, held.isRelease, now, remainingMicros(now));
    }
    if (!handled.value_or(false)) typeHeld({held});
  }
}

void TorvikEngine::awaitAnswer() {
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
  if (!probe_) resume();
}

void TorvikEngine::pause() {
  if (paused_) return;
  paused_ = true;
  instance_->inputContextManager().foreach([this](fcitx::InputContext* ic) {
    keepTyped(*ic);
    return true;
  });
  awaitAnswer();
}

void TorvikEngine::resume() {
  if (!paused_) return;
  paused_ = false;
  const bool firstAnswer = std::exchange(starting_, false);
  if (firstAnswer) firstAnsweredAt_ = fcitx::now(CLOCK_MONOTONIC);
  TORVIK_LOG(Info) << settings_->busName() << (firstAnswer ? " answers" : " answers again");
  reopenAll();
  replayHeld();
}

uint64_t TorvikEngine::remainingMicros(uint64_t since) const {
  const uint64_t now = fcitx::now(CLOCK_MONOTONIC);
  const bool firstCalls = firstAnsweredAt_ != 0 && now - firstAnsweredAt_ < kFirstCallsMicros;
  const uint64_t deadline = firstCalls ? kFirstCallsDeadlineMicros : kDeadlineMicros;
  const uint64_t spent = now - since;
  // A call is never sent with no time at all: a deadline already spent still allows 1 ms.
  return spent + 1000 >= deadline ? 1000 : deadline - spent;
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
                       << "); keys are held until " << settings_->busName() << " answers again";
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
  // An empty field is text the program knows (its caret at 0); an application that reports no
  // text is told apart, so the program does not take its field for an empty one.
  if (!surrounding.isValid()) {
    link_->setSurroundingText(session.id, "", ServerLink::kUnknownPosition,
                              ServerLink::kUnknownPosition);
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
  if (auto shown = applyActions(ic, session.sequencer.plan(batch, policy))) {
    session.selfCommitted = std::move(*shown);
  }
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
  session.menuCall =
      link_->menu(session.id, kMenuTimeoutMicros, [this, &ic](ServerLink::MenuAnswer answer) {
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
  session.activationCall =
      link_->activateMenuItem(session.id, itemId, kMenuTimeoutMicros, [this, ic](bool answered) {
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
  const uint64_t leftAt = incomingMessages_;
  TORVIK_LOG(Debug) << "deactivate on event " << static_cast<int>(event.type());
  // Keys held for this field were typed into it: they reach it before it is left.
  typeHeld(hold_.take(session.id));
  auto batch = callOpen(session, "FocusOut", [this](uint64_t id, uint64_t timeout) {
    return link_->focusOut(id, timeout);
  });
  if (!batch) return;
  // On a focus-out fcitx5 (or the client itself) has already committed what it commits of the
  // preedit it showed: the composition as typed, unless the preedit could not be marked so, and
  // then nothing. Switching to another input method in a focused field commits nothing by itself.
  const bool lostFocus = event.type() == fcitx::EventType::InputContextFocusOut;
  const bool committed = lostFocus && !session.selfCommitted.empty();
  // A client that commits its own preedit (Qt) still has it to commit when fcitx5 moved the focus
  // first: it is not cleared from here.
  const bool clientCommits =
      committed && ic->capabilityFlags().test(fcitx::CapabilityFlag::ClientUnfocusCommit);
  apply(*ic, session, *batch,
        clientCommits ? CommitPolicy::leaveToClient
                      : (committed ? CommitPolicy::leaveOut : CommitPolicy::apply));
  // The client commits and clears that preedit itself: nothing of ours is shown any more. Unless
  // only fcitx5 moved the focus: then that client keeps the preedit, and it is typed for it.
  if (clientCommits) {
    // Only a client whose own calls are seen can show that fcitx5 alone moved the focus.
    if (!session.clientPath.empty()) {
      session.leftToClient = session.selfCommitted;
      session.leftAt = leftAt;
      TORVIK_LOG(Debug) << "preedit left to the client, which "
                        << (session.clientCommittedAt >= leftAt ? "said it lost its focus"
                                                                : "has not said it lost its focus");
    }
    session.selfCommitted.clear();
  }
}

void TorvikEngine::reset(const fcitx::InputMethodEntry&, fcitx::InputContextEvent& event) {
  auto* ic = event.inputContext();
  if (!ic) return;
  auto& session = sessionOf(*ic);
  TORVIK_LOG(Debug) << "reset, client commits its preedit: "
                    << ic->capabilityFlags().test(fcitx::CapabilityFlag::ClientUnfocusCommit);
  if (!session.stale && session.selfCommitted.empty() && session.sequencer.composition().empty()) {
    resetWithoutWaiting(*ic, session);
    return;
  }
  auto batch = callOpen(session, "Reset", [this](uint64_t id, uint64_t timeout) {
    return link_->reset(id, timeout);
  });
  if (!batch) return;
  // A client that commits its own preedit on focus-out (Qt) commits it on a reset as well,
  // before the reset reaches fcitx5: what it commits of it, as for a focus-out.
  const bool clientCommitted =
      ic->capabilityFlags().test(fcitx::CapabilityFlag::ClientUnfocusCommit) &&
      !session.selfCommitted.empty();
  apply(*ic, session, *batch, clientCommitted ? CommitPolicy::leaveOut : CommitPolicy::apply);
}

void TorvikEngine::resetWithoutWaiting(fcitx::InputContext& ic, TorvikSession& session) {
  // The program composes nothing and the field shows nothing of ours, so the reset ends nothing
  // and fcitx5 need not wait for it. An X input method client waits for fcitx5's answer to its
  // reset, and asks for one whenever its text changes while it believes a preedit is open; the
  // program may be the one changing that text (through the accessibility service), waiting on
  // the client in turn. Waiting here would hold all three until the deadline ran out.
  if (!session.open || !canCall()) return;
  // The program handles calls in order: one reset still on its way does what another would.
  if (session.resetPending) return;
  session.resetCall = link_->resetWithoutWaiting(
      session.id, kProbeTimeoutMicros, [this, &ic](std::optional<OpBatch> batch) {
        auto& answered = sessionOf(ic);
        answered.resetPending = false;
        if (!batch) {
          TORVIK_LOG(Debug) << "Reset sent without waiting had no answer";
          return;
        }
        // Whatever the program queued for the field came back with the reply, as a signal
        // would have brought it.
        if (answered.open) {
          apply(ic, answered, *batch,
                ic.hasFocus() ? CommitPolicy::apply : CommitPolicy::leaveOut);
        }
      });
  session.resetPending = session.resetCall != nullptr;
}

void TorvikEngine::keyEvent(const fcitx::InputMethodEntry&, fcitx::KeyEvent& keyEvent) {
  const uint64_t receivedAt = fcitx::now(CLOCK_MONOTONIC);
  if (supervisor_) supervisor_->want();
  auto* ic = keyEvent.inputContext();
  if (!ic) return;
  typeLeftToClient(*ic);
  if (holdKey(*ic, keyEvent, receivedAt)) return;
  if (!canCall()) {
    TORVIK_LOG(Debug) << "key " << keyEvent.rawKey().toString() << " passed: no server";
    return;
  }
  auto& session = sessionOf(*ic);
  if (!ensureOpen(*ic, session)) return;
  const auto handled = sendKey(*ic, session, keyEvent.rawKey(), keyEvent.isRelease(), receivedAt,
                               remainingMicros(receivedAt));
  if (handled.value_or(false)) keyEvent.filterAndAccept();
}

std::optional<bool> TorvikEngine::sendKey(fcitx::InputContext& ic, TorvikSession& session,
                                          const fcitx::Key& raw, bool isRelease,
                                          uint64_t receivedAt, uint64_t timeoutMicros) {
  ServerLink::Key key;
  key.keysym = static_cast<uint32_t>(raw.sym());
  key.state = static_cast<uint32_t>(raw.states().toInteger());
  key.keycode = static_cast<uint32_t>(raw.code());
  key.isRelease = isRelease;
  key.monotonicMicros = receivedAt;
  key.text = fcitx::Key::keySymToUTF8(raw.sym());
  auto answer = link_->processKey(session.id, key, timeoutMicros);
  if (!answer) {
    noteFailure("ProcessKey");
    // The key goes to the application after what the field shows as typed, not before it.
    keepTyped(ic);
    TORVIK_LOG(Debug) << "key " << raw.toString() << (isRelease ? " up" : "")
                      << " passed: no answer";
    return std::nullopt;
  }
  apply(ic, session, answer->batch, CommitPolicy::apply);
  TORVIK_LOG(Debug) << "key " << raw.toString() << (isRelease ? " up" : "") << " "
                    << (answer->handled ? "taken" : "passed") << ", serial "
                    << answer->batch.serial << ", " << answer->batch.ops.size() << " ops";
  return answer->handled;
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
  const auto updated =
      updatedProgram(settings_->argv[0], std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  const auto release =
      updated.empty() ? updated : std::filesystem::weakly_canonical(updated, error);
  if (identity->uid == ::geteuid() && (runsProgram(executable.string(), program.string()) ||
                                       runsProgram(executable.string(), release.string()))) {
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
  starting_ = false;
  probe_.reset();
  if (usable) {
    TORVIK_LOG(Info) << settings_->busName() << " is served by " << newOwner;
    // A program that has just taken its name may still be starting its services: calls wait
    // for its first answer, and keys are held meanwhile.
    paused_ = starting_ = true;
    awaitAnswer();
  } else if (!newOwner.empty()) {
    // The name went to another program: ours is not coming.
    giveUpHeld();
  }
}

void TorvikEngine::serverGone() {
  TORVIK_LOG(Info) << settings_->busName() << " lost its owner " << link_->owner();
  instance_->inputContextManager().foreach([this](fcitx::InputContext* ic) {
    auto& session = sessionOf(*ic);
    session.open = false;
    session.stale = false;
    session.sentCaret.reset();
    // An answer from the program that left could not be told from one of its successor's.
    session.resetCall.reset();
    session.resetPending = false;
    // What the user typed into the composition stays in the field, as typed.
    if (ic->hasFocus() && usesThisEngine(ic)) {
      commitShownPreedit(*ic, session.sequencer.composition());
    }
    session.sequencer.restart();
    session.selfCommitted.clear();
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
