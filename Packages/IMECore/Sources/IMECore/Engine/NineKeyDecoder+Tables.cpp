#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "IMECore/Engine/DecoderText.h"
#include "IMECore/Engine/NineKeyDecoder.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Saturating.h"
#include "IMECore/Lexicon/Lexicon.h"
#include "IMECore/Pinyin/Syllables.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

// Longest key string of one syllable ("zhuang" has six letters).
constexpr size_t kLongestSyllableKeys = 6;
// At most this many leading items are re-ordered by the reading spread.
constexpr int64_t kSpreadPoolLimit = 40;

}  // namespace

std::string NineKeyDecoder::t9KeyString(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const auto& ch : text::characters(text)) out += PinyinEngine::t9Digit(ch);
  return out;
}

std::string NineKeyDecoder::t9KeyString(std::span<const std::string> units) {
  std::string out;
  out.reserve(units.size());
  for (const auto& unit : units) out += PinyinEngine::t9Digit(unit);
  return out;
}

const NineKeyDecoder::SyllableWeights& NineKeyDecoder::syllablePopularity() const {
  auto& known = engine_.caches().t9SyllablePopularity;
  if (known) return *known;
  const T9LexiconIndex* index =
      engine_.lexicon().useAcceleratedIndex() ? engine_.lexicon().t9Index() : nullptr;
  const SyllableWeights* trailer =
      index && !index->syllableWeights().empty() ? &index->syllableWeights() : nullptr;
  SyllableWeights weights;
  for (const auto& syllable : Syllables::all().ordered()) {
    if (trailer) {
      if (const auto found = trailer->find(syllable); found != trailer->end()) {
        weights.emplace(syllable, found->second);
        continue;
      }
    }
    const IndexRange range = engine_.lexicon().codeRange(syllable, false);
    weights.emplace(syllable, range.empty() ? kUnknownSyllablePopularity
                                            : engine_.lexicon().weight(
                                                  engine_.lexicon().codeRecord(range.lower)));
  }
  known = std::move(weights);
  return *known;
}

const NineKeyDecoder::SyllablesByKeys& NineKeyDecoder::t9SyllablesByDigits() const {
  auto& known = engine_.caches().t9SyllablesByKeys;
  if (known) return *known;
  const SyllableWeights& popularity = syllablePopularity();
  const auto popularityOf = [&](const std::string& syllable) {
    const auto found = popularity.find(syllable);
    return found == popularity.end() ? kUnknownSyllablePopularity : found->second;
  };
  SyllablesByKeys table;
  // The interjections share keys with common syllables ("ng" with "mi"/"ni") but are never meant.
  for (const auto& syllable : Syllables::all().ordered()) {
    if (syllable == "hm" || syllable == "hng" || syllable == "ng") continue;
    table[t9KeyString(std::string_view(syllable))].push_back(syllable);
  }
  for (auto& [keys, syllables] : table) {
    std::stable_sort(syllables.begin(), syllables.end(),
                     [&](const std::string& a, const std::string& b) {
                       return popularityOf(a) > popularityOf(b);
                     });
  }
  known = std::move(table);
  return *known;
}

bool NineKeyDecoder::t9FullySyllabic(std::string_view digits) const {
  if (const auto cached = engine_.caches().t9SyllabicCache.find(std::string(digits));
      cached != engine_.caches().t9SyllabicCache.end()) {
    return cached->second;
  }
  const SyllablesByKeys& table = t9SyllablesByDigits();
  // Syllable keys are ASCII digits, so walking bytes gives the same answer as walking characters:
  // no byte of a multi-byte character can be covered.
  const size_t n = digits.size();
  std::vector<bool> reachable(n + 1, false);
  reachable[0] = true;
  for (size_t p = 0; p < n; ++p) {
    if (!reachable[p]) continue;
    for (size_t length = 1; length <= std::min(kLongestSyllableKeys, n - p); ++length) {
      if (table.contains(digits.substr(p, length))) reachable[p + length] = true;
    }
  }
  if (engine_.caches().t9SyllabicCache.size() > EngineCaches::kT9SyllabicCacheLimit) {
    std::unordered_map<std::string, bool>().swap(engine_.caches().t9SyllabicCache);
  }
  engine_.caches().t9SyllabicCache.emplace(std::string(digits), reachable[n]);
  return reachable[n];
}

bool NineKeyDecoder::boundariesOK(std::span<const std::string> syllables, int64_t start,
                                  const std::set<int64_t>& forced, int64_t spanEnd) {
  return decoder::keepsForcedBoundaries(syllables, start, spanEnd, forced);
}

std::vector<std::pair<Edge, int64_t>> NineKeyDecoder::t9SpreadReadings(
    std::vector<std::pair<Edge, int64_t>> items, int64_t n,
    std::optional<std::string_view> lead) const {
  int64_t run = 0;
  for (const auto& [edge, rank] : items) {
    if (edge.end != n || edge.predicted) break;
    ++run;
  }
  if (run <= 2) return items;

  const int64_t m = std::min(run, kSpreadPoolLimit);
  std::vector<std::pair<Edge, int64_t>> pool(std::make_move_iterator(items.begin()),
                                             std::make_move_iterator(items.begin() + m));
  std::vector<std::string> readings;
  readings.reserve(pool.size());
  for (const auto& [edge, rank] : pool) readings.push_back(decoder::joined(edge.syllables, " "));

  std::map<std::string, int64_t, std::less<>> uses;
  if (lead) uses[std::string(*lead)] = 1;
  // Negative settings would turn the deduction into a bonus or make the cap meaningless.
  const int64_t cap = std::max<int64_t>(0, tuning_.t9ReadingDiversityCap);

  std::vector<std::pair<Edge, int64_t>> out;
  out.reserve(items.size());
  std::vector<bool> taken(pool.size(), false);
  for (size_t placed = 0; placed < pool.size(); ++placed) {
    const bool counting = std::ssize(out) >= tuning_.t9ReadingDiversityFrom;
    std::optional<size_t> best;
    int64_t bestScore = 0;
    for (size_t i = 0; i < pool.size(); ++i) {
      if (taken[i]) continue;
      int64_t deductions = 0;
      if (counting) {
        if (const auto found = uses.find(readings[i]); found != uses.end()) {
          deductions = std::min(cap, found->second);
        }
      }
      const int64_t adjusted =
          saturating::sub(pool[i].second, saturating::mul(tuning_.t9ReadingDiversity, deductions));
      if (!best || adjusted > bestScore) {
        best = i;
        bestScore = adjusted;
      }
    }
    taken[*best] = true;
    uses[readings[*best]] += 1;
    out.push_back(std::move(pool[*best]));
  }
  for (auto it = items.begin() + m; it != items.end(); ++it) out.push_back(std::move(*it));
  return out;
}

}  // namespace torvik
