#include <algorithm>
#include <limits>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "IMECore/Cloud/CloudLexicon.h"
#include "IMECore/Engine/Decoder.h"
#include "IMECore/Engine/DecoderText.h"
#include "IMECore/Lexicon/Lexicon.h"
#include "IMECore/UserLexicon/UserLexicon.h"

namespace torvik {
namespace {

constexpr size_t kMaxSpanTokens = 8;
constexpr int64_t kMaxStretchLetters = 48;

using Lattice = Decoder::Lattice;
using LatticeMemo = EngineCaches::LatticeMemo;

// The segmentation of the letters; with `vowelAsInitial` a lone "a", "e" or "o" is read as the
// start of a longer syllable rather than as one of its own.
std::vector<PinyinToken> latticeTokens(std::span<const std::string> chars,
                                       const std::set<int64_t>& forced, bool vowelAsInitial) {
  std::vector<PinyinToken> tokens = Pinyin::segment(chars, forced);
  if (vowelAsInitial) {
    for (auto& token : tokens) {
      if (token.text == "a" || token.text == "e" || token.text == "o") {
        token.isFullSyllable = false;
      }
    }
  }
  return tokens;
}

Edge plainEdge(int64_t start, int64_t end, const Decoder::Hit& hit, int64_t lateCost) {
  Edge edge = decoder::hitEdge(hit, start, end);
  edge.lateCost = lateCost;
  return edge;
}

// Entry k of a list indexed by letter position.
template <typename T>
decltype(auto) at(std::vector<T>& list, int64_t k) {
  return list[static_cast<size_t>(k)];
}

// One build of the lattice: its working state and its passes, in the order they run. Each
// position's edges come from three passes (exact spellings, one-syllable typos, word typos), and
// where the letters before a position are those of the previous build, its edges that end
// before the first changed letter are taken over from the lattice memo instead of looked up
// again.
class LatticeBuild {
 public:
  LatticeBuild(const Decoder& engine, DecodeContext& ctx, EngineCaches& caches,
               std::span<const std::string> chars, const std::set<int64_t>& forced, bool typos,
               Lattice& lattice)
      : engine_(engine),
        ctx_(ctx),
        caches_(caches),
        chars_(chars),
        forced_(forced),
        n_(std::ssize(chars)),
        typos_(typos),
        lattice_(lattice),
        noFuzzy_(engine.fuzzy().isEmpty()),
        lastIndex_(lattice.tokens.empty() ? 0 : lattice.tokens.back().start),
        reachable_(static_cast<size_t>(n_) + 1, false) {
    reachable_[0] = true;
  }

  // Takes both memos from the caches and fills in what this build's edges will depend on; finds
  // how far the previous build's spans can be taken over. `sources` are the word sources' own
  // pointers, held by the memo.
  void takeMemos(std::vector<std::shared_ptr<const void>> sources) {
    const SearchLimits& limits = engine_.searchLimits();
    // The previous lattice's spans that end before `reuseBelow_` are this one's as well: the
    // same letters, forced boundaries and settings, and a span that does not reach the end of
    // either input. Touch hints tie penalties to the whole input's length, so with them nothing
    // is reused.
    memo_ = std::move(caches_.latticeMemo);
    // Two memos take turns, so that each build refills the lists of the one before last.
    next_ = std::move(caches_.spareLatticeMemo);
    if (!next_) next_ = std::make_unique<LatticeMemo>();
    // The tuning holds sets and lists; an unchanged one moves on instead of being copied per key.
    const bool sameTuning = memo_ && memo_->tuning == engine_.tuning();
    next_->tuning = sameTuning ? std::move(memo_->tuning) : engine_.tuning();
    next_->settings.assign({limits.midExactLimit, limits.editDupOnly ? 1 : 0});
    next_->sources = std::move(sources);
    next_->user = &engine_.user();
    next_->settings.push_back(engine_.user().count());
    next_->typos = typos_;
    next_->chars.assign(chars_.begin(), chars_.end());
    next_->forced = forced_;
    next_->positions.assign(static_cast<size_t>(n_), {});
    next_->serial = 0;
    next_->edges.clear();
    if (sameTuning && memoMatches()) reuseBelow_ = unchangedPrefix();
    reserveLikeTheMemo();
  }

  // Abbreviation spans of one to eight tokens, each starting at a syllable or initial. False
  // when the request was cancelled.
  bool addAbbreviationSpans() {
    const auto& tokens = lattice_.tokens;
    const auto& prefixes = Pinyin::prefixes();
    for (size_t i = 0; i < tokens.size(); ++i) {
      if (ctx_.checkCancelled()) return false;
      if (!tokens[i].isFullSyllable && !prefixes.contains(tokens[i].text)) continue;
      addAbbreviationSpansFrom(i);
    }
    // The positions the abbreviations reach from the start get their own edges below.
    for (int64_t k = 0; k < n_; ++k) {
      if (!at(reachable_, k)) continue;
      for (const Edge& edge : at(lattice_.edges, k)) at(reachable_, edge.end) = true;
    }
    return true;
  }

  // The edges of every reachable position, in reading order. False when the request was
  // cancelled.
  bool addPositionEdges() {
    for (int64_t k = 0; k < n_; ++k) {
      if (ctx_.checkCancelled()) return false;
      if (!at(reachable_, k)) continue;
      auto& into = at(lattice_.edges, k);
      auto& position = at(next_->positions, k);
      const LatticeMemo::Position* was =
          k < reuseBelow_ && at(memo_->positions, k).built ? &at(memo_->positions, k) : nullptr;
      addExactEdges(k, into, position, was);
      if (typos_) {
        addTypoEdges(k, into, position, was);
        // A cancelled typo pass at the last position must not let the build pass as complete.
        if (ctx_.checkCancelled()) return false;
      }
      position.built = true;
      for (const Edge& edge : into) at(reachable_, edge.end) = true;
      addFallbackEdge(k, into);
    }
    return true;
  }

  // Puts this build's memo in place for the next key (unless touch hints made its penalties
  // this input's own) and the previous one aside as the spare.
  void keepMemos() {
    if (ctx_.touchHints.empty()) {
      next_->serial = ++caches_.latticeBuilds;
      caches_.latticeMemo = std::move(next_);
    }
    if (memo_) {
      // What the build did not take over goes now, and no word source stays held by the spare.
      memo_->edges.clear();
      memo_->sources.clear();
      caches_.spareLatticeMemo = std::move(memo_);
    }
  }

 private:
  // Whether the previous build's edges were made under everything this build's depend on.
  [[nodiscard]] bool memoMatches() const {
    return memo_ && ctx_.touchHints.empty() && !memo_->edges.empty() &&
           memo_->edges.size() == memo_->positions.size() && memo_->typos == typos_ &&
           memo_->user == next_->user && memo_->settings == next_->settings &&
           memo_->sources.size() == next_->sources.size() &&
           std::equal(memo_->sources.begin(), memo_->sources.end(), next_->sources.begin(),
                      [](const auto& a, const auto& b) { return a.get() == b.get(); });
  }

  // The letters both inputs share, up to the first forced boundary only one of them has.
  [[nodiscard]] int64_t unchangedPrefix() const {
    const auto common =
        std::mismatch(chars_.begin(), chars_.end(), memo_->chars.begin(), memo_->chars.end());
    int64_t below = std::min<int64_t>(common.first - chars_.begin(), std::ssize(memo_->edges));
    for (const int64_t f : forced_) {
      if (!memo_->forced.contains(f)) below = std::min(below, f);
    }
    for (const int64_t f : memo_->forced) {
      if (!forced_.contains(f)) below = std::min(below, f);
    }
    return below;
  }

  // A position's edges one key on are about as many as before: one allocation instead of the
  // vector's doublings, each of which moves every edge.
  void reserveLikeTheMemo() {
    if (!memo_ || memo_->edges.size() != memo_->positions.size()) return;
    auto& edges = lattice_.edges;
    for (size_t k = 0; k < edges.size() && k < memo_->edges.size(); ++k) {
      edges[k].reserve(memo_->edges[k].size());
    }
  }

  // The abbreviation spans that start at token i, one token longer each, while every token is a
  // syllable or an initial and (without fuzzy rules) some source has a word of those initials.
  void addAbbreviationSpansFrom(size_t i) {
    const auto& tokens = lattice_.tokens;
    const auto& prefixes = Pinyin::prefixes();
    std::string initials;
    for (size_t j = i + 1; j <= std::min(i + kMaxSpanTokens, tokens.size()); ++j) {
      const PinyinToken& last = tokens[j - 1];
      if (!last.isFullSyllable && !prefixes.contains(last.text)) break;
      initials += last.text.substr(0, 1);
      if (noFuzzy_) {
        // Whole syllables inside the input are the exact pass's business.
        const bool allFull = std::all_of(tokens.begin() + static_cast<std::ptrdiff_t>(i),
                                         tokens.begin() + static_cast<std::ptrdiff_t>(j),
                                         [](const PinyinToken& t) { return t.isFullSyllable; });
        if (allFull && j < tokens.size()) continue;
        // Fuzzy initials could change the letters, so this pruning needs the plain ones.
        if (!someSourceHasInitials(initials)) break;
      }
      int64_t limit = Decoder::kFirstAbbrLimit;
      if (n_ == 1 && ctx_.deferNeuralRerank && !engine_.hasLeftContext()) {
        limit = engine_.tuning().firstKeyAbbrLimit;
      }
      if (i > 0) limit = engine_.searchLimits().midAbbrLimit;
      const auto span = std::span<const PinyinToken>(tokens).subspan(i, j - i);
      auto& into = at(lattice_.edges, tokens[i].start);
      for (const auto& hit : engine_.abbrHits(ctx_, caches_, span, lastIndex_, limit)) {
        into.push_back(plainEdge(tokens[i].start, last.end, hit, hit.predict));
      }
    }
  }

  [[nodiscard]] bool someSourceHasInitials(const std::string& initials) const {
    const auto& cloud = engine_.cloud();
    return engine_.lexicon().hasAbbrPrefix(initials) ||
           !engine_.user().lookupAbbr(initials).empty() ||
           (cloud && CloudLexicon::hasPrefix(cloud->sortedAbbrs(), initials));
  }

  // The words spelled exactly by the letters from k on, up to 48 letters or until no source has
  // a code that begins with them; what the memo holds for k is taken over first.
  void addExactEdges(int64_t k, std::vector<Edge>& into, LatticeMemo::Position& position,
                     const LatticeMemo::Position* was) {
    std::string code;
    int64_t first = k + 1;
    position.exactFrom = into.size();
    if (was) {
      takeOver(k, was->exactFrom, was->exactTo, into);
      if (was->exactStop != 0 && was->exactStop < reuseBelow_) {
        first = std::numeric_limits<int64_t>::max();
        position.exactStop = was->exactStop;
      } else {
        first = std::max(first, reuseBelow_);
        for (int64_t z = k + 1; z < first; ++z) code += chars_[static_cast<size_t>(z - 1)];
      }
    }
    const int64_t limit = k == 0 ? Decoder::kFirstExactLimit : engine_.searchLimits().midExactLimit;
    for (int64_t z = first; z <= std::min(k + kMaxStretchLetters, n_); ++z) {
      code += chars_[static_cast<size_t>(z - 1)];
      if (!engine_.anySourceHasCodePrefix(code)) {
        position.exactStop = z;
        break;
      }
      for (const auto& hit : engine_.exactHits(ctx_, caches_, code, limit)) {
        if (!decoder::keepsForcedBoundaries(hit.syllables, k, z, forced_)) continue;
        into.push_back(plainEdge(k, z, hit, 0));
        at(reachable_, z) = true;
      }
    }
    position.exactTo = into.size();
  }

  // The live tail, then the one-syllable and the word typo edges from k, each after what the
  // memo holds of its pass.
  void addTypoEdges(int64_t k, std::vector<Edge>& into, LatticeMemo::Position& position,
                    const LatticeMemo::Position* was) {
    if (engine_.hasLiveTailTypos(k, n_)) {
      engine_.addTailTypoEdges(ctx_, caches_, chars_, k, into, reachable_, n_, forced_);
    }
    const int64_t fromEnd = was ? reuseBelow_ : 0;
    position.syllableFrom = into.size();
    if (was) takeOver(k, was->syllableFrom, was->syllableTo, into);
    engine_.addSyllableTypoEdges(ctx_, caches_, chars_, k, into, reachable_, n_, forced_, fromEnd);
    position.syllableTo = into.size();
    position.wordFrom = into.size();
    if (was) takeOver(k, was->wordFrom, was->wordTo, into);
    engine_.addWordTypoEdges(ctx_, caches_, chars_, k, into, reachable_, n_, forced_, fromEnd);
    position.wordTo = into.size();
  }

  // Every reachable position needs an ordinary way forward; side edges only feed the typo list.
  void addFallbackEdge(int64_t k, std::vector<Edge>& into) {
    const bool onlySide =
        std::none_of(into.begin(), into.end(), [](const Edge& e) { return !e.sideOnly; });
    if (!onlySide) return;
    into.push_back(Edge{.start = k,
                        .end = k + 1,
                        .word = chars_[static_cast<size_t>(k)],
                        .syllables = {},
                        .score = Decoder::kFallbackEdgeScore,
                        .predicted = false,
                        .penalty = 0,
                        .lateCost = 0,
                        .sideOnly = false});
    at(reachable_, k + 1) = true;
  }

  // Moves the memo's edges of the run [from, to) of position k that end before `reuseBelow_`.
  void takeOver(int64_t k, size_t from, size_t to, std::vector<Edge>& into) {
    auto& old = at(memo_->edges, k);
    for (size_t i = from; i < to && i < old.size() && old[i].end < reuseBelow_; ++i) {
      at(reachable_, old[i].end) = true;
      into.push_back(std::move(old[i]));
    }
  }

  const Decoder& engine_;
  DecodeContext& ctx_;
  EngineCaches& caches_;
  const std::span<const std::string> chars_;
  const std::set<int64_t>& forced_;
  const int64_t n_;
  const bool typos_;
  Lattice& lattice_;
  const bool noFuzzy_;       // no fuzzy rules: initials can prune the abbreviation spans
  const int64_t lastIndex_;  // where the input's last token starts
  std::vector<bool> reachable_;
  std::unique_ptr<LatticeMemo> memo_;  // the previous build's, read and emptied
  std::unique_ptr<LatticeMemo> next_;  // this build's, for the next key
  int64_t reuseBelow_ = 0;
};

}  // namespace

Decoder::Lattice Decoder::buildLattice(DecodeContext& ctx, EngineCaches& caches,
                                       std::span<const std::string> chars,
                                       const std::set<int64_t>& forced) const {
  Lattice lattice;
  lattice.tokens = latticeTokens(chars, forced, ctx.vowelAsInitial);
  lattice.edges.resize(chars.size());
  const bool typos = tuning_.latticeTypos && ctx.typoEdges && !tuning_.legacyMode &&
                     tuning_.typoCorrection &&
                     (!ctx.deferNeuralRerank || tuning_.latticeTyposWhileTyping);

  LatticeBuild build(*this, ctx, caches, chars, forced, typos, lattice);
  build.takeMemos({models_->lexicon, models_->cloud});
  // A cancelled build returns what it has with both memos dropped and the caches untrimmed.
  if (!build.addAbbreviationSpans() || !build.addPositionEdges()) return lattice;
  caches.trim();
  build.keepMemos();
  return lattice;
}

void Decoder::keepLattice(EngineCaches& caches, uint64_t serial, Lattice& lattice) const {
  auto& memo = caches.latticeMemo;
  if (!memo || memo->serial != serial || serial == 0) return;
  if (lattice.edges.size() != memo->positions.size()) return;
  memo->edges = std::move(lattice.edges);
}

}  // namespace torvik
