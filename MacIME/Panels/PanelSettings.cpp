#include "MacIME/Panels/PanelSettings.h"

#include <optional>
#include <string>

#include "IMECore/L10n/L10n.h"
#include "IMECore/Languages/MacLearningPair.h"
#include "MacIME/MacServices/KeyNames.h"
#include "MacIME/MacServices/MacEngine.h"
#include "MacIME/MacServices/MacSettings.h"
#include "MacIME/MacServices/StoreStringSettings.h"

namespace torvik {

LearningPair panelLearningPair() {
  StoreStringSettings settings(MacSettings::shared().store());
  return MacLearningPair::read(settings, L10n::resolved(), MacEngine::supportDir());
}

std::string panelCommandKeyName() {
  return std::string(KeyNames::name(KeyNames::Key::command, MacSettings::shared().d()));
}

LangCode panelTranslateTarget() {
  StoreStringSettings settings(MacSettings::shared().store());
  const LearningPair pair =
      MacLearningPair::read(settings, L10n::resolved(), MacEngine::supportDir());
  const std::optional<std::string> stored = settings.string(LearningPair::translateTargetKey);
  return pair.translateOverride(stored ? std::optional<std::string_view>(*stored) : std::nullopt)
      .value_or(pair.learning);
}

}  // namespace torvik
