#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace torvik {

class PinyinEngine;
struct CompositionResult;

// One step run on every corrected 26-key result, in the fixed order of
// PinyinEngine::postStages(); a stage named in the engine's `disabledStages` is skipped. `run`
// changes the result in place and is given the raw input exactly as query() received it
// (apostrophes and letter case kept). It refers to the engine that built it without owning it.
struct PostStage {
  std::string name;  // compared with `disabledStages`
  std::function<void(CompositionResult&, std::string_view)> run;
};

// The post stages in their fixed order, each running the engine member that forwards to its
// stage: "learnedRank" (LearnedRankStage), "english" (EnglishStage), "names" (NameStage) and
// "wetypeOrder" (WeTypeOrderStage). Every `run` borrows `engine`, which must outlive the list.
[[nodiscard]] std::vector<PostStage> makePostStages(PinyinEngine& engine);

}  // namespace torvik
