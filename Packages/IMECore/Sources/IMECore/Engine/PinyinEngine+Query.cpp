#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "IMECore/Candidates/CompositionResult.h"
#include "IMECore/Engine/KeyLayout.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Saturating.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

std::vector<std::string> syllablesOf(const std::vector<Edge>& path) {
  std::vector<std::string> out;
  for (const auto& edge : path) out.insert(out.end(), edge.syllables.begin(), edge.syllables.end());
  return out;
}

int64_t scoreOf(const std::vector<Edge>& path) {
  int64_t total = 0;
  for (const auto& edge : path) total = saturating::add(total, edge.score);
  return total;
}

Candidate sentenceOf(const std::vector<Edge>& path, int64_t n) {
  return {decoder::pathText(path), n, syllablesOf(path), Candidate::Kind::sentence, scoreOf(path)};
}

}  // namespace

QueryOutcome PinyinEngine::query(const QueryRequest& request) {
  adoptReplacedModels();
  DecodeContext ctx(request);
  QueryOutcome outcome;
  if (ctx.layout().road() == KeyLayout::Road::nineKey) {
    outcome.result = nineKey_->queryT9Base(ctx, request.input);
    if (!ctx.cancelled()) outcome.t9Choices = nineKey_->t9PinyinChoices(ctx, request.input);
  } else if (!ctx.checkCancelled()) {
    outcome.result = queryCorrected(ctx, request.input);
    if (!ctx.checkCancelled()) {
      for (const auto& stage : postStages()) {
        if (!disabledStages.empty() && disabledStages.contains(stage.name)) continue;
        stage.run(outcome.result, request.input);
      }
    }
  }
  outcome.cancelled = ctx.cancelled();
  if (outcome.cancelled) {
    outcome.result = CompositionResult::empty;
    outcome.t9Choices.clear();
  }
  return outcome;
}

CompositionResult PinyinEngine::query(std::string_view input) {
  DecodeContext ctx;
  CompositionResult result = queryCorrected(ctx, input);
  for (const auto& stage : postStages()) {
    if (!disabledStages.empty() && disabledStages.contains(stage.name)) continue;
    stage.run(result, input);
  }
  return result;
}

bool PinyinEngine::admits(ExactQueryState& state, const std::string& text) const {
  return !text.empty() && !isBlocked(text) && state.seen.insert(text).second;
}

bool PinyinEngine::add(ExactQueryState& state, Candidate candidate) const {
  if (!admits(state, candidate.text)) return false;
  state.candidates.push_back(std::move(candidate));
  return true;
}

CompositionResult PinyinEngine::queryT9Base(std::string_view raw) {
  DecodeContext ctx;
  return nineKey_->queryT9Base(ctx, raw);
}

CompositionResult PinyinEngine::queryT9(std::string_view raw) {
  CompositionResult result = queryT9Base(raw);
  applyWeTypeT9Order(result, raw);
  return result;
}

std::vector<PinyinEngine::T9PinyinChoice> PinyinEngine::t9PinyinChoices(std::string_view raw) {
  DecodeContext ctx;
  return nineKey_->t9PinyinChoices(ctx, raw);
}

CompositionResult PinyinEngine::queryExact(std::string_view input) {
  DecodeContext ctx;
  return queryExact(ctx, input);
}

CompositionResult PinyinEngine::queryExact(DecodeContext& ctx, std::string_view input) {
  // Side paths belong to the decode that made them; none may outlive this call.
  ctx.typoSidePaths.clear();
  ExactQueryState state;
  state.input = std::string(input);
  CleanInput cleaned = clean(input);
  if (cleaned.letters.empty()) return CompositionResult::empty;
  state.letters = std::move(cleaned.letters);
  state.forced = std::move(cleaned.forced);
  state.n = std::ssize(state.letters);
  for (const auto& letter : state.letters) state.raw += letter;

  state.lattice = buildLattice(ctx, caches_, state.letters, state.forced);
  // A lattice cut short by a cancelled request is incomplete; nothing built on it may be shown.
  if (ctx.checkCancelled()) return CompositionResult::empty;
  const uint64_t latticeSerial = caches_.latticeMemo ? caches_.latticeMemo->serial : 0;

  const auto& tokens = state.lattice.tokens;
  const auto partial = std::count_if(tokens.begin(), tokens.end(),
                                     [](const PinyinToken& t) { return !t.isFullSyllable; });
  state.abbrHeavy = partial >= 3 && 2 * partial >= std::ssize(tokens);
  // The input's shape steers the search only; the candidates after it rank as for plain input.
  ctx.abbrHeavy = state.abbrHeavy;
  state.paths = viterbiPaths(ctx, caches_, state.lattice.edges, state.n);
  keepRecordedDecode(ctx);
  ctx.abbrHeavy = false;
  state.sidePaths = std::move(ctx.typoSidePaths);
  ctx.typoSidePaths.clear();
  if (!state.paths.empty()) state.best = state.paths.front().path;

  addSentenceCandidates(ctx, state);
  WordCandidateStage(*this).addTo(ctx, state);

  LateInsertionInput late{.input = state.input,
                          .letters = state.letters,
                          .tokens = state.lattice.tokens,
                          .best = state.best,
                          .sidePaths = state.sidePaths,
                          .literalSentence = std::move(state.literalSentence)};
  LateInsertionStage(*this).insert(ctx, late, state.candidates, state.seen);

  CompositionResult result;
  result.candidates = std::move(state.candidates);
  result.preedit = preedit(state.letters, state.best, state.lattice.tokens);
  if (!state.paths.empty()) result.bestScore = state.paths.front().score;
  decoder_.keepLattice(caches_, latticeSerial, state.lattice);
  return result;
}

void PinyinEngine::addSentenceCandidates(const DecodeContext& ctx, ExactQueryState& state) {
  const auto& paths = state.paths;
  const auto& best = state.best;
  const int64_t n = state.n;
  const bool bestSpelled = decoder::isSpelled(best);

  if (keepLiteralSentence && !legacyMode && ctx.layout().keepsLiteralSentence() && !best.empty() &&
      !decoder::isLiteral(best, state.raw)) {
    for (const auto& entry : paths) {
      if (entry.path.size() >= 2 && decoder::isLiteral(entry.path, state.raw)) {
        state.literalSentence = sentenceOf(entry.path, n);
        break;
      }
    }
  }

  int64_t bestCharacters = 0;
  size_t bestSyllables = 0;
  for (const auto& edge : best) {
    bestCharacters += static_cast<int64_t>(text::characterCount(edge.word));
    bestSyllables += edge.syllables.size();
  }
  state.longSentence = singleSentenceMinChars >= 1 && ctx.layout().offersLongSentence() &&
                       bestSpelled && best.size() >= 2 && bestCharacters >= singleSentenceMinChars;

  if (bestSpelled && best.size() >= 2) {
    add(state, sentenceOf(best, n));
    if (altSentences > 0 && !state.longSentence && bestSyllables > 2) {
      int64_t added = 0;
      for (size_t i = 1; i < paths.size() && added < altSentences; ++i) {
        const auto& entry = paths[i];
        if (saturating::sub(paths.front().score, entry.score) > altSentenceMargin) continue;
        if (entry.path.size() < 2 || !decoder::isSpelled(entry.path)) continue;
        if (add(state, sentenceOf(entry.path, n))) ++added;
      }
    }
  }

  if (state.abbrHeavy && singleWordFromLM && bestSpelled && best.size() == 1 &&
      n >= singleWordMinLetters && best.front().end == n && !legacyMode) {
    const Edge& edge = best.front();
    add(state, Candidate{edge.word, n, edge.syllables, Candidate::Kind::word, edge.score});
  }

  const auto& tokens = state.lattice.tokens;
  const bool allFull = std::all_of(tokens.begin(), tokens.end(),
                                   [](const PinyinToken& t) { return t.isFullSyllable; });
  const int64_t alternatives = ctx.alternatives ? fullAlternativeCandidates : 0;
  if (alternatives >= 1 && !state.longSentence && !hasLeftContext() && bestSpelled &&
      tokens.size() >= 2 && !state.abbrHeavy && allFull) {
    auto placed = state.seen;
    for (const auto& entry : paths) {
      if (std::ssize(state.fullAlternatives) >= alternatives) break;
      if (saturating::sub(paths.front().score, entry.score) > 12000) continue;
      if (entry.path.size() < 2 || !decoder::isLiteral(entry.path, state.raw)) continue;
      Candidate sentence = sentenceOf(entry.path, n);
      if (!placed.insert(sentence.text).second) continue;
      state.fullAlternatives.push_back(std::move(sentence));
    }
  }
}

}  // namespace torvik
