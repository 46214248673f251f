#include "MacIME/MacServices/TraditionalText.h"

#include "IMECore/Text/TraditionalText.h"
#include "MacIME/MacServices/MacSettings.h"

namespace torvik {

std::string toTraditional(std::string_view text) { return text::toTraditional(text); }

std::string toTraditionalIfNeeded(std::string_view text) {
  if (!MacSettings::shared().d().boolean("traditional")) return std::string(text);
  return toTraditional(text);
}

}  // namespace torvik
