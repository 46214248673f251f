#pragma once

#include <QWidget>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torvik {

class Prefs;
class RootView;

// The start-up of the companion app Zefra: what its command line asks for, and its one main
// window.
namespace ZefraApp {

// The smallest size of the main window, in points.
inline constexpr int kMinimumWidth = 860;
inline constexpr int kMinimumHeight = 580;

// What one run does, read from the whole argument list (the program path included), arguments
// matched whole and case-sensitively.
struct LaunchPlan {
  enum class Mode {
    window,      // the main window
    importTest,  // "--import-test" (with "--apply": `apply`; `importFolder`)
    actionTest,  // "--action-test"
    askTest,     // "--ask-test" followed by `questions`
    render,      // "--render" followed by `renderFolder`
  };
  Mode mode = Mode::window;
  // The argument after the first "--lang"; none when there is none.
  std::optional<std::string> language;
  bool apply = false;
  // With "--import-test": the first later argument not beginning with "--" (the code after a
  // "--lang" aside), the folder the
  // other input methods' stores are looked for in (none: the home folder).
  std::optional<std::filesystem::path> importFolder;
  std::vector<std::string> questions;  // arguments after "--ask-test" not beginning with "--"
  std::filesystem::path renderFolder;
  // The main window's modes: "--ask" (launched for a question: no main window of its own),
  // "--ask-demo", and the "zefra-ime:" URLs among the arguments, in order.
  bool ask = false;
  bool askDemo = false;
  std::vector<std::string> links;
  // "--guide": the setup guide covers the window even when it was finished before.
  bool guide = false;

  friend bool operator==(const LaunchPlan&, const LaunchPlan&) = default;
};

// The plan of `arguments`. Test modes in order of precedence: import, action, ask, render; a
// "--render" with nothing after it is ignored.
[[nodiscard]] LaunchPlan plan(std::span<const std::string> arguments);

}  // namespace ZefraApp

// The app's main window, titled "Zefra翻译输入法" in the interface language, at least 860 by 580
// points, holding the RootView. Tells the root view each time the app becomes active.
//
// Threads: main thread. `prefs` must outlive the window.
class ZefraWindow final : public QWidget {
  Q_OBJECT

 public:
  // With `showGuide` the setup guide covers the whole window until the user leaves it; leaving
  // through its buttons records in the app's own settings that it was done, Escape does not.
  explicit ZefraWindow(Prefs& prefs, bool showGuide = false, QWidget* parent = nullptr);
  ~ZefraWindow() override;

  [[nodiscard]] RootView* root() const { return root_; }
  // Puts the setup guide over the whole window, as `showGuide` does at its making; nothing while
  // it is there already.
  void showGuide();
  [[nodiscard]] bool showsGuide() const { return guide_ != nullptr; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Hides the first-run guide and shows the pages.
  void putGuideAway();

  Prefs& prefs_;
  RootView* root_ = nullptr;
  QWidget* guide_ = nullptr;
  uint64_t languageObserver_ = 0;
};

namespace ZefraApp {

// Shows the main window and brings it to the front, making it on first use with the setup guide
// over it when GuidePages::showAtLaunch says so. `guide` is a launch's "--guide", this one's or
// one a later launch handed over: it puts the guide over a window already made too.
void showMainWindow(std::unique_ptr<ZefraWindow>& window, Prefs& prefs, bool guide);

}  // namespace ZefraApp

}  // namespace torvik
