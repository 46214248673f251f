#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace torvik {

// The services the input method starts in a fixed order after its server and engine: the
// developer modes and the timing test, statistics, the update prompt, cloud word packs, clipboard sync, the
// selection and screenshot translation (which also starts the companion app's bridge) and the
// hold-to-look-up. Each is a hook that does nothing until its feature installs itself, so the
// start-up order stands in one place.
//
// Threads: main thread.
struct StartUpServices {
  // Runs the developer mode the arguments ask for and gives its exit status; none when no mode is
  // asked for.
  std::function<std::optional<int>(std::span<const std::string>)> runDeveloperMode =
      [](std::span<const std::string>) { return std::optional<int>(); };
  // The latency measurement of "--timing"; gives its exit status. Without the measurement in
  // the build it says so and fails: a run that measured nothing is no success.
  std::function<int()> runTimingTest = [] {
    std::fputs("--timing: this mode is not in this build\n", stdout);
    return 1;
  };
  std::function<void()> startStatistics = [] {};
  std::function<void()> startUpdatePrompt = [] {};
  std::function<void()> startCloudLexicons = [] {};
  std::function<void()> startClipboardSync = [] {};
  std::function<void()> startSelectionTranslation = [] {};
  std::function<void()> startHoldLookup = [] {};

  [[nodiscard]] static StartUpServices& shared() {
    static StartUpServices services;
    return services;
  }
};

}  // namespace torvik
