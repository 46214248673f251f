#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "IMECore/Cloud/CloudLexicon.h"
#include "IMECore/Engine/DecoderText.h"
#include "IMECore/Engine/NineKeyDecoder.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Saturating.h"
#include "IMECore/Lexicon/Lexicon.h"
#include "IMECore/UserLexicon/UserLexicon.h"

namespace torvik {
namespace {

// No word is looked up over more units than this.
constexpr int64_t kMaxWordUnits = 36;
// Exact hits asked for spans at the first unit, and predictions asked there.
constexpr int64_t kFirstT9ExactLimit = 120;
constexpr int64_t kFirstT9PrefixLimit = 12;
// Typo spans have at least this many keys.
constexpr int64_t kMinTypoKeys = 3;
// Missing-key insertions are tried only for spans shorter than this.
constexpr int64_t kMissingKeyBelow = 10;
// Two-key substitutions need spans longer than this.
constexpr int64_t kTwoKeyAbove = 4;
// Records read per typo key string.
constexpr int64_t kTypoRecordsPerCode = 300;

// The index ranges of the beginnings of typed keys that some word's key string starts with, the
// empty beginning's being the whole index. A typo code that keeps the shortest beginning no word
// starts with, as it was typed, can match no word, so its searches can be left out; every other
// code keeps a live beginning, and its words lie within that beginning's range, so it is searched
// there alone rather than over the whole index. Each range is found within the one before.
class LiveBeginnings {
 public:
  LiveBeginnings(const Lexicon& lexicon, std::string_view keys) : keys_(keys) {
    ranges_.push_back({0, lexicon.count()});
    while (ranges_.size() <= keys.size()) {
      const IndexRange range = lexicon.rangeWithin(
          Lexicon::KeyKind::t9, keys.substr(0, ranges_.size()), true, ranges_.back());
      if (range.empty()) break;
      ranges_.push_back(range);
    }
  }

  // The length of the shortest dead beginning, or one past the end when every beginning is live.
  [[nodiscard]] size_t dead() const { return ranges_.size(); }
  [[nodiscard]] bool keepsDeadBeginning(std::string_view code) const {
    return dead() <= keys_.size() && code.starts_with(keys_.substr(0, dead()));
  }
  // The range of the live beginning of length n (n < dead()).
  [[nodiscard]] IndexRange of(size_t n) const { return ranges_[n]; }
  // The range of the longest live beginning of the keys that `code` starts with.
  [[nodiscard]] IndexRange around(std::string_view code) const {
    const auto differ = std::mismatch(code.begin(), code.end(), keys_.begin(), keys_.end());
    const auto kept = static_cast<size_t>(differ.first - code.begin());
    return ranges_[std::min(kept, ranges_.size() - 1)];
  }

 private:
  std::string_view keys_;
  std::vector<IndexRange> ranges_;
};

bool isTypoKey(std::string_view unit) {
  return unit.size() == 1 && unit[0] >= '2' && unit[0] <= '9';
}

// The typo key strings of one span with the smallest penalty offered for each, in the order they
// were first offered (so equal inputs give equal lists).
class TypoCodes {
 public:
  explicit TypoCodes(std::string_view typed) : typed_(typed) {}

  void offer(std::string code, int64_t penalty) {
    if (code == typed_ || code.size() < 2) return;
    if (const auto found = index_.find(code); found != index_.end()) {
      auto& held = codes_[found->second].second;
      held = std::min(held, penalty);
      return;
    }
    index_.emplace(code, codes_.size());
    codes_.emplace_back(std::move(code), penalty);
  }

  [[nodiscard]] const std::vector<std::pair<std::string, int64_t>>& codes() const { return codes_; }

 private:
  std::string_view typed_;
  std::vector<std::pair<std::string, int64_t>> codes_;
  std::unordered_map<std::string, size_t> index_;
};

}  // namespace

const std::map<char, std::string>& NineKeyDecoder::t9Neighbors() {
  static const std::map<char, std::string> neighbors = {
      {'2', "35"},  {'3', "26"}, {'4', "57"},  {'5', "2468"},
      {'6', "359"}, {'7', "48"}, {'8', "579"}, {'9', "68"},
  };
  return neighbors;
}

std::vector<std::vector<Edge>> NineKeyDecoder::t9Lattice(DecodeContext& ctx,
                                                         std::span<const std::string> units,
                                                         const std::set<int64_t>& forced) const {
  const int64_t n = std::ssize(units);
  std::vector<std::vector<Edge>> lattice(static_cast<size_t>(n));
  if (n == 0) return lattice;
  std::vector<bool> reachable(static_cast<size_t>(n) + 1, false);
  reachable[0] = true;
  const bool typos = tuning_.t9Typos && !tuning_.legacyMode && tuning_.typoCorrection &&
                     (!ctx.deferNeuralRerank || tuning_.t9TyposWhileTyping);

  for (int64_t i = 0; i < n; ++i) {
    if (ctx.checkCancelled()) return lattice;
    if (!reachable[static_cast<size_t>(i)]) continue;
    auto& into = lattice[static_cast<size_t>(i)];

    std::string keys;
    for (int64_t e = i + 1; e <= std::min(i + kMaxWordUnits, n); ++e) {
      keys += PinyinEngine::t9Digit(units[static_cast<size_t>(e - 1)]);
      const bool continues =
          !engine_.lexicon().t9Range(keys, true).empty() || engine_.user().hasT9Prefix(keys) ||
          (engine_.cloud() && CloudLexicon::hasPrefix(engine_.cloud()->sortedT9(), keys));
      if (!continues) break;
      const auto hits = t9Hits(ctx, units, i, e, forced,
                               i == 0 ? kFirstT9ExactLimit : engine_.limits().t9MidLimit,
                               /*prefix=*/false);
      for (const Hit& hit : hits) {
        into.push_back(decoder::hitEdge(hit, i, e));
      }
      if (!hits.empty()) reachable[static_cast<size_t>(e)] = true;
      if (ctx.checkCancelled()) return lattice;
    }

    const int64_t remaining = n - i;
    if ((i == 0 && remaining >= 2) || (i > 0 && remaining >= tuning_.t9MidPrefixMinKeys)) {
      const auto hits =
          t9Hits(ctx, units, i, n, forced, i == 0 ? kFirstT9PrefixLimit : tuning_.t9MidPrefixLimit,
                 /*prefix=*/true);
      for (const Hit& hit : hits) {
        into.push_back(Edge{.start = i,
                            .end = n,
                            .word = hit.word,
                            .syllables = hit.syllables,
                            .score = hit.score,
                            .predicted = true,
                            .penalty = 0,
                            .lateCost = hit.predict,
                            .sideOnly = false});
      }
      if (!hits.empty()) reachable[static_cast<size_t>(n)] = true;
    }

    if (typos) addT9TypoEdges(ctx, units, i, into, reachable, n, forced);

    if (into.empty()) {
      into.push_back(Edge{.start = i,
                          .end = i + 1,
                          .word = units[static_cast<size_t>(i)],
                          .syllables = {},
                          .score = kT9FillerEdgeScore,
                          .predicted = false,
                          .penalty = 0,
                          .lateCost = 0,
                          .sideOnly = false});
      reachable[static_cast<size_t>(i) + 1] = true;
    }
  }
  return lattice;
}

void NineKeyDecoder::addT9TypoEdges(DecodeContext& ctx, std::span<const std::string> units,
                                    int64_t from, std::vector<Edge>& into,
                                    std::vector<bool>& reachable, int64_t n,
                                    const std::set<int64_t>& forced) const {
  if (from < 0 || n > std::ssize(units) || std::ssize(reachable) < n + 1) return;
  if (n - from < kMinTypoKeys) return;
  const int64_t lastEnd = std::min(saturating::add(from, tuning_.t9TypoSpanLimit), n);
  // The first forced boundary after `from` closes every longer span.
  const auto boundary = forced.upper_bound(from);
  const int64_t firstBoundary = boundary == forced.end() ? n + 1 : *boundary;

  std::string keys;
  for (int64_t u = from; u < from + kMinTypoKeys - 1; ++u) {
    if (!isTypoKey(units[static_cast<size_t>(u)])) return;
    keys += units[static_cast<size_t>(u)];
  }
  for (int64_t e = from + kMinTypoKeys; e <= lastEnd; ++e) {
    if (ctx.checkCancelled()) return;
    const std::string& unit = units[static_cast<size_t>(e - 1)];
    if (!isTypoKey(unit)) return;
    if (firstBoundary < e) return;
    keys += unit;

    const std::vector<std::pair<Hit, int64_t>>* list = nullptr;
    if (const auto cached = engine_.caches().t9TypoCache.find(keys);
        cached != engine_.caches().t9TypoCache.end()) {
      list = &cached->second;
    } else {
      auto built = t9TypoList(ctx, keys);
      if (!built) return;
      if (engine_.caches().t9TypoCache.size() > EngineCaches::kT9TypoCacheLimit) {
        std::unordered_map<std::string, std::vector<std::pair<Hit, int64_t>>>().swap(
            engine_.caches().t9TypoCache);
      }
      list = &engine_.caches().t9TypoCache.insert_or_assign(keys, std::move(*built)).first->second;
    }
    for (const auto& [hit, penalty] : *list) {
      into.push_back(Edge{.start = from,
                          .end = e,
                          .word = hit.word,
                          .syllables = hit.syllables,
                          .score = hit.score,
                          .predicted = false,
                          .penalty = penalty,
                          .lateCost = 0,
                          .sideOnly = false});
    }
    if (!list->empty()) reachable[static_cast<size_t>(e)] = true;
  }
}

std::optional<std::vector<std::pair<NineKeyDecoder::Hit, int64_t>>> NineKeyDecoder::t9TypoList(
    DecodeContext& ctx, std::string_view digits) const {
  const auto& neighbors = t9Neighbors();
  const auto neighborsOf = [&](char key) -> std::string_view {
    const auto found = neighbors.find(key);
    return found == neighbors.end() ? std::string_view() : std::string_view(found->second);
  };
  const std::string d(digits);
  const int64_t c = std::ssize(d);
  TypoCodes offered(d);
  const Lexicon& lexicon = engine_.lexicon();
  const LiveBeginnings live(lexicon, d);

  for (int64_t s = 0; s < c; ++s) {
    const auto at = static_cast<size_t>(s);
    for (const char x : neighborsOf(d[at])) {
      std::string code = d;
      code[at] = x;
      offered.offer(std::move(code), tuning_.t9TypoSubPenalty);
    }
    if (s + 1 < c && d[at] != d[at + 1]) {
      std::string code = d;
      std::swap(code[at], code[at + 1]);
      offered.offer(std::move(code), tuning_.t9TypoSwapPenalty);
    }
    std::string dropped = d;
    dropped.erase(at, 1);
    if (s > 0 && d[at] == d[at - 1]) {
      offered.offer(std::move(dropped), tuning_.t9TypoDupPenalty);
    } else if (tuning_.t9ExtraKeyTypos) {
      offered.offer(std::move(dropped), tuning_.t9TypoExtraPenalty);
    }
  }

  if (c < kMissingKeyBelow) {
    for (int64_t p = tuning_.t9LeadingMissingKey ? 0 : 1; p <= c; ++p) {
      for (char key = '2'; key <= '9'; ++key) {
        std::string code = d;
        code.insert(static_cast<size_t>(p), 1, key);
        offered.offer(std::move(code), tuning_.t9TypoMissPenalty);
      }
    }
  }

  if (tuning_.t9TwoKeyTypos && c > kTwoKeyAbove) {
    // From the dead beginning on, the first search below finds no word and stops the row.
    for (int64_t s = 0; s + 1 < c && static_cast<size_t>(s) < live.dead(); ++s) {
      for (const char x : neighborsOf(d[static_cast<size_t>(s)])) {
        std::string once = d;
        once[static_cast<size_t>(s)] = x;
        IndexRange within = live.of(static_cast<size_t>(s));
        for (int64_t t = s + 1; t < c; ++t) {
          within = lexicon.rangeWithin(Lexicon::KeyKind::t9,
                                       std::string_view(once).substr(0, static_cast<size_t>(t)),
                                       true, within);
          // No word starts like this, so no later second substitution can help either.
          if (within.empty()) break;
          for (const char y : neighborsOf(d[static_cast<size_t>(t)])) {
            std::string twice = once;
            twice[static_cast<size_t>(t)] = y;
            offered.offer(std::move(twice), tuning_.t9TypoTwoSubPenalty);
          }
        }
      }
    }
  }

  const int64_t perCode = std::max<int64_t>(0, tuning_.t9TypoCandidatesPerCode);
  std::vector<std::pair<Hit, int64_t>> list;
  for (const auto& [code, penalty] : offered.codes()) {
    if (ctx.checkCancelled()) return std::nullopt;
    if (live.keepsDeadBeginning(code)) continue;
    const IndexRange range =
        lexicon.rangeWithin(Lexicon::KeyKind::t9, code, false, live.around(code));
    std::vector<std::pair<int64_t, int64_t>> kept;  // (weight, record)
    const int64_t stop = range.lower + std::min(range.size(), kTypoRecordsPerCode);
    for (int64_t position = range.lower; position < stop; ++position) {
      const int64_t record = lexicon.t9Record(position);
      if (lexicon.syllableCount(record) >= 2) kept.emplace_back(lexicon.weight(record), record);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    if (std::ssize(kept) > perCode) kept.resize(static_cast<size_t>(perCode));
    for (const auto& [weight, record] : kept) {
      const LexRecordView view = lexicon.recordView(record);
      if (decoder::isExcludedReading(view.code, view.word)) continue;
      LexEntry entry = lexicon.entry(record);
      list.emplace_back(Hit{.word = std::move(entry.word),
                            .syllables = std::move(entry.syllables),
                            .score = entry.weight},
                        penalty);
    }
  }

  if (tuning_.t9TypoHitLimit >= 1 && std::ssize(list) > tuning_.t9TypoHitLimit) {
    struct Ranked {
      int64_t rank;
      std::pair<Hit, int64_t> entry;
    };
    std::vector<Ranked> ranked;
    ranked.reserve(list.size());
    for (auto& entry : list) {
      const Edge edge{.start = 0,
                      .end = c,
                      .word = entry.first.word,
                      .syllables = entry.first.syllables,
                      .score = entry.first.score,
                      .predicted = false,
                      .penalty = entry.second,
                      .lateCost = 0,
                      .sideOnly = false};
      ranked.push_back({engine_.rankScore(ctx, edge), std::move(entry)});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
      if (a.rank != b.rank) return a.rank > b.rank;
      if (a.entry.first.word != b.entry.first.word) return a.entry.first.word < b.entry.first.word;
      return a.entry.first.syllables < b.entry.first.syllables;
    });
    ranked.resize(static_cast<size_t>(tuning_.t9TypoHitLimit));
    list.clear();
    for (auto& r : ranked) list.push_back(std::move(r.entry));
  }
  return list;
}

}  // namespace torvik
