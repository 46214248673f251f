#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "MacApp/Settings/DesktopStatus.h"

namespace torvik::testing {

// A desktop whose answers the test sets: fcitx5's profile lists the input method when `listed`,
// `current` is the input method in use, answered at once, and `framework` is the fcitx5 process
// that owns its bus name. Requests are recorded, and answered as `canSelect` and `canOpen` say.
// Main thread.
class FakeDesktop final : public DesktopStatus {
 public:
  std::optional<bool> inputMethodListed() override { return listed; }
  void currentInputMethod(CurrentDone done) override { done(current); }
  std::optional<pid_t> frameworkProcess() override { return framework; }
  bool selectInputMethod(std::string_view name) override {
    selected.emplace_back(name);
    return canSelect;
  }
  bool openSettings(std::string_view pane) override {
    opened.emplace_back(pane);
    return canOpen;
  }

  std::optional<bool> listed = false;
  std::optional<std::string> current;
  std::optional<pid_t> framework;
  std::vector<std::string> selected;
  std::vector<std::string> opened;
  bool canSelect = true;
  bool canOpen = true;
};

}  // namespace torvik::testing
