#include "IMECore/Engine/NameStage.h"

#include <algorithm>

#include "IMECore/Auxiliary/NameTable.h"
#include "IMECore/Candidates/CompositionResult.h"
#include "IMECore/Engine/DecoderText.h"
#include "IMECore/Engine/PinyinEngine.h"

namespace torvik {

void PinyinEngine::insertCommonName(CompositionResult& result, std::string_view raw) {
  NameStage(*this).insert(result, raw);
}

void NameStage::insert(CompositionResult& result, std::string_view raw) const {
  const int64_t namePosition = engine_.tuning().namePosition;
  const NameTable* nameTable = engine_.models()->nameTable.get();
  if (namePosition < 0 || !nameTable) return;
  if (raw.size() < 4 || raw.size() > 16) return;
  if (!decoder::isLowerLetters(raw)) return;

  const auto names = nameTable->names(raw);
  if (names.empty()) return;
  const auto& best = names.front();
  if (best.score < engine_.tuning().nameMinScore) return;

  const auto tokens = Pinyin::segment(raw);
  if (tokens.size() < 2 || tokens.size() > 3) return;
  if (!std::ranges::all_of(tokens, [](const PinyinToken& t) { return t.isFullSyllable; })) return;

  auto& candidates = result.candidates;
  const auto consumed = static_cast<int64_t>(raw.size());
  const auto consumesAll = [consumed](const Candidate& c) { return c.consumed == consumed; };
  const size_t position = std::min(static_cast<size_t>(namePosition), candidates.size());

  const size_t head = std::min(position + 1, candidates.size());
  for (size_t i = 0; i < head; ++i) {
    const auto& c = candidates[i];
    if (consumesAll(c) && std::ranges::any_of(names, [&](const NameTable::Name& name) {
          return name.text == c.text;
        })) {
      return;
    }
  }

  const auto placed = [&] {
    return Candidate(best.text, consumed, best.syllables, Candidate::Kind::word, 0);
  };
  if (candidates.empty()) {
    if (!engine_.isBlocked(best.text)) candidates.push_back(placed());
    return;
  }
  if (candidates.front().kind == Candidate::Kind::english) return;

  // A candidate already holding the name keeps its own score and comment; it only moves up.
  const auto existing = std::ranges::find_if(
      candidates, [&](const Candidate& c) { return consumesAll(c) && c.text == best.text; });
  if (existing != candidates.end()) {
    Candidate moved = std::move(*existing);
    candidates.erase(existing);
    const size_t at = std::min(static_cast<size_t>(namePosition), candidates.size());
    candidates.insert(candidates.begin() + static_cast<ptrdiff_t>(at), std::move(moved));
    return;
  }
  if (engine_.isBlocked(best.text)) return;
  candidates.insert(candidates.begin() + static_cast<ptrdiff_t>(position), placed());
}

}  // namespace torvik
