#include "IMECore/Engine/WordCandidateStage.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "IMECore/Cloud/CloudLexicon.h"
#include "IMECore/Engine/DecoderText.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Saturating.h"
#include "IMECore/NeuralLM/NeuralLM.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

struct RankedWord {
  const Edge* edge = nullptr;
  int64_t end = 0;
  int64_t rank = 0;
  bool plain = false;  // neither corrected nor charged a late cost
  size_t group = 0;    // index of its WordGroup, once the groups are made
};

// A word is told apart from its typo twins by where it ends and what it says.
struct WordKey {
  int64_t end = 0;
  std::string_view word;

  friend bool operator==(const WordKey&, const WordKey&) = default;
};

// The distinct keys of a query's words numbered in one open-addressed table, so that grouping a
// few hundred words allocates twice instead of once per word.
class WordKeyIndex {
 public:
  explicit WordKeyIndex(size_t capacity)
      : slots_(std::bit_ceil(std::max<size_t>(16, 2 * capacity)), kEmpty) {
    keys_.reserve(capacity);
  }

  // The number of `key`, given the next number when it is new.
  size_t number(const WordKey& key) {
    size_t& slot = slots_[probe(key)];
    if (slot == kEmpty) {
      slot = keys_.size();
      keys_.push_back(key);
    }
    return slot;
  }
  [[nodiscard]] std::optional<size_t> find(const WordKey& key) const {
    const size_t slot = slots_[probe(key)];
    if (slot == kEmpty) return std::nullopt;
    return slot;
  }
  [[nodiscard]] size_t size() const { return keys_.size(); }

 private:
  static constexpr size_t kEmpty = std::numeric_limits<size_t>::max();

  // The slot holding `key`, or the empty one where it would go. The table is never more than
  // half full, so a free slot always ends the walk.
  [[nodiscard]] size_t probe(const WordKey& key) const {
    const size_t mask = slots_.size() - 1;
    size_t i = (std::hash<std::string_view>{}(key.word) ^
                (static_cast<size_t>(key.end) * 0x9E3779B97F4A7C15ULL)) &
               mask;
    while (slots_[i] != kEmpty && keys_[slots_[i]] != key) i = (i + 1) & mask;
    return i;
  }

  std::vector<size_t> slots_;
  std::vector<WordKey> keys_;
};

// What the typo gate knows about the words of one end and text.
struct WordGroup {
  // The best rank among them, and among the corrected ones.
  int64_t best = std::numeric_limits<int64_t>::min();
  std::optional<int64_t> bestCorrection;
  bool hasExact = false;  // one of them is uncorrected
  bool allowed = false;   // corrected only, and a near-best one-word sentence spells it
};

bool isCorrection(const Edge& edge) { return edge.penalty > 0; }

bool onlyHan(std::string_view word) {
  const auto scalars = text::scalars(word);
  return !scalars.empty() && std::all_of(scalars.begin(), scalars.end(),
                                         [](char32_t c) { return c >= 0x3400 && c <= 0x9FFF; });
}

Candidate wordCandidate(const Edge& edge) {
  Candidate out{edge.word, edge.end, edge.syllables, Candidate::Kind::word, edge.score};
  if (isCorrection(edge)) out.comment = "纠错";
  return out;
}

template <typename Map>
void keepHighest(Map& map, const typename Map::key_type& key, int64_t rank) {
  auto [it, inserted] = map.emplace(key, rank);
  if (!inserted) it->second = std::max(it->second, rank);
}

// The words that start at the first letter and end where a segmentation token ends, each ranked
// by its corpus weight and the left context; the order is still the lattice's.
std::vector<RankedWord> rankedFirstWords(PinyinEngine& engine, DecodeContext& ctx,
                                         const PinyinEngine::ExactQueryState& state) {
  const auto& tokens = state.lattice.tokens;
  std::vector<int64_t> ends;
  ends.reserve(tokens.size());
  for (const auto& token : tokens) ends.push_back(token.end);
  std::vector<RankedWord> words;
  if (state.lattice.edges.empty()) return words;
  const auto& first = state.lattice.edges.front();
  words.reserve(first.size());
  for (const Edge& edge : first) {
    if (edge.syllables.empty() || edge.sideOnly ||
        std::find(ends.begin(), ends.end(), edge.end) == ends.end()) {
      continue;
    }
    words.push_back({.edge = &edge,
                     .end = edge.end,
                     .rank = saturating::add(engine.rankScore(ctx, engine.caches(), edge),
                                             engine.contextScore(ctx, engine.caches(), edge)),
                     .plain = edge.penalty <= 0 && edge.lateCost <= 0});
  }
  return words;
}

// Lifts the best plain Han words of the whole input by how much likelier the neural model finds
// them after the left context than at a sentence start, so that the context can reorder near
// equals. `probsOf(context, texts)` gives the model's (after context, at start) log pairs.
template <typename ProbsOf>
void rerankByContext(std::vector<RankedWord>& words, const EngineTuning& tuning, int64_t n,
                     const std::vector<std::string>& contextChars, ProbsOf&& probsOf) {
  std::vector<size_t> chosen;
  for (size_t i = 0; i < words.size(); ++i) {
    const Edge& e = *words[i].edge;
    if (e.end == n && e.penalty == 0 && e.lateCost == 0 && onlyHan(e.word)) chosen.push_back(i);
  }
  std::stable_sort(chosen.begin(), chosen.end(),
                   [&](size_t a, size_t b) { return words[a].rank > words[b].rank; });
  chosen.resize(std::min<size_t>(chosen.size(),
                                 static_cast<size_t>(std::max<int64_t>(0, tuning.ctxNeuralTopK))));
  if (chosen.size() < 2) return;
  std::vector<std::string> texts;
  texts.reserve(chosen.size());
  for (const size_t i : chosen) texts.push_back(words[i].edge->word);
  std::string context;
  for (const auto& c : contextChars) context += c;
  const auto probs = probsOf(context, texts);
  for (size_t k = 0; k < chosen.size() && k < probs.size(); ++k) {
    const double gain = tuning.ctxNeuralWeight * 1000.0 * (probs[k].first - probs[k].second);
    // A model that gives no usable number leaves the word where the rank put it.
    if (!std::isfinite(gain)) continue;
    auto& rank = words[chosen[k]].rank;
    rank = saturating::add(rank, Decoder::truncatedInt(gain));
  }
}

// Longer words first, then by rank; a lone whole syllable shows its plain words before the
// corrected and late-cost ones, however they rank.
void sortForPlacement(std::vector<RankedWord>& words, std::span<const PinyinToken> tokens) {
  const bool singleFull = tokens.size() == 1 && tokens.front().isFullSyllable;
  std::stable_sort(words.begin(), words.end(), [&](const RankedWord& a, const RankedWord& b) {
    if (a.end != b.end) return a.end > b.end;
    if (singleFull && a.plain != b.plain) return a.plain;
    return a.rank > b.rank;
  });
}

// Whether the typo gate holds corrections back for this segmentation: only where the letters
// read as plain pinyin, i.e. every token is a syllable or an initial (without `typoGateAbbr`,
// every token but the last a whole syllable); elsewhere corrections compete freely.
bool gateApplies(const EngineTuning& tuning, std::span<const PinyinToken> tokens) {
  if (!tuning.typoGate || tuning.legacyMode) return false;
  const auto& prefixes = Pinyin::prefixes();
  const auto fullOrPrefix = [&](const PinyinToken& t) {
    return t.isFullSyllable || prefixes.contains(t.text);
  };
  if (tuning.typoGateAbbr) return std::all_of(tokens.begin(), tokens.end(), fullOrPrefix);
  bool gate = true;
  for (size_t i = 0; i < tokens.size() && gate; ++i) {
    gate = i + 1 < tokens.size() ? tokens[i].isFullSyllable : fullOrPrefix(tokens[i]);
  }
  return gate;
}

// Places the ranked words into the answer behind the typo gate. A correction stays in place when
// it ranks near the best exact word of its end (or is the only spelling of a near-best one-word
// sentence); a few others are admitted softly a little lower, and the rest wait as deferred
// corrections for the tail of the list.
class WordPlacement {
 public:
  WordPlacement(const PinyinEngine& engine, PinyinEngine::ExactQueryState& state,
                std::vector<RankedWord>& words)
      : engine_(engine),
        tuning_(engine.tuning()),
        state_(state),
        words_(words),
        n_(state.n),
        gate_(gateApplies(tuning_, state.lattice.tokens)),
        groupOf_(gate_ || tuning_.typoGateSoft ? words.size() : 0) {
    if (gate_ || tuning_.typoGateSoft) groupWords();
    if (gate_) {
      learnExactAndCorrected();
      allowOneWordSentences();
      const auto& tokens = state.lattice.tokens;
      oneSyllableGuard_ =
          tokens.size() == 1 && tuning_.fixSingleSyllableExtra > 0 && tokens.front().isFullSyllable;
    }
    soft_ = tuning_.typoGateSoft && !oneSyllableGuard_;
    state_.candidates.reserve(state_.candidates.size() + state_.fullAlternatives.size() +
                              words_.size());
    state_.seen.reserve(state_.seen.size() + state_.fullAlternatives.size() + words_.size());
  }

  // The words of two or more syllables and those of the whole input, with the pending full
  // alternatives released among the whole-input ones.
  void placeLongAndWholeWords() {
    std::map<int64_t, int64_t> countByEnd;
    int64_t completeCount = 0;
    for (const auto& w : words_) {
      const Edge& edge = *w.edge;
      if (edge.end != n_ && edge.syllables.size() < 2) continue;
      if (edge.end < n_ || completeCount > 3) flushCompleteAlternatives();
      const int64_t placedHere = countByEnd[edge.end];
      if (edge.end < n_ && placedHere >= 24) continue;
      std::optional<int64_t> s;
      if (soft_) s = groups_[w.group].best;
      if (staysInPlace(w)) {
        if (soft_) flushPending(edge.end, s);
        countByEnd[edge.end] = placedHere + 1;
        place(edge);
        if (edge.end == n_) ++completeCount;
        continue;
      }
      if (soft_ && softAdmitted_ < tuning_.typoGateSoftMax && s && admitSoftly(edge, *s)) continue;
      deferred_.push_back(&edge);
    }
    flushCompleteAlternatives();
    if (soft_) {
      flushPending(std::nullopt, std::nullopt);
      for (const auto& p : pending_) place(*p.edge);
      pending_.clear();
    }
  }

  // The one-syllable words that end inside the input, longest first and by their edge score.
  void placePartialWords() {
    std::vector<const RankedWord*> partial;
    for (const auto& w : words_) {
      if (w.edge->syllables.size() == 1 && w.end < n_) partial.push_back(&w);
    }
    std::stable_sort(partial.begin(), partial.end(), [](const RankedWord* a, const RankedWord* b) {
      if (a->end != b->end) return a->end > b->end;
      return a->edge->score > b->edge->score;
    });
    for (const RankedWord* w : partial) {
      if (staysInPlace(*w)) {
        place(*w->edge);
      } else {
        deferred_.push_back(w->edge);
      }
    }
  }

  // A capped tail of the corrections the gate held back, so that a typo still finds its word.
  void placeDeferredCorrections() {
    if (oneSyllableGuard_ || tuning_.typoGateKeep <= 0) return;
    const size_t keep = std::min(deferred_.size(), static_cast<size_t>(tuning_.typoGateKeep));
    for (size_t i = 0; i < keep; ++i) place(*deferred_[i]);
  }

 private:
  // A softly admitted correction, waiting for its place among the words of its end.
  struct Pending {
    int64_t end = 0;
    int64_t rank = 0;
    const Edge* edge = nullptr;
  };

  // The gate and the soft admission compare a correction with the best rank among the words of
  // its end and text, so each word learns its group once instead of keying every lookup anew.
  void groupWords() {
    groups_.reserve(words_.size());
    for (auto& w : words_) {
      w.group = groupOf_.number(WordKey{w.end, w.edge->word});
      if (w.group == groups_.size()) groups_.emplace_back();
      groups_[w.group].best = std::max(groups_[w.group].best, w.rank);
    }
  }

  // The best correction of each group and the best exact word of each end.
  void learnExactAndCorrected() {
    for (const auto& w : words_) {
      WordGroup& group = groups_[w.group];
      if (w.edge->penalty > 0) {
        group.bestCorrection = std::max(group.bestCorrection.value_or(w.rank), w.rank);
      }
      if (w.edge->penalty == 0) {
        keepHighest(bestByEnd_, w.end, w.rank);
        group.hasExact = true;
      }
    }
  }

  // A one-word sentence near the best (not counting sentences of personal words) that only a
  // correction spells lets that correction through.
  void allowOneWordSentences() {
    const auto& paths = state_.paths;
    if (paths.empty()) return;
    int64_t reference = paths.front().score;
    if (tuning_.typoGateIgnorePersonal) {
      for (const auto& entry : paths) {
        const bool personal = std::any_of(entry.path.begin(), entry.path.end(), [&](const Edge& e) {
          return WordCandidateStage::isPersonalWord(engine_, e);
        });
        if (!personal) {
          reference = entry.score;
          break;
        }
      }
    }
    for (const auto& entry : paths) {
      if (saturating::sub(reference, entry.score) > tuning_.typoGatePathMargin) continue;
      if (entry.path.size() != 1) continue;
      const auto found = groupOf_.find(WordKey{n_, entry.path.front().word});
      if (!found) continue;
      WordGroup& group = groups_[*found];
      if (!group.hasExact && group.bestCorrection) group.allowed = true;
    }
  }

  // Whether the word keeps its ranked place: every exact word does, a correction only through
  // the gate, and at most `typoGateMax` corrections per query.
  bool staysInPlace(const RankedWord& w) {
    const Edge& edge = *w.edge;
    if (!gate_ || edge.penalty < 1) return true;
    if (admitted_ >= tuning_.typoGateMax) return false;
    const auto b = bestByEnd_.find(edge.end);
    const std::optional<int64_t> r = groups_[w.group].bestCorrection;
    bool admit = false;
    if (oneSyllableGuard_) {
      admit = b != bestByEnd_.end() && r &&
              *r >= saturating::add(b->second, tuning_.fixSingleSyllableExtra);
    } else if (edge.end == n_ && groups_[w.group].allowed) {
      admit = true;
    } else {
      admit =
          b != bestByEnd_.end() && r && *r >= saturating::sub(b->second, tuning_.typoGateMargin);
    }
    if (admit) ++admitted_;
    return admit;
  }

  // Queues a correction whose group ranks within the soft margin of the best exact word of its
  // end, at its group's rank less the soft penalty; false when it is too far behind.
  bool admitSoftly(const Edge& edge, int64_t groupBest) {
    const auto b = bestByEnd_.find(edge.end);
    const int64_t reference = b != bestByEnd_.end() ? b->second : groupBest;
    if (groupBest < saturating::sub(reference, tuning_.typoGateSoftMargin)) return false;
    pending_.push_back({edge.end, saturating::sub(groupBest, tuning_.typoGateSoftPenalty), &edge});
    ++softAdmitted_;
    std::stable_sort(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) {
      if (a.end != b.end) return a.end > b.end;
      return a.rank > b.rank;
    });
    return true;
  }

  // Places the queued soft admissions that belong before a word of end `beforeEnd` and rank
  // `rank` (all of them without a bound), never at the very top of the list.
  void flushPending(std::optional<int64_t> beforeEnd, std::optional<int64_t> rank) {
    while (!pending_.empty() && std::ssize(state_.candidates) >= tuning_.typoGateSoftMinIndex) {
      const Pending& first = pending_.front();
      if (beforeEnd) {
        if (first.end < *beforeEnd) break;
        if (first.end == *beforeEnd && rank && first.rank < *rank) break;
      }
      const Edge* edge = first.edge;
      pending_.erase(pending_.begin());
      place(*edge);
    }
  }

  void flushCompleteAlternatives() {
    for (auto& alternative : state_.fullAlternatives) engine_.add(state_, std::move(alternative));
    state_.fullAlternatives.clear();
  }

  // Builds the candidate only for a text that is taken, which most repeated corrections are not.
  void place(const Edge& edge) {
    if (engine_.admits(state_, edge.word)) state_.candidates.push_back(wordCandidate(edge));
  }

  const PinyinEngine& engine_;
  const EngineTuning& tuning_;
  PinyinEngine::ExactQueryState& state_;
  std::vector<RankedWord>& words_;
  const int64_t n_;
  const bool gate_;
  bool oneSyllableGuard_ = false;
  bool soft_ = false;
  WordKeyIndex groupOf_;
  std::vector<WordGroup> groups_;
  std::map<int64_t, int64_t> bestByEnd_;
  int64_t admitted_ = 0;
  int64_t softAdmitted_ = 0;
  std::vector<Pending> pending_;
  std::vector<const Edge*> deferred_;
};

}  // namespace

bool WordCandidateStage::isPersonalWord(const PinyinEngine& engine, const Edge& edge) {
  if (edge.syllables.empty() || text::characterCount(edge.word) < 2) return false;
  const std::string code = decoder::joined(edge.syllables, "");
  if (engine.builtinWeight(edge.word, code)) return false;
  const auto& cloud = engine.cloud();
  return !(cloud && cloud->weight(edge.word, code));
}

std::vector<std::pair<double, double>> WordCandidateStage::wordContinuationLogProbs(
    const NeuralLM& lm, std::string_view context, const std::vector<std::string>& words) const {
  std::vector<std::pair<double, double>> out;
  out.reserve(words.size());
  for (const auto& p : lm.continuationLogProbs(context, words, engine_.caches().forwardStates)) {
    out.emplace_back(p.cond, p.uncond);
  }
  return out;
}

void WordCandidateStage::addTo(DecodeContext& ctx, ExactQueryState& state) const {
  std::vector<RankedWord> words = rankedFirstWords(engine_, ctx, state);
  const NeuralLM* nlm = engine_.models()->nlm.get();
  if (engine_.hasLeftContext() && engine_.tuning().ctxNeuralWeight > 0 && nlm &&
      !ctx.rerankSuspended && !ctx.deferNeuralRerank) {
    rerankByContext(words, engine_.tuning(), state.n, engine_.contextChars(),
                    [&](std::string_view context, const std::vector<std::string>& texts) {
                      return wordContinuationLogProbs(*nlm, context, texts);
                    });
  }
  sortForPlacement(words, state.lattice.tokens);

  WordPlacement placement(engine_, state, words);
  placement.placeLongAndWholeWords();
  placement.placePartialWords();
  placement.placeDeferredCorrections();
}

}  // namespace torvik
