#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "IMECore/Engine/NineKeyDecoder.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Saturating.h"
#include "IMECore/Lexicon/Lexicon.h"

namespace torvik {
namespace {

// Four keys of four letters make 256 combinations; a fifth key would make the work grow
// fourfold per key, and nine-key initials that long are never asked for.
constexpr size_t kMaxAbbreviationKeys = 4;
constexpr int64_t kScanLimit = 20000;
constexpr size_t kPerCombination = 8;
constexpr size_t kMaxCandidates = 12;
constexpr int64_t kPerKeyCost = 1800;

}  // namespace

std::string_view NineKeyDecoder::t9KeyLetters(std::string_view key) {
  static constexpr std::string_view kRows[] = {"abc", "def",  "ghi", "jkl",
                                               "mno", "pqrs", "tuv", "wxyz"};
  if (key.size() != 1 || key[0] < '2' || key[0] > '9') return {};
  return kRows[key[0] - '2'];
}

std::vector<Candidate> NineKeyDecoder::t9Abbreviations(const DecodeContext& ctx,
                                                       std::span<const std::string> keys) const {
  if (keys.empty() || keys.size() > kMaxAbbreviationKeys) return {};

  std::vector<std::string> combinations = {""};
  for (const auto& key : keys) {
    const std::string_view letters = t9KeyLetters(key);
    if (letters.empty()) return {};
    std::vector<std::string> longer;
    longer.reserve(combinations.size() * letters.size());
    for (const auto& prefix : combinations) {
      for (const char letter : letters) longer.push_back(prefix + letter);
    }
    combinations = std::move(longer);
  }

  const auto keyCount = static_cast<int64_t>(keys.size());
  const int64_t oov = ctx.layout().oovPenalty(tuning_);
  std::vector<std::pair<LexEntry, int64_t>> scored;
  for (const auto& combination : combinations) {
    const IndexRange range = engine_.abbrRangeOf(combination);
    const int64_t end = range.lower + std::min(range.size(), kScanLimit);
    // (record, weight), heaviest first; a newcomer goes after every record of equal weight, so
    // on ties the earlier index position stays.
    std::vector<std::pair<int64_t, int64_t>> heaviest;
    for (int64_t position = range.lower; position < end; ++position) {
      const int64_t record = engine_.lexicon().abbrRecord(position);
      if (record < 0) continue;
      const int64_t weight = engine_.lexicon().weight(record);
      if (heaviest.size() >= kPerCombination && weight <= heaviest.back().second) continue;
      const auto at = std::find_if(heaviest.begin(), heaviest.end(),
                                   [&](const auto& held) { return held.second < weight; });
      heaviest.insert(at, {record, weight});
      if (heaviest.size() > kPerCombination) heaviest.pop_back();
    }
    for (const auto& [record, weight] : heaviest) {
      LexEntry entry = engine_.lexicon().entry(record);
      int64_t base = 0;
      if (const auto frequency = engine_.corpusUnigram(entry.word, std::nullopt)) {
        base = Decoder::truncatedInt(static_cast<double>(*frequency) * tuning_.corpusMix +
                                     static_cast<double>(weight) * (1 - tuning_.corpusMix));
      } else {
        base = saturating::sub(weight, oov);
      }
      const int64_t bonus = engine_.userBonus(ctx, entry.word, entry.syllables);
      const int64_t score =
          saturating::sub(saturating::add(base, bonus), saturating::mul(kPerKeyCost, keyCount));
      scored.emplace_back(std::move(entry), score);
    }
  }

  std::stable_sort(scored.begin(), scored.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<Candidate> out;
  for (auto& [entry, score] : scored) {
    if (out.size() >= kMaxCandidates) break;
    out.emplace_back(std::move(entry.word), keyCount, std::move(entry.syllables),
                     Candidate::Kind::word, score);
  }
  return out;
}

}  // namespace torvik
