#include "MacIME/InTextTranslation/ChatApps.h"

#include <algorithm>

#include "Foundation/SettingsStore.h"
#include "MacIME/InputController/TorvikInputController.h"

namespace torvik {

std::vector<std::string> ChatApps::programs(const platform::SettingsStore& settings) {
  if (auto listed = settings.stringArray("chatApps")) return *listed;
  return {kDefaultPrograms.begin(), kDefaultPrograms.end()};
}

bool ChatApps::isChatApp(std::string_view program, const platform::SettingsStore& settings) {
  if (program.empty()) return false;
  const auto names = programs(settings);
  return std::ranges::find(names, program) != names.end();
}

bool ChatApps::isZefraCurrentInputSource() {
  const auto active = TorvikInputController::active();
  return active && active->isActivated();
}

ChatSharedState& ChatSharedState::shared() {
  static ChatSharedState state;
  return state;
}

}  // namespace torvik
