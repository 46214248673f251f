#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcitx-utils/dbus/servicewatcher.h>
#include <fcitx-utils/event.h>
#include <fcitx-utils/rect.h>
#include <fcitx/addonfactory.h>
#include <fcitx/inputcontextproperty.h>
#include <fcitx/inputmethodengine.h>
#include <fcitx/instance.h>

#include "Frontend/fcitx5/AddonSettings.h"
#include "Frontend/fcitx5/ClientOps.h"
#include "Frontend/fcitx5/KeyHold.h"
#include "Frontend/fcitx5/StatusMenu.h"

namespace fcitx::dbus {
class Slot;
}  // namespace fcitx::dbus

namespace torvik::fcitx5 {

class ProgramSupervisor;
class ServerLink;

// The state of one input context as the input-method server knows it.
struct TorvikSession final : fcitx::InputContextProperty {
  ~TorvikSession() override;

  uint64_t id = 0;
  // The current server has answered Open for this session.
  bool open = false;
  OpSequencer sequencer;
  // The addon committed the preedit itself (the program missed a deadline): the program still
  // composes it and is reset, its commits left out, once it answers again.
  bool stale = false;
  // What the client (or fcitx5 for it) commits by itself of the preedit shown when the field
  // loses the focus: the composition as typed, or empty when it leaves that to the addon.
  std::string selfCommitted;
  // The object path of the client's input context, for a client of fcitx5's bus frontend.
  std::string clientPath;
  // What a client that commits its own preedit was left to commit when fcitx5 took the focus
  // from it, and the incoming bus message then; until the client shows whether it lost its focus
  // too (see typeLeftToClient).
  std::string leftToClient;
  uint64_t leftAt = 0;
  // The last incoming message in which the client said it lost the focus or asked for a reset.
  uint64_t clientCommittedAt = 0;
  // The caret last sent, so an unchanged caret is not sent again.
  std::optional<fcitx::Rect> sentCaret;
  // The calls for the menu under way; they end with the session.
  std::unique_ptr<fcitx::dbus::Slot> menuCall;
  std::unique_ptr<fcitx::dbus::Slot> activationCall;
  // A reset sent without waiting, and whether its answer is still to come.
  std::unique_ptr<fcitx::dbus::Slot> resetCall;
  bool resetPending = false;
};

// The TorvikIME input method inside fcitx5: a thin forwarder. Every input context becomes a
// session of the input-method program (the `TorvikIME` process) on the session bus; focus,
// resets, keys, capabilities, surrounding text and the caret go there, and the client operations
// that come back (commits, preedit) are applied to the input context. The addon decides nothing
// about keys itself: a key the program does not take, or any key while the program is not
// serving or misses the deadline, goes to the application unchanged.
//
// The program is started (ProgramSupervisor) as soon as fcitx5 loads the addon when the input
// method is in one of the user's groups (else when it is first used), and again whenever it goes
// away. Once a new program holds the bus name and has answered, every input context is opened
// again with its state, and the focused one is focused in. The same happens when calls resume
// after a pause for a missed deadline. Keys typed while the program is on its way, or catching
// up after it missed a deadline, are held, in order, and handed to it once it answers
// (KeyHold): they are neither typed raw nor reordered. A hold that lasts too long gives its keys
// to the applications as typed.
//
// A composition that ends without the program converting it (focus moved away, the program
// gone or too slow) leaves the letters as typed in the field, as the program's own commit
// would: the composition as typed that the program sends with each change is kept, and the
// preedit is marked so a client that commits it by itself commits exactly that.
//
// The program's menu shows in the status area of the focused input context (StatusMenu): it is
// asked for on every focus-in, after every choice and when the program says it changed
// (MenuChanged), without waiting, and an answer that is late or fails leaves the actions shown
// before. Choosing an item sends its id to the program.
//
// Without fcitx5's dbus addon (the in-process test frontend) the addon runs without a server:
// every key passes through.
//
// Threads: fcitx5's main thread only.
class TorvikEngine final : public fcitx::InputMethodEngineV2 {
 public:
  // How long a call that answers with client operations may take, from the moment the event
  // reached the addon.
  static constexpr uint64_t kDeadlineMicros = 200'000;
  // How long the menu's calls may take. Nothing waits for them, so they are not held to a key's
  // deadline: a choice the program took a moment to act on (its settings file written on a busy
  // disk) left the status area showing the menu from before it until the next focus.
  static constexpr uint64_t kMenuTimeoutMicros = 5'000'000;
  // After a missed deadline, calls pause (keys are held, up to kHoldLimits, without asking the
  // program) until the program answers a probe, that is until it has caught up with what it was
  // sent; a probe unanswered for this long ends the pause anyway.
  static constexpr uint64_t kProbeTimeoutMicros = 10'000'000;
  // Keys are held while a program started by the addon has not answered yet, or will be started
  // within this many seconds, or while calls pause after a missed deadline, up to these limits.
  static constexpr double kStartingWithinSeconds = 1.0;
  static constexpr KeyHold::Limits kHoldLimits{.keys = 128, .micros = 5'000'000};
  // For a while after a new program first answers, a call may take longer: the program draws
  // its first candidate bar then, which holds it up once, and the keys held for it have waited
  // already.
  static constexpr uint64_t kFirstCallsMicros = 3'000'000;
  static constexpr uint64_t kFirstCallsDeadlineMicros = 1'000'000;

  explicit TorvikEngine(fcitx::Instance* instance);
  ~TorvikEngine() override;

  void keyEvent(const fcitx::InputMethodEntry& entry, fcitx::KeyEvent& keyEvent) override;
  void activate(const fcitx::InputMethodEntry& entry, fcitx::InputContextEvent& event) override;
  void deactivate(const fcitx::InputMethodEntry& entry,
                  fcitx::InputContextEvent& event) override;
  void reset(const fcitx::InputMethodEntry& entry, fcitx::InputContextEvent& event) override;

  // The settings read from the addon's configuration, or nothing when they could not be used.
  [[nodiscard]] const std::optional<AddonSettings>& settings() const { return settings_; }

 private:
  TorvikSession& sessionOf(fcitx::InputContext& ic);
  [[nodiscard]] bool usesThisEngine(fcitx::InputContext* ic);
  [[nodiscard]] bool canCall() const;
  // Starts the program now when the input method is in one of the groups.
  void wantIfConfigured();
  // Whether the program is on its way, or catching up after a missed deadline: keys typed now
  // are held for it.
  [[nodiscard]] bool awaitingProgram() const;
  bool holdKey(fcitx::InputContext& ic, fcitx::KeyEvent& keyEvent, uint64_t receivedAt);
  void armHoldTimer();
  void giveUpHeld();
  void replayHeld();
  // Hands `keys` to the applications as typed: the text of a key that types some, the key
  // itself otherwise.
  void typeHeld(const std::vector<KeyHold::HeldKey>& keys);
  // Sends a key to the program and applies its answer: whether it took the key, or nothing when
  // it did not answer.
  std::optional<bool> sendKey(fcitx::InputContext& ic, TorvikSession& session,
                              const fcitx::Key& raw, bool isRelease, uint64_t receivedAt,
                              uint64_t timeoutMicros);
  // Calls pause until the program has answered a probe; then resume().
  void awaitAnswer();
  void pause();
  // Commits the preedit `ic` shows when it is focused with this input method: the program
  // cannot be asked now, and keys passed to the application must land after what was typed.
  void keepTyped(fcitx::InputContext& ic);
  // Before a key: types what the client was left to commit when fcitx5 alone moved the focus.
  void typeLeftToClient(fcitx::InputContext& ic);
  void noteIncoming(fcitx::dbus::Message& message);
  void resume();
  bool ensureOpen(fcitx::InputContext& ic, TorvikSession& session);
  void sendState(fcitx::InputContext& ic, TorvikSession& session);
  void sendCaret(fcitx::InputContext& ic, TorvikSession& session);
  void sendSurroundingText(fcitx::InputContext& ic, TorvikSession& session);
  void focusIn(fcitx::InputContext& ic);
  void requestMenu(fcitx::InputContext& ic, TorvikSession& session);
  void resetWithoutWaiting(fcitx::InputContext& ic, TorvikSession& session);
  void activateMenuItem(fcitx::InputContext* ic, const std::string& itemId);
  // Runs call(session id, timeout) for an opened session unless calls are paused; notes a
  // failure.
  template <typename Call>
  std::optional<OpBatch> callOpen(TorvikSession& session, const char* what, Call call);
  void apply(fcitx::InputContext& ic, TorvikSession& session, const OpBatch& batch,
             CommitPolicy policy);
  void noteFailure(const char* call);
  uint64_t remainingMicros(uint64_t since) const;
  void ownerChanged(const std::string& newOwner);
  // Whether the owner of the program's bus name is the configured program, run by this user.
  bool runsConfiguredProgram(const std::string& owner);
  void serverGone();
  void reopenAll();
  bool clientOpsSignal(fcitx::dbus::Message& message);
  // The program's menu changed other than through a choice here: the status area asks again.
  bool menuChangedSignal(fcitx::dbus::Message& message);
  fcitx::InputContext* findSession(uint64_t id);

  fcitx::Instance* instance_;
  std::optional<AddonSettings> settings_;
  uint64_t nextSessionId_ = 1;
  fcitx::FactoryFor<TorvikSession> sessionFactory_;
  fcitx::dbus::Bus* bus_ = nullptr;
  std::unique_ptr<ServerLink> link_;
  std::unique_ptr<ProgramSupervisor> supervisor_;
  std::unique_ptr<fcitx::dbus::ServiceWatcher> watcher_;
  std::unique_ptr<fcitx::HandlerTableEntry<fcitx::dbus::ServiceWatcherCallback>> watchEntry_;
  std::unique_ptr<fcitx::dbus::Slot> clientOpsMatch_;
  std::unique_ptr<fcitx::dbus::Slot> menuChangedMatch_;
  // Counts the bus messages fcitx5 takes in, and keeps the input-context call last taken in:
  // what a client itself said is told from what fcitx5 did by itself.
  std::unique_ptr<fcitx::dbus::Slot> incomingFilter_;
  uint64_t incomingMessages_ = 0;
  std::string clientCallPath_;
  uint64_t clientCallMessage_ = 0;
  std::vector<std::unique_ptr<fcitx::HandlerTableEntry<fcitx::EventHandler>>> eventWatchers_;
  // Who holds the program's bus name; the link's owner is the same when it runs the configured
  // program, else empty.
  std::string nameOwner_;
  bool paused_ = false;
  // The current owner has not answered yet: calls wait (paused_) and keys are held.
  bool starting_ = false;
  uint64_t firstAnsweredAt_ = 0;
  KeyHold hold_{kHoldLimits};
  std::unique_ptr<fcitx::EventSourceTime> holdTimer_;
  std::unique_ptr<fcitx::EventSourceTime> loadTimer_;
  std::string lastErrorLogged_;
  std::string lastMenuErrorLogged_;
  std::unique_ptr<StatusMenu> statusMenu_;
  std::unique_ptr<fcitx::dbus::Slot> probe_;
  std::unique_ptr<fcitx::EventSourceTime> resumeTimer_;
};

class TorvikEngineFactory final : public fcitx::AddonFactory {
 public:
  fcitx::AddonInstance* create(fcitx::AddonManager* manager) override;
};

}  // namespace torvik::fcitx5
