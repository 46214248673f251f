#include "IMECore/Engine/PostStages.h"

#include "IMECore/Candidates/CompositionResult.h"
#include "IMECore/Engine/PinyinEngine.h"

namespace torvik {

std::vector<PostStage> makePostStages(PinyinEngine& engine) {
  return {
      {"learnedRank", [&engine](CompositionResult& r,
                                std::string_view raw) { engine.applyLearnedRanker(r, raw); }},
      {"english", [&engine](CompositionResult& r,
                            std::string_view raw) { engine.promoteExactEnglish(r, raw); }},
      {"names",
       [&engine](CompositionResult& r, std::string_view raw) { engine.insertCommonName(r, raw); }},
      {"wetypeOrder",
       [&engine](CompositionResult& r, std::string_view raw) { engine.applyWeTypeOrder(r, raw); }},
  };
}

const std::vector<PostStage>& PinyinEngine::postStages() {
  if (!postStages_) postStages_ = makePostStages(*this);
  return *postStages_;
}

}  // namespace torvik
