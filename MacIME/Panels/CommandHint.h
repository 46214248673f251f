#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "IMECore/Languages/LearningPair.h"
#include "MacIME/Panels/PanelDrawing.h"
#include "MacIME/Panels/TextMeasurer.h"

namespace torvik {

// The small view that names one function of a lone Command-key press: the Command key's keycap
// (its printed name, "Super" or "Alt") and a title, in the secondary colour, with a longer help
// text on hover.
class CommandHint {
 public:
  enum class Kind { english, sentence, ask };
  static constexpr std::array<Kind, 3> allKinds{Kind::english, Kind::sentence, Kind::ask};

  // The texts of a kind in the interface language in force. `pair` is the user's learning pair:
  // the english kind names its native language, or its learning language when the native one
  // is Chinese.
  [[nodiscard]] static std::string title(Kind kind, const LearningPair& pair);
  // `keyName` names the Command key as the user's keyboard prints it.
  [[nodiscard]] static std::string help(Kind kind, const LearningPair& pair,
                                        std::string_view keyName);

  // The view's drawing for the given title and help texts: keycap and title in one centred row,
  // spacing 3, the whole row the help region. `measurer` is borrowed for the call.
  [[nodiscard]] static PanelDrawing draw(std::string_view keyName, const std::string& title,
                                         const std::string& help, const TextMeasurer& measurer);
};

}  // namespace torvik
