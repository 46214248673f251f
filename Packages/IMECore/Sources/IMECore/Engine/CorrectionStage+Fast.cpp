#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Logger.h"
#include "IMECore/Engine/CorrectionStage.h"
#include "IMECore/Engine/DecoderText.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Saturating.h"

namespace torvik {
namespace {

constexpr std::string_view kInsertedLetters = "aeiouhng";
constexpr int64_t kMaxBrokenPieces = 4;
constexpr int64_t kMaxTailOnlyLetters = 18;
constexpr int64_t kLegacyBrokenPieces = 3;

enum class Edit { substitution, swap, removal, insertion };

bool allWhole(const std::vector<PinyinToken>& tokens) {
  return std::all_of(tokens.begin(), tokens.end(),
                     [](const PinyinToken& t) { return t.isFullSyllable; });
}

// For each piece, the letter indices from `before` ahead of its start through its end (one past
// its last letter) plus `after`, clamped to the letters; their union in ascending order.
std::vector<int64_t> positionsAround(const std::vector<PinyinToken>& pieces, int64_t n,
                                     int64_t before, int64_t after) {
  std::set<int64_t> positions;
  for (const auto& piece : pieces) {
    const int64_t from = std::max<int64_t>(piece.start - before, 0);
    const int64_t to = std::min<int64_t>(piece.end + after, n - 1);
    for (int64_t i = from; i <= to; ++i) positions.insert(i);
  }
  return {positions.begin(), positions.end()};
}

}  // namespace

std::optional<Candidate> PinyinEngine::bestFullCandidate(const CompositionResult& result,
                                                         int64_t length) {
  return CorrectionStage::bestFullCandidate(result, length);
}

std::optional<Candidate> PinyinEngine::bestFullCandidate(std::span<const Candidate> candidates,
                                                         int64_t length) {
  return CorrectionStage::bestFullCandidate(candidates, length);
}

bool PinyinEngine::deletable(std::string_view letters, int64_t at) const {
  return CorrectionStage::deletable(tuning(), letters, at);
}

int64_t PinyinEngine::fixPrior(int64_t kind) const {
  return CorrectionStage::fixPrior(tuning(), kind);
}

std::string PinyinEngine::neighborKeys(std::string_view character) {
  return CorrectionStage::neighborKeys(character);
}

FastCorrectionFinding PinyinEngine::fastCorrection(DecodeContext& ctx, std::string_view letters,
                                                   const CompositionResult& result) {
  return CorrectionStage(*this).fastCorrection(ctx, letters, result);
}

std::optional<Candidate> PinyinEngine::legacyFastCorrection(DecodeContext& ctx,
                                                            std::string_view letters) {
  return CorrectionStage(*this).legacyFastCorrection(ctx, letters);
}

std::optional<Candidate> CorrectionStage::bestFullCandidate(const CompositionResult& result,
                                                            int64_t length) {
  return bestFullCandidate(std::span<const Candidate>(result.candidates), length);
}

std::optional<Candidate> CorrectionStage::bestFullCandidate(std::span<const Candidate> candidates,
                                                            int64_t length) {
  for (const auto& candidate : candidates) {
    const bool chinese =
        candidate.kind == Candidate::Kind::sentence || candidate.kind == Candidate::Kind::word;
    if (chinese && candidate.consumed == length) return candidate;
  }
  return std::nullopt;
}

bool CorrectionStage::deletable(const EngineTuning& tuning, std::string_view letters, int64_t at) {
  const int64_t n = std::ssize(letters);
  if (at < 0 || at >= n) return false;
  const auto i = static_cast<size_t>(at);
  const bool hasBefore = at > 0;
  const bool hasAfter = at + 1 < n;
  if ((hasBefore && letters[i - 1] == letters[i]) || (hasAfter && letters[i + 1] == letters[i])) {
    return true;
  }
  if (!tuning.fixDeleteNeedsNeighbor || tuning.legacyMode) return true;
  const std::string_view keys = Decoder::qwertyNeighbors(letters[i]);
  if (hasBefore && keys.find(letters[i - 1]) != std::string_view::npos) return true;
  return hasAfter && keys.find(letters[i + 1]) != std::string_view::npos;
}

int64_t CorrectionStage::fixPrior(const EngineTuning& tuning, int64_t kind) {
  switch (std::clamp<int64_t>(kind, 0, 3)) {
    case 0:
      return tuning.fixPriorSame;
    case 1:
      return tuning.fixPriorDup;
    case 2:
      return tuning.fixPriorDelete;
    default:
      return tuning.fixPriorInsert;
  }
}

std::string CorrectionStage::neighborKeys(std::string_view character) {
  if (character.size() != 1) return {};
  return std::string(Decoder::qwertyNeighbors(character.front()));
}

CompositionResult CorrectionStage::correctionQuery(DecodeContext& sub, std::string_view text) {
  if (const auto& observer = engine_.correctionQueryObserver()) observer(text, sub);
  return engine_.queryExact(sub, text);
}

FastCorrectionFinding CorrectionStage::fastCorrection(DecodeContext& ctx, std::string_view letters,
                                                      const CompositionResult& result) {
  FastCorrectionFinding found;
  if (!decoder::isLowerLetters(letters)) return found;
  if (tuning_.legacyMode) {
    found.candidate = legacyFastCorrection(ctx, letters);
    return found;
  }

  const int64_t n = std::ssize(letters);
  const auto tokens = Pinyin::segment(letters);
  const int64_t typedCount = std::ssize(tokens);
  if (typedCount < 2 || isPureAbbreviation(tokens)) return found;

  std::vector<PinyinToken> broken;
  for (int64_t k = 0; k + 1 < typedCount; ++k) {
    if (!tokens[static_cast<size_t>(k)].isFullSyllable)
      broken.push_back(tokens[static_cast<size_t>(k)]);
  }
  if (std::ssize(broken) > kMaxBrokenPieces) return found;
  const bool tailOnly = broken.empty();
  if (tailOnly) {
    if (n > kMaxTailOnlyLetters || tokens.back().isFullSyllable) return found;
    broken.push_back(tokens.back());
  }

  const auto positions = positionsAround(broken, n, 2, 1);
  const auto& prefixes = Pinyin::prefixes();
  const bool prefixesOK = std::all_of(tokens.begin(), tokens.end(), [&](const PinyinToken& t) {
    return t.isFullSyllable || prefixes.contains(t.text);
  });
  const bool usePath = tuning_.fixByPathScore && result.bestScore.has_value();
  found.searched = true;
  // Like every correction search, the edits are decoded without the neural rerank.
  DecodeContext sub = ctx.nested();
  sub.rerankSuspended = true;

  std::optional<Candidate> best;
  int64_t bestAdjusted = std::numeric_limits<int64_t>::min();
  std::string bestEdited;
  bool bestSameLength = false;
  bool bestDup = false;
  std::set<std::string, std::less<>> tried;
  int64_t budget = tuning_.fastCorrectionBudget;

  const auto consider = [&](const std::string& edited, Edit edit, int64_t kind) {
    if (budget <= 0) return;
    if (!tried.insert(edited).second) return;
    const auto etokens = Pinyin::segment(edited);
    const int64_t editedCount = std::ssize(etokens);
    for (int64_t k = 0; k + 1 < editedCount; ++k) {
      if (!etokens[static_cast<size_t>(k)].isFullSyllable) return;
    }
    const bool sameLength = edit == Edit::substitution || edit == Edit::swap;
    if (sameLength && tailOnly && tuning_.fastFinalMustComplete &&
        (etokens.empty() || !etokens.back().isFullSyllable || editedCount >= typedCount)) {
      return;
    }
    if (tuning_.fixKeepsSyllables && editedCount < typedCount && !allWhole(etokens)) return;

    --budget;
    const CompositionResult r = correctionQuery(sub, edited);
    auto b = bestFullCandidate(r, std::ssize(edited));
    if (!b) return;
    const bool dup = edit == Edit::removal && kind == 1;
    if (!usePath) {
      if (best && b->score <= best->score) return;
    } else {
      if (!r.bestScore) return;
      int64_t adjusted = saturating::sub(*r.bestScore, fixPrior(tuning_, kind));
      const bool paysPieces =
          edit == Edit::substitution || edit == Edit::insertion || (edit == Edit::removal && !dup);
      if (prefixesOK && typedCount > editedCount && paysPieces) {
        const int64_t saved = typedCount - editedCount;
        adjusted = saturating::sub(adjusted, saturating::mul(saved, tuning_.fixCharCost));
      }
      if (adjusted <= bestAdjusted) return;
      bestAdjusted = adjusted;
    }
    best = std::move(b);
    bestEdited = edited;
    bestSameLength = sameLength;
    bestDup = dup;
  };

  for (const int64_t at : positions) {
    const auto i = static_cast<size_t>(at);
    for (const char key : Decoder::qwertyNeighbors(letters[i])) {
      std::string edited(letters);
      edited[i] = key;
      consider(edited, Edit::substitution, 0);
    }
    if (at + 1 < n && letters[i + 1] != letters[i]) {
      std::string edited(letters);
      std::swap(edited[i], edited[i + 1]);
      consider(edited, Edit::swap, 0);
    }
    if (tailOnly) continue;
    if (deletable(tuning_, letters, at)) {
      std::string edited(letters);
      edited.erase(i, 1);
      const bool doubled =
          (at > 0 && letters[i - 1] == letters[i]) || (at + 1 < n && letters[i + 1] == letters[i]);
      consider(edited, Edit::removal, doubled ? 1 : 2);
    }
    for (const char inserted : kInsertedLetters) {
      std::string edited(letters);
      edited.insert(i, 1, inserted);
      consider(edited, Edit::insertion, 3);
    }
  }

  found.sameLength = best.has_value() && bestSameLength;
  if (usePath && best) {
    found.adjusted = bestAdjusted;
    found.dup = bestDup;
  }
  if (engine_.developerSwitches().fixDebug && best) {
    Decoder::debugLog().debug("快速纠错 {} → {}「{}」 扣完代价 {}，原来的 {}",
                              platform::Private(letters), platform::Private(bestEdited),
                              platform::Private(best->text), platform::Public(bestAdjusted),
                              platform::Public(result.bestScore.value_or(0)));
  }
  found.candidate = std::move(best);
  return found;
}

std::optional<Candidate> CorrectionStage::legacyFastCorrection(DecodeContext& ctx,
                                                               std::string_view letters) {
  if (!decoder::isLowerLetters(letters)) return std::nullopt;
  DecodeContext sub = ctx.nested();
  sub.rerankSuspended = true;
  const int64_t n = std::ssize(letters);
  const auto tokens = Pinyin::segment(letters);
  std::vector<PinyinToken> broken;
  for (const auto& token : tokens) {
    if (std::ssize(broken) >= kLegacyBrokenPieces) break;
    if (!token.isFullSyllable) broken.push_back(token);
  }
  if (broken.empty()) return std::nullopt;
  const auto positions = positionsAround(broken, n, 2, 0);

  std::optional<Candidate> best;
  const auto consider = [&](const std::string& edited) {
    if (!allWhole(Pinyin::segment(edited))) return;
    auto b = bestFullCandidate(correctionQuery(sub, edited), std::ssize(edited));
    if (!b || (best && b->score <= best->score)) return;
    best = std::move(b);
  };
  for (const int64_t at : positions) {
    const auto i = static_cast<size_t>(at);
    for (const char key : Decoder::qwertyNeighbors(letters[i])) {
      std::string edited(letters);
      edited[i] = key;
      consider(edited);
    }
    if (at + 1 < n && letters[i + 1] != letters[i]) {
      std::string edited(letters);
      std::swap(edited[i], edited[i + 1]);
      consider(edited);
    }
  }
  return best;
}

}  // namespace torvik
