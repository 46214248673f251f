#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "IMECore/Lexicon/LargePageAllocator.h"
#include "IMECore/NeuralLM/NeuralLMKernels.h"

namespace torvik {

// A character-level language model: a stack of GRU layers over character embeddings with a
// softmax output over the vocabulary. It scores whole texts ("nlm.bin", read left to right) or,
// loaded from "nlm_rev.bin", texts that the caller has reversed character by character. A
// "character" is an extended grapheme cluster.
//
// The output layer's weights are used rounded to the nearest half-precision value (see
// `outHalves_`); every other weight as the file stores it.
//
// Results are natural-log probabilities as doubles. A well-formed model gives finite values, but
// the weights are not checked, so a damaged file can make any result NaN or infinite: callers must
// treat a non-finite value as unusable and never convert it to an integer.
//
// The hidden state of every scored prefix is kept in a `StateCache` the caller owns and passes in,
// so while the user types only the states of new prefixes are computed. A cache is emptied whole,
// never trimmed, when a query would take it past kCacheLimit states.
//
// Threads: a model never changes after `open`, so any number of threads may score with it at once,
// each with a cache of its own; a cache must only be used by one thread at a time. The one shared
// setting is the static `unkPenalty`.
class NeuralLM {
 public:
  // Hidden vectors after reading a prefix: layers 0 … L−1 of H floats each, one after another; and
  // the log-sum-exp of the V output logits at that state.
  struct State {
    std::vector<float> h;
    double lse = 0;
    friend bool operator==(const State&, const State&) = default;
  };

  // Log-probability of a word's characters after a context (`cond`) and at the start of a text
  // (`uncond`).
  struct ContinuationLogProb {
    double cond = 0;
    double uncond = 0;
    friend bool operator==(const ContinuationLogProb&, const ContinuationLogProb&) = default;
  };

  // What the most recent `logProbs` call did, for the engine's diagnostic counters.
  struct Counters {
    int64_t wipes = 0;    // 1 when the cache was emptied, else 0
    int64_t needed = 0;   // distinct prefixes the query needed, cached or not
    int64_t missing = 0;  // of those, the ones that had to be computed
    int64_t texts = 0;    // texts scored
    friend bool operator==(const Counters&, const Counters&) = default;
  };

  // The hidden states of the prefixes one owner has scored, with the counters of its most recent
  // `logProbs` call. A cache remembers the model that filled it: used with another model, it is
  // emptied first, so no state of one model is ever read as another's.
  class StateCache {
   public:
    // Number of cached prefix states.
    [[nodiscard]] size_t size() const { return states_.size(); }
    // Empties the cache, as if no text had been scored with it yet.
    void clear() { states_.clear(); }
    // Counters of the most recent `logProbs` call made with this cache (continuationLogProbs leaves
    // them alone); all zero before the first.
    [[nodiscard]] const Counters& lastLogProbsCounters() const { return lastCounters_; }

   private:
    friend class NeuralLM;
    // Working rows of one computation, kept between queries: most keystrokes compute a handful of
    // states, and a fresh buffer of a kilobyte or more makes the allocator tidy every small block
    // freed since the last one.
    struct Scratch {
      std::vector<float> input, previous, output, hidden, gi, gh, top, logits;
    };
    uint64_t model_ = 0;  // serial of the model the states belong to; 0 before the first use
    std::unordered_map<std::string, State> states_;
    Counters lastCounters_;
    Scratch scratch_;
  };

  // Reserved vocabulary indices.
  static constexpr int64_t kUnknownIndex = 1;  // every character outside the index
  static constexpr int64_t kStartIndex = 2;    // input of the empty prefix
  static constexpr int64_t kEndIndex = 3;      // end-of-text output
  // Most states a cache may hold after its wipe check.
  static constexpr size_t kCacheLimit = 1500;

  // Extra cost, in natural-log units, of a character outside the vocabulary (also of a character
  // that the vocabulary maps to index 1). Shared by all models; 7.0 unless changed. Not locked:
  // change it only on the thread that uses the models.
  static double unkPenalty;

  // Reads the model file at `path` ("NLM1" or "NLM2") into memory. Null when the file is missing,
  // unreadable, 20 bytes or fewer, has another magic, declares V < 4, H = 0 or L = 0, has sizes
  // that overflow or do not fit in the file, or a vocabulary whose piece count differs from V.
  // A file longer than those sizes need is refused too: its header was damaged. Each refusal of
  // an existing file is logged with its reason. The file is only read during the call.
  [[nodiscard]] static std::unique_ptr<NeuralLM> open(const std::filesystem::path& path);

  // Only `open` makes models; the tag keeps the constructor out of other hands.
  struct PrivateTag {
   private:
    PrivateTag() = default;
    friend class NeuralLM;
  };
  explicit NeuralLM(PrivateTag) {}
  NeuralLM(const NeuralLM&) = delete;
  NeuralLM& operator=(const NeuralLM&) = delete;

  // Dimensions from the header: vocabulary size, embedding width, hidden width, layers.
  [[nodiscard]] int64_t V() const { return V_; }
  [[nodiscard]] int64_t E() const { return E_; }
  [[nodiscard]] int64_t H() const { return H_; }
  [[nodiscard]] int64_t L() const { return L_; }

  // The vocabulary index of `character` when a one-character vocabulary line holds it (the last
  // such line wins); none otherwise.
  [[nodiscard]] std::optional<int64_t> index(std::string_view character) const;

  // For each text in order: the log-probability of the whole text followed by the end of text. An
  // empty text scores only the end after the empty prefix. Updates the cache's
  // `lastLogProbsCounters()`.
  [[nodiscard]] std::vector<double> logProbs(std::span<const std::string> texts,
                                             StateCache& cache) const;

  // For each word in order: the log-probability of its characters after `context` and at the start
  // of a text, with no end-of-text term. An empty word gives (0, 0); an empty context gives
  // cond == uncond.
  [[nodiscard]] std::vector<ContinuationLogProb> continuationLogProbs(
      std::string_view context, std::span<const std::string> words, StateCache& cache) const;

 private:
  // One prefix a query needs: its cache key, its parent's key, its last character (empty for the
  // empty prefix) and its length in characters.
  struct Prefix {
    std::string key;
    std::string parentKey;
    std::string last;
    size_t length = 0;
  };
  // Needed prefixes in first-seen order, each once.
  class PrefixSet;

  struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept;
  };
  using CharacterIndex = std::unordered_map<std::string, int64_t, StringHash, std::equal_to<>>;

  int64_t indexOrUnknown(std::string_view character) const;
  // Empties `cache` when it belongs to another model or would grow past its limit, then computes
  // every missing state, shortest prefixes first. Sets `states` to the cached state of each item of
  // `needed`, in order; they stay valid until the cache is next changed.
  Counters prepare(const PrefixSet& needed, StateCache& cache,
                   std::vector<const State*>& states) const;
  // Computes and caches the hidden states of `group`: prefixes of one length whose parents are
  // cached. Their log-sum-exp is left to `normalise`.
  void compute(std::span<const Prefix* const> group, StateCache& cache) const;
  // Sets the log-sum-exp of the output logits of the cached states of `group`.
  void normalise(std::span<const Prefix* const> group, StateCache& cache) const;
  // Log-probability of vocabulary entry `a` after `state`.
  double term(const State& state, int64_t a) const;

  uint64_t serial_ = 0;  // unique among the models of this process, never 0
  // The register width of its arithmetic, the widest the processor runs: every width gives the
  // same bits, so this is only a matter of speed.
  nlmkernels::Width width_ = nlmkernels::widest();
  int64_t V_ = 0;
  int64_t E_ = 0;
  int64_t H_ = 0;
  int64_t L_ = 0;
  // Every weight in file order but the output layer; the views below point into it.
  std::vector<float, LargePageAllocator<float>> data_;
  CharacterIndex index_;
  const float* emb_ = nullptr;
  std::vector<const float*> wih_;
  std::vector<const float*> whh_;
  std::vector<const float*> bih_;
  std::vector<const float*> bhh_;
  // The output layer (V rows of H), each weight rounded to the nearest half. Every new state
  // reads the whole layer to normalise its output, and in half the bytes that takes half as long
  // where memory bandwidth sets the pace; the rounding moves a log-probability by about 10⁻⁴.
  std::vector<uint16_t, LargePageAllocator<uint16_t>> outHalves_;
  const float* ob_ = nullptr;
};

}  // namespace torvik
