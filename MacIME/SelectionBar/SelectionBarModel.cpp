#include "MacIME/SelectionBar/SelectionBarModel.h"

namespace torvik {

void SelectionBarModel::setCanSpeak(bool value) { observers_.assign(canSpeak_, value); }

}  // namespace torvik
