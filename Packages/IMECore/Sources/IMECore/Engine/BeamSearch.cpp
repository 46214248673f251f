#include "IMECore/Engine/BeamSearch.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "Foundation/Logger.h"
#include "IMECore/Bigram/BigramModel.h"
#include "IMECore/Engine/KeyLayout.h"
#include "IMECore/Engine/Saturating.h"
#include "IMECore/Text/Text.h"
#include "IMECore/UserLexicon/UserLexicon.h"

namespace torvik {
namespace {

using BeamState = Decoder::BeamState;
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
beam::ChatLeads chatLeadSets(std::span<const std::string> chars) {
  beam::ChatLeads out;
  if (chars.empty()) return out;
  const auto& table = Decoder::chatPairs();
  for (size_t k = std::min<size_t>(3, chars.size()); k >= 1; --k) {
    std::string suffix;
    for (size_t i = chars.size() - k; i < chars.size(); ++i) suffix += chars[i];
    if (auto it = table.find(suffix); it != table.end()) out.push_back(&it->second);
  }
  return out;
}

// The search's widths and reserves: abbreviation-heavy input wins over the layout's.
beam::ModeValues modeValuesFor(const DecodeContext& ctx, const SearchLimits& limits,
                               const EngineTuning& tuning, bool charModel) {
  beam::ModeValues mode;
  if (ctx.abbrHeavy) {
    mode.width = std::max(limits.beamWidth, limits.abbrBeamWidth);
    mode.edgesPerSpan = std::max(limits.edgesPerSpan, limits.abbrEdgesPerSpan);
  } else {
    static_cast<SearchShape&>(mode) = ctx.layout().searchShape(limits, tuning);
    mode.wholeWords = true;
  }
  mode.fineKey = (ctx.abbrHeavy && tuning.fineBeamKey) || ctx.layout().fineBeam(tuning);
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
    Decoder::debugLog().debug("{}", platform::Private(line));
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

namespace beam {

uint32_t WindowChars::longId(std::string_view c) {
  auto it = std::find(longChars.begin(), longChars.end(), c);
  if (it == longChars.end()) it = longChars.insert(longChars.end(), std::string(c));
  return (static_cast<uint32_t>(it - longChars.begin()) << 8) | 0xFF;
}

}  // namespace beam

struct Decoder::BeamSearch::PruneScratch {
  // An input edge as pruning ranks it: its step-adjusted score and word hash.
  struct Adjusted {
    const Edge* edge;
    int64_t score;
    uint32_t hash;
    bool typo;
    bool side;
  };

  explicit PruneScratch(size_t positions)
      : mainCount(positions + 1),
        reserveCount(positions + 1),
        sideCount(positions + 1),
        counts(positions + 1),
        digests(positions + 1),
        previous(positions + 1),
        fresh(positions + 1) {}

  // Per end position: edges admitted to the main list, through the typo reserve and to the side
  // list; input edges and their digest; the memo group shared as it stands, or the new group.
  std::vector<int64_t> mainCount;
  std::vector<int64_t> reserveCount;
  std::vector<int64_t> sideCount;
  std::vector<int64_t> counts;
  std::vector<uint64_t> digests;
  std::vector<const GroupPointer*> previous;
  std::vector<decoder::PrunedGroup*> fresh;
  std::vector<Adjusted> adjusted;
};

struct Decoder::BeamSearch::From {
  const BeamState& state;
  int64_t index;                          // of `state` in its beam
  const PrunedEdge* last;                 // the edge that led to `state`; null at the root
  const beam::ChatLeads& leads;           // the chat-pair follower sets of the last word
  std::optional<uint32_t> tripleHistory;  // hash of "w0|w1" when the word triples apply
};

Decoder::BeamSearch::BeamSearch(const Decoder& engine, DecodeContext& ctx, EngineCaches& caches,
                                const std::vector<std::vector<Edge>>& lattice, int64_t n,
                                const std::shared_ptr<const BigramModel>& bigram)
    : engine(engine),
      ctx(ctx),
      caches(caches),
      n(n),
      positions(static_cast<size_t>(n)),
      bigram(bigram),
      step(engine.stepWeights(ctx)),
      mode(modeValuesFor(ctx, engine.limits_, engine.tuning_, engine.usesCharModel())),
      withContext(engine.hasLeftContext()),
      input(searchInput(lattice, n,
                        ctx.diagForce && ctx.diagForceMode == 0 ? &*ctx.diagForce : nullptr)),
      groups(positions),
      pruned(positions),
      beams(positions + 1),
      sides(positions + 1) {}

// The memo of the previous search. Its fingerprint covers every setting that changes a score in
// the pruned lattice or in the beams, so under an equal one each group of input edges (one start,
// one end) that repeats the previous search's group prunes to what it pruned to then, and each
// beam that only such groups reach holds what it held then.
void Decoder::BeamSearch::findMemo(bool incremental, const std::optional<std::string>& memoKey) {
  memoApplies =
      incremental && engine.tuning_.incrementalBeamSearch && !ctx.diagForce && n <= kMemoMaxLetters;
  if (!memoApplies) return;
  const Decoder& e = engine;
  const std::shared_ptr<const BigramModel> charModel =
      e.tuning_.charWeight > 0 ? e.models_->charLM : nullptr;
  models = {bigram, charModel, e.models_->charTri, e.models_->charQuad, e.models_->wordTri};
  for (const auto& m : models) config.models.push_back(m.get());
  config.weights = {step.bigramWeight, step.charWeight, e.tuning_.wordTriWeight, step.mix,
                    e.tuning_.sentenceUserBonus};
  config.integers = {step.wordPenalty,
                     mode.width,
                     e.tuning_.chatPairBonus,
                     e.tuning_.longWordBonus,
                     e.tuning_.wholeWordBonus,
                     e.tuning_.particleBonus,
                     e.tuning_.t9AdaptiveBeamMargin.value_or(std::numeric_limits<int64_t>::max()),
                     e.tuning_.fullBeamStateKeep,
                     mode.typoReserve,
                     mode.spanReserve,
                     step.oov,
                     mode.edgesPerSpan,
                     e.tuning_.typoLiveTailKeep,
                     e.user_->count()};
  config.flags = {ctx.abbrHeavy,         ctx.layout().road() == KeyLayout::Road::nineKey,
                  e.tuning_.fineBeamKey, e.tuning_.t9FineBeam,
                  withContext,           mode.charModel};
  config.context = e.ctxLastWord;
  config.contextChars = e.ctxChars;
  sources = {e.models_->lexicon, e.models_->cloud, e.models_->builtinCloudFloor};
  for (const auto& s : sources) config.sources.push_back(s.get());
  // The user words change only through learning and clearing, both of which drop the memo.
  config.sources.push_back(e.user_.get());

  if (memoKey) {
    if (auto it = caches.leadMemos.find(*memoKey); it != caches.leadMemos.end())
      memo = it->second.get();
  } else {
    memo = caches.beamMemo.get();
  }
  if (memo && (memo->config != config || memo->beams.size() <= memo->pruned.size())) {
    memo = nullptr;
  }
  // The window characters, in the table of the memo (if any) so that the states and edges taken
  // from it keep their meaning.
  if (memo) windowChars.longChars = memo->longChars;
}

// Edge pruning: per start position, the best edges per end position plus the typo reserves, each
// admitted edge with its word facts (character count, chat leads and, with the character model,
// the Han characters and the 4-gram score of the characters inside the word). The edges of one
// start and one end form a group; a group whose input repeats the memo's is shared with it as it
// stands. `pruned` lists each position's admitted edges group after group.
//
// `limit` is the first position whose beam a group that is new, changed or gone could reach;
// beams[1, limit) can come from the memo, and `remap` names every memo edge they reference in the
// new pruned lattice.
bool Decoder::BeamSearch::pruneLattice() {
  limit = memo ? std::min<int64_t>(n, std::ssize(memo->pruned)) : 0;
  remap.resize(static_cast<size_t>(limit));
  PruneScratch scratch(positions);
  for (size_t p = 0; p < positions; ++p) {
    if (ctx.checkCancelled()) return false;
    groupByEnd(p, scratch);
    admitEdges(p, scratch);
    for (const GroupPointer& g : groups[p]) {
      for (const PrunedEdge& e : g->edges) pruned[p].push_back(&e);
    }
    remapMemoEdges(p);
  }
  return true;
}

// The groups of position `p`: the memo's where its input repeats (same count and digest), fresh
// empty ones elsewhere; a memo group that differs or is gone lowers `limit` to its end.
void Decoder::BeamSearch::groupByEnd(size_t p, PruneScratch& scratch) {
  std::fill(scratch.counts.begin(), scratch.counts.end(), 0);
  std::fill(scratch.digests.begin(), scratch.digests.end(), kDigestSeed);
  std::fill(scratch.previous.begin(), scratch.previous.end(), nullptr);
  std::fill(scratch.fresh.begin(), scratch.fresh.end(), nullptr);
  for (const Edge* e : input[p]) {
    const auto end = static_cast<size_t>(e->end);
    ++scratch.counts[end];
    // Only a memo reads the digests.
    if (memoApplies) scratch.digests[end] = edgeDigest(scratch.digests[end], *e);
  }
  const bool remembered = memo && p < memo->pruned.size();
  if (remembered) {
    for (const GroupPointer& g : memo->pruned[p]) {
      const auto end = static_cast<size_t>(g->end);
      if (g->end > 0 && end <= positions && scratch.counts[end] == g->count &&
          scratch.digests[end] == g->digest) {
        scratch.previous[end] = &g;
      } else {
        limit = std::min(limit, g->end);
      }
    }
  }
  for (size_t end = p + 1; end <= positions; ++end) {
    if (scratch.counts[end] == 0) continue;
    if (scratch.previous[end] != nullptr) {
      groups[p].push_back(*scratch.previous[end]);
      continue;
    }
    auto group = std::make_shared<decoder::PrunedGroup>();
    group->end = static_cast<int64_t>(end);
    group->count = scratch.counts[end];
    group->digest = scratch.digests[end];
    scratch.fresh[end] = group.get();
    groups[p].push_back(std::move(group));
    if (remembered) limit = std::min(limit, static_cast<int64_t>(end));
  }
}

// Fills the fresh groups of position `p`: its input edges best first by step-adjusted score, up
// to the mode's edges per span, then typo edges into the span reserve and side-only edges into
// the live-tail list (both only while typo paths have room).
void Decoder::BeamSearch::admitEdges(size_t p, PruneScratch& scratch) {
  const int64_t reserve = mode.typoReserve;
  auto& adjusted = scratch.adjusted;
  adjusted.clear();
  for (const Edge* e : input[p]) {
    if (scratch.fresh[static_cast<size_t>(e->end)] == nullptr) continue;
    const uint32_t hw = BigramModel::hash(e->word);
    adjusted.push_back(
        {e, engine.stepAdjustedScore(ctx, *e, step, hw), hw, e->penalty > 0, e->sideOnly});
  }
  std::stable_sort(adjusted.begin(), adjusted.end(),
                   [](const PruneScratch::Adjusted& a, const PruneScratch::Adjusted& b) {
                     return a.score > b.score;
                   });
  std::fill(scratch.mainCount.begin(), scratch.mainCount.end(), 0);
  std::fill(scratch.reserveCount.begin(), scratch.reserveCount.end(), 0);
  std::fill(scratch.sideCount.begin(), scratch.sideCount.end(), 0);
  for (const auto& a : adjusted) {
    if (!isScorableWord(a.edge->word)) continue;
    const auto end = static_cast<size_t>(a.edge->end);
    bool reserved = false;
    if (a.side) {
      if (reserve < 1 || scratch.sideCount[end] >= engine.tuning_.typoLiveTailKeep) continue;
      ++scratch.sideCount[end];
      reserved = true;
    } else if (scratch.mainCount[end] < mode.edgesPerSpan) {
      ++scratch.mainCount[end];
    } else if (a.typo && mode.spanReserve > 0 && scratch.reserveCount[end] < mode.spanReserve) {
      ++scratch.reserveCount[end];
      reserved = true;
    } else {
      continue;
    }
    // Only admitted edges are copied, as stepAdjustedEdge() would give them, with the inner
    // chat-pair bonus added to the score.
    PrunedEdge& e = scratch.fresh[end]->edges.emplace_back();
    e.edge = *a.edge;
    e.edge.penalty = 0;
    e.edge.lateCost = 0;
    e.edge.sideOnly = false;
    e.hash = a.hash;
    e.typo = a.typo;
    e.reserve = reserved;
    const auto chars = text::characters(e.edge.word);
    e.edge.score = saturating::add(a.score, engine.innerChatPairBonus(e.edge.word, chars));
    e.characters = static_cast<int64_t>(chars.size());
    e.chatLeads = chatLeadSets(chars);
    if (!mode.charModel) continue;
    e.hanChars = stepHanChars(e.edge, chars);
    e.innerCharScore = engine.innerCharScore(ctx, e.hanChars);
    e.hanIds.reserve(e.hanChars.size());
    for (const auto& ch : e.hanChars) e.hanIds.push_back(windowChars.id(std::string_view(ch)));
  }
}

// Where the memo's edges of position `p` lie in the new pruned lattice, while `p` is below
// `limit`: a shared group keeps its edges' order, so its edges move as one block; the edges of a
// group that is not shared are gone (-1).
void Decoder::BeamSearch::remapMemoEdges(size_t p) {
  if (!memo || p >= memo->pruned.size() || static_cast<int64_t>(p) >= limit) return;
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

// A context forcing a path after pruning keeps only the forced words' edges.
void Decoder::BeamSearch::keepForcedEdgesOnly() {
  if (!ctx.diagForce || n <= 0 || ctx.diagForceMode != 1) return;
  for (auto& list : pruned) {
    std::erase_if(list,
                  [&](const PrunedEdge* e) { return !keepsForcedWord(*ctx.diagForce, e->edge); });
  }
}

// Whole words: clean first-position edges that span the input with one syllable per character
// and no function character.
void Decoder::BeamSearch::collectWholeWords() {
  if (!mode.wholeWords || n <= 0 || engine.tuning_.wholeWordBonus <= 0) return;
  for (const Edge* e : input[0]) {
    if (isWholeWordEdge(*e, n)) wholeWords.insert(e->word);
  }
}

// Resume from the memo: beams below the limit are copied instead of searched again, their states'
// edges renumbered through `remap`; any state whose edge is gone drops them all.
void Decoder::BeamSearch::resumeFromMemo() {
  if (memo && limit >= 2) {
    bool mapped = true;
    for (int64_t q = 1; q < limit && mapped; ++q) {
      Beam copy = memo->beams[static_cast<size_t>(q)];
      for (auto& s : copy) {
        const auto start = static_cast<size_t>(s.start);
        if (s.start < 0 || s.start >= limit || s.edge < 0 || s.edge >= std::ssize(remap[start]) ||
            remap[start][static_cast<size_t>(s.edge)] < 0) {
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
  if (auto* profile = engine.profiling(); memoApplies && profile) {
    profile->add("memo.calls");
    profile->add("memo.restartFrac", static_cast<double>(resume - 1) /
                                         static_cast<double>(std::max<int64_t>(n - 1, 1)));
    if (resume <= 1) profile->add("memo.miss");
  }
}

// The root: the left context supplies the previous word, its chat leads and the character window.
void Decoder::BeamSearch::plantRoot() {
  if (withContext) rootChatLeads = chatLeadSets(text::characters(engine.ctxLastWord));
  endMarker = windowChars.id(std::string_view("$"));
  endMarkerUnigram =
      mode.charModel ? engine.models_->charLM->unigram(BigramModel::sentenceEnd).value_or(0) : 0;
  BeamState root;
  if (withContext) root.hash = BigramModel::hash(engine.ctxLastWord);
  const CharWindow window = engine.rootCharWindow();
  root.c0 = windowChars.idOrNone(window.c0);
  root.c1 = windowChars.idOrNone(window.c1);
  root.c2 = windowChars.idOrNone(window.c2);
  beams[0].push_back(root);
}

// Ceilings of the word-pair and character terms, from the largest values the tables hold. Most
// steps of a keystroke lead nowhere: a step that cannot rise above the last state of a full beam
// is not admitted, and one that cannot rise above the last of a full side list (or is no typo, or
// has no side list to go to) does not enter that either. Such a step changes nothing, so its table
// searches are skipped when even the ceilings leave it below both. The ceilings hold for
// non-negative weights only; any other weight turns the shortcut off.
void Decoder::BeamSearch::settleCeilings() {
  triples = engine.models_->wordTri != nullptr && engine.tuning_.wordTriWeight > 0;
  charCeiling = engine.charScore4Ceiling(ctx.abbrHeavy);
  boundable = engine.developer_.skipHopelessSteps && step.bigramWeight >= 0 &&
              step.charWeight >= 0 && (!mode.charModel || charCeiling.has_value());
  // A word's hash may be any token half, a back-off one included, so the pair tables' ceilings
  // take their back-off weights in too.
  const auto largestAnswer = [](const BigramModel& model) {
    return std::max<int64_t>(
        {0, model.largestValue().value_or(0), model.largestBackoff().value_or(0)});
  };
  pairCeiling = 0;
  if (bigram) {
    pairCeiling = truncatedInt(static_cast<double>(largestAnswer(*bigram)) * step.bigramWeight);
  }
  if (triples) {
    pairCeiling = saturating::add(
        pairCeiling, truncatedInt(static_cast<double>(largestAnswer(*engine.models_->wordTri)) *
                                  engine.tuning_.wordTriWeight));
  }
  pairCeiling = saturating::add(pairCeiling, std::max<int64_t>(0, engine.tuning_.chatPairBonus));
}

// The character term's ceiling for edge `e`: charSum's terms, each at the ceiling.
int64_t Decoder::BeamSearch::charTermCeiling(const PrunedEdge& e, bool atEnd) const {
  if (!mode.charModel || e.hanIds.empty()) return 0;
  int64_t sum = e.innerCharScore;
  for (size_t k = 0; k < std::min<size_t>(3, e.hanIds.size()); ++k) {
    sum = saturating::add(sum, *charCeiling);
  }
  if (atEnd) sum = saturating::sub(saturating::add(sum, *charCeiling), endMarkerUnigram);
  return truncatedInt(static_cast<double>(sum) * step.charWeight);
}

// A beam holds its main states by score and then its side list; the two are kept apart until the
// search reaches the beam's position.
void Decoder::BeamSearch::closeBeam(size_t q) {
  beams[q].insert(beams[q].end(), sides[q].begin(), sides[q].end());
  sides[q].clear();
}

// Extension, position by position; every edge goes from a state at its start to the beam at its
// end, which lies ahead of the position being read.
bool Decoder::BeamSearch::extendAll() {
  for (size_t p = 0; p < positions; ++p) {
    if (ctx.checkCancelled()) return false;
    closeBeam(p);
    if (beams[p].empty()) continue;
    // Every edge from here that ends before `resume` has its state in a beam taken from the memo.
    if (std::none_of(pruned[p].begin(), pruned[p].end(),
                     [&](const PrunedEdge* e) { return e->edge.end >= resume; })) {
      continue;
    }
    settleEdgeBonuses(p);
    for (size_t i = 0; i < beams[p].size(); ++i) {
      if (ctx.checkCancelled()) return false;
      extendState(p, i);
    }
  }
  closeBeam(positions);
  return true;
}

// The bonuses of the edges from position `p`, which depend on the edge and the input alone: worked
// out once per position rather than once per state that takes the edge.
void Decoder::BeamSearch::settleEdgeBonuses(size_t p) {
  bonuses.resize(pruned[p].size());
  for (size_t j = 0; j < pruned[p].size(); ++j) {
    const PrunedEdge& e = *pruned[p][j];
    const bool atEnd = e.edge.end == n;
    bonuses[j] = {.longWord = engine.longWordStepBonus(ctx, e.edge, e.characters),
                  .wholeWord = p == 0 && atEnd && engine.tuning_.wholeWordBonus > 0 &&
                               wholeWords.contains(e.edge.word),
                  .particle = engine.sentenceFinalParticleBonus(e.edge, n)};
  }
}

// Every edge from position `p` after state `i` of its beam. Extensions only reach beams ahead of
// `p`, so the state stays where it is meanwhile.
void Decoder::BeamSearch::extendState(size_t p, size_t i) {
  const BeamState& s = beams[p][i];
  const PrunedEdge* last =
      s.edge >= 0 ? pruned[static_cast<size_t>(s.start)][static_cast<size_t>(s.edge)] : nullptr;
  std::optional<uint32_t> tripleHistory;
  if (last && triples) {
    const BeamState& before = beams[static_cast<size_t>(s.start)][static_cast<size_t>(s.prev)];
    if (before.edge >= 0) {
      const auto& w0 =
          pruned[static_cast<size_t>(before.start)][static_cast<size_t>(before.edge)]->edge.word;
      const std::string_view w1 = last->edge.word;
      std::string joined;
      joined.reserve(w0.size() + 1 + w1.size());
      joined.append(w0).append("|").append(w1);
      tripleHistory = BigramModel::hash(joined);
    }
  }
  const From from{.state = s,
                  .index = static_cast<int64_t>(i),
                  .last = last,
                  .leads = last ? last->chatLeads : rootChatLeads,
                  .tripleHistory = tripleHistory};
  extendOverEdges(from, p);
}

// The steps from state `from` over every edge of position `p`: each scored and offered to the
// beam at the edge's end, unless even the ceilings show it would change nothing there. The loop
// over the edges lives here rather than in extendState() so that a step costs no call.
void Decoder::BeamSearch::extendOverEdges(const From& from, size_t p) {
  const BeamState& s = from.state;
  for (size_t j = 0; j < pruned[p].size(); ++j) {
    const PrunedEdge& e = *pruned[p][j];
    if (e.edge.end < resume) continue;
    const bool atEnd = e.edge.end == n;

    const EdgeBonus& bonus = bonuses[j];
    // Every step is monotone, so ceilings put in give a ceiling out.
    const auto totalOf = [&](int64_t pair, int64_t charTerm) {
      int64_t total =
          saturating::add(saturating::sub(saturating::add(s.score, e.edge.score), step.wordPenalty),
                          saturating::add(pair, charTerm));
      total = saturating::add(total, bonus.longWord);
      if (bonus.wholeWord) total = saturating::add(total, engine.tuning_.wholeWordBonus);
      return saturating::add(total, bonus.particle);
    };
    const bool typo = s.typo || e.typo;
    const int64_t charBound = boundable ? charTermCeiling(e, atEnd) : 0;
    if (boundable && changesNothing(from, e, typo, totalOf(pairCeiling, charBound))) {
      if (auto* profile = engine.profiling()) profile->add("beam.skipped");
      continue;
    }
    const int64_t pair = from.last || withContext ? pairTerm(from, e) : 0;
    if (boundable && changesNothing(from, e, typo, totalOf(pair, charBound))) {
      if (auto* profile = engine.profiling()) profile->add("beam.skipped");
      continue;
    }

    // Characters against their three predecessors in the running sentence.
    int64_t charTerm = 0;
    uint32_t window[3] = {s.c0, s.c1, s.c2};
    if (mode.charModel && !e.hanIds.empty()) {
      const int64_t sum = charSum(window, e.hanIds, e.innerCharScore, atEnd);
      charTerm = truncatedInt(static_cast<double>(sum) * step.charWeight);
    }

    BeamState x;
    x.score = totalOf(pair, charTerm);
    x.hash = e.hash;
    x.edge = static_cast<int64_t>(j);
    x.start = static_cast<int64_t>(p);
    x.prev = from.index;
    x.c0 = window[0];
    x.c1 = window[1];
    x.c2 = window[2];
    x.typo = typo;
    admit(x, static_cast<size_t>(e.edge.end), s.extra || e.reserve);
  }
}

// Whether a candidate scoring `bound` at most would leave both lists at the edge's end as they
// are: the main states when full and none below it, the side list when it takes no typo states
// here or is full and none below it.
bool Decoder::BeamSearch::changesNothing(const From& from, const PrunedEdge& e, bool typo,
                                         int64_t bound) const {
  const Beam& ahead = beams[static_cast<size_t>(e.edge.end)];
  const Beam& aheadSide = sides[static_cast<size_t>(e.edge.end)];
  const int64_t reserve = mode.typoReserve;
  const bool sideTakes =
      typo && reserve > 0 && !(std::ssize(aheadSide) >= reserve && aheadSide.back().score >= bound);
  if (sideTakes) return false;
  if (from.state.extra || e.reserve) return true;
  return std::ssize(ahead) >= mode.width && !ahead.empty() && ahead.back().score >= bound;
}

// Word pair, word triple and the chat pair across the two words.
int64_t Decoder::BeamSearch::pairTerm(const From& from, const PrunedEdge& e) const {
  int64_t pair = 0;
  if (bigram) {
    pair = truncatedInt(static_cast<double>(bigram->bonus(from.state.hash, e.hash)) *
                        step.bigramWeight);
  }
  if (from.tripleHistory) {
    if (const auto v = engine.models_->wordTri->lookup(*from.tripleHistory, e.hash)) {
      pair = saturating::add(pair,
                             truncatedInt(static_cast<double>(*v) * engine.tuning_.wordTriWeight));
    }
  }
  for (const auto* followers : from.leads) {
    if (followers->contains(e.edge.word))
      return saturating::add(pair, engine.tuning_.chatPairBonus);
  }
  return pair;
}

// The 4-gram terms of a word's first three characters against the window (which moves through
// all of them; the characters after the third see only their own word, whose score is
// `innerScore`), and the end marker when the word ends the input: stepCharSum() on window
// characters.
int64_t Decoder::BeamSearch::charSum(uint32_t (&window)[3], const std::vector<uint32_t>& han,
                                     int64_t innerScore, bool atEnd) const {
  std::array<char, 4> b0{}, b1{}, b2{}, b3{};
  const auto score = [&](uint32_t c) {
    if (const int64_t* known =
            engine.memoCharScore4(window[0], window[1], window[2], c, ctx.abbrHeavy))
      return *known;
    return engine.charScore4(windowChars.text(window[0], b0), windowChars.text(window[1], b1),
                             windowChars.text(window[2], b2), *windowChars.text(c, b3),
                             *engine.models_->charLM, ctx.abbrHeavy);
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
}

// Offers `x` to the beam at `end`: to its side list alone when it comes from a side state or a
// reserved edge, else to its main states, where it must beat the state of the same key it would
// replace (one per word, or per word and window with the fine key; several per word in full
// pinyin).
void Decoder::BeamSearch::admit(const BeamState& x, size_t end, bool sideOnly) {
  Beam& target = beams[end];
  Beam& side = sides[end];
  const int64_t reserve = mode.typoReserve;
  // `victim` is the state of the same key that the new one must beat, or end() when the key
  // still has room; then only a full beam's last state can turn it away.
  const auto admitOver = [&](Beam::iterator victim) {
    if (victim != target.end()) {
      if (victim->score >= x.score) {
        offerSide(side, x, reserve);
      } else {
        const BeamState replaced = *victim;
        target.erase(victim);
        offerSide(side, replaced, reserve);
        insertMain(target, side, x);
      }
    } else if (static_cast<int64_t>(target.size()) >= mode.width && !target.empty() &&
               target.back().score >= x.score) {
      offerSide(side, x, reserve);
    } else {
      insertMain(target, side, x);
    }
  };
  if (sideOnly) {
    offerSide(side, x, reserve);
  } else if (mode.statesPerKey == 1) {
    auto same = std::find_if(target.begin(), target.end(), [&](const BeamState& y) {
      return y.hash == x.hash && (!mode.fineKey || sameWindow(y, x));
    });
    admitOver(same);
  } else {
    int64_t count = 0;
    auto lowest = target.end();
    for (auto it = target.begin(); it != target.end(); ++it) {
      if (it->hash != x.hash) continue;
      ++count;
      lowest = it;
    }
    admitOver(count >= mode.statesPerKey ? lowest : target.end());
  }
  trimNineKey(target);
}

// Insertion into the main states by score; a state pushed off a full beam goes to the side list.
void Decoder::BeamSearch::insertMain(Beam& target, Beam& side, const BeamState& x) const {
  auto at = std::find_if(target.begin(), target.end(),
                         [&](const BeamState& b) { return b.score < x.score; });
  target.insert(at, x);
  if (static_cast<int64_t>(target.size()) > mode.width) {
    const BeamState dropped = target.back();
    target.pop_back();
    offerSide(side, dropped, mode.typoReserve);
  }
}

// A layout with an adaptive margin (nine-key input) drops the states further than it below the
// best, keeping a few. Such a layout keeps no side list (no typo reserve), so this trims main
// states only.
void Decoder::BeamSearch::trimNineKey(Beam& target) const {
  const std::optional<int64_t> margin = ctx.layout().adaptiveBeamMargin(engine.tuning_);
  if (!margin || target.empty()) return;
  const int64_t best = target.front().score;
  const auto keep = static_cast<size_t>(std::max<int64_t>(0, std::min<int64_t>(mode.width, 6)));
  while (target.size() > keep && saturating::sub(best, target.back().score) > *margin) {
    target.pop_back();
  }
}

// The final beam's main states as paths, and its states for the typo side paths (side states
// first) when the search keeps a reserve.
std::vector<Decoder::ScoredPath> Decoder::BeamSearch::answer(
    std::vector<TypoSidePath>* sidePaths) const {
  const Beam& final = beams[positions];
  if (engine.debug_.beam) logFinalBeam(final, pruned, beams);
  if (sidePaths) {
    sidePaths->clear();
    if (mode.typoReserve >= 1) {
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
  return out;
}

// The memo takes the pruned lattice and the beams, which nothing reads after this: one per lead
// key (a bounded number) or the one of plain searches.
void Decoder::BeamSearch::storeMemo(const std::optional<std::string>& memoKey) {
  if (!memoApplies) return;
  auto next = std::make_shared<BeamMemo>();
  next->config = std::move(config);
  next->models = std::move(models);
  next->sources = std::move(sources);
  next->pruned = std::move(groups);
  next->beams = std::move(beams);
  next->longChars = std::move(windowChars.longChars);
  if (memoKey) {
    if (caches.leadMemos.size() >= kLeadMemoLimit && !caches.leadMemos.contains(*memoKey))
      caches.leadMemos.clear();
    caches.leadMemos[*memoKey] = std::move(next);
  } else {
    caches.beamMemo = std::move(next);
  }
}

}  // namespace torvik
