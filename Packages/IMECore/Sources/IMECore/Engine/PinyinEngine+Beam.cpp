#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <utility>

#include "Foundation/Logger.h"
#include "IMECore/Bigram/BigramModel.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Saturating.h"
#include "IMECore/Text/Text.h"
#include "IMECore/UserLexicon/UserLexicon.h"

namespace torvik {
namespace {

using BeamState = PinyinEngine::BeamState;
using Beam = std::vector<BeamState>;

constexpr int64_t kMemoMaxLetters = 128;
constexpr size_t kLeadMemoLimit = 24;
constexpr uint64_t kDigestSeed = 0x6A09E667F3BCC909ULL;

using PrunedEdge = decoder::PrunedEdge;
using PrunedGroup = decoder::PrunedGroup;

// Folds `v` into the running digest `h`, spreading every bit of it over the result.
uint64_t mixDigest(uint64_t h, uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
  h *= 0xBF58476D1CE4E5B9ULL;
  return h ^ (h >> 31);
}

// Up to eight bytes of `text` from `at`, the first in the lowest byte.
uint64_t bytesAt(std::string_view text, size_t at, size_t count) {
  uint64_t out = 0;
  if (count == 8) {
    std::memcpy(&out, text.data() + at, 8);
    return out;
  }
  for (size_t i = 0; i < count; ++i) {
    out |= uint64_t{static_cast<unsigned char>(text[at + i])} << (8 * i);
  }
  return out;
}

// Folds `text` into `h` so that texts folded one after another give a different sequence of
// values for every different list of texts: the first value carries the length (in its top byte
// when below 255, else after a marker) with as many of the first bytes as fit beside it, so a
// syllable or a two-character word costs one step.
uint64_t textDigest(uint64_t h, std::string_view text) {
  size_t at = 0;
  if (text.size() < 0xFF) {
    at = std::min<size_t>(text.size(), 7);
    h = mixDigest(h, (uint64_t{text.size()} << 56) | bytesAt(text, 0, at));
  } else {
    h = mixDigest(mixDigest(h, uint64_t{0xFF} << 56), text.size());
  }
  for (; at < text.size(); at += 8) {
    h = mixDigest(h, bytesAt(text, at, std::min<size_t>(8, text.size() - at)));
  }
  return h;
}

// A 64-bit digest of every field of an edge, folded into `h`: pruning takes a group of edges from
// the memo only when its digest is the same. The numbers and the texts go through chains of their
// own, and each edge through its own before it joins `h`, so that the steps of neighbouring
// fields and edges need not wait for each other.
uint64_t edgeDigest(uint64_t h, const Edge& e) {
  uint64_t numbers = mixDigest(kDigestSeed, static_cast<uint64_t>(e.start));
  numbers = mixDigest(numbers, static_cast<uint64_t>(e.end));
  numbers = mixDigest(numbers, static_cast<uint64_t>(e.score));
  numbers = mixDigest(numbers, static_cast<uint64_t>(e.penalty));
  numbers = mixDigest(numbers, static_cast<uint64_t>(e.lateCost));
  numbers = mixDigest(numbers, (uint64_t{e.syllables.size()} << 2) | (e.predicted ? 1U : 0U) |
                                   (e.sideOnly ? 2U : 0U));
  uint64_t texts = textDigest(~kDigestSeed, e.word);
  for (const auto& syllable : e.syllables) texts = textDigest(texts, syllable);
  return mixDigest(h, mixDigest(numbers, texts));
}

// The chat-pair follower sets of the last 3, 2 and 1 characters of `word` (longest first), as far
// as they are leads. Computed once per edge so that extensions never split words into characters.
std::vector<const std::set<std::string, std::less<>>*> chatLeadSets(
    std::span<const std::string> chars) {
  std::vector<const std::set<std::string, std::less<>>*> out;
  if (chars.empty()) return out;
  const auto& table = PinyinEngine::chatPairs();
  for (size_t k = std::min<size_t>(3, chars.size()); k >= 1; --k) {
    std::string suffix;
    for (size_t i = chars.size() - k; i < chars.size(); ++i) suffix += chars[i];
    if (auto it = table.find(suffix); it != table.end()) out.push_back(&it->second);
  }
  return out;
}

std::optional<std::string_view> view(const std::optional<std::string>& c) {
  if (!c) return std::nullopt;
  return std::string_view(*c);
}

// The search's window characters (see kNoWindowChar): short ones packed, longer ones by index.
class WindowChars {
 public:
  uint32_t id(std::string_view c) {
    if (!c.empty() && c.size() <= 4 && static_cast<unsigned char>(c[0]) != 0xFF) {
      uint32_t out = 0;
      bool clean = true;
      for (size_t i = 0; i < c.size(); ++i) {
        const auto byte = static_cast<unsigned char>(c[i]);
        clean = clean && byte != 0;
        out |= uint32_t{byte} << (8 * i);
      }
      if (clean) return out;
    }
    auto it = std::find(longChars.begin(), longChars.end(), c);
    if (it == longChars.end()) it = longChars.insert(longChars.end(), std::string(c));
    return (static_cast<uint32_t>(it - longChars.begin()) << 8) | 0xFF;
  }
  uint32_t idOrNone(const std::optional<std::string>& c) {
    return c ? id(*c) : decoder::kNoWindowChar;
  }

  // The text of `c`; a packed character is spelled into `buffer`.
  std::optional<std::string_view> text(uint32_t c, std::array<char, 4>& buffer) const {
    if (c == decoder::kNoWindowChar) return std::nullopt;
    if ((c & 0xFF) == 0xFF) return std::string_view(longChars[c >> 8]);
    size_t size = 0;
    for (; c != 0; c >>= 8) buffer[size++] = static_cast<char>(c & 0xFF);
    return std::string_view(buffer.data(), size);
  }

  std::vector<std::string> longChars;
};

// The search's own values settled from the engine's mode before it starts (the step weights come
// from stepWeights()).
struct ModeValues {
  int64_t width = 0;
  int64_t edgesPerSpan = 0;
  int64_t statesPerKey = 1;
  int64_t typoReserve = 0;
  int64_t spanReserve = 0;
  bool fineKey = false;
  bool wholeWords = false;
  bool charModel = false;
};

// The search's widths and reserves: abbreviation-heavy input wins over nine-key mode, and only
// full pinyin keeps several states per key and reserves room for typo paths.
ModeValues modeValuesFor(const DecodeContext& ctx, const SearchLimits& limits,
                         const EngineTuning& tuning, bool charModel) {
  ModeValues mode;
  if (ctx.abbrHeavy) {
    mode.width = std::max(limits.beamWidth, limits.abbrBeamWidth);
    mode.edgesPerSpan = std::max(limits.edgesPerSpan, limits.abbrEdgesPerSpan);
  } else if (ctx.t9Mode) {
    mode.width = limits.t9BeamWidth.value_or(limits.beamWidth);
    mode.edgesPerSpan = limits.t9EdgesPerSpan.value_or(limits.edgesPerSpan);
    mode.wholeWords = true;
  } else {
    mode.width = limits.beamWidth;
    mode.edgesPerSpan = limits.edgesPerSpan;
    mode.statesPerKey = std::max<int64_t>(1, tuning.fullBeamStateKeep);
    if (!tuning.legacyMode) {
      mode.typoReserve = tuning.typoBeamReserve;
      mode.spanReserve = tuning.typoSpanReserve < 0 ? mode.typoReserve : tuning.typoSpanReserve;
    }
    mode.wholeWords = true;
  }
  mode.fineKey = (ctx.abbrHeavy && tuning.fineBeamKey) || (ctx.t9Mode && tuning.t9FineBeam);
  mode.charModel = charModel;
  return mode;
}

// Whether `e` is the forced word of its span: the text of `force` (one character per letter)
// over the span.
bool keepsForcedWord(const std::vector<std::string>& force, const Edge& e) {
  if (e.start < 0 || e.end > static_cast<int64_t>(force.size()) || e.start > e.end) return false;
  std::string forced;
  for (int64_t i = e.start; i < e.end; ++i) forced += force[static_cast<size_t>(i)];
  return forced == e.word;
}

// The input lists a search reads: well-formed edges only (an edge outside its list's position or
// past n would break the left-to-right walk), reduced to the forced words when `force` is given.
std::vector<std::vector<const Edge*>> searchInput(const std::vector<std::vector<Edge>>& lattice,
                                                  int64_t n,
                                                  const std::vector<std::string>* force) {
  const auto positions = static_cast<size_t>(n);
  std::vector<std::vector<const Edge*>> input(positions);
  for (size_t p = 0; p < positions && p < lattice.size(); ++p) {
    for (const Edge& e : lattice[p]) {
      if (e.start != static_cast<int64_t>(p) || e.end <= e.start || e.end > n) continue;
      if (force && !keepsForcedWord(*force, e)) continue;
      input[p].push_back(&e);
    }
  }
  return input;
}

// The edges of the path that ends in `state`, first to last, read back through the beams.
std::vector<Edge> pathOf(const BeamState& state,
                         const std::vector<std::vector<const PrunedEdge*>>& pruned,
                         const std::vector<Beam>& beams) {
  std::vector<Edge> path;
  const BeamState* at = &state;
  while (at->edge >= 0) {
    path.push_back(pruned[static_cast<size_t>(at->start)][static_cast<size_t>(at->edge)]->edge);
    at = &beams[static_cast<size_t>(at->start)][static_cast<size_t>(at->prev)];
  }
  std::reverse(path.begin(), path.end());
  return path;
}

// One debug line per state of the final beam: its score and its words with their edge scores.
void logFinalBeam(const Beam& final, const std::vector<std::vector<const PrunedEdge*>>& pruned,
                  const std::vector<Beam>& beams) {
  for (const auto& state : final) {
    std::string line = "  beam " + std::to_string(state.score) + ": ";
    bool first = true;
    for (const auto& e : pathOf(state, pruned, beams)) {
      if (!first) line += " ";
      first = false;
      line += e.word + "(" + std::to_string(e.score) + ")";
    }
    PinyinEngine::debugLog().debug("{}", platform::Private(line));
  }
}

bool sameWindow(const BeamState& a, const BeamState& b) {
  return a.c0 == b.c0 && a.c1 == b.c1 && a.c2 == b.c2;
}

// Keeps the side list of one position: at most `reserve` typo states, best first, one per word.
void offerSide(Beam& side, BeamState state, int64_t reserve) {
  if (reserve <= 0 || !state.typo) return;
  state.extra = true;
  for (auto it = side.begin(); it != side.end(); ++it) {
    if (it->hash != state.hash) continue;
    if (it->score >= state.score) return;
    side.erase(it);
    break;
  }
  auto at = std::find_if(side.begin(), side.end(),
                         [&](const BeamState& s) { return s.score < state.score; });
  side.insert(at, state);
  if (static_cast<int64_t>(side.size()) > reserve) side.pop_back();
}

}  // namespace

std::string PinyinEngine::spanKey(const Edge& edge) {
  return std::to_string(edge.start) + "-" + std::to_string(edge.end) + "-" + edge.word;
}

PinyinEngine::StepWeights PinyinEngine::stepWeights(const DecodeContext& ctx) const {
  // Abbreviation-heavy input wins over nine-key mode.
  if (ctx.abbrHeavy) {
    return {.mix = abbrMix.value_or(corpusMix),
            .oov = abbrOovPenalty.value_or(oovPenalty),
            .bigramWeight = abbrBigramWeight.value_or(bigramWeight),
            .charWeight = abbrCharWeight.value_or(charWeight),
            .wordPenalty = abbrWordPenalty.value_or(wordPenalty)};
  }
  if (ctx.t9Mode) {
    return {.mix = t9CorpusMix.value_or(corpusMix),
            .oov = t9OovPenalty.value_or(oovPenalty),
            .bigramWeight = t9BigramWeight.value_or(bigramWeight),
            .charWeight = t9CharWeight.value_or(charWeight),
            .wordPenalty = t9WordPenalty.value_or(wordPenalty)};
  }
  return {.mix = corpusMix,
          .oov = oovPenalty,
          .bigramWeight = bigramWeight,
          .charWeight = charWeight,
          .wordPenalty = wordPenalty};
}

Edge PinyinEngine::stepAdjustedEdge(const DecodeContext& ctx, const Edge& edge,
                                    const StepWeights& weights, uint32_t wordHash) const {
  Edge out = edge;
  out.penalty = 0;
  out.lateCost = 0;
  out.sideOnly = false;
  out.score = stepAdjustedScore(ctx, edge, weights, wordHash);
  return out;
}

int64_t PinyinEngine::stepAdjustedScore(const DecodeContext& ctx, const Edge& edge,
                                        const StepWeights& weights, uint32_t wordHash) const {
  std::optional<int64_t> unigram;
  int64_t bonus = 0;
  if (weights.mix > 0) {
    unigram = corpusUnigram(edge.word, edge.syllables, wordHash);
    if (!edge.syllables.empty()) bonus = userBonus(ctx, edge.word, edge.syllables);
  }
  return beamAdjustedScore(edge, weights.mix, weights.oov, unigram, bonus);
}

bool PinyinEngine::isScorableWord(std::string_view word) {
  // Words holding a scalar beyond the supplementary ideographs (rare symbols, private use) cannot
  // be scored by any table. Only a four-byte sequence can encode one, so most words skip decoding.
  for (const unsigned char b : word) {
    if (b >= 0xF0) {
      for (const char32_t c : text::scalars(word)) {
        if (c > 0x1FFFF) return false;
      }
      return true;
    }
  }
  return true;
}

PinyinEngine::CharWindow PinyinEngine::rootCharWindow() const {
  CharWindow window;
  if (!hasLeftContext()) {
    window.c2 = "^";
    return window;
  }
  const size_t k = ctxChars.size();
  if (k >= 3) {
    window.c0 = ctxChars[k - 3];
    window.c1 = ctxChars[k - 2];
    window.c2 = ctxChars[k - 1];
  } else if (k == 2) {
    window.c0 = "^";
    window.c1 = ctxChars[0];
    window.c2 = ctxChars[1];
  } else {
    window.c1 = "^";
    window.c2 = ctxChars[0];
  }
  return window;
}

std::vector<std::string> PinyinEngine::stepHanChars(const Edge& edge,
                                                    std::span<const std::string> characters) {
  std::vector<std::string> out;
  if (edge.syllables.empty()) return out;
  for (const auto& ch : characters) {
    if (text::isHan(ch)) out.push_back(ch);
  }
  return out;
}

int64_t PinyinEngine::innerCharScore(const DecodeContext& ctx,
                                     std::span<const std::string> hanChars) const {
  int64_t sum = 0;
  for (size_t i = 0; i + 3 < hanChars.size(); ++i) {
    sum = saturating::add(sum, charScore4(hanChars[i], hanChars[i + 1], hanChars[i + 2],
                                          hanChars[i + 3], *charLM, ctx.abbrHeavy));
  }
  return sum;
}

int64_t PinyinEngine::stepCharSum(const DecodeContext& ctx, CharWindow& window,
                                  std::span<const std::string> hanChars, int64_t innerScore,
                                  bool atEnd, int64_t endMarkerUnigram) const {
  // Characters from the fourth on see only characters of their own word, which innerScore holds;
  // the window still moves through all of them so the next word sees the right history.
  int64_t sum = innerScore;
  for (size_t k = 0; k < hanChars.size(); ++k) {
    if (k <= 2) {
      sum = saturating::add(sum, charScore4(view(window.c0), view(window.c1), view(window.c2),
                                            hanChars[k], *charLM, ctx.abbrHeavy));
    }
    window.c0 = std::move(window.c1);
    window.c1 = std::move(window.c2);
    window.c2 = hanChars[k];
  }
  if (atEnd) {
    sum = saturating::add(sum, charScore4(view(window.c0), view(window.c1), view(window.c2), "$",
                                          *charLM, ctx.abbrHeavy));
    sum = saturating::sub(sum, endMarkerUnigram);
  }
  return sum;
}

bool PinyinEngine::isWholeWordEdge(const Edge& edge, int64_t n) {
  if (edge.start != 0 || edge.end != n || edge.penalty != 0 || edge.lateCost != 0 ||
      edge.syllables.size() <= 2) {
    return false;
  }
  const auto chars = text::characters(edge.word);
  if (chars.size() != edge.syllables.size()) return false;
  const auto& function = functionChars();
  return std::none_of(chars.begin(), chars.end(),
                      [&](const std::string& c) { return function.contains(c); });
}

int64_t PinyinEngine::longWordStepBonus(const DecodeContext& ctx, const Edge& edge,
                                        int64_t characters) const {
  if (longWordBonus > 0 && !ctx.abbrHeavy && characters >= 4 &&
      static_cast<int64_t>(edge.syllables.size()) == characters) {
    return longWordBonus;
  }
  return 0;
}

std::vector<PinyinEngine::ScoredPath> PinyinEngine::beamSearch(
    DecodeContext& ctx, const std::vector<std::vector<Edge>>& lattice, int64_t n,
    const std::shared_ptr<const BigramModel>& bigram, bool incremental,
    const std::optional<std::string>& memoKey) {
  return searchBeams(ctx, lattice, n, bigram, incremental, memoKey, &ctx.typoSidePaths);
}

std::vector<PinyinEngine::ScoredPath> PinyinEngine::searchBeams(
    DecodeContext& ctx, const std::vector<std::vector<Edge>>& lattice, int64_t n,
    const std::shared_ptr<const BigramModel>& bigram, bool incremental,
    const std::optional<std::string>& memoKey, std::vector<TypoSidePath>* sidePaths) {
  if (auto* profile = profiling()) profile->add("beam.calls");
  if (n < 0) return {};
  const auto positions = static_cast<size_t>(n);

  const StepWeights step = stepWeights(ctx);
  const ModeValues mode = modeValuesFor(ctx, limits_, *this, usesCharModel());
  const int64_t width = mode.width;
  const int64_t reserve = mode.typoReserve;
  const bool withContext = hasLeftContext();
  const auto keepsForced = [&](const Edge& e) { return keepsForcedWord(*ctx.diagForce, e); };
  std::vector<std::vector<const Edge*>> input =
      searchInput(lattice, n, ctx.diagForce && ctx.diagForceMode == 0 ? &*ctx.diagForce : nullptr);

  // The memo of the previous search. Its fingerprint covers every setting that changes a score in
  // the pruned lattice or in the beams, so under an equal one each group of input edges (one
  // start, one end) that repeats the previous search's group prunes to what it pruned to then,
  // and each beam that only such groups reach holds what it held then.
  const bool memoApplies =
      incremental && incrementalBeamSearch && !ctx.diagForce && n <= kMemoMaxLetters;
  BeamConfig config;
  std::vector<std::shared_ptr<const BigramModel>> models;
  std::vector<std::shared_ptr<const void>> sources;
  const BeamMemo* memo = nullptr;
  if (memoApplies) {
    const std::shared_ptr<const BigramModel> charModel = charWeight > 0 ? charLM : nullptr;
    models = {bigram, charModel, charTri, charQuad, wordTri};
    for (const auto& m : models) config.models.push_back(m.get());
    config.weights = {step.bigramWeight, step.charWeight, wordTriWeight, step.mix,
                      sentenceUserBonus};
    config.integers = {step.wordPenalty,
                       mode.width,
                       chatPairBonus,
                       longWordBonus,
                       wholeWordBonus,
                       particleBonus,
                       t9AdaptiveBeamMargin.value_or(std::numeric_limits<int64_t>::max()),
                       fullBeamStateKeep,
                       mode.typoReserve,
                       mode.spanReserve,
                       step.oov,
                       mode.edgesPerSpan,
                       typoLiveTailKeep,
                       user_->count()};
    config.flags = {ctx.abbrHeavy, ctx.t9Mode, fineBeamKey, t9FineBeam, withContext,
                    mode.charModel};
    config.context = ctxLastWord;
    config.contextChars = ctxChars;
    sources = {lexicon_, cloud_, builtinCloudFloor};
    for (const auto& s : sources) config.sources.push_back(s.get());
    // The user words change only through learning and clearing, both of which drop the memo.
    config.sources.push_back(user_.get());

    if (memoKey) {
      if (auto it = caches_.leadMemos.find(*memoKey); it != caches_.leadMemos.end())
        memo = it->second.get();
    } else {
      memo = caches_.beamMemo.get();
    }
    if (memo && (memo->config != config || memo->beams.size() <= memo->pruned.size())) {
      memo = nullptr;
    }
  }

  // The window characters, in the table of the memo (if any) so that the states and edges taken
  // from it keep their meaning.
  WindowChars windowChars;
  if (memo) windowChars.longChars = memo->longChars;

  // Edge pruning: per start position, the best edges per end position plus the typo reserves,
  // each admitted edge with its word facts (character count, chat leads and, with the character
  // model, the Han characters and the 4-gram score of the characters inside the word). The edges
  // of one start and one end form a group; a group whose input repeats the memo's is shared with
  // it as it stands. `pruned` lists each position's admitted edges group after group.
  //
  // `limit` is the first position whose beam a group that is new, changed or gone could reach;
  // beams[1, limit) can come from the memo, and `remap` names every memo edge they reference in
  // the new pruned lattice.
  using GroupPointer = std::shared_ptr<const PrunedGroup>;
  std::vector<std::vector<GroupPointer>> groups(positions);
  std::vector<std::vector<const PrunedEdge*>> pruned(positions);
  int64_t limit = memo ? std::min<int64_t>(n, std::ssize(memo->pruned)) : 0;
  std::vector<std::vector<int64_t>> remap(static_cast<size_t>(limit));
  {
    struct Adjusted {
      const Edge* edge;
      int64_t score;
      uint32_t hash;
      bool typo;
      bool side;
    };
    std::vector<int64_t> mainCount(positions + 1);
    std::vector<int64_t> reserveCount(positions + 1);
    std::vector<int64_t> sideCount(positions + 1);
    std::vector<int64_t> counts(positions + 1);
    std::vector<uint64_t> digests(positions + 1);
    std::vector<const GroupPointer*> previous(positions + 1);
    std::vector<PrunedGroup*> fresh(positions + 1);
    std::vector<Adjusted> adjusted;
    for (size_t p = 0; p < positions; ++p) {
      if (ctx.checkCancelled()) return {};
      const auto& list = input[p];
      std::fill(counts.begin(), counts.end(), 0);
      std::fill(digests.begin(), digests.end(), kDigestSeed);
      std::fill(previous.begin(), previous.end(), nullptr);
      std::fill(fresh.begin(), fresh.end(), nullptr);
      for (const Edge* e : list) {
        const auto end = static_cast<size_t>(e->end);
        ++counts[end];
        // Only a memo reads the digests.
        if (memoApplies) digests[end] = edgeDigest(digests[end], *e);
      }
      const bool remembered = memo && p < memo->pruned.size();
      if (remembered) {
        for (const GroupPointer& g : memo->pruned[p]) {
          const auto end = static_cast<size_t>(g->end);
          if (g->end > 0 && end <= positions && counts[end] == g->count &&
              digests[end] == g->digest) {
            previous[end] = &g;
          } else {
            limit = std::min(limit, g->end);
          }
        }
      }
      for (size_t end = p + 1; end <= positions; ++end) {
        if (counts[end] == 0) continue;
        if (previous[end] != nullptr) {
          groups[p].push_back(*previous[end]);
          continue;
        }
        auto group = std::make_shared<PrunedGroup>();
        group->end = static_cast<int64_t>(end);
        group->count = counts[end];
        group->digest = digests[end];
        fresh[end] = group.get();
        groups[p].push_back(std::move(group));
        if (remembered) limit = std::min(limit, static_cast<int64_t>(end));
      }

      adjusted.clear();
      for (const Edge* e : list) {
        if (fresh[static_cast<size_t>(e->end)] == nullptr) continue;
        const uint32_t hw = BigramModel::hash(e->word);
        adjusted.push_back({e, stepAdjustedScore(ctx, *e, step, hw), hw, e->penalty > 0,
                            e->sideOnly});
      }
      std::stable_sort(adjusted.begin(), adjusted.end(), [](const Adjusted& a, const Adjusted& b) {
        return a.score > b.score;
      });
      std::fill(mainCount.begin(), mainCount.end(), 0);
      std::fill(reserveCount.begin(), reserveCount.end(), 0);
      std::fill(sideCount.begin(), sideCount.end(), 0);
      for (const auto& a : adjusted) {
        if (!isScorableWord(a.edge->word)) continue;
        const auto end = static_cast<size_t>(a.edge->end);
        bool reserved = false;
        if (a.side) {
          if (reserve < 1 || sideCount[end] >= typoLiveTailKeep) continue;
          ++sideCount[end];
          reserved = true;
        } else if (mainCount[end] < mode.edgesPerSpan) {
          ++mainCount[end];
        } else if (a.typo && mode.spanReserve > 0 && reserveCount[end] < mode.spanReserve) {
          ++reserveCount[end];
          reserved = true;
        } else {
          continue;
        }
        // Only admitted edges are copied, as stepAdjustedEdge() would give them, with the inner
        // chat-pair bonus added to the score.
        PrunedEdge& e = fresh[end]->edges.emplace_back();
        e.edge = *a.edge;
        e.edge.penalty = 0;
        e.edge.lateCost = 0;
        e.edge.sideOnly = false;
        e.hash = a.hash;
        e.typo = a.typo;
        e.reserve = reserved;
        const auto chars = text::characters(e.edge.word);
        e.edge.score = saturating::add(a.score, innerChatPairBonus(e.edge.word, chars));
        e.characters = static_cast<int64_t>(chars.size());
        e.chatLeads = chatLeadSets(chars);
        if (!mode.charModel) continue;
        e.hanChars = stepHanChars(e.edge, chars);
        e.innerCharScore = innerCharScore(ctx, e.hanChars);
        e.hanIds.reserve(e.hanChars.size());
        for (const auto& ch : e.hanChars) e.hanIds.push_back(windowChars.id(std::string_view(ch)));
      }
      for (const GroupPointer& g : groups[p]) {
        for (const PrunedEdge& e : g->edges) pruned[p].push_back(&e);
      }

      // A shared group keeps its edges' order, so its edges move as one block.
      if (remembered && static_cast<int64_t>(p) < limit) {
        auto& to = remap[p];
        for (const GroupPointer& old : memo->pruned[p]) {
          int64_t at = 0;
          bool shared = false;
          for (const GroupPointer& g : groups[p]) {
            if (g == old) {
              shared = true;
              break;
            }
            at += std::ssize(g->edges);
          }
          for (int64_t k = 0; k < std::ssize(old->edges); ++k) to.push_back(shared ? at + k : -1);
        }
      }
    }
  }
  if (ctx.diagForce && n > 0 && ctx.diagForceMode == 1) {
    for (auto& list : pruned) {
      std::erase_if(list, [&](const PrunedEdge* e) { return !keepsForced(e->edge); });
    }
  }

  // Whole words: clean first-position edges that span the input with one syllable per character
  // and no function character.
  std::set<std::string, std::less<>> wholeWords;
  if (mode.wholeWords && n > 0 && wholeWordBonus > 0) {
    for (const Edge* e : input[0]) {
      if (isWholeWordEdge(*e, n)) wholeWords.insert(e->word);
    }
  }

  std::vector<Beam> beams(positions + 1);
  const auto rootChatLeads = withContext ? chatLeadSets(text::characters(ctxLastWord))
                                         : std::vector<const std::set<std::string, std::less<>>*>{};

  // Resume from the memo: beams below the limit are copied instead of searched again.
  int64_t resume = 1;
  if (memo && limit >= 2) {
    bool mapped = true;
    for (int64_t q = 1; q < limit && mapped; ++q) {
      Beam copy = memo->beams[static_cast<size_t>(q)];
      for (auto& s : copy) {
        const auto start = static_cast<size_t>(s.start);
        if (s.start < 0 || s.start >= limit || s.edge < 0 ||
            s.edge >= std::ssize(remap[start]) || remap[start][static_cast<size_t>(s.edge)] < 0) {
          mapped = false;
          break;
        }
        s.edge = remap[start][static_cast<size_t>(s.edge)];
      }
      beams[static_cast<size_t>(q)] = std::move(copy);
    }
    if (mapped) {
      resume = limit;
    } else {
      for (int64_t q = 1; q < limit; ++q) beams[static_cast<size_t>(q)].clear();
    }
  }
  if (auto* profile = profiling(); memoApplies && profile) {
    profile->add("memo.calls");
    profile->add("memo.restartFrac", static_cast<double>(resume - 1) /
                                         static_cast<double>(std::max<int64_t>(n - 1, 1)));
    if (resume <= 1) profile->add("memo.miss");
  }
  const uint32_t endMarker = windowChars.id(std::string_view("$"));
  const int64_t endMarkerUnigram =
      mode.charModel ? charLM->unigram(BigramModel::sentenceEnd).value_or(0) : 0;

  // The root: the left context supplies the previous word and the character window.
  {
    BeamState root;
    if (withContext) root.hash = BigramModel::hash(ctxLastWord);
    const CharWindow window = rootCharWindow();
    root.c0 = windowChars.idOrNone(window.c0);
    root.c1 = windowChars.idOrNone(window.c1);
    root.c2 = windowChars.idOrNone(window.c2);
    beams[0].push_back(root);
  }

  // The 4-gram terms of a word's first three characters against the window (which moves through
  // all of them; the characters after the third see only their own word, whose score is
  // `innerScore`), and the end marker when the word ends the input: stepCharSum on window
  // characters.
  const auto charSum = [&](uint32_t (&window)[3], const std::vector<uint32_t>& han,
                           int64_t innerScore, bool atEnd) {
    std::array<char, 4> b0{}, b1{}, b2{}, b3{};
    const auto score = [&](uint32_t c) {
      if (const int64_t* known = memoCharScore4(window[0], window[1], window[2], c, ctx.abbrHeavy))
        return *known;
      return charScore4(windowChars.text(window[0], b0), windowChars.text(window[1], b1),
                        windowChars.text(window[2], b2), *windowChars.text(c, b3), *charLM,
                        ctx.abbrHeavy);
    };
    int64_t sum = innerScore;
    for (size_t k = 0; k < han.size(); ++k) {
      if (k <= 2) sum = saturating::add(sum, score(han[k]));
      window[0] = window[1];
      window[1] = window[2];
      window[2] = han[k];
    }
    if (atEnd) {
      sum = saturating::add(sum, score(endMarker));
      sum = saturating::sub(sum, endMarkerUnigram);
    }
    return sum;
  };

  // Ceilings of the word-pair and character terms, from the largest values the tables hold. Most
  // steps of a keystroke lead nowhere: a step that cannot rise above the last state of a full beam
  // is not admitted, and one that cannot rise above the last of a full side list (or is no typo,
  // or has no side list to go to) does not enter that either. Such a step changes nothing, so its
  // table searches are skipped when even the ceilings leave it below both. The ceilings hold for
  // non-negative weights only; any other weight turns the shortcut off.
  const bool triples = wordTri != nullptr && wordTriWeight > 0;
  const std::optional<int64_t> charCeiling = charScore4Ceiling(ctx.abbrHeavy);
  const bool boundable = developer_.skipHopelessSteps && step.bigramWeight >= 0 &&
                         step.charWeight >= 0 && (!mode.charModel || charCeiling.has_value());
  // A word's hash may be any token half, a back-off one included, so the pair tables' ceilings
  // take their back-off weights in too.
  const auto largestAnswer = [](const BigramModel& model) {
    return std::max<int64_t>(
        {0, model.largestValue().value_or(0), model.largestBackoff().value_or(0)});
  };
  int64_t pairCeiling = 0;
  if (bigram) {
    pairCeiling = truncatedInt(static_cast<double>(largestAnswer(*bigram)) * step.bigramWeight);
  }
  if (triples) {
    pairCeiling = saturating::add(
        pairCeiling, truncatedInt(static_cast<double>(largestAnswer(*wordTri)) * wordTriWeight));
  }
  pairCeiling = saturating::add(pairCeiling, std::max<int64_t>(0, chatPairBonus));
  // The character term's ceiling for edge `e`: charSum's terms, each at the ceiling.
  const auto charTermCeiling = [&](const PrunedEdge& e, bool atEnd) -> int64_t {
    if (!mode.charModel || e.hanIds.empty()) return 0;
    int64_t sum = e.innerCharScore;
    for (size_t k = 0; k < std::min<size_t>(3, e.hanIds.size()); ++k) {
      sum = saturating::add(sum, *charCeiling);
    }
    if (atEnd) sum = saturating::sub(saturating::add(sum, *charCeiling), endMarkerUnigram);
    return truncatedInt(static_cast<double>(sum) * step.charWeight);
  };

  // Extension, position by position; every edge goes from a state at its start to the beam at its
  // end, which lies ahead of the position being read. A beam holds its main states by score and
  // then its side list; the two are kept apart until the search reaches the beam's position.
  std::vector<Beam> sides(positions + 1);
  const auto closeBeam = [&](size_t q) {
    beams[q].insert(beams[q].end(), sides[q].begin(), sides[q].end());
    sides[q].clear();
  };
  for (size_t p = 0; p < positions; ++p) {
    if (ctx.checkCancelled()) return {};
    closeBeam(p);
    if (beams[p].empty()) continue;
    // Every edge from here that ends before `resume` has its state in a beam taken from the memo.
    if (std::none_of(pruned[p].begin(), pruned[p].end(),
                     [&](const PrunedEdge* e) { return e->edge.end >= resume; })) {
      continue;
    }
    for (size_t i = 0; i < beams[p].size(); ++i) {
      if (ctx.checkCancelled()) return {};
      const BeamState& s = beams[p][i];
      const PrunedEdge* last =
          s.edge >= 0 ? pruned[static_cast<size_t>(s.start)][static_cast<size_t>(s.edge)]
                      : nullptr;
      const std::string_view w1 = last ? std::string_view(last->edge.word)
                                       : (withContext ? std::string_view(ctxLastWord) : "");
      const auto& w1Leads = last ? last->chatLeads : rootChatLeads;
      std::optional<uint32_t> tripleHistory;
      if (last && triples) {
        const BeamState& before = beams[static_cast<size_t>(s.start)][static_cast<size_t>(s.prev)];
        if (before.edge >= 0) {
          const auto& w0 =
              pruned[static_cast<size_t>(before.start)][static_cast<size_t>(before.edge)]->edge.word;
          std::string joined;
          joined.reserve(w0.size() + 1 + w1.size());
          joined.append(w0).append("|").append(w1);
          tripleHistory = BigramModel::hash(joined);
        }
      }

      for (size_t j = 0; j < pruned[p].size(); ++j) {
        const PrunedEdge& e = *pruned[p][j];
        if (e.edge.end < resume) continue;
        const bool atEnd = e.edge.end == n;

        const int64_t longWord = longWordStepBonus(ctx, e.edge, e.characters);
        const bool wholeWord =
            p == 0 && atEnd && wholeWordBonus > 0 && wholeWords.contains(e.edge.word);
        const int64_t particle = sentenceFinalParticleBonus(e.edge, n);
        // Every step is monotone, so ceilings put in give a ceiling out.
        const auto totalOf = [&](int64_t pair, int64_t charTerm) {
          int64_t total = saturating::add(
              saturating::sub(saturating::add(s.score, e.edge.score), step.wordPenalty),
              saturating::add(pair, charTerm));
          total = saturating::add(total, longWord);
          if (wholeWord) total = saturating::add(total, wholeWordBonus);
          return saturating::add(total, particle);
        };
        // Whether a candidate scoring `bound` at most would leave both lists as they are: the main
        // states when full and none below it, the side list when it takes no typo states here or
        // is full and none below it.
        const bool typo = s.typo || e.typo;
        const Beam& ahead = beams[static_cast<size_t>(e.edge.end)];
        const Beam& aheadSide = sides[static_cast<size_t>(e.edge.end)];
        const auto changesNothing = [&](int64_t bound) {
          const bool sideTakes =
              typo && reserve > 0 &&
              !(std::ssize(aheadSide) >= reserve && aheadSide.back().score >= bound);
          if (sideTakes) return false;
          if (s.extra || e.reserve) return true;
          return std::ssize(ahead) >= width && !ahead.empty() && ahead.back().score >= bound;
        };
        const int64_t charBound = boundable ? charTermCeiling(e, atEnd) : 0;
        if (boundable && changesNothing(totalOf(pairCeiling, charBound))) {
          if (auto* profile = profiling()) profile->add("beam.skipped");
          continue;
        }

        // Word pair, word triple and the chat pair across the two words.
        int64_t pair = 0;
        if (last || withContext) {
          if (bigram)
            pair = truncatedInt(static_cast<double>(bigram->bonus(s.hash, e.hash)) *
                                step.bigramWeight);
          if (tripleHistory) {
            if (const auto v = wordTri->lookup(*tripleHistory, e.hash)) {
              pair = saturating::add(pair, truncatedInt(static_cast<double>(*v) * wordTriWeight));
            }
          }
          for (const auto* followers : w1Leads) {
            if (followers->contains(e.edge.word)) {
              pair = saturating::add(pair, chatPairBonus);
              break;
            }
          }
        }

        if (boundable && changesNothing(totalOf(pair, charBound))) {
          if (auto* profile = profiling()) profile->add("beam.skipped");
          continue;
        }

        // Characters against their three predecessors in the running sentence.
        int64_t charTerm = 0;
        uint32_t window[3] = {s.c0, s.c1, s.c2};
        if (mode.charModel && !e.hanIds.empty()) {
          const int64_t sum = charSum(window, e.hanIds, e.innerCharScore, atEnd);
          charTerm = truncatedInt(static_cast<double>(sum) * step.charWeight);
        }

        const int64_t total = totalOf(pair, charTerm);

        BeamState x;
        x.score = total;
        x.hash = e.hash;
        x.edge = static_cast<int64_t>(j);
        x.start = static_cast<int64_t>(p);
        x.prev = static_cast<int64_t>(i);
        x.c0 = window[0];
        x.c1 = window[1];
        x.c2 = window[2];
        x.typo = s.typo || e.typo;

        // Insertion into the beam at the edge's end (its main states, by score) or its side list.
        Beam& target = beams[static_cast<size_t>(e.edge.end)];
        Beam& side = sides[static_cast<size_t>(e.edge.end)];
        const auto insert = [&] {
          auto at = std::find_if(target.begin(), target.end(),
                                 [&](const BeamState& b) { return b.score < total; });
          target.insert(at, x);
          if (static_cast<int64_t>(target.size()) > width) {
            const BeamState dropped = target.back();
            target.pop_back();
            offerSide(side, dropped, reserve);
          }
        };
        // `victim` is the state of the same key that the new one must beat, or end() when the
        // key still has room; then only a full beam's last state can turn it away.
        const auto admit = [&](Beam::iterator victim) {
          if (victim != target.end()) {
            if (victim->score >= total) {
              offerSide(side, x, reserve);
            } else {
              const BeamState replaced = *victim;
              target.erase(victim);
              offerSide(side, replaced, reserve);
              insert();
            }
          } else if (static_cast<int64_t>(target.size()) >= width && !target.empty() &&
                     target.back().score >= total) {
            offerSide(side, x, reserve);
          } else {
            insert();
          }
        };
        if (s.extra || e.reserve) {
          offerSide(side, x, reserve);
        } else if (mode.statesPerKey == 1) {
          auto same = std::find_if(target.begin(), target.end(), [&](const BeamState& y) {
            return y.hash == x.hash && (!mode.fineKey || sameWindow(y, x));
          });
          admit(same);
        } else {
          int64_t count = 0;
          auto lowest = target.end();
          for (auto it = target.begin(); it != target.end(); ++it) {
            if (it->hash != x.hash) continue;
            ++count;
            lowest = it;
          }
          admit(count >= mode.statesPerKey ? lowest : target.end());
        }
        // Nine-key input keeps no side list (no typo reserve), so this trims main states only.
        if (ctx.t9Mode && t9AdaptiveBeamMargin && !target.empty()) {
          const int64_t best = target.front().score;
          const auto keep = static_cast<size_t>(std::max<int64_t>(0, std::min<int64_t>(width, 6)));
          while (target.size() > keep &&
                 saturating::sub(best, target.back().score) > *t9AdaptiveBeamMargin) {
            target.pop_back();
          }
        }
      }
    }
  }

  closeBeam(positions);

  const Beam& final = beams[positions];
  if (debug_.beam) logFinalBeam(final, pruned, beams);

  if (sidePaths) {
    sidePaths->clear();
    if (reserve >= 1) {
      for (const bool sidePass : {true, false}) {
        for (const auto& state : final) {
          if (state.extra != sidePass) continue;
          sidePaths->push_back(
              {state.score, pathOf(state, pruned, beams), state.typo, state.extra});
        }
      }
    }
  }
  std::vector<ScoredPath> out;
  for (const auto& state : final) {
    if (!state.extra) out.push_back({state.score, pathOf(state, pruned, beams)});
  }

  // The memo takes the pruned lattice and the beams, which nothing reads after this.
  if (memoApplies) {
    auto next = std::make_shared<BeamMemo>();
    next->config = std::move(config);
    next->models = std::move(models);
    next->sources = std::move(sources);
    next->pruned = std::move(groups);
    next->beams = std::move(beams);
    next->longChars = std::move(windowChars.longChars);
    if (memoKey) {
      if (caches_.leadMemos.size() >= kLeadMemoLimit && !caches_.leadMemos.contains(*memoKey))
        caches_.leadMemos.clear();
      caches_.leadMemos[*memoKey] = std::move(next);
    } else {
      caches_.beamMemo = std::move(next);
    }
  }

  return out;
}

}  // namespace torvik
