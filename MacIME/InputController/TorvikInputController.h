#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Dispatch.h"
#include "Foundation/Geometry.h"
#include "InputMethodKit/InputController.h"
#include "InputMethodKit/InputMethodServer.h"
#include "InputMethodKit/KeyEvent.h"
#include "InputMethodKit/TextClient.h"
#include "MacIME/InputController/ReplaceSeams.h"

namespace torvik {

class CandidateModel;
class CandidatePanel;
struct Candidate;
struct CandidateItem;
class InputSession;
class PinyinEngine;

// The input method's controller of one client text field. The server makes one per client text
// session; each owns an InputSession over the process's one engine (MacEngine::shared()).
//
// It takes the field's keys (handleEvent: routing, the keys of an open composition, the Chinese
// punctuation), shows the typed letters as marked text at once and the candidates one 16 ms frame
// later at most (typeLetter), commits picks into the field (pick, insert), confirms the learning
// that commits stage once it matures, and on deactivation commits the raw composition, confirms
// all pending learning, writes the journal and saves the user lexicon.
//
// Class-level state (the active controller, Chinese or English mode, key latency samples) is
// shared by every controller of the process.
//
// Threads: main thread only. Every step that reads or changes the session or the engine first
// waits for the engine worker to fall idle (MacEngineWorker::waitUntilIdle()); a key down first
// cancels the worker's queued jobs.
class TorvikInputController final : public imk::InputController {
 public:
  // A controller over `client`, with a session when the engine host has an engine.
  TorvikInputController(imk::InputMethodServer& server, std::shared_ptr<imk::TextClient> client);
  ~TorvikInputController() override;

  // The server's factory: makes a controller for each new session.
  [[nodiscard]] static std::shared_ptr<imk::InputController> make(
      imk::InputMethodServer& server, std::shared_ptr<imk::TextClient> client);

  // ---- Lifecycle --------------------------------------------------------------------------------
  void activateServer() override;
  void deactivateServer() override;
  void commitComposition() override;
  [[nodiscard]] std::string compositionAsTyped() override;
  [[nodiscard]] uint64_t recognizedEvents() const override;
  bool handleEvent(const imk::KeyEvent& event) override;

  // The session, null without an engine. Reading it waits for the worker.
  [[nodiscard]] InputSession* session();
  // Replaces the session (after waiting for the worker); the old one is released.
  void setSession(std::unique_ptr<InputSession> session);
  [[nodiscard]] bool isActivated() const { return isActivated_; }

  // ---- Keys -------------------------------------------------------------------------------------
  // Routes one event; true when consumed.
  bool process(const imk::KeyEvent& event);
  // The keys of an open composition; true whenever there is a session.
  bool handleComposing(const imk::KeyEvent& event, uint16_t keyCode, std::string_view chars);
  // The Chinese form of a typed character in Chinese mode (alternating quotes flip their state);
  // none in English mode, for ".", "," and ":" right after a digit, and for other characters.
  [[nodiscard]] std::optional<std::string> chinesePunctuation(std::string_view character);
  void toggleMode();
  void notePassthroughKey(const imk::KeyEvent& event);
  static void noteKeyLatency(double wait, double work);

  // ---- Commit -----------------------------------------------------------------------------------
  void pick(int64_t absolute);
  void insert(std::string_view text);
  void commitRawIfComposing();
  [[nodiscard]] std::string textBeforeCursor(int64_t limit);
  [[nodiscard]] std::string contextBeforeCursor();
  void scheduleMemoryConfirmation();

  // ---- Deferred composition update --------------------------------------------------------------
  void typeLetter(std::string_view letter);
  void setMarkedDisplay(std::string_view text);
  void runPendingCompute(double queuedAt, double expectedDelay);
  void cancelPending();
  // Runs a computation still waiting for its frame now; `refreshUI` publishes its result.
  void flushPending(bool refreshUI);
  void scheduleCloudSuggest();

  // ---- Candidate bar ----------------------------------------------------------------------------
  // Publishes the session's current result: marked text, the page of candidates, the bar.
  void refresh(bool keepSelection);
  // The English or learning-language hint of a candidate; "…" while its translation is fetched.
  [[nodiscard]] std::optional<std::string> gloss(const Candidate& candidate, int64_t absoluteIndex);
  // The rows of the expanded grid: up to two earlier pages, the shown page, further rows.
  [[nodiscard]] std::vector<std::vector<CandidateItem>> expandedRows(
      const std::vector<CandidateItem>& current, const std::vector<Candidate>& all, bool learning,
      int64_t pageSize);
  bool nextPage();
  void toggleExpand();
  // Closes the bar when this controller drives it; a request from another field is ignored.
  void hideCandidates(std::string_view reason);
  void positionCandidates();
  void showCandidatePanel(const platform::Rect& below);
  // The caret's line rectangle in y-up desktop points; without one, a rectangle just under the
  // pointer.
  [[nodiscard]] platform::Rect cursorRect();
  // The caret's rectangle only when it is plausible; none otherwise.
  [[nodiscard]] std::optional<platform::Rect> reliableCaretRect();
  // Where the sentence being typed started, for the translation card.
  [[nodiscard]] const std::optional<platform::Rect>& sentenceStartRect() const {
    return sentenceStartRect_;
  }
  void clearSentenceStartRect() { sentenceStartRect_.reset(); }

  // The bar, its model and the upkeep, shared by every controller.
  [[nodiscard]] static CandidateModel& candidateModel();
  // Null without a QApplication (headless tools): the model still fills, nothing is drawn.
  [[nodiscard]] static CandidatePanel* candidatePanel();
  [[nodiscard]] static bool candidateBarVisible();
  // The caret rectangle of the latest placement of the bar and its age in seconds; none before
  // the first placement.
  struct CandidatePlacement {
    platform::Rect rect;
    double age = 0;
  };
  [[nodiscard]] static std::optional<CandidatePlacement> lastCandidatePlacement();
  static void closeCandidatePanel(std::string_view reason, TorvikInputController* owner);
  static void checkStrayCandidates();
  // Whether the bar's layout changed since the last call; sets the model's minimum width.
  static bool prepareCandidateSize();
  static void wirePanels();
  static void showHint(std::string_view text, const platform::Rect& below, double fontSize,
                       double duration);
  // Applies changed settings (the input mode, page size, display) to the active controller; a
  // composition open in another mode is committed as typed first.
  static void settingsDidChange();

  // ---- Input menu -------------------------------------------------------------------------------
  // The input menu of the moment (InputMenu), read after reloading the reply prompt file.
  [[nodiscard]] std::vector<imk::MenuItem> menu() override;
  // Runs the action `item` names; its tag or represented object carries the choice.
  void performMenuAction(const imk::MenuItem& item) override;
  // The same for a presenter that has no controller at hand (`controller` may be null: the
  // actions that act on a field's session, caret or reply panel then skip that part).
  [[nodiscard]] static std::vector<imk::MenuItem> currentMenu();
  static void runMenuAction(const imk::MenuItem& item, TorvikInputController* controller);
  // The menu of translation targets (TranslateTargetMenu), popped up by the candidate bar at its
  // language button (`button`: the button's rectangle in the bar, y down from its top left).
  // Returns at once; the menu shows from the main queue.
  void showTranslateMenu(const platform::Rect& button);
  // Stores the target `item` carries and redraws a composition's bar with it.
  void pickTranslateTarget(const imk::MenuItem& item);

  // ---- Replacing committed text (TorvikInputController+Replace.cpp) ---------------------------
  // Replaces `old`, at `range` of the field (ending at the caret), by `text`: through the client
  // first, read back at once and once more 0.08 s later; a client found appending instead is
  // remembered in "appendOnlyApps" and written through the whole-box rewrite or Backspace presses.
  // Returns at once; the fallbacks run later on the main queue, each bounded.
  void replaceBeforeCursor(std::string_view old, imk::TextRange range, std::string_view text,
                           imk::TextClient& client);
  // Rewrites the whole box as its first `keep` UTF-16 units followed by `then`: select all, then
  // Delete (or paste, for several lines) and write back. False when the box cannot be rewritten
  // (nothing was done); `fallback` runs later only when select-all turns out not to work.
  bool rewriteWholeBox(int64_t keep, std::string_view then, std::string_view bundle,
                       imk::TextClient& client, std::function<void()> fallback);
  // Posts `count` Backspace presses to `bundle`'s process and runs `then` once the caret is at
  // `until`, or after giving up (not at all when the field went away meanwhile).
  void backspace(int64_t count, std::string_view bundle, int64_t until, std::function<void()> then);
  // The process to post keys to for `bundle` (ClientKeys::pid), and one key posted to it.
  [[nodiscard]] static std::optional<int32_t> pid(std::string_view bundle);
  static bool postKey(ClientKeys::Key key, int32_t pid);
  // The programs known to append instead of replacing, from the setting "appendOnlyApps".
  [[nodiscard]] static const std::vector<std::string>& appendOnlyApps();

  // For the selection translation, outside any key event: the caret rectangle of the focused
  // field while this input method serves it; whether the focused field holds a selection near
  // the vertical coordinate `nearY` (none: cannot tell), with a note for the log; and the
  // replacement of its selection (true: replaced; false: refused, composing or another text is
  // selected; none: try another road).
  [[nodiscard]] static std::optional<platform::Rect> activeCaretRect();
  struct SelectionInInput {
    std::optional<bool> answer;
    std::string note;
  };
  [[nodiscard]] static SelectionInInput selectionInInput(double nearY);
  [[nodiscard]] static std::optional<bool> replaceSelection(
      std::string_view expecting, std::string_view text, std::optional<std::string_view> bundle);
  // Empties `typedTail` and `sentence` after a swap changed the text before the caret.
  void forgetTypedText() {
    typedTail_.clear();
    sentence_.clear();
  }

  // ---- The companion app's Ask window (TorvikInputController+Ask.cpp) ---------------------------
  // Starts Zefra (beside this program, else the one its desktop entry names) with "--ask" and the
  // URL of the question: `question` trimmed and cut to its last 4000 characters, the caret
  // rectangle (desktop points) to place the window by, the process to return to, and who asks
  // ("cmd", "sel" or "shot"). Without Zefra a hint under the caret says so. Returns at once.
  static void openAskWindow(std::string_view question, const platform::Rect& caret,
                            std::optional<int32_t> pid, std::string_view source);
  // The URL it passes: zefra-ime://ask with the query items q, x, y, h, pid (only when given)
  // and src, in that order, each value percent-encoded but for the unreserved characters.
  [[nodiscard]] static std::string askURL(std::string_view question, const platform::Rect& caret,
                                          std::optional<int32_t> pid, std::string_view source);

  // ---- Sensitive fields -------------------------------------------------------------------------
  void refreshSensitive();
  void resolveSensitiveBeforeKey();
  // A check whose verdict keys do not wait for; it applies when it comes, unless a later check
  // started or settled first. One at a time.
  void recheckSensitive();
  void applySensitive(bool sensitive, std::string_view why);
  void enterSensitive(std::string_view why);
  [[nodiscard]] bool isSensitive() const { return sensitive_; }
  [[nodiscard]] bool sensitiveCheckPending() const { return sensitiveCheckPending_; }
  [[nodiscard]] bool sensitiveRecheckInFlight() const { return sensitiveRecheckInFlight_; }

  // ---- What tests and neighbouring features read
  // --------------------------------------------------
  [[nodiscard]] const std::string& typedTail() const { return typedTail_; }
  [[nodiscard]] const std::string& sentence() const { return sentence_; }
  [[nodiscard]] const std::string& draft() const { return draft_; }
  void clearSentence() { sentence_.clear(); }
  // A reply put into the field replaced what was typed; a sent message ends the draft.
  void clearTypedTail() { typedTail_.clear(); }
  void clearDraft() { draft_.clear(); }
  [[nodiscard]] bool pendingCompute() const { return pendingCompute_; }
  [[nodiscard]] const std::string& shownDisplay() const { return shownDisplay_; }
  [[nodiscard]] const std::string& markedDisplay() const { return markedDisplay_; }
  [[nodiscard]] int64_t pageStart() const { return pageStart_; }
  [[nodiscard]] int64_t highlight() const { return highlight_; }
  [[nodiscard]] int64_t shownCount() const { return shownCount_; }
  [[nodiscard]] bool expanded() const { return expanded_; }
  [[nodiscard]] const std::vector<int64_t>& earlierPages() const { return earlierPages_; }
  [[nodiscard]] bool candidatesShown() const { return candidateBarVisible(); }
  [[nodiscard]] bool hasMemoryConfirmation() const { return memoryConfirmWork_.has_value(); }

  // ---- Class-level state ------------------------------------------------------------------------
  // The controller activated last; not cleared on deactivation.
  [[nodiscard]] static std::shared_ptr<TorvikInputController> active();
  // This controller, weakly, for work that runs later.
  [[nodiscard]] std::weak_ptr<TorvikInputController> weakSelf();
  [[nodiscard]] static bool chineseModeEverywhere();
  // When the left mouse button was last pressed anywhere, on the monotonic timeline.
  static void noteMouseDown(double monotonicTime);
  // Why the candidate bar was last closed, for tests and logs.
  [[nodiscard]] static const std::string& lastHideReason();
  // The last hint shown under the caret.
  [[nodiscard]] static const std::string& lastHint();
  // Back to the state of a new process, the candidate bar's window closed and destroyed; for
  // tests, and before the application object ends.
  static void resetClassState();

  // The background check of the focused field, shared with its queue: the verdict is written
  // before `done` is released and read only after a successful acquire.
  struct SensitiveResult {
    std::binary_semaphore done{0};
    bool sensitive = false;
    std::string why;
    bool timedOut = false;
  };

 private:
  void endComposingAsTyped(std::string_view reason);
  // Brings the engine's fuzzy rules and the session's input mode in line with the settings.
  void applyStoredTypingSettings();
  [[nodiscard]] bool wubiActive();
  void resetPaging();
  [[nodiscard]] double now() const;           // wall clock, seconds since 1970
  [[nodiscard]] double monotonicNow() const;  // the main queue's timeline
  void waitForWorker() const;
  [[nodiscard]] PinyinEngine* engine() const;
  void clearEngineDeferral();
  void appendTyped(std::string_view text);
  void translationFollowUp();
  // One cell of the bar or grid for the candidate at `absolute`.
  CandidateItem candidateItem(const std::vector<Candidate>& all, int64_t absolute,
                              std::string label, bool learning, bool meanings);
  // Chinese meanings of English candidates show in learning mode for a Chinese speaker learning
  // English.
  [[nodiscard]] static bool showsMeanings(bool learning);
  bool processModifiers(const imk::KeyEvent& event);

  std::unique_ptr<InputSession> session_;

  // Paging of the candidate bar.
  int64_t pageStart_ = 0;
  std::vector<int64_t> earlierPages_;
  int64_t shownCount_ = 0;
  int64_t highlight_ = 0;
  bool expanded_ = false;
  std::optional<platform::Rect> sentenceStartRect_;

  // Modifier taps.
  bool shiftDown_ = false;
  bool shiftUsedWithKey_ = false;
  double shiftDownAt_ = -1e300;
  bool commandDown_ = false;
  bool commandUsedWithKey_ = false;
  double commandDownAt_ = -1e300;

  // Text records of this field.
  std::string typedTail_;
  bool lastInsertedDigit_ = false;
  std::string sentence_;
  std::string draft_;
  bool quoteOpen_ = false;
  bool singleQuoteOpen_ = false;

  // The deferred composition update.
  bool pendingCompute_ = false;
  std::optional<platform::WorkItem> cloudSuggestWork_;
  // Whether this activation has opened the connection to the suggestion service yet.
  bool cloudSuggestWarm_ = false;
  std::optional<platform::WorkItem> glossWork_;
  // When the last deferred computation finished (monotonic); long ago after a cancel.
  double lastComputeAt_ = -1e300;
  std::string shownDisplay_;
  std::string markedDisplay_;

  std::optional<platform::WorkItem> memoryConfirmWork_;
  bool isActivated_ = false;

  // The sensitive-field guard.
  int64_t sensitiveCheckGeneration_ = 0;
  bool sensitiveCheckPending_ = false;
  std::shared_ptr<SensitiveResult> sensitiveInFlight_;
  bool sensitive_ = false;
  // The last verdict applied was the accessibility service's time-out, not an answer.
  bool sensitiveUndecided_ = false;
  bool sensitiveRecheckInFlight_ = false;
};

}  // namespace torvik
