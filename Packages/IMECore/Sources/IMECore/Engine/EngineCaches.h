#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "IMECore/Engine/DecoderTypes.h"
#include "IMECore/Engine/EngineTuning.h"
#include "IMECore/Lexicon/Lexicon.h"
#include "IMECore/NeuralLM/NeuralLM.h"

namespace torvik {

class BigramModel;
class BuiltinCloudFloor;
class CloudLexicon;
class Lexicon;

// What the engine remembers between key presses: the word-hit caches, the beam memos and the
// memos of character scores and reading weights. Every entry is derived from the engine's data
// and tuning; dropping any of them changes no answer, only how long the next one takes.
//
// Caches are bounded by emptying one whole when it grows past its limit, never by evicting single
// entries. The hit caches are trimmed by trim() once per lattice; the others are emptied by their
// fillers before an insert that would find them above their limit.
//
// Threads: as the engine that owns it (one thread at a time).
class EngineCaches {
 public:
  using Hits = std::vector<decoder::Hit>;

  static constexpr size_t kExactCacheLimit = 1200;
  static constexpr size_t kAbbrCacheLimit = 600;
  static constexpr size_t kAbbrRangeLimit = 4096;
  static constexpr size_t kTypoCacheLimit = 3000;
  static constexpr size_t kTypoWordCacheLimit = 6000;
  static constexpr size_t kTailTypoCacheLimit = 3000;
  static constexpr size_t kT9TypoCacheLimit = 4000;
  static constexpr size_t kT9SyllabicCacheLimit = 5000;
  static constexpr size_t kShareCacheLimit = 20000;
  static constexpr size_t kCharScoreMemoLimit = 200000;
  static constexpr size_t kReadingWeightMemoLimit = 100000;

  // Four characters of a character-table question, each packed into 32 bits.
  struct CharGramKey {
    uint32_t p3 = 0, p2 = 0, p1 = 0, c = 0;
    friend bool operator==(const CharGramKey&, const CharGramKey&) = default;
  };
  struct CharGramKeyHash {
    size_t operator()(const CharGramKey& k) const noexcept;
  };
  // Scores by character 4-gram in one flat table probed linearly: the beam asks for thousands of
  // them per keystroke, and a node per entry (as a standard map keeps them) costs an allocation
  // per insert and a cache miss per look-up. Never more than half full.
  class CharGramScores {
   public:
    [[nodiscard]] size_t size() const { return size_; }
    // The score stored under `key`, if any.
    [[nodiscard]] const int64_t* find(const CharGramKey& key) const;
    // Stores `score` under `key`, which must not be stored yet.
    void insert(const CharGramKey& key, int64_t score);
    // Forgets every entry and releases the storage.
    void clear();

   private:
    struct Slot {
      CharGramKey key;
      int64_t score = 0;
      bool used = false;
    };
    void grow();
    std::vector<Slot> slots_;
    size_t size_ = 0;
  };
  // Character 4-gram scores, kept across queries: one more letter asks the beam for almost the
  // same scores again, and each costs several searches of tables too large for the processor's
  // caches. The memo holds the models it was filled from, so none can be freed and another loaded
  // at its address unnoticed: a different model in any of the three places empties it.
  struct CharScoreMemo {
    std::shared_ptr<const BigramModel> lm, tri, quad;
    CharGramScores scores;
  };
  // ---- Reading-weight memo ----
  // Values by the text of a word and its reading (word + TAB + the syllables written together),
  // in one flat table probed linearly like the character scores. The texts are kept one after
  // another in one string and found again by a 64-bit hash, then compared in full, so a look-up
  // builds no key and allocates nothing. Never more than half full.
  class ReadingScores {
   public:
    [[nodiscard]] size_t size() const { return size_; }
    // The hash under which find() and insert() file a word and a reading.
    [[nodiscard]] static uint64_t hash(std::string_view word,
                                       std::span<const std::string> syllables);
    // The value stored under the word and reading whose hash is `hash`, if any.
    [[nodiscard]] const std::optional<int64_t>* find(uint64_t hash, std::string_view word,
                                                     std::span<const std::string> syllables) const;
    // Stores `value` under the word and reading, which must not be stored yet.
    void insert(uint64_t hash, std::string_view word, std::span<const std::string> syllables,
                std::optional<int64_t> value);
    // Forgets every entry and releases the storage.
    void clear();

   private:
    struct Slot {
      uint64_t hash = 0;
      uint32_t offset = 0;
      uint32_t length = 0;  // never 0 for a used slot: the text holds at least the TAB
      std::optional<int64_t> value;
    };
    [[nodiscard]] bool holds(const Slot& slot, uint64_t hash, std::string_view word,
                             std::span<const std::string> syllables) const;
    void grow();
    std::vector<Slot> slots_;
    std::string texts_;
    size_t size_ = 0;
  };
  // Corpus weights of a word under a reading, kept across queries like the character scores (the
  // beam asks for every edge of every keystroke's lattice), with the sources they came from held
  // in the same way.
  struct ReadingWeightMemo {
    std::shared_ptr<const BigramModel> bigram;
    std::shared_ptr<const BuiltinCloudFloor> floor;
    std::shared_ptr<const CloudLexicon> cloud;
    std::shared_ptr<const Lexicon> lexicon;
    ReadingScores weights;
  };
  // ---- end of the reading-weight memo ----

  // ---- Lattice memo ----
  // The lattice of the last query, kept with everything that decided its edges, so that the next
  // query, typed a letter further, takes over the edges of every span that ends before the first
  // letter that differs instead of looking them up again. Its lists are handed over when the
  // query is done with them; a build that finds them takes them, so a memo serves one build.
  struct LatticeMemo {
    // What the edges depend on besides the letters: the tuning, engine-wide settings, whether
    // typo edges were asked for, and the identities of the word sources (held, so that no other
    // source can take one over while the memo exists) with the user lexicon's size.
    EngineTuning tuning;
    std::vector<int64_t> settings;
    std::vector<std::shared_ptr<const void>> sources;
    const void* user = nullptr;
    bool typos = false;
    std::vector<std::string> chars;
    std::set<int64_t> forced;
    // Where each position's list holds its exact edges, its one-syllable typo edges and its
    // word typo edges (each run ordered by end), and the end at which the exact pass stopped on a
    // code no source starts (0 when it ran to its last letter). `built` is false for a position
    // the build did not reach.
    struct Position {
      bool built = false;
      size_t exactFrom = 0, exactTo = 0;
      size_t syllableFrom = 0, syllableTo = 0;
      size_t wordFrom = 0, wordTo = 0;
      int64_t exactStop = 0;
    };
    std::vector<Position> positions;
    uint64_t serial = 0;  // the build that made it
    std::vector<std::vector<Edge>> edges;  // empty until handed over
  };
  // ---- end of the lattice memo ----

  // Drops both beam memos, the lattice memo, the character-score and reading-weight memos, and
  // empties the five hit caches (keeping their storage: the next key press refills them at once).
  // The nine-key typo and syllable caches, the reading shares and the neural states stay.
  void clear();
  // Empties both neural models' prefix states. Nothing the user does makes them wrong (they
  // depend on the model and the text alone), so only a caller that wants to time typing from a
  // cold start needs this.
  void clearNeuralStates();
  // Empties (and releases) each of the five hit caches that has grown past its limit.
  void trim();
  // Drops only the entries that the newly learned items could change: the beam and lattice memos,
  // the hits under a learned code (nine-key hits under a prefix of its keys), the abbreviation
  // hits of its syllable count and the typo hits of codes within one letter of its length. Items
  // without syllables count as nothing; with none left, nothing is touched.
  void invalidate(const std::vector<decoder::LearnedItem>& learned);

  // Word hits by letter code + "#" + limit (nine-key hits by a key starting "t9|").
  std::unordered_map<std::string, Hits> exactCache;
  // Abbreviation hits by the tokens joined with "'" + "#" + a number.
  std::unordered_map<std::string, Hits> abbrCache;
  // The lexicon's index positions of each initials key searched (letter per syllable): the next
  // key press searches most of the same keys again, whatever its last syllable became. They
  // depend on the lexicon alone, so learning never changes one.
  std::unordered_map<std::string, IndexRange> abbrRanges;
  // Typo hits of one-syllable words, of longer words and of the live tail, by typo code.
  std::unordered_map<std::string, Hits> typoCache;
  std::unordered_map<std::string, Hits> typoWordCache;
  std::unordered_map<std::string, Hits> tailTypoCache;
  // The nine-key road's syllable tables (NineKeyDecoder::syllablePopularity() and
  // t9SyllablesByDigits()), worked out on first use. They depend on the lexicon alone, so they
  // outlive clear() and go only with the whole caches, which a new lexicon replaces.
  std::optional<std::map<std::string, int64_t, std::less<>>> t9SyllablePopularity;
  std::optional<std::map<std::string, std::vector<std::string>, std::less<>>> t9SyllablesByKeys;
  // Keypad typo words with their penalties, by key string.
  std::unordered_map<std::string, std::vector<std::pair<decoder::Hit, int64_t>>> t9TypoCache;
  // Whether a key string cuts completely into syllable keys.
  std::unordered_map<std::string, bool> t9SyllabicCache;
  // Reading shares by word + "|" + reading.
  std::unordered_map<std::string, int64_t> shareCache;
  // The last search's memo, and the nine-key lead searches' memos by lead syllable.
  std::shared_ptr<decoder::BeamMemo> beamMemo;
  std::unique_ptr<LatticeMemo> latticeMemo;
  // The memo before it, emptied, whose storage the next build fills rather than allocating anew.
  std::unique_ptr<LatticeMemo> spareLatticeMemo;
  uint64_t latticeBuilds = 0;
  std::unordered_map<std::string, std::shared_ptr<decoder::BeamMemo>> leadMemos;
  CharScoreMemo charScoreMemo;
  ReadingWeightMemo readingWeightMemo;
  // The brand words' floor (Decoder::hotFloor()), with the word table it was worked out from:
  // a new table gets its own.
  struct BrandFloor {
    std::shared_ptr<const BigramModel> bigram;
    std::optional<int64_t> floor;
  };
  std::optional<BrandFloor> brandFloor;
  // Prefix states of the forward and the backward neural model.
  NeuralLM::StateCache forwardStates;
  NeuralLM::StateCache backwardStates;
};

}  // namespace torvik
