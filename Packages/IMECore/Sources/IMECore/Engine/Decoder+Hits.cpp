#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "IMECore/Bigram/BigramModel.h"
#include "IMECore/Cloud/BuiltinCloudFloor.h"
#include "IMECore/Cloud/CloudLexicon.h"
#include "IMECore/Engine/Decoder.h"
#include "IMECore/Engine/DecoderText.h"
#include "IMECore/Engine/OrderedStrings.h"
#include "IMECore/Lexicon/Lexicon.h"
#include "IMECore/Text/Text.h"
#include "IMECore/UserLexicon/UserLexicon.h"

namespace torvik {

int64_t Decoder::truncatedInt(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (value >= kLimit) return std::numeric_limits<int64_t>::max();
  if (value < -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

const std::set<std::string, std::less<>>& Decoder::functionChars() {
  // "吧" stands in the text twice; the set holds 36 characters.
  static const std::set<std::string, std::less<>> chars = [] {
    std::set<std::string, std::less<>> set;
    for (auto& ch : text::characters(
             "了的地得着过吗呢吧啊呀啦嘛哦哈呗我你他她它们就都也还又在是有不没这那么吧咱")) {
      set.insert(std::move(ch));
    }
    return set;
  }();
  return chars;
}

const std::vector<Decoder::Hit>& Decoder::exactHits(const DecodeContext& ctx, EngineCaches& caches,
                                                    std::string_view code, int64_t limit) const {
  std::string key;
  key.reserve(code.size() + 8);
  key.append(code).append("#").append(std::to_string(limit));
  if (const auto cached = caches.exactCache.find(key); cached != caches.exactCache.end())
    return cached->second;

  std::vector<Hit> hits;
  // The readings taken, kept per thread so that its strings' storage serves every look-up.
  thread_local OrderedStrings seen;
  seen.clear();

  const IndexRange range = models_->lexicon->codeRange(code, false);
  const int64_t take = std::clamp<int64_t>(limit, 0, range.size());
  // Nearly every exact hit becomes a lattice edge whose reading weight the beam search asks for.
  const auto table = models_->bigram ? recordWeights() : nullptr;
  for (int64_t position = range.lower; position < range.lower + take; ++position) {
    const int64_t record = models_->lexicon->codeRecord(position);
    const LexRecordView view = models_->lexicon->recordView(record);
    if (decoder::isExcludedReading(view.code, view.word)) continue;
    LexEntry entry = models_->lexicon->entry(record);
    if (!seen.add(decoder::seenKey(entry.word, entry.syllables))) continue;
    if (table) {
      if (const auto weight = table->at(record)) {
        rememberReadingWeight(entry.word, entry.syllables, *weight);
      }
    }
    const int64_t bonus = userBonus(ctx, entry.word, entry.syllables);
    hits.push_back(Hit{.word = std::move(entry.word),
                       .syllables = std::move(entry.syllables),
                       .score = entry.weight + bonus});
  }

  if (models_->cloud) {
    for (auto& word : models_->cloud->lookupCode(code)) {
      if (!seen.add(decoder::seenKey(word.w, word.syl))) continue;
      const int64_t bonus = userBonus(ctx, word.w, word.syl);
      hits.push_back(Hit{.word = std::move(word.w),
                         .syllables = std::move(word.syl),
                         .score = word.weight + bonus});
    }
  }

  for (auto& item : user_->lookupCode(code)) {
    if (item.tentative == true) continue;
    // User items are checked against the other sources but not added to the seen set.
    if (seen.contains(item.w + item.p)) continue;
    const int64_t score = userBaseWeight(item.w, item.c, code) + UserLexicon::bonus(item.c, item.t);
    hits.push_back(
        Hit{.word = std::move(item.w), .syllables = decoder::syllablesOf(item.p), .score = score});
  }

  // The lexicon gives a code's records heaviest first, so without bonuses or other sources the
  // hits are in order already.
  const auto higher = [](const Hit& a, const Hit& b) { return a.score > b.score; };
  if (!std::is_sorted(hits.begin(), hits.end(), higher)) {
    std::stable_sort(hits.begin(), hits.end(), higher);
  }
  return caches.exactCache.insert_or_assign(std::move(key), std::move(hits)).first->second;
}

int64_t Decoder::userBonus(const DecodeContext& ctx, std::string_view word,
                           std::span<const std::string> syllables) const {
  if (user_->count() == 0) return 0;
  const auto detail = user_->usageDetail(word, decoder::joined(syllables, " "));
  if (detail.count < 2) return 0;
  int64_t bonus = UserLexicon::bonus(detail.count, detail.lastUsed);
  if (const auto scale = ctx.layout().userBonusScale(tuning_)) {
    bonus = truncatedInt(static_cast<double>(bonus) * *scale);
  }
  if (text::characterCount(word) == 1) bonus = bonus * 3 / 10;
  return bonus;
}

int64_t Decoder::userBaseWeight(std::string_view word, int64_t count, std::string_view code) const {
  if (auto weight = builtinWeight(word, code)) return *weight;
  if (models_->cloud) {
    if (auto weight = models_->cloud->weight(word, code)) return *weight;
  }
  int64_t penalty = 0;
  if (count < 2) {
    const int64_t extra = static_cast<int64_t>(text::characterCount(word)) - 3;
    penalty = tuning_.userChunkPenalty * std::max<int64_t>(0, extra);
  }
  return -9500 - penalty;
}

std::optional<int64_t> Decoder::builtinWeight(std::string_view word, std::string_view code) const {
  return readingweight::builtin(*models_->lexicon, word, code);
}

bool Decoder::hasBuiltinWord(std::string_view word) const {
  return !models_->lexicon->wordRange(word, false).empty();
}

bool Decoder::hasBuiltinReading(std::string_view word,
                                std::span<const std::string> syllables) const {
  return builtinWeight(word, decoder::joined(syllables, "")).has_value();
}

std::optional<int64_t> Decoder::corpusUnigram(std::string_view word,
                                              std::span<const std::string> syllables,
                                              std::optional<uint32_t> hash) const {
  if (syllables.empty()) return corpusUnigram(word, hash);
  auto& memo = readingWeightMemo();
  const uint64_t key = EngineCaches::ReadingScores::hash(word, syllables);
  if (const auto* found = memo.find(key, word, syllables)) return *found;
  const auto weight = readingWeight(word, decoder::joined(syllables, ""), hash);
  memo.insert(key, word, syllables, weight);
  return weight;
}

EngineCaches::ReadingScores& Decoder::readingWeightMemo() const {
  auto& memo = caches_.readingWeightMemo;
  if (memo.bigram != models_->bigram || memo.floor != models_->builtinCloudFloor ||
      memo.cloud != models_->cloud || memo.lexicon != models_->lexicon ||
      memo.weights.size() >= EngineCaches::kReadingWeightMemoLimit) {
    memo.weights.clear();
    memo.bigram = models_->bigram;
    memo.floor = models_->builtinCloudFloor;
    memo.cloud = models_->cloud;
    memo.lexicon = models_->lexicon;
  }
  return memo.weights;
}

void Decoder::rememberReadingWeight(std::string_view word, std::span<const std::string> syllables,
                                    std::optional<int64_t> weight) const {
  auto& memo = readingWeightMemo();
  const uint64_t key = EngineCaches::ReadingScores::hash(word, syllables);
  if (!memo.find(key, word, syllables)) memo.insert(key, word, syllables, weight);
}

std::shared_ptr<const RecordReadingWeights> Decoder::recordWeights() const {
  auto table = recordWeights_.load();
  if (table && !table->builtFrom(readingSources())) return nullptr;
  return table;
}

std::optional<int64_t> Decoder::readingWeight(std::string_view word, std::string_view code,
                                              std::optional<uint32_t> hash) const {
  return readingweight::underReading(readingSources(), word, code, hash);
}

}  // namespace torvik
