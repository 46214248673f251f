#include "IMECore/Languages/Localized.h"

namespace torvik::languages {

std::string localized(std::string_view source) { return std::string(source); }

}  // namespace torvik::languages
