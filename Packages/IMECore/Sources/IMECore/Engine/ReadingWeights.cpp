#include "IMECore/Engine/ReadingWeights.h"

#include <algorithm>
#include <limits>
#include <string>

#include "IMECore/Bigram/BigramModel.h"
#include "IMECore/Cloud/BuiltinCloudFloor.h"
#include "IMECore/Cloud/CloudLexicon.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Lexicon/Lexicon.h"

namespace torvik {
namespace {

// Stored in place of a weight: the record has none, or its weight does not fit and is worked out
// when asked for.
constexpr int32_t kNoWeight = std::numeric_limits<int32_t>::min();
constexpr int32_t kNotStored = kNoWeight + 1;

}  // namespace

namespace readingweight {

std::optional<int64_t> builtin(const Lexicon& lexicon, std::string_view word,
                               std::string_view code) {
  constexpr int64_t kScanBound = 2000;
  const IndexRange range = lexicon.codeRange(code, false);
  const int64_t end = range.lower + std::min(range.size(), kScanBound);
  for (int64_t position = range.lower; position < end; ++position) {
    const int64_t record = lexicon.codeRecord(position);
    if (lexicon.wordView(record) == word) return lexicon.weight(record);
  }
  return std::nullopt;
}

std::optional<int64_t> plain(const ReadingWeightSources& sources, std::string_view word,
                             std::optional<uint32_t> hash) {
  if (sources.bigram == nullptr) return std::nullopt;
  const std::optional<int64_t> unigram =
      sources.bigram->unigram(hash.value_or(BigramModel::hash(word)));
  if (Decoder::hotBrands().contains(word)) {
    const auto floor =
        sources.hotFloorOwner != nullptr ? sources.hotFloorOwner->hotFloor() : sources.hotFloor;
    if (floor) {
      return (!unigram || *unigram < *floor) ? *floor : *unigram;
    }
  }
  if (unigram) return unigram;

  std::optional<int64_t> cloudWeight;
  if (sources.cloud != nullptr) cloudWeight = sources.cloud->weight(word);
  const std::optional<int64_t> floorWeight =
      sources.floor != nullptr ? sources.floor->wordWeight(word) : std::nullopt;
  if (cloudWeight && floorWeight) return std::max(*cloudWeight, *floorWeight);
  return cloudWeight ? cloudWeight : floorWeight;
}

std::optional<int64_t> underReading(const ReadingWeightSources& sources, std::string_view word,
                                    std::string_view code, std::optional<uint32_t> hash) {
  const std::optional<int64_t> base = plain(sources, word, hash);
  const std::optional<int64_t> cloudWeight =
      sources.cloud != nullptr ? sources.cloud->weight(word, code) : std::optional<int64_t>();

  int64_t value = 0;
  std::optional<BuiltinCloudFloor::Mode> mode;
  const std::optional<BuiltinCloudFloor::Entry> floor =
      sources.floor != nullptr ? sources.floor->entry(word, code) : std::nullopt;
  if (floor) {
    value = cloudWeight ? std::max(*cloudWeight, floor->weight) : floor->weight;
    mode = floor->mode;
  } else {
    if (!cloudWeight) return base;
    value = *cloudWeight;
  }

  if (!base) return value;
  if (mode == BuiltinCloudFloor::Mode::boost) return std::max(*base, value);
  if (mode == BuiltinCloudFloor::Mode::cap && sources.bigram != nullptr) {
    if (auto unigram = sources.bigram->unigram(hash.value_or(BigramModel::hash(word)))) {
      return std::min(value, *unigram);
    }
  }
  // A reading the lexicon knows can only be raised by the cloud; an unknown one only lowered.
  if (sources.lexicon != nullptr && builtin(*sources.lexicon, word, code)) {
    return std::max(*base, value);
  }
  return std::min(*base, value);
}

}  // namespace readingweight

std::unique_ptr<const RecordReadingWeights> RecordReadingWeights::build(
    const ReadingWeightSources& sources, std::stop_token stop) {
  const Lexicon& lexicon = *sources.lexicon;
  std::vector<int32_t> weights(static_cast<size_t>(lexicon.count()), kNoWeight);
  std::string code;
  for (int64_t record = 0; record < lexicon.count(); ++record) {
    if (record % 1024 == 0 && stop.stop_requested()) return nullptr;
    // Decoded as the abbreviation pass decodes its hits, so the word and reading are the same.
    const LexEntry entry = lexicon.entry(record);
    code.clear();
    for (const auto& syllable : entry.syllables) code += syllable;
    const auto weight = readingweight::underReading(sources, entry.word, code, std::nullopt);
    auto& slot = weights[static_cast<size_t>(record)];
    if (!weight) continue;
    slot = *weight > kNotStored && *weight <= std::numeric_limits<int32_t>::max()
               ? static_cast<int32_t>(*weight)
               : kNotStored;
  }
  return std::unique_ptr<const RecordReadingWeights>(
      new RecordReadingWeights(sources, std::move(weights)));
}

bool RecordReadingWeights::builtFrom(const ReadingWeightSources& sources) const {
  const auto hotFloor =
      sources.hotFloorOwner != nullptr ? sources.hotFloorOwner->hotFloor() : sources.hotFloor;
  return sources.lexicon == sources_.lexicon && sources.bigram == sources_.bigram &&
         sources.floor == sources_.floor && sources.cloud == sources_.cloud &&
         hotFloor == sources_.hotFloor;
}

std::optional<std::optional<int64_t>> RecordReadingWeights::at(int64_t record) const {
  if (record < 0 || record >= std::ssize(weights_)) return std::nullopt;
  const int32_t weight = weights_[static_cast<size_t>(record)];
  if (weight == kNotStored) return std::nullopt;
  if (weight == kNoWeight) return std::optional<int64_t>();
  return std::optional<int64_t>(weight);
}

}  // namespace torvik
