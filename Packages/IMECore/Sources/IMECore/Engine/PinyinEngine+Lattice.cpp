#include <algorithm>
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
            !lexicon_->abbrRange(initials, true).empty() || !user_->lookupAbbr(initials).empty() ||
            (cloud_ && CloudLexicon::hasPrefix(cloud_->sortedAbbrs(), initials));
        if (!someSource) break;
      }
      int64_t limit = kFirstAbbrLimit;
      if (n == 1 && ctx.deferNeuralRerank && !hasLeftContext()) limit = firstKeyAbbrLimit;
      if (i > 0) limit = midAbbrLimit;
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

  const bool typos = latticeTypos && ctx.typoEdges && !legacyMode && typoCorrection &&
                     (!ctx.deferNeuralRerank || latticeTyposWhileTyping);
  for (int64_t k = 0; k < n; ++k) {
    if (ctx.checkCancelled()) return lattice;
    if (!reachable[static_cast<size_t>(k)]) continue;
    auto& into = edges[static_cast<size_t>(k)];

    std::string code;
    for (int64_t z = k + 1; z <= std::min(k + kMaxStretchLetters, n); ++z) {
      code += chars[static_cast<size_t>(z - 1)];
      if (!anySourceHasCodePrefix(code)) break;
      for (const Hit& hit : exactHits(ctx, code, k == 0 ? kFirstExactLimit : midExactLimit)) {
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

    if (typos) {
      addTypoEdges(ctx, chars, k, into, reachable, n, forced);
      // A cancelled typo pass at the last position must not let the build pass as complete.
      if (ctx.checkCancelled()) return lattice;
    }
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
  return lattice;
}

}  // namespace torvik
