#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvik::GuideSteps {

// The name fcitx5 shows for the input method in its menus and configuration tool (the Name of
// the installed inputmethod/TorvikIME.conf for the desktop's locale) to a user whose desktop
// speaks the interface language in force: "Zefra翻译输入法" in Simplified and "Zefra翻譯輸入法" in
// Traditional Chinese, "Zefra" in every other language.
[[nodiscard]] std::string fcitx5Name();

// The guide's steps, by index: welcome, enable, screen recording, accessibility, try typing,
// import words, done. Any index outside 0 to 5 shows the done step.
inline constexpr int kStepCount = 7;
inline constexpr int kTrialStep = 4;

// The step titles in the interface language in force.
[[nodiscard]] std::vector<std::string> titles();

// What the guide's completion is judged from.
struct Progress {
  bool installed = false;      // fcitx5 would load and start a complete copy
  bool enabled = false;        // fcitx5's profile lists the input method
  bool fcitx5Running = false;  // fcitx5 runs for this user
  // The permission states the input method last reported; none while it never has.
  std::optional<bool> screenCapture{};
  std::optional<bool> accessibility{};
};

// The setup is complete: fcitx5 loads the input method, its profile lists it, fcitx5 runs, and
// the input method has reported both permissions as granted. On X11 the input method always
// reports them granted, so the report says that it has actually run; a state of none counts as
// not granted. Whether the input method is the one in use plays no part.
[[nodiscard]] bool setupComplete(const Progress& progress);

// Whether a status tick reads the status again and asks the input method for it: never for a
// still image (a guide made with a start step), and not while the user types in the trial step
// of an incomplete setup (a status reload would not help there and the user is busy).
[[nodiscard]] bool pollsOnTick(bool stillImage, bool complete, int step);

// Whether asking fcitx5 to switch to the input method can work: fcitx5 loads it, lists it in its
// profile and runs. The trial step offers its switch button only then.
[[nodiscard]] bool canSwitch(bool installed, bool enabled, bool fcitx5Running);

// The trial text shows that Chinese arrived: some character's first scalar lies in U+4E00 to
// U+9FFF (extension A and other blocks do not count).
[[nodiscard]] bool trialTypedChinese(std::string_view trial);

// One check row of the enable step.
struct CheckRow {
  enum class Action { none, openSettings, selectIME };
  bool ok = false;
  std::string title{};
  std::string detail{};
  Action action = Action::none;

  friend bool operator==(const CheckRow&, const CheckRow&) = default;
};

// The enable step: its check rows, and whether the add-source pictures go between them (only
// when the input method is installed but not enabled).
struct EnableStep {
  std::vector<CheckRow> rows{};
  bool addSourcePictures = false;
};
[[nodiscard]] EnableStep enableStep(bool installed, bool enabled, bool selected);

}  // namespace torvik::GuideSteps
