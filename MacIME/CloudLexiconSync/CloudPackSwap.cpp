#include "MacIME/CloudLexiconSync/CloudPackSwap.h"

#include "IMECore/Cloud/CloudLexicon.h"
#include "IMECore/Engine/ConversionModels.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "MacIME/MacServices/MacEngine.h"
#include "MacIME/MacServices/MacEngineWorker.h"

namespace torvik {

bool swapCloudPack(std::shared_ptr<const CloudLexicon> pack) {
  // shared() returns once no worker job is pending or running, and only this thread queues them,
  // so the set read here is the one in place.
  PinyinEngine* engine = MacEngine::shared();
  if (engine == nullptr) return false;
  auto next = std::make_shared<ConversionModels>(*engine->models());
  next->cloud = std::move(pack);
  engine->replaceModels(std::move(next));
  // Taken up now on the worker rather than at the next key, so the pack's version and glosses
  // are the engine's before the user types again; a query that comes first takes it up itself.
  MacEngineWorker::shared().async([engine](const auto&) { engine->adoptReplacedModels(); });
  return true;
}

}  // namespace torvik
