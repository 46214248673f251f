#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Foundation/ManualRunLoop.h"
#include "Foundation/SettingsStore.h"
#include "IMECore/L10n/L10n.h"
#include "MacApp/Settings/Prefs.h"
#include "MacApp/Settings/Testing/FakeDesktop.h"
#include "MacApp/Settings/Testing/RecordingChannel.h"
#include "TestSupport/TempFolder.h"

namespace torvik::testing {

// A settings model over a private suite in a temporary folder, a recording channel and a fake
// desktop, with a manual run loop as the main queue and the interface texts in their source
// language. One per test; main thread.
class PrefsHarness {
 public:
  PrefsHarness() {
    loop.installAsMainQueue();
    L10n::resetForTesting();
    L10n::setPreferredLanguagesForTesting(std::vector<std::string>{"zh-Hans"});
    prefs =
        std::make_unique<Prefs>(Prefs::Services{.d = std::make_shared<platform::SettingsStore>(
                                                    folder.path(), std::string(Prefs::kSuiteName)),
                                                .supportDir = folder / "Torvik",
                                                .channel = channel,
                                                .desktop = desktop});
  }
  ~PrefsHarness() { L10n::resetForTesting(); }
  PrefsHarness(const PrefsHarness&) = delete;
  PrefsHarness& operator=(const PrefsHarness&) = delete;

  platform::ManualRunLoop loop;
  test::TempFolder folder;
  std::shared_ptr<RecordingChannel> channel = std::make_shared<RecordingChannel>();
  std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
  std::unique_ptr<Prefs> prefs;
};

}  // namespace torvik::testing
