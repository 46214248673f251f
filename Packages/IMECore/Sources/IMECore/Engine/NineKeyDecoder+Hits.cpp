#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "IMECore/Cloud/CloudLexicon.h"
#include "IMECore/Engine/DecoderText.h"
#include "IMECore/Engine/NineKeyDecoder.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Saturating.h"
#include "IMECore/Lexicon/Lexicon.h"
#include "IMECore/UserLexicon/UserLexicon.h"

namespace torvik {
namespace {

// Scan bounds: a prediction scan reads at most this many records, looking at the token every
// kPredictCheckEvery; an exact scan at most kExactScanLimit, looking every kExactCheckEvery.
constexpr int64_t kPredictScanLimit = 300000;
constexpr int64_t kPredictCheckEvery = 1024;
constexpr int64_t kExactScanLimit = 4000;
constexpr int64_t kExactCheckEvery = 256;
// Predictions run at most this many keys past the typed ones when the table is scanned.
constexpr int64_t kMaxExtraKeys = 5;

bool isLetterUnit(std::string_view unit) {
  return unit.size() == 1 && unit[0] >= 'a' && unit[0] <= 'z';
}

// Whether the first pattern.size() bytes of `code` agree with `pattern` wherever it is not "?".
bool agreesWithPattern(std::string_view code, std::string_view pattern) {
  if (code.size() < pattern.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '?' && pattern[i] != code[i]) return false;
  }
  return true;
}

std::string hitKey(std::string_view word, std::span<const std::string> syllables) {
  std::string key(word);
  key += '|';
  key += decoder::joined(syllables, " ");
  return key;
}

}  // namespace

std::vector<NineKeyDecoder::Hit> NineKeyDecoder::t9Hits(DecodeContext& ctx,
                                                        std::span<const std::string> units,
                                                        int64_t start, int64_t end,
                                                        const std::set<int64_t>& forced,
                                                        int64_t limit, bool prefix) {
  if (limit < 1 || start < 0 || end < start || end > std::ssize(units)) return {};
  const auto span = units.subspan(static_cast<size_t>(start), static_cast<size_t>(end - start));
  const std::string keys = t9KeyString(span);
  const bool letterFree = std::none_of(span.begin(), span.end(), isLetterUnit);

  std::string cacheKey = "t9|";
  for (const auto& unit : span) cacheKey += unit;
  cacheKey += prefix ? "|true|" : "|false|";
  cacheKey += std::to_string(limit);
  cacheKey += "|[";
  bool firstInner = true;
  for (auto f = forced.upper_bound(start); f != forced.end() && *f < end; ++f) {
    if (!firstInner) cacheKey += ", ";
    cacheKey += std::to_string(*f - start);
    firstInner = false;
  }
  cacheKey += "]";
  // Predictions after the first unit carry the completion penalty that the same span at the
  // first unit does not, so the two answers must not share an entry.
  if (prefix && start > 0) cacheKey += "|mid";
  if (const auto cached = engine_.caches_.exactCache.find(cacheKey);
      cached != engine_.caches_.exactCache.end()) {
    return cached->second;
  }

  std::string pattern;
  pattern.reserve(span.size());
  for (const auto& unit : span) pattern += isLetterUnit(unit) ? unit[0] : '?';
  const IndexRange range = engine_.lexicon_->t9Range(keys, prefix);
  const int64_t cap = saturating::mul(engine_.limits_.t9Overscan, limit);

  std::vector<Hit> hits;
  if (prefix) {
    std::vector<std::pair<int64_t, int64_t>> candidates;  // (weight, record), best first
    std::optional<std::vector<int64_t>> indexed;
    if (letterFree && engine_.lexicon_->useAcceleratedIndex() && engine_.lexicon_->t9Index()) {
      indexed = engine_.lexicon_->t9Index()->prefixRecords(keys, cap);
    }
    if (indexed) {
      for (const int64_t record : *indexed) {
        // The trailer is outside data: a record number it names must exist.
        if (record < 0 || record >= engine_.lexicon_->count()) continue;
        candidates.emplace_back(engine_.lexicon_->weight(record), record);
      }
    } else if (cap > 0) {
      int64_t visited = 0;
      for (const int64_t position : range) {
        if (visited % kPredictCheckEvery == 0 && ctx.checkCancelled()) return {};
        if (visited >= kPredictScanLimit) break;
        ++visited;
        const int64_t record = engine_.lexicon_->t9Record(position);
        const std::string_view code = engine_.lexicon_->codeView(record);
        const int64_t extra = std::ssize(code) - std::ssize(keys);
        if (extra < 1) continue;
        if (!letterFree && !agreesWithPattern(code, pattern)) continue;
        if (extra > kMaxExtraKeys) continue;
        const int64_t weight = engine_.lexicon_->weight(record);
        if (std::ssize(candidates) >= cap && weight <= candidates.back().first) continue;
        const auto at = std::upper_bound(
            candidates.begin(), candidates.end(), weight,
            [](int64_t w, const std::pair<int64_t, int64_t>& c) { return w > c.first; });
        candidates.insert(at, {weight, record});
        if (std::ssize(candidates) > cap) candidates.pop_back();
      }
    }

    int64_t completion = 0;
    const int64_t keyCount = std::ssize(keys);
    if (letterFree && (start > 0 || keyCount >= 7) && keyCount >= engine_.t9CompleteMinKeys &&
        t9FullySyllabic(keys)) {
      completion = engine_.t9CompletePredictPenalty;
    }
    const int64_t predict = saturating::add(engine_.limits_.t9PredictPenalty, completion);
    for (const auto& [weight, record] : candidates) {
      const LexRecordView view = engine_.lexicon_->recordView(record);
      if (decoder::isExcludedReading(view.code, view.word)) continue;
      LexEntry entry = engine_.lexicon_->entry(record);
      if (!boundariesOK(entry.syllables, start, forced, end)) continue;
      const int64_t bonus = engine_.userBonus(ctx, entry.word, entry.syllables);
      hits.push_back(Hit{.word = std::move(entry.word),
                         .syllables = std::move(entry.syllables),
                         .score = saturating::add(entry.weight, bonus),
                         .predict = predict});
    }
  } else {
    std::unordered_set<std::string> seen;
    int64_t visited = 0;
    for (const int64_t position : range) {
      if (visited >= kExactScanLimit || std::ssize(hits) >= cap) break;
      // A cancelled scan hands back what it has, unranked, for the caller to discard.
      if (visited % kExactCheckEvery == 0 && ctx.checkCancelled()) return hits;
      ++visited;
      const int64_t record = engine_.lexicon_->t9Record(position);
      if (!letterFree && !engine_.lexicon_->codeMatches(record, pattern)) continue;
      const LexRecordView view = engine_.lexicon_->recordView(record);
      if (decoder::isExcludedReading(view.code, view.word)) continue;
      LexEntry entry = engine_.lexicon_->entry(record);
      if (!boundariesOK(entry.syllables, start, forced, end)) continue;
      const int64_t bonus = engine_.userBonus(ctx, entry.word, entry.syllables);
      seen.insert(hitKey(entry.word, entry.syllables));
      hits.push_back(Hit{.word = std::move(entry.word),
                         .syllables = std::move(entry.syllables),
                         .score = saturating::add(entry.weight, bonus)});
    }

    const auto fitsPattern = [&](std::span<const std::string> syllables) {
      if (letterFree) return true;
      const std::string code = decoder::joined(syllables, "");
      return code.size() == pattern.size() && agreesWithPattern(code, pattern);
    };
    if (engine_.cloud_) {
      for (auto& word : engine_.cloud_->lookupT9(keys)) {
        std::string key = hitKey(word.w, word.syl);
        if (seen.contains(key) || !fitsPattern(word.syl)) continue;
        if (!boundariesOK(word.syl, start, forced, end)) continue;
        seen.insert(std::move(key));
        const int64_t bonus = engine_.userBonus(ctx, word.w, word.syl);
        hits.push_back(Hit{.word = std::move(word.w),
                           .syllables = std::move(word.syl),
                           .score = saturating::add(word.weight, bonus)});
      }
    }
    for (auto& item : engine_.user_->lookupT9(keys)) {
      if (item.tentative == true) continue;
      std::string key = item.w + "|" + item.p;
      if (seen.contains(key)) continue;
      std::vector<std::string> syllables = decoder::syllablesOf(item.p);
      if (!fitsPattern(syllables) || !boundariesOK(syllables, start, forced, end)) continue;
      seen.insert(std::move(key));
      const int64_t base = engine_.userBaseWeight(item.w, item.c, decoder::joined(syllables, ""));
      const double scale = item.c < 2 ? engine_.t9UserBonusOnce : engine_.t9UserBonusScale;
      const int64_t bonus = PinyinEngine::truncatedInt(
          static_cast<double>(UserLexicon::bonus(item.c, item.t)) * scale);
      hits.push_back(Hit{.word = std::move(item.w),
                         .syllables = std::move(syllables),
                         .score = saturating::add(base, bonus)});
    }
  }

  std::vector<int64_t> ranks;
  ranks.reserve(hits.size());
  if (engine_.bigram && engine_.corpusMix > 0) {
    const int64_t oov =
        ctx.t9Mode && engine_.t9OovPenalty ? *engine_.t9OovPenalty : engine_.oovPenalty;
    for (const Hit& hit : hits) {
      const auto unigram = engine_.corpusUnigram(hit.word, hit.syllables, std::nullopt);
      if (!unigram) {
        ranks.push_back(saturating::sub(saturating::sub(hit.score, oov), hit.predict));
      } else {
        const double mixed = static_cast<double>(*unigram) * engine_.corpusMix +
                             (1 - engine_.corpusMix) * static_cast<double>(hit.score);
        ranks.push_back(saturating::sub(PinyinEngine::truncatedInt(mixed), hit.predict));
      }
    }
  } else {
    for (const Hit& hit : hits) ranks.push_back(saturating::sub(hit.score, hit.predict));
  }
  std::vector<size_t> order(hits.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return ranks[a] > ranks[b]; });
  std::vector<Hit> ranked;
  ranked.reserve(std::min<size_t>(hits.size(), static_cast<size_t>(limit)));
  for (const size_t i : order) {
    if (std::ssize(ranked) >= limit) break;
    ranked.push_back(std::move(hits[i]));
  }

  if (!ctx.cancelled()) engine_.caches_.exactCache.insert_or_assign(std::move(cacheKey), ranked);
  return ranked;
}

}  // namespace torvik
