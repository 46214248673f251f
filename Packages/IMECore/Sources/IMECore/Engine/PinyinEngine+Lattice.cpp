#include <algorithm>
#include <limits>
#include <string>

#include "IMECore/Cloud/CloudLexicon.h"
#include "IMECore/Engine/DecoderText.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Lexicon/Lexicon.h"
#include "IMECore/UserLexicon/UserLexicon.h"

namespace torvik {
namespace {

constexpr size_t kMaxSpanTokens = 8;
constexpr int64_t kMaxStretchLetters = 48;

}  // namespace

PinyinEngine::Lattice PinyinEngine::buildLattice(DecodeContext& ctx,
                                                 std::span<const std::string> chars,
                                                 const std::set<int64_t>& forced) {
  const int64_t n = std::ssize(chars);
  Lattice lattice;
  lattice.tokens = Pinyin::segment(chars, forced);
  if (ctx.vowelAsInitial) {
    for (auto& token : lattice.tokens) {
      if (token.text == "a" || token.text == "e" || token.text == "o") {
        token.isFullSyllable = false;
      }
    }
  }
  const auto& tokens = lattice.tokens;
  auto& edges = lattice.edges;
  edges.resize(static_cast<size_t>(n));
  std::vector<bool> reachable(static_cast<size_t>(n) + 1, false);
  reachable[0] = true;

  const auto& prefixes = Pinyin::prefixes();
  const bool noFuzzy = fuzzy_.isEmpty();
  const int64_t lastIndex = tokens.empty() ? 0 : tokens.back().start;

  const bool typos = latticeTypos && ctx.typoEdges && !legacyMode && typoCorrection &&
                     (!ctx.deferNeuralRerank || latticeTyposWhileTyping);

  // The previous lattice's spans that end before `reuseBelow` are this one's as well: the same
  // letters, forced boundaries and settings, and a span that does not reach the end of either
  // input. Touch hints tie penalties to the whole input's length, so with them nothing is reused.
  auto memo = std::move(caches_.latticeMemo);
  // Two memos take turns, so that each build refills the lists of the one before last.
  auto next = std::move(caches_.spareLatticeMemo);
  if (!next) next = std::make_unique<EngineCaches::LatticeMemo>();
  // The tuning holds sets and lists; an unchanged one moves on instead of being copied per key.
  const bool sameTuning = memo && memo->tuning == tuning();
  next->tuning = sameTuning ? std::move(memo->tuning) : tuning();
  next->settings.assign({limits_.midExactLimit, limits_.editDupOnly ? 1 : 0});
  next->sources.assign({lexicon_, cloud_});
  next->user = user_.get();
  next->settings.push_back(user_->count());
  next->typos = typos;
  next->chars.assign(chars.begin(), chars.end());
  next->forced = forced;
  next->positions.assign(static_cast<size_t>(n), {});
  next->serial = 0;
  next->edges.clear();
  int64_t reuseBelow = 0;
  if (memo && ctx.touchHints.empty() && !memo->edges.empty() &&
      memo->edges.size() == memo->positions.size() && memo->typos == typos &&
      memo->user == next->user && memo->settings == next->settings &&
      memo->sources.size() == next->sources.size() &&
      std::equal(memo->sources.begin(), memo->sources.end(), next->sources.begin(),
                 [](const auto& a, const auto& b) { return a.get() == b.get(); }) &&
      sameTuning) {
    const auto common = std::mismatch(chars.begin(), chars.end(), memo->chars.begin(),
                                      memo->chars.end());
    reuseBelow = std::min<int64_t>(common.first - chars.begin(), std::ssize(memo->edges));
    for (const int64_t f : forced) {
      if (!memo->forced.contains(f)) reuseBelow = std::min(reuseBelow, f);
    }
    for (const int64_t f : memo->forced) {
      if (!forced.contains(f)) reuseBelow = std::min(reuseBelow, f);
    }
  }
  // A position's edges one key on are about as many as before: one allocation instead of the
  // vector's doublings, each of which moves every edge.
  if (memo && memo->edges.size() == memo->positions.size()) {
    for (size_t k = 0; k < edges.size() && k < memo->edges.size(); ++k) {
      edges[k].reserve(memo->edges[k].size());
    }
  }
  // Moves the memo's edges of the run [from, to) of position k that end before `reuseBelow`.
  const auto takeOver = [&](int64_t k, size_t from, size_t to, std::vector<Edge>& into,
                            std::vector<bool>& reached) {
    auto& old = memo->edges[static_cast<size_t>(k)];
    for (size_t i = from; i < to && i < old.size() && old[i].end < reuseBelow; ++i) {
      reached[static_cast<size_t>(old[i].end)] = true;
      into.push_back(std::move(old[i]));
    }
  };

  // Abbreviation spans of one to eight tokens.
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (ctx.checkCancelled()) return lattice;
    if (!tokens[i].isFullSyllable && !prefixes.contains(tokens[i].text)) continue;
    std::string initials;
    for (size_t j = i + 1; j <= std::min(i + kMaxSpanTokens, tokens.size()); ++j) {
      const PinyinToken& last = tokens[j - 1];
      if (!last.isFullSyllable && !prefixes.contains(last.text)) break;
      initials += last.text.substr(0, 1);
      if (noFuzzy) {
        // Whole syllables inside the input are the exact pass's business.
        const bool allFull = std::all_of(tokens.begin() + static_cast<std::ptrdiff_t>(i),
                                         tokens.begin() + static_cast<std::ptrdiff_t>(j),
                                         [](const PinyinToken& t) { return t.isFullSyllable; });
        if (allFull && j < tokens.size()) continue;
        // Fuzzy initials could change the letters, so this pruning needs the plain ones.
        const bool someSource =
            lexicon_->hasAbbrPrefix(initials) || !user_->lookupAbbr(initials).empty() ||
            (cloud_ && CloudLexicon::hasPrefix(cloud_->sortedAbbrs(), initials));
        if (!someSource) break;
      }
      int64_t limit = kFirstAbbrLimit;
      if (n == 1 && ctx.deferNeuralRerank && !hasLeftContext()) limit = firstKeyAbbrLimit;
      if (i > 0) limit = limits_.midAbbrLimit;
      const auto span = std::span<const PinyinToken>(tokens).subspan(i, j - i);
      auto& into = edges[static_cast<size_t>(tokens[i].start)];
      for (const Hit& hit : abbrHits(ctx, span, lastIndex, limit)) {
        into.push_back(Edge{.start = tokens[i].start,
                            .end = last.end,
                            .word = hit.word,
                            .syllables = hit.syllables,
                            .score = hit.score,
                            .predicted = false,
                            .penalty = 0,
                            .lateCost = hit.predict,
                            .sideOnly = false});
      }
    }
  }

  for (int64_t k = 0; k < n; ++k) {
    if (!reachable[static_cast<size_t>(k)]) continue;
    for (const Edge& edge : edges[static_cast<size_t>(k)]) {
      reachable[static_cast<size_t>(edge.end)] = true;
    }
  }

  for (int64_t k = 0; k < n; ++k) {
    if (ctx.checkCancelled()) return lattice;
    if (!reachable[static_cast<size_t>(k)]) continue;
    auto& into = edges[static_cast<size_t>(k)];
    auto& at = next->positions[static_cast<size_t>(k)];
    const EngineCaches::LatticeMemo::Position* was =
        k < reuseBelow && memo->positions[static_cast<size_t>(k)].built
            ? &memo->positions[static_cast<size_t>(k)]
            : nullptr;

    std::string code;
    int64_t first = k + 1;
    at.exactFrom = into.size();
    if (was) {
      takeOver(k, was->exactFrom, was->exactTo, into, reachable);
      if (was->exactStop != 0 && was->exactStop < reuseBelow) {
        first = std::numeric_limits<int64_t>::max();
        at.exactStop = was->exactStop;
      } else {
        first = std::max(first, reuseBelow);
        for (int64_t z = k + 1; z < first; ++z) code += chars[static_cast<size_t>(z - 1)];
      }
    }
    for (int64_t z = first; z <= std::min(k + kMaxStretchLetters, n); ++z) {
      code += chars[static_cast<size_t>(z - 1)];
      if (!anySourceHasCodePrefix(code)) {
        at.exactStop = z;
        break;
      }
      for (const Hit& hit :
           exactHits(ctx, code, k == 0 ? kFirstExactLimit : limits_.midExactLimit)) {
        if (!decoder::keepsForcedBoundaries(hit.syllables, k, z, forced)) continue;
        into.push_back(Edge{.start = k,
                            .end = z,
                            .word = hit.word,
                            .syllables = hit.syllables,
                            .score = hit.score,
                            .predicted = false,
                            .penalty = 0,
                            .lateCost = 0,
                            .sideOnly = false});
        reachable[static_cast<size_t>(z)] = true;
      }
    }

    at.exactTo = into.size();

    if (typos) {
      if (hasLiveTailTypos(k, n)) addTailTypoEdges(ctx, chars, k, into, reachable, n, forced);
      at.syllableFrom = into.size();
      if (was) takeOver(k, was->syllableFrom, was->syllableTo, into, reachable);
      addSyllableTypoEdges(ctx, chars, k, into, reachable, n, forced, was ? reuseBelow : 0);
      at.syllableTo = into.size();
      at.wordFrom = into.size();
      if (was) takeOver(k, was->wordFrom, was->wordTo, into, reachable);
      addWordTypoEdges(ctx, chars, k, into, reachable, n, forced, was ? reuseBelow : 0);
      at.wordTo = into.size();
      // A cancelled typo pass at the last position must not let the build pass as complete.
      if (ctx.checkCancelled()) return lattice;
    }
    at.built = true;
    for (const Edge& edge : into) reachable[static_cast<size_t>(edge.end)] = true;

    // Every reachable position needs an ordinary way forward; side edges only feed the typo list.
    const bool onlySide =
        std::none_of(into.begin(), into.end(), [](const Edge& e) { return !e.sideOnly; });
    if (onlySide) {
      into.push_back(Edge{.start = k,
                          .end = k + 1,
                          .word = chars[static_cast<size_t>(k)],
                          .syllables = {},
                          .score = kFallbackEdgeScore,
                          .predicted = false,
                          .penalty = 0,
                          .lateCost = 0,
                          .sideOnly = false});
      reachable[static_cast<size_t>(k) + 1] = true;
    }
  }

  trimCache();
  if (ctx.touchHints.empty()) {
    next->serial = ++caches_.latticeBuilds;
    caches_.latticeMemo = std::move(next);
  }
  if (memo) {
    // What the build did not take over goes now, and no word source stays held by the spare.
    memo->edges.clear();
    memo->sources.clear();
    caches_.spareLatticeMemo = std::move(memo);
  }
  return lattice;
}

void PinyinEngine::keepLattice(uint64_t serial, Lattice& lattice) {
  auto& memo = caches_.latticeMemo;
  if (!memo || memo->serial != serial || serial == 0) return;
  if (lattice.edges.size() != memo->positions.size()) return;
  memo->edges = std::move(lattice.edges);
}

}  // namespace torvik
