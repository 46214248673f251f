#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/Engine/CorrectionStage.h"
#include "IMECore/Engine/DecoderText.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Saturating.h"
#include "IMECore/Text/Text.h"
#include "IMECore/UserLexicon/UserLexicon.h"

namespace torvik {
namespace {

constexpr std::string_view kInsertedLetters = "aeiouhngr";
constexpr std::string_view kCorrectionComment = "纠错";
constexpr int64_t kMinLetters = 3;
constexpr int64_t kMaxLetters = 14;
constexpr int64_t kAcceptAbove = 2500;
constexpr int64_t kNoBaseCredit = 60000;
constexpr int64_t kInsertEverywhereUpTo = 8;

}  // namespace

std::optional<Candidate> PinyinEngine::prepareCorrection(std::string_view input) {
  DecodeContext ctx;
  return prepareCorrection(ctx, input);
}

std::optional<Candidate> PinyinEngine::prepareCorrection(DecodeContext& ctx,
                                                         std::string_view input) {
  return CorrectionStage(*this).prepareCorrection(ctx, input);
}

int64_t PinyinEngine::personalBonus(const DecodeContext& ctx, const Candidate& candidate) const {
  return CorrectionStage::personalBonus(*this, ctx, candidate);
}

std::optional<Candidate> CorrectionStage::prepareCorrection(DecodeContext& ctx,
                                                            std::string_view input) {
  if (ctx.checkCancelled()) return std::nullopt;
  if (const auto& prepared = engine_.preparedCorrection(); prepared && prepared->raw == input) {
    return prepared->candidate;
  }

  DecodeContext sub = ctx.nested();
  sub.rerankSuspended = true;
  const int64_t n = std::ssize(input);
  if (!tuning_.typoCorrection || n < kMinLetters || n > kMaxLetters ||
      !decoder::isLowerLetters(input)) {
    return std::nullopt;
  }

  const std::string letters(input);
  const CompositionResult r0 = correctionQuery(sub, letters);
  const auto base = bestFullCandidate(r0, n);
  const bool usePath = tuning_.fixByPathScore && !tuning_.legacyMode && r0.bestScore.has_value();
  const auto baseSyllables = base ? std::ssize(base->syllables) : 0;
  const auto tokens = Pinyin::segment(letters);
  const bool single = tokens.size() == 1 && tokens.front().isFullSyllable;

  std::optional<Candidate> best;
  int64_t bestAdjusted = std::numeric_limits<int64_t>::min();

  const auto consider = [&](const std::string& edited, int64_t kind) {
    if (ctx.checkCancelled()) return;
    if (edited.size() < 2 || edited == letters) return;
    const auto etokens = Pinyin::segment(edited);
    if (!std::all_of(etokens.begin(), etokens.end(),
                     [](const PinyinToken& t) { return t.isFullSyllable; })) {
      return;
    }
    const CompositionResult r = correctionQuery(sub, edited);
    auto b = bestFullCandidate(r, std::ssize(edited));
    if (!b) return;
    // Dropping or adding a letter that changes the number of syllables rewrites the input rather
    // than repairing it.
    if ((kind == 2 || kind == 3) && baseSyllables > 0 &&
        std::ssize(b->syllables) != baseSyllables) {
      return;
    }
    if (usePath) {
      if (!r.bestScore) return;
      const int64_t adjusted = saturating::sub(*r.bestScore, fixPrior(tuning_, kind));
      if (adjusted <= bestAdjusted) return;
      bestAdjusted = adjusted;
    } else if (best && b->score <= best->score) {
      return;
    }
    best = std::move(b);
  };

  // A cancelled search is abandoned whole: nothing half-searched may be stored as the answer.
  const auto abort = [&]() -> std::optional<Candidate> { return std::nullopt; };

  for (int64_t at = 0; at < n; ++at) {
    if (ctx.checkCancelled()) return abort();
    const auto i = static_cast<size_t>(at);
    for (const char key : Decoder::qwertyNeighbors(letters[i])) {
      std::string edited = letters;
      edited[i] = key;
      consider(edited, 0);
    }
    if (at + 1 < n && letters[i + 1] != letters[i]) {
      std::string edited = letters;
      std::swap(edited[i], edited[i + 1]);
      consider(edited, 0);
    }
  }

  for (int64_t at = 0; at < n; ++at) {
    if (!deletable(tuning_, letters, at)) continue;
    if (ctx.checkCancelled()) return abort();
    const auto i = static_cast<size_t>(at);
    std::string edited = letters;
    edited.erase(i, 1);
    const bool doubled =
        (at > 0 && letters[i - 1] == letters[i]) || (at + 1 < n && letters[i + 1] == letters[i]);
    consider(edited, doubled ? 1 : 2);
  }

  const bool clearWin =
      best && usePath && saturating::sub(bestAdjusted, *r0.bestScore) > tuning_.fixShowMargin;
  if (!clearWin) {
    std::set<int64_t> gaps;
    if (usePath) {
      bool anyBroken = false;
      for (const auto& token : tokens) {
        if (token.isFullSyllable) continue;
        anyBroken = true;
        for (int64_t p = std::max<int64_t>(token.start - 1, 0); p <= std::min(token.end + 1, n);
             ++p) {
          gaps.insert(p);
        }
      }
      if (!anyBroken && n <= kInsertEverywhereUpTo) {
        for (int64_t p = 0; p <= n; ++p) gaps.insert(p);
      }
    } else {
      for (int64_t p = 0; p <= n; ++p) gaps.insert(p);
    }
    for (const int64_t p : gaps) {
      if (ctx.checkCancelled()) return abort();
      for (const char inserted : kInsertedLetters) {
        std::string edited = letters;
        edited.insert(static_cast<size_t>(p), 1, inserted);
        consider(edited, 3);
      }
    }
  }

  std::optional<Candidate> answer;
  if (best) {
    int64_t margin = 0;
    if (usePath) {
      margin = saturating::add(
          saturating::sub(saturating::sub(bestAdjusted, *r0.bestScore), tuning_.fixShowMargin),
          kAcceptAbove);
    } else {
      const int64_t corrected = saturating::sub(best->score, personalBonus(engine_, ctx, *best));
      margin =
          base ? saturating::sub(corrected,
                                 saturating::sub(base->score, personalBonus(engine_, ctx, *base)))
               : saturating::add(corrected, kNoBaseCredit);
    }
    if (single) margin = saturating::sub(margin, tuning_.fixSingleSyllableExtra);
    const bool sameAsTyped = base && best->text == base->text;
    if (margin > kAcceptAbove && !sameAsTyped) {
      answer = std::move(best);
      answer->consumed = n;
      answer->comment = std::string(kCorrectionComment);
    }
  }

  if (ctx.checkCancelled()) return abort();
  engine_.setPreparedCorrection(PinyinEngine::DeepCorrection{letters, answer});
  return answer;
}

int64_t CorrectionStage::personalBonus(const PinyinEngine& engine, const DecodeContext& ctx,
                                       const Candidate& candidate) {
  const auto& syllables = candidate.syllables;
  const auto characters = static_cast<int64_t>(text::characterCount(candidate.text));
  if (syllables.empty() || std::ssize(syllables) != characters) return 0;
  if (engine.user().usage(candidate.text, decoder::joined(syllables, " ")) > 0) {
    return engine.userBonus(ctx, candidate.text, syllables);
  }
  if (characters <= 1) return 0;

  int64_t total = 0;
  for (const auto& piece : engine.segmentForLearning(candidate.text, syllables)) {
    const auto* item = engine.user().items().get(
        UserLexicon::itemKey(piece.text, decoder::joined(piece.syllables, " ")));
    if (!item || item->c < 2) continue;
    int64_t bonus = UserLexicon::bonus(item->c, item->t);
    if (const auto scale = ctx.layout().userBonusScale(engine.tuning())) {
      bonus = Decoder::truncatedInt(static_cast<double>(bonus) * *scale);
    }
    if (text::characterCount(piece.text) == 1) bonus = bonus * 3 / 10;
    total = saturating::add(total, bonus);
  }
  return total;
}

}  // namespace torvik
