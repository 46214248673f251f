#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "MacApp/Views/PageRegistry.h"

class QTimer;
class QWidget;

namespace torvik {

namespace platform {
class SettingsStore;
}

// Where the setup guide and the setup problems card meet the app: the guide page, the flag that
// the guide was done, the card for the home page and the guide's still images.
namespace GuidePages {

// The app's own settings suite (not the one shared with the input method), which holds the flag.
inline constexpr std::string_view kAppSuiteName = "com.brovant.zefra";
inline constexpr std::string_view kDoneKey = "onboardingDone";

// The guide covers the whole window at launch: it was never finished, or "--guide" asked for it.
[[nodiscard]] bool showAtLaunch(const platform::SettingsStore& appDefaults, bool guideArgument);
// Records that the guide was finished once.
void markDone(platform::SettingsStore& appDefaults);

// The guide as the sidebar page "guide"; its finish runs the context's guideFinished.
void registerGuidePage();

// The setup problems card for the home page over the machine's own setup: its guide button runs
// `openGuide`, and it reloads the status on every tick of `timer` (null: its own 3 s timer).
// The caller's layout owns it.
[[nodiscard]] QWidget* makeIssuesCard(Prefs& prefs, std::function<void()> openGuide, QTimer* timer,
                                      QWidget* parent);

// Draws the guide's still images into `folder` (made when missing), 640 × 520 each:
// "guide1_add.png" (the enable step of an installed input method that is not in the profile
// yet), then "guide0.png" … "guide6.png" over the machine's own state. Returns the files written.
int drawSnapshots(const std::filesystem::path& folder, Prefs& prefs);

}  // namespace GuidePages

}  // namespace torvik
