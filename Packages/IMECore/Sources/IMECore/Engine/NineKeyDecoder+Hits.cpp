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

// The memo key of one t9Hits() call: the span's units, the mode, the limit and the forced
// boundaries inside the span (relative to its start).
std::string hitsCacheKey(std::span<const std::string> span, int64_t start, int64_t end,
                         const std::set<int64_t>& forced, int64_t limit, bool prefix) {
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
  return cacheKey;
}

}  // namespace

// One scan of t9Hits() over units start ..< end: what the scan steps share (the span's key
// string, the letter pattern of the fixed units, the scan cap).
class NineKeyDecoder::T9HitScan {
 public:
  T9HitScan(const NineKeyDecoder& decoder, DecodeContext& ctx, std::span<const std::string> span,
            int64_t start, int64_t end, const std::set<int64_t>& forced, int64_t limit)
      : decoder_(decoder),
        engine_(decoder.engine_),
        tuning_(decoder.tuning_),
        ctx_(ctx),
        keys_(t9KeyString(span)),
        letterFree_(std::none_of(span.begin(), span.end(), isLetterUnit)),
        start_(start),
        end_(end),
        forced_(forced),
        cap_(saturating::mul(engine_.limits().t9Overscan, limit)) {
    pattern_.reserve(span.size());
    for (const auto& unit : span) pattern_ += isLetterUnit(unit) ? unit[0] : '?';
  }

  // Prediction mode: the heaviest system-lexicon words whose key string continues the span's by
  // one to kMaxExtraKeys keys (from the accelerated index when it serves the span, else a bounded
  // scan of the table), each with the prediction cost. None when the request was cancelled.
  [[nodiscard]] std::optional<std::vector<Hit>> predicted() {
    const Lexicon& lexicon = engine_.lexicon();
    std::vector<std::pair<int64_t, int64_t>> candidates;  // (weight, record), best first
    std::optional<std::vector<int64_t>> indexed;
    if (letterFree_ && lexicon.useAcceleratedIndex() && lexicon.t9Index()) {
      indexed = lexicon.t9Index()->prefixRecords(keys_, cap_);
    }
    if (indexed) {
      for (const int64_t record : *indexed) {
        // The trailer is outside data: a record number it names must exist.
        if (record < 0 || record >= lexicon.count()) continue;
        candidates.emplace_back(lexicon.weight(record), record);
      }
    } else if (cap_ > 0) {
      int64_t visited = 0;
      for (const int64_t position : lexicon.t9Range(keys_, true)) {
        if (visited % kPredictCheckEvery == 0 && ctx_.checkCancelled()) return std::nullopt;
        if (visited >= kPredictScanLimit) break;
        ++visited;
        const int64_t record = lexicon.t9Record(position);
        const std::string_view code = lexicon.codeView(record);
        const int64_t extra = std::ssize(code) - std::ssize(keys_);
        if (extra < 1) continue;
        if (!letterFree_ && !agreesWithPattern(code, pattern_)) continue;
        if (extra > kMaxExtraKeys) continue;
        const int64_t weight = lexicon.weight(record);
        if (std::ssize(candidates) >= cap_ && weight <= candidates.back().first) continue;
        const auto at = std::upper_bound(
            candidates.begin(), candidates.end(), weight,
            [](int64_t w, const std::pair<int64_t, int64_t>& c) { return w > c.first; });
        candidates.insert(at, {weight, record});
        if (std::ssize(candidates) > cap_) candidates.pop_back();
      }
    }

    int64_t completion = 0;
    const int64_t keyCount = std::ssize(keys_);
    if (letterFree_ && (start_ > 0 || keyCount >= 7) && keyCount >= tuning_.t9CompleteMinKeys &&
        decoder_.t9FullySyllabic(keys_)) {
      completion = tuning_.t9CompletePredictPenalty;
    }
    const int64_t predict = saturating::add(engine_.limits().t9PredictPenalty, completion);
    std::vector<Hit> hits;
    for (const auto& [weight, record] : candidates) {
      const LexRecordView view = lexicon.recordView(record);
      if (decoder::isExcludedReading(view.code, view.word)) continue;
      LexEntry entry = lexicon.entry(record);
      if (!boundariesOK(entry.syllables, start_, forced_, end_)) continue;
      const int64_t bonus = engine_.userBonus(ctx_, entry.word, entry.syllables);
      hits.push_back(Hit{.word = std::move(entry.word),
                         .syllables = std::move(entry.syllables),
                         .score = saturating::add(entry.weight, bonus),
                         .predict = predict});
    }
    return hits;
  }

  // Exact mode: the words whose key string is the span's, from the system lexicon (a bounded
  // scan), then the cloud pack and the confirmed user words not already found. A scan the
  // request's cancellation interrupts hands back what it has and marks interrupted().
  [[nodiscard]] std::vector<Hit> exact() {
    const Lexicon& lexicon = engine_.lexicon();
    std::vector<Hit> hits;
    std::unordered_set<std::string> seen;
    int64_t visited = 0;
    for (const int64_t position : lexicon.t9Range(keys_, false)) {
      if (visited >= kExactScanLimit || std::ssize(hits) >= cap_) break;
      if (visited % kExactCheckEvery == 0 && ctx_.checkCancelled()) {
        interrupted_ = true;
        return hits;
      }
      ++visited;
      const int64_t record = lexicon.t9Record(position);
      if (!letterFree_ && !lexicon.codeMatches(record, pattern_)) continue;
      const LexRecordView view = lexicon.recordView(record);
      if (decoder::isExcludedReading(view.code, view.word)) continue;
      LexEntry entry = lexicon.entry(record);
      if (!boundariesOK(entry.syllables, start_, forced_, end_)) continue;
      const int64_t bonus = engine_.userBonus(ctx_, entry.word, entry.syllables);
      seen.insert(hitKey(entry.word, entry.syllables));
      hits.push_back(Hit{.word = std::move(entry.word),
                         .syllables = std::move(entry.syllables),
                         .score = saturating::add(entry.weight, bonus)});
    }
    addCloudWords(hits, seen);
    addUserWords(hits, seen);
    return hits;
  }

  // Each hit's rank: its score (less the prediction cost) mixed with the corpus unigram when
  // there is a corpus, an unknown word paying the out-of-vocabulary penalty instead.
  [[nodiscard]] std::vector<int64_t> ranks(const std::vector<Hit>& hits) const {
    std::vector<int64_t> ranks;
    ranks.reserve(hits.size());
    if (engine_.bigram() && tuning_.corpusMix > 0) {
      const int64_t oov = ctx_.layout().oovPenalty(tuning_);
      for (const Hit& hit : hits) {
        const auto unigram = engine_.corpusUnigram(hit.word, hit.syllables, std::nullopt);
        if (!unigram) {
          ranks.push_back(saturating::sub(saturating::sub(hit.score, oov), hit.predict));
        } else {
          const double mixed = static_cast<double>(*unigram) * tuning_.corpusMix +
                               (1 - tuning_.corpusMix) * static_cast<double>(hit.score);
          ranks.push_back(saturating::sub(Decoder::truncatedInt(mixed), hit.predict));
        }
      }
    } else {
      for (const Hit& hit : hits) ranks.push_back(saturating::sub(hit.score, hit.predict));
    }
    return ranks;
  }

  [[nodiscard]] bool interrupted() const { return interrupted_; }

 private:
  // Whether a reading (syllables written together) has the span's letters where units fixed
  // them.
  [[nodiscard]] bool fitsPattern(std::span<const std::string> syllables) const {
    if (letterFree_) return true;
    const std::string code = decoder::joined(syllables, "");
    return code.size() == pattern_.size() && agreesWithPattern(code, pattern_);
  }

  void addCloudWords(std::vector<Hit>& hits, std::unordered_set<std::string>& seen) {
    if (!engine_.cloud()) return;
    for (auto& word : engine_.cloud()->lookupT9(keys_)) {
      std::string key = hitKey(word.w, word.syl);
      if (seen.contains(key) || !fitsPattern(word.syl)) continue;
      if (!boundariesOK(word.syl, start_, forced_, end_)) continue;
      seen.insert(std::move(key));
      const int64_t bonus = engine_.userBonus(ctx_, word.w, word.syl);
      hits.push_back(Hit{.word = std::move(word.w),
                         .syllables = std::move(word.syl),
                         .score = saturating::add(word.weight, bonus)});
    }
  }

  // Confirmed user words, weighted as the user lexicon weighs them with the nine-key bonus scale.
  void addUserWords(std::vector<Hit>& hits, std::unordered_set<std::string>& seen) {
    for (auto& item : engine_.user().lookupT9(keys_)) {
      if (item.tentative == true) continue;
      std::string key = item.w + "|" + item.p;
      if (seen.contains(key)) continue;
      std::vector<std::string> syllables = decoder::syllablesOf(item.p);
      if (!fitsPattern(syllables) || !boundariesOK(syllables, start_, forced_, end_)) continue;
      seen.insert(std::move(key));
      const int64_t base = engine_.userBaseWeight(item.w, item.c, decoder::joined(syllables, ""));
      const double scale = item.c < 2 ? tuning_.t9UserBonusOnce : tuning_.t9UserBonusScale;
      const int64_t bonus =
          Decoder::truncatedInt(static_cast<double>(UserLexicon::bonus(item.c, item.t)) * scale);
      hits.push_back(Hit{.word = std::move(item.w),
                         .syllables = std::move(syllables),
                         .score = saturating::add(base, bonus)});
    }
  }

  const NineKeyDecoder& decoder_;
  const PinyinEngine::NineKeyView& engine_;
  const EngineTuning& tuning_;
  DecodeContext& ctx_;
  const std::string keys_;
  const bool letterFree_;
  const int64_t start_;
  const int64_t end_;
  const std::set<int64_t>& forced_;
  const int64_t cap_;
  std::string pattern_;
  bool interrupted_ = false;
};

std::vector<NineKeyDecoder::Hit> NineKeyDecoder::t9Hits(DecodeContext& ctx,
                                                        std::span<const std::string> units,
                                                        int64_t start, int64_t end,
                                                        const std::set<int64_t>& forced,
                                                        int64_t limit, bool prefix) const {
  if (limit < 1 || start < 0 || end < start || end > std::ssize(units)) return {};
  const auto span = units.subspan(static_cast<size_t>(start), static_cast<size_t>(end - start));
  std::string cacheKey = hitsCacheKey(span, start, end, forced, limit, prefix);
  if (const auto cached = engine_.caches().exactCache.find(cacheKey);
      cached != engine_.caches().exactCache.end()) {
    return cached->second;
  }

  T9HitScan scan(*this, ctx, span, start, end, forced, limit);
  std::vector<Hit> hits;
  if (prefix) {
    auto predicted = scan.predicted();
    if (!predicted) return {};
    hits = std::move(*predicted);
  } else {
    hits = scan.exact();
    // A cancelled scan hands back what it had gathered, unranked, for the caller to discard.
    if (scan.interrupted()) return hits;
  }

  // The best `limit` hits by rank, equal ranks in the order found.
  const std::vector<int64_t> ranks = scan.ranks(hits);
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

  if (!ctx.cancelled()) engine_.caches().exactCache.insert_or_assign(std::move(cacheKey), ranked);
  return ranked;
}

}  // namespace torvik
