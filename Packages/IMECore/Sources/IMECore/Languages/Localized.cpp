#include "IMECore/Languages/Localized.h"

#include "IMECore/L10n/L10n.h"

namespace torvik::languages {

std::string localized(std::string_view source) { return L(source); }

}  // namespace torvik::languages
