#pragma once

#include <string>

#include "IMECore/Languages/LangCode.h"
#include "IMECore/Languages/LearningPair.h"

namespace torvik {

// What the panel views read from the shared settings at the moment of use. Main thread.

// The learning pair as MacLearningPair reads it from MacSettings::shared(), resolved with the
// interface language in force and the engine host's support folder.
[[nodiscard]] LearningPair panelLearningPair();

// The language a lone Command-key press translates into: the user's explicit translate target
// ("translateTarget" through LearningPair::translateOverride), else the pair's learning language.
[[nodiscard]] LangCode panelTranslateTarget();

// The name of the key that is Command on the user's keyboard ("Super" or "Alt", after the
// setting "commandKey"), as keycaps and hints show it.
[[nodiscard]] std::string panelCommandKeyName();

}  // namespace torvik
