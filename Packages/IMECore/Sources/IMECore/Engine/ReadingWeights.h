#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

namespace torvik {

class BigramModel;
class BuiltinCloudFloor;
class CloudLexicon;
class Lexicon;

class Decoder;

// The tables a word's weight under a reading is made from. Any of them but the lexicon may be
// missing. `hotFloor` is the weight brand words are raised to (see Decoder::hotFloor); with
// `hotFloorOwner` set, that decoder's hotFloor() is asked instead, and only when a brand word is
// weighed, since a decoder works it out on first use (into its engine's caches).
struct ReadingWeightSources {
  const Lexicon* lexicon = nullptr;
  const BigramModel* bigram = nullptr;
  const BuiltinCloudFloor* floor = nullptr;
  const CloudLexicon* cloud = nullptr;
  std::optional<int64_t> hotFloor;
  const Decoder* hotFloorOwner = nullptr;
};

// The weights themselves, as functions of the tables alone, so that they can be worked out away
// from the engine (see RecordReadingWeights). The engine's members of the same names call these.
namespace readingweight {

// The lexicon weight of `word` among the first 2000 entries whose code is exactly `code`.
[[nodiscard]] std::optional<int64_t> builtin(const Lexicon& lexicon, std::string_view word,
                                             std::string_view code);
// The plain corpus weight of a word: the word table's unigram (brand words at least the hot
// floor), else the larger of the cloud and floor-table word weights. None without the word table.
// `hash` is the word's FNV-1a hash when the caller has it.
[[nodiscard]] std::optional<int64_t> plain(const ReadingWeightSources& sources,
                                           std::string_view word, std::optional<uint32_t> hash);
// The plain weight of `word` raised or lowered by the cloud pack and the floor table under the
// reading `code` (syllables written together).
[[nodiscard]] std::optional<int64_t> underReading(const ReadingWeightSources& sources,
                                                  std::string_view word, std::string_view code,
                                                  std::optional<uint32_t> hash);

}  // namespace readingweight

// The weight under its own reading of every record of a lexicon, worked out once from fixed
// tables. An abbreviation span at a new initial brings hundreds of words, each needing three or
// four look-ups in large tables that miss the cache; with this table it is one read per word.
// The weights are those `readingweight::underReading` gives for the record as `Lexicon::entry`
// decodes it, so answers are the same with the table or without it.
//
// Immutable once built; any number of threads may read it.
class RecordReadingWeights {
 public:
  // The weights of every record of `sources.lexicon` (which must not be null, and `hotFloorOwner`
  // must be; the tables must outlive the call). Null when `stop` is requested before the end.
  [[nodiscard]] static std::unique_ptr<const RecordReadingWeights> build(
      const ReadingWeightSources& sources, std::stop_token stop = {});

  // Whether the weights were worked out from these tables (and this hot floor), so that they are
  // the ones `sources` would give.
  [[nodiscard]] bool builtFrom(const ReadingWeightSources& sources) const;

  // Record `record`'s weight (itself empty when the record has none); empty when the table does
  // not hold it (a record outside the lexicon, or a weight too large to store).
  [[nodiscard]] std::optional<std::optional<int64_t>> at(int64_t record) const;

 private:
  RecordReadingWeights(const ReadingWeightSources& sources, std::vector<int32_t> weights)
      : sources_(sources), weights_(std::move(weights)) {}

  ReadingWeightSources sources_;
  std::vector<int32_t> weights_;
};

}  // namespace torvik
