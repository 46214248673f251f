#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Accessibility/FocusInspector.h"
#include "Events/InputActivity.h"
#include "Foundation/Clock.h"
#include "Foundation/Geometry.h"
#include "MacIME/QuickTranslate/CardSeam.h"
#include "MacIME/SelectionBar/SelectedText.h"
#include "MacIME/SelectionBar/SelectionBarModel.h"
#include "MacIME/SelectionBar/SelectionPanels.h"

namespace torvik {

struct SavedClipboard;

// The controller behind the selection bar: it watches the whole desktop's mouse and keys, reads
// what the user selected in another application (through the accessibility service's text
// interface, else the PRIMARY selection, else later through a synthetic copy), shows the bar
// beside it and runs the bar's buttons: the translate card in its modes, the Ask window, speech
// and copying.
//
// Desktop events arrive through handle() on the main thread. Times are seconds on the clock's
// monotonic timeline; delays run on the main queue. Every delayed step holds the controller
// weakly. Main thread only.
class QuickTranslate : public std::enable_shared_from_this<QuickTranslate> {
 public:
  struct Environment {
    std::shared_ptr<SelectionBarWindow> bar;
    // The focused element's selection (FocusInspector::focusedSelection).
    std::function<std::expected<platform::FocusedSelection, platform::FocusInspector::Failure>(
        int64_t maxCharacters)>
        focusedSelection;
    // Starts reading the PRIMARY selection's text off the main thread; the completion runs on
    // the main queue with the text, or none (no owner, no text, no answer in time; `tooLong`
    // when the owner holds more than any selection the bar takes).
    struct PrimaryText {
      std::optional<std::string> text;
      bool tooLong = false;
    };
    std::function<void(std::function<void(PrimaryText)>)> readPrimary;
    // Grow with every new owner of PRIMARY and of the drag-and-drop selection.
    std::function<int64_t()> primaryChangeCount;
    std::function<int64_t()> dragChangeCount;
    // Root-window pixels (y down) to desktop points (y up).
    std::function<platform::Rect(const platform::Rect&)> toDesktop;
    std::function<std::vector<platform::ScreenInfo>()> screens;
    // Whether the focused field is a password or code field (SensitiveInput::check).
    std::function<bool()> sensitiveField;
    // Whether an X window (a top-level under the pointer) is one of this program's; null: none
    // is. Presses on the program's own windows are theirs, whenever their events arrive.
    std::function<bool(uint64_t window)> isOwnWindow;
    std::shared_ptr<const platform::Clock> clock;
    int32_t ownPid = 0;
  };

  explicit QuickTranslate(Environment environment);
  virtual ~QuickTranslate();

  // The process's controller, made by start(); null before.
  [[nodiscard]] static std::shared_ptr<QuickTranslate> shared();
  // Starts the selection translation over the desktop (the bar's panel, the card, the desktop's
  // events); once. Needs a QApplication; without a display it starts nothing.
  static void start();
  static void setShared(std::shared_ptr<QuickTranslate> controller);

  [[nodiscard]] SelectionBarModel& bar() { return bar_; }
  // The bar's window, when it could not be made before the controller (it hosts bar()).
  void setBarWindow(std::shared_ptr<SelectionBarWindow> window) { env_.bar = std::move(window); }
  // Orders the bar out (the selection stays recorded), as the program's own capture does.
  void hideBar() {
    if (env_.bar) env_.bar->orderOut();
  }
  [[nodiscard]] bool barVisible() const { return env_.bar && env_.bar->visible(); }
  // Sets the bar's six actions (the button wiring); once.
  void wireBar();

  // One event the desktop saw (InputActivity's listener, handed to the main queue).
  void handle(const platform::DesktopEvent& event);
  // A press on one of the program's own windows at `p` (desktop points), as the program's own
  // event loop saw it. The desktop's copy of that press may come later, when the window it hit
  // is already gone: it is then still known for the program's own.
  void noteOwnPress(platform::Point p);

  // Reads the selection near `p` (desktop points, the pointer) after a gesture of the mouse or
  // (`fromKeyboard`) of select-all, and shows the bar for it or nothing.
  void checkSelection(platform::Point p, bool fromKeyboard);

  // Shows the bar for `text` (none: a pending selection) near `point`, above `above` when given
  // (the selection's bounds), after the bar's rules: 2 to 6000 characters with a letter, the
  // same text not again within 1 s.
  void showBar(const std::optional<std::string>& text, platform::Point point, bool editable,
               std::optional<std::string> bundle, std::optional<int32_t> pid,
               const std::optional<platform::Rect>& above);

  // Runs `action` with the selection's text: at once when it is known, else after copying it out
  // of the application (not at all when nothing usable is copied).
  void withSelection(std::function<void(const std::string&)> action);
  // Makes the application in front copy its selection (Control-C, never into a terminal), takes
  // the text from the clipboard and puts the user's clipboard back. `completion` runs once, on
  // the main queue, with the text or none.
  void copySelection(std::optional<int32_t> pid,
                     std::function<void(std::optional<std::string>)> completion);

  // The paste of a translation over the selection a lone Command tap translated, which the next
  // tap swaps back: the application (program name and process), the text now shown there and
  // the one it replaced.
  struct PastedSwap {
    std::string bundle;
    int32_t pid = 0;
    std::string shown;
    std::string other;
    bool showingTranslated = true;
    double at = 0;
    friend bool operator==(const PastedSwap&, const PastedSwap&) = default;
  };

  // A lone Command tap in `bundle` (the program the input controller serves): translates the
  // selection the bar recorded there (at most 3000 characters, less than 120 s old, still
  // selected when the translation arrives) and pastes the translation over it. True when it took
  // the tap (also while an earlier one is still at work), false when it does not apply.
  bool translateRecordedSelectionInPlace(std::optional<std::string_view> bundle);
  // The next lone Command tap within 600 s of a paste, with no click or key in between: selects
  // the pasted text again (Shift+Left once per character, at most 800, posted only to the window
  // of the process that got the paste) and pastes the other text over it. True when it took the
  // tap, false when there is nothing to swap.
  bool togglePastedSwap(std::optional<std::string_view> bundle);
  // Pastes `text` into process `pid`'s window through the clipboard, which is put back 0.4 s
  // later unless someone wrote to it meanwhile. False when nothing was pasted: the clipboard
  // could not be saved (its owner did not answer) or not be written, or the key not be posted.
  [[nodiscard]] bool pasteInPlace(const std::string& text, int32_t pid);
  [[nodiscard]] const std::optional<PastedSwap>& pastedSwap() const { return pastedSwap_; }
  // The recorded selection was replaced some other way (inside the input box): the bar goes and
  // the selection is forgotten.
  void forgetSelection();
  [[nodiscard]] bool inPlaceBusy() const { return inPlaceBusy_; }

  // Whether another program's screenshot tool is at work (its overlay followed, or seen lately):
  // a drag then selects a region there, not text, and no selection is read or copied out of it
  // (Control-C would make the tool copy its shot and close). Null: never.
  void setScreenshotToolActive(std::function<bool()> active) {
    screenshotToolActive_ = std::move(active);
  }

  // Keys the program itself posts into the desktop within the next `seconds` (an Esc that closes
  // another program's screenshot tool): they close neither the bar nor the card.
  void noteOwnKeys(double seconds) { ownKeysUntil_ = std::max(ownKeysUntil_, now() + seconds); }

  // The selection the bar acts on (for the card side and tests).
  [[nodiscard]] const SelectedText& selection() const { return selection_; }
  [[nodiscard]] const std::string& lastSelection() const { return lastSelection_; }

 private:
  struct Check;
  void readSelection(const Check& check);
  void showUnreadable(const Check& check);
  void lookAtClipboard(int n, int64_t start, std::shared_ptr<const SavedClipboard> saved,
                       std::function<void(std::optional<std::string>)> completion);
  struct SelectionCopy;
  bool acceptCopied(const std::optional<std::string>& text,
                    const std::shared_ptr<SelectionCopy>& copy);
  void endCopy(const std::shared_ptr<SelectionCopy>& copy);
  void requestSelectionPermissionIfNeeded();
  [[nodiscard]] double now() const;
  [[nodiscard]] bool onOwnPanel(platform::Point p) const;
  void copyToClipboard(const std::string& text);
  void openCard(const std::string& title, TranslateCardMode mode, const char* counter,
                bool replaceable);

  // Before the environment: the bar's window, which the environment holds, shows this model
  // until it goes.
  SelectionBarModel bar_;
  Environment env_;
  bool barWired_ = false;

  // The selection of the bar shown last.
  SelectedText selection_;
  std::string lastSelection_;
  double lastSelectionAt_ = -1e300;
  uint64_t barShowToken_ = 0;
  // The copy of the pending selection under way, if any.
  std::shared_ptr<SelectionCopy> selectionCopy_;

  // The gesture under way.
  platform::Point downPoint_;
  int downClicks_ = 0;
  int64_t downDragCount_ = 0;
  int64_t downPrimaryCount_ = 0;
  bool downOnOwnPanel_ = false;
  platform::Point ownPressPoint_;
  double ownPressAt_ = -1e300;
  bool cursorNotText_ = false;
  uint64_t keySelectToken_ = 0;
  int64_t keyPrimaryCount_ = 0;
  uint64_t checkToken_ = 0;

  // Whether the application in front (process `pid`) still has `expected` selected: through its
  // accessibility text when it answers, else by copying the selection out. `done` runs once.
  void confirmSelection(std::string expected, int32_t pid, std::function<void(bool)> done);
  // Looks at the selection up to `looks` times, `settle` seconds apart, while the process that got
  // the paste stays in front, until it holds the swap's shown text; `finish` gets the last answer.
  void confirmPastedSwap(PastedSwap swap, double settle, int looks,
                         std::function<void(bool)> finish);
  void translatedInPlace(const std::string& bundle, const std::string& text,
                         std::optional<std::string> translation);

  std::optional<PastedSwap> pastedSwap_;
  bool inPlaceBusy_ = false;

  std::function<bool()> screenshotToolActive_;
  double ownCopyAt_ = -1e300;
  double ownKeysUntil_ = -1e300;
  bool permissionNoted_ = false;
};

}  // namespace torvik
