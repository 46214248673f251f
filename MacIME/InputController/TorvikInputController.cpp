#include "IMECore/Analytics/Analytics.h"
#include "MacIME/InputController/TorvikInputController.h"
#include "MacIME/InputController/InputMode.h"

#include <cmath>

#include "Foundation/Logger.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/InputSession/InputSession.h"
#include "IMECore/UserLexicon/UserLexicon.h"
#include "MacIME/InputController/ControllerSeams.h"
#include "MacIME/MacServices/CustomPhrases.h"
#include "MacIME/MacServices/MacEngine.h"
#include "MacIME/MacServices/MacEngineWorker.h"
#include "MacIME/MacServices/MacSettings.h"
#include "MacIME/MacServices/TraditionalText.h"
#include "MacIME/Panels/FocusKeepingMenu.h"
#include "MacIME/Panels/InstalledFonts.h"

namespace torvik {
namespace {

using platform::Public;

struct ClassState {
  std::weak_ptr<TorvikInputController> active;
  bool chineseModeEverywhere = true;
  std::optional<bool> lastCapsLock;
  std::vector<double> keyWork;
  std::vector<double> keyWait;
  double lastMouseDownAt = -1e300;
  std::string lastHideReason;
  std::string lastHint;
  // Loaded from the setting "appendOnlyApps" on first use.
  std::optional<std::vector<std::string>> appendOnlyApps;
};

ClassState& classState() {
  static ClassState state;
  return state;
}

}  // namespace

// ---- Class-level state -----------------------------------------------------------------------

std::shared_ptr<TorvikInputController> TorvikInputController::active() {
  return classState().active.lock();
}

bool TorvikInputController::chineseModeEverywhere() { return classState().chineseModeEverywhere; }

void TorvikInputController::noteMouseDown(double monotonicTime) {
  classState().lastMouseDownAt = monotonicTime;
}

const std::string& TorvikInputController::lastHideReason() { return classState().lastHideReason; }
const std::string& TorvikInputController::lastHint() { return classState().lastHint; }

namespace controller_detail {
void resetCandidateBar();
}  // namespace controller_detail

void TorvikInputController::resetClassState() {
  classState() = ClassState{};
  controller_detail::resetCandidateBar();
}

// The class-level state reached from the other files of the controller.
namespace controller_detail {
bool& chineseMode() { return classState().chineseModeEverywhere; }
std::optional<bool>& lastCapsLock() { return classState().lastCapsLock; }
double lastMouseDownAt() { return classState().lastMouseDownAt; }
std::vector<double>& keyWork() { return classState().keyWork; }
std::vector<double>& keyWait() { return classState().keyWait; }
std::string& lastHideReason() { return classState().lastHideReason; }
std::optional<std::vector<std::string>>& appendOnlyApps() { return classState().appendOnlyApps; }
std::string& lastHint() { return classState().lastHint; }
}  // namespace controller_detail

// ---- Creation ---------------------------------------------------------------------------------

TorvikInputController::TorvikInputController(imk::InputMethodServer& server,
                                             std::shared_ptr<imk::TextClient> client)
    : imk::InputController(server, std::move(client)) {
  if (auto* engine = MacEngine::shared()) {
    InputSession::Options options;
    options.clock = MacEngine::clock();
    options.analytics = Analytics::shared();
    options.customPhrases = [] { return MacEngine::customPhrases(); };
    // A candidate no installed font draws would show as an empty box, in the bar and in the
    // field it is committed to.
    options.displayable = [](std::string_view text) {
      return InstalledFonts::shared().canDraw(text);
    };
    options.suggestions = OnlineSuggestions::shared().cache();
    // Commits reach the field through toTraditionalIfNeeded(); a Backspace after one must know
    // them again in that form.
    options.insertedForm = [](std::string_view text) { return toTraditionalIfNeeded(text); };
    setSession(std::make_unique<InputSession>(*engine, std::move(options)));
  }
}

TorvikInputController::~TorvikInputController() {
  // Timers hold the controller weakly and find it gone; the session's own timers end with it.
  if (memoryConfirmWork_) memoryConfirmWork_->cancel();
  if (cloudSuggestWork_) cloudSuggestWork_->cancel();
  if (glossWork_) glossWork_->cancel();
  waitForWorker();
}

std::shared_ptr<imk::InputController> TorvikInputController::make(
    imk::InputMethodServer& server, std::shared_ptr<imk::TextClient> client) {
  return std::make_shared<TorvikInputController>(server, std::move(client));
}

InputSession* TorvikInputController::session() {
  waitForWorker();
  return session_.get();
}

void TorvikInputController::setSession(std::unique_ptr<InputSession> session) {
  waitForWorker();
  session_ = std::move(session);
}

uint64_t TorvikInputController::recognizedEvents() const {
  return imk::kEventMaskKeyDown | imk::kEventMaskFlagsChanged;
}

// ---- Activation -------------------------------------------------------------------------------

void TorvikInputController::activateServer() {
  auto previous = classState().active.lock();
  if (previous.get() != this) closeCandidatePanel("新输入框激活", previous.get());
  classState().active = weakSelf();
  isActivated_ = true;
  refreshSensitive();
  scheduleMemoryConfirmation();
  Analytics::shared()->count("ime.activate", 1);
  commandDown_ = commandUsedWithKey_ = shiftDown_ = shiftUsedWithKey_ = false;

  applyStoredTypingSettings();
  CustomPhrases::shared().reloadIfChanged();
  OnlineSuggestions::shared().setEndpoint(MacSettings::shared().d().string("cloudSuggestURL"));
  cloudSuggestWarm_ = false;  // warmed up with the first letters composed (scheduleCloudSuggest())
  wirePanels();
  InTextFeatures::shared().startClipboardWatch();
  InTextFeatures::shared().restartBubbleWait();
  ChatReplyFeatures::shared().controllerActivated(*this);
}

void TorvikInputController::deactivateServer() {
  ++sensitiveCheckGeneration_;
  sensitiveCheckPending_ = false;
  if (auto* s = session()) {
    if (s->isComposing()) endComposingAsTyped("原样上屏");
    if (auto* still = session()) still->endChain(true);
  }
  hideCandidates("输入框失活");
  isActivated_ = false;
  commandDown_ = commandUsedWithKey_ = shiftDown_ = shiftUsedWithKey_ = false;
  typedTail_.clear();
  draft_.clear();
  if (classState().active.lock().get() == this) {
    InTextFeatures::shared().leaveChatInput("输入框失活");
    // A menu of the bar or of the reply panel belongs to the field that was left.
    FocusKeepingMenu::close();
  }
  sentence_.clear();
  sentenceStartRect_.reset();
  InTextFeatures::shared().resetController(*this);
  InTextFeatures::shared().orderOutTranslationPanel();
  MacEngine::saveUserLexicon();
  Analytics::shared()->flush(false);
}

void TorvikInputController::commitComposition() { commitRawIfComposing(); }

std::string TorvikInputController::compositionAsTyped() {
  auto* s = session();
  return s && s->isComposing() ? s->textAsTyped() : std::string();
}

// ---- Shared helpers ---------------------------------------------------------------------------

void TorvikInputController::applyStoredTypingSettings() {
  if (auto* engine = MacEngine::shared()) {
    // setFuzzy() clears the caches only when the rules changed.
    engine->setFuzzy(FuzzyOptions{MacSettings::shared().d().integer("fuzzy")});
  }
  if (auto* s = session()) InputMode::stored(MacSettings::shared().d()).applyTo(*s);
}

void TorvikInputController::endComposingAsTyped(std::string_view reason) {
  auto* s = session();
  if (!s) return;
  // The nine-key letters are spelled by the computation: one still pending would leave the last
  // digits unspelled, so quick typing would commit other text than the same keys typed slowly.
  if (s->layout() == InputSession::Layout::pinyin9) flushPending(false);
  cancelPending();
  insert(s->commitRaw());
  hideCandidates(reason);
}

bool TorvikInputController::wubiActive() {
  auto* s = session();
  return s && s->wubiActive();
}

void TorvikInputController::resetPaging() {
  pageStart_ = 0;
  earlierPages_.clear();
  highlight_ = 0;
  expanded_ = false;
}

double TorvikInputController::now() const { return MacEngine::clock()->now(); }

double TorvikInputController::monotonicNow() const { return MacEngine::clock()->monotonic(); }

void TorvikInputController::waitForWorker() const { MacEngineWorker::shared().waitUntilIdle(); }

PinyinEngine* TorvikInputController::engine() const { return MacEngine::shared(); }

void TorvikInputController::clearEngineDeferral() {
  if (auto* s = session()) s->deferNeuralRerank = false;
}

std::weak_ptr<TorvikInputController> TorvikInputController::weakSelf() {
  return std::static_pointer_cast<TorvikInputController>(shared_from_this());
}

}  // namespace torvik
