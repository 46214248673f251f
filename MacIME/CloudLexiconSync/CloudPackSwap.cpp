#include "MacIME/CloudLexiconSync/CloudPackSwap.h"

#include "IMECore/Cloud/CloudLexicon.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "MacIME/MacServices/MacEngine.h"

namespace torvik {

bool swapCloudPack(std::shared_ptr<const CloudLexicon> pack) {
  // shared() returns once no worker job is pending or running.
  PinyinEngine* engine = MacEngine::shared();
  if (engine == nullptr) return false;
  engine->setCloud(std::move(pack));
  return true;
}

}  // namespace torvik
