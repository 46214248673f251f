#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace torvik {

class PinyinEngine;
struct CompositionResult;

// The post stage "english", run on every corrected 26-key result after "learnedRank"
// (PostStages.h). The exact query already mixes English words in at fixed places; this stage
// decides, on the whole result, that the typed letters are meant as English and puts the English
// reading first. It reads the engine's English lexicon, its `englishMixEnabled` switch and what
// the user or the cloud pack blocked.
//
// Made on the spot by whoever runs it and dropped after the call; the engine outlives it. Engine
// thread only, like the engine.
class EnglishStage {
 public:
  explicit EnglishStage(const PinyinEngine& engine) : engine_(engine) {}

  // Lower-case acronym key → display form ("ok" → "OK", "app" → "app"; 22 entries, built once).
  [[nodiscard]] static const std::map<std::string, std::string, std::less<>>& commonAcronyms();

  // When `raw` (as typed) is ASCII letters read as English rather than complete pinyin, puts its
  // acronym display form, its English word or the English phrase its run-together letters spell
  // first in `result.candidates`; sets `result.preedit` to `raw` for a word or phrase. A blocked
  // text is never added (a blocked acronym or phrase leaves the result as it was). Nothing when
  // English mixing is off. `bestScore` is never touched.
  void promote(CompositionResult& result, std::string_view raw) const;

 private:
  const PinyinEngine& engine_;
};

}  // namespace torvik
