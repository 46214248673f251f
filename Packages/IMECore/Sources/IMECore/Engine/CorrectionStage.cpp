#include "IMECore/Engine/CorrectionStage.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "IMECore/Engine/DecoderText.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Saturating.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

constexpr std::string_view kCorrectionComment = "纠错";
constexpr int64_t kMinLetters = 3;
constexpr int64_t kMaxLetters = 40;
constexpr int64_t kMaxLegacyLetters = 18;
constexpr int64_t kMarginAbove = 2500;
constexpr int64_t kFirstMarginAbove = 6000;
constexpr int64_t kNoBestMargin = 10000;
constexpr int64_t kFirstByLength = 6;

// A correction to show and whether it takes the first place.
struct Verdict {
  Candidate candidate;
  bool first = false;
};

void eraseText(std::vector<Candidate>& candidates, std::string_view text) {
  std::erase_if(candidates, [&](const Candidate& c) { return c.text == text; });
}

}  // namespace

CorrectionStage::CorrectionStage(PinyinEngine& engine)
    : engine_(engine), tuning_(engine.tuning()) {}

CompositionResult PinyinEngine::queryCorrected(DecodeContext& ctx, std::string_view input) {
  return CorrectionStage(*this).queryCorrected(ctx, input);
}

bool PinyinEngine::isPureAbbreviation(std::span<const PinyinToken> tokens) {
  return CorrectionStage::isPureAbbreviation(tokens);
}

std::vector<std::pair<std::string, int64_t>> PinyinEngine::diagPaths(std::string_view input) {
  return CorrectionStage(*this).diagPaths(input);
}

std::optional<int64_t> PinyinEngine::diagBestScore(std::string_view input,
                                                   std::optional<std::string_view> force,
                                                   int64_t mode) {
  return CorrectionStage(*this).diagBestScore(input, force, mode);
}

bool CorrectionStage::isVowelFree(std::string_view text) {
  return text.find_first_of("aeiouv") == std::string_view::npos;
}

bool CorrectionStage::isPureAbbreviation(std::span<const PinyinToken> tokens) {
  return std::all_of(tokens.begin(), tokens.end(),
                     [](const PinyinToken& t) { return isVowelFree(t.text); });
}

CompositionResult CorrectionStage::queryCorrected(DecodeContext& ctx, std::string_view input) {
  CompositionResult result = engine_.queryExact(ctx, input);
  auto& candidates = result.candidates;

  SplitInitialsFinding split = splitInitialsAlternative(ctx, input, result);
  const auto& alt = split.alternative;
  if (alt) {
    eraseText(candidates, alt->text);
    candidates.insert(candidates.begin(), *alt);
  }
  if (!split.vowelPairExtras.empty()) {
    size_t at = std::min(candidates.size(), alt ? size_t{2} : size_t{1});
    for (auto& extra : split.vowelPairExtras) {
      if (alt && alt->text == extra.text) continue;
      std::erase_if(candidates, [&](const Candidate& c) {
        return c.text == extra.text && c.consumed == extra.consumed;
      });
      candidates.insert(
          candidates.begin() + static_cast<std::ptrdiff_t>(std::min(candidates.size(), at)),
          std::move(extra));
      ++at;
    }
  }

  const int64_t limit = tuning_.legacyMode ? kMaxLegacyLetters : kMaxLetters;
  const int64_t n = std::ssize(input);
  const bool eligible =
      tuning_.typoCorrection && n >= kMinLetters && n <= limit && decoder::isLowerLetters(input);
  if (!eligible) return result;

  const auto best = bestFullCandidate(candidates, n);
  const auto tokens = Pinyin::segment(input);
  const FastCorrectionFinding fast = fastCorrection(ctx, input, result);

  const auto accept = [&](const Candidate& c, bool first) {
    Verdict verdict{c, first};
    verdict.candidate.consumed = n;
    verdict.candidate.comment = std::string(kCorrectionComment);
    return verdict;
  };

  const auto evaluate = [&](const Candidate& c, bool fromDeep) -> std::optional<Verdict> {
    const auto same = std::find_if(candidates.begin(), candidates.end(), [&](const Candidate& e) {
      return e.text == c.text && e.consumed == n;
    });
    const bool listed = same != candidates.end();
    if (listed && best && best->text == c.text) return std::nullopt;
    if (tuning_.fixSkipsOwnReading && !tuning_.legacyMode && listed &&
        same->comment != kCorrectionComment && !same->syllables.empty()) {
      // Undecided counts as a match: better to miss a correction than to repeat a candidate.
      if (engine_.readingMatches(same->syllables, input).value_or(true)) return std::nullopt;
    }

    const int64_t margin =
        best ? saturating::sub(saturating::sub(c.score, personalBonus(engine_, ctx, c)),
                               saturating::sub(best->score, personalBonus(engine_, ctx, *best)))
             : kNoBestMargin;
    bool usePath = false;
    int64_t p = margin;
    if (tuning_.fixByPathScore && !tuning_.legacyMode && result.bestScore) {
      if (fromDeep) {
        usePath = true;
        p = kMarginAbove + 1;
      } else if (fast.adjusted) {
        usePath = true;
        p = saturating::sub(*fast.adjusted, *result.bestScore);
      }
    }

    const auto show = [&](int64_t x) -> std::optional<Verdict> {
      if (x <= tuning_.fixShowMargin) return std::nullopt;
      return accept(
          c, x > tuning_.fixFirstMargin && (fast.sameLength || n >= kFirstByLength || fast.dup));
    };
    const auto byMargin = [&](int64_t x) -> std::optional<Verdict> {
      if (x <= kMarginAbove) return std::nullopt;
      return accept(c,
                    !fromDeep && x > kFirstMarginAbove && (fast.sameLength || n >= kFirstByLength));
    };
    const auto fragment = [&](int64_t x) -> std::optional<Verdict> {
      if (x <= saturating::sub(0, tuning_.fragmentMargin)) return std::nullopt;
      return accept(c, true);
    };

    const bool brokenInside =
        tokens.size() >= 2 && std::any_of(tokens.begin(), tokens.end() - 1,
                                          [](const PinyinToken& t) { return !t.isFullSyllable; });
    const bool fromEdit = fast.sameLength || (tuning_.fixByPathScore && fast.dup);
    if (!tuning_.legacyMode && !fromDeep && fromEdit && brokenInside) {
      if (isPureAbbreviation(tokens)) return usePath ? show(p) : byMargin(p);
      return usePath ? show(saturating::add(p, tuning_.fixFragmentBonus)) : fragment(p);
    }
    return usePath && !fromDeep ? show(p) : byMargin(p);
  };

  const auto present = [&](Verdict verdict) {
    eraseText(candidates, verdict.candidate.text);
    const size_t at = verdict.first || candidates.empty() ? 0 : 1;
    candidates.insert(candidates.begin() + static_cast<std::ptrdiff_t>(at),
                      std::move(verdict.candidate));
  };

  std::optional<Verdict> pending;
  if (fast.candidate) {
    pending = evaluate(*fast.candidate, false);
    if (pending && (pending->first || tuning_.legacyMode)) {
      present(std::move(*pending));
      return result;
    }
  }
  const auto& prepared = engine_.preparedCorrection();
  if (prepared && prepared->raw == input && prepared->candidate) {
    // A prepared deep correction outranks the quick guess, even when it is then turned down.
    if (auto deep = evaluate(*prepared->candidate, true)) present(std::move(*deep));
    return result;
  }
  if (pending) present(std::move(*pending));
  return result;
}

std::vector<std::pair<std::string, int64_t>> CorrectionStage::diagPaths(std::string_view input) {
  DecodeContext ctx;
  const PinyinEngine::CleanInput cleaned = PinyinEngine::clean(input);
  const Decoder::Lattice lattice =
      engine_.buildLattice(ctx, engine_.caches(), cleaned.letters, cleaned.forced);
  const auto& tokens = lattice.tokens;
  const auto partial = std::count_if(tokens.begin(), tokens.end(),
                                     [](const PinyinToken& t) { return !t.isFullSyllable; });
  ctx.abbrHeavy = partial >= 3 && 2 * partial >= std::ssize(tokens);
  const auto paths =
      engine_.viterbiPaths(ctx, engine_.caches(), lattice.edges, std::ssize(cleaned.letters));
  engine_.keepRecordedDecode(ctx);
  std::vector<std::pair<std::string, int64_t>> out;
  out.reserve(paths.size());
  for (const auto& path : paths) {
    std::string words;
    for (const auto& edge : path.path) words += edge.word;
    out.emplace_back(std::move(words), path.score);
  }
  return out;
}

std::optional<int64_t> CorrectionStage::diagBestScore(std::string_view input,
                                                      std::optional<std::string_view> force,
                                                      int64_t mode) {
  DecodeContext ctx;
  if (force) ctx.diagForce = text::characters(*force);
  ctx.diagForceMode = mode;
  return engine_.queryExact(ctx, input).bestScore;
}

}  // namespace torvik
