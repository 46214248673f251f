#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Foundation/Logger.h"
#include "IMECore/Bigram/BigramModel.h"
#include "IMECore/Engine/DecoderText.h"
#include "IMECore/Engine/NineKeyDecoder.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/ProfileTimer.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

using ScoredPath = NineKeyDecoder::ScoredPath;

constexpr size_t kMaxBaseEdges = 12;
constexpr size_t kMinSlots = 2;
constexpr size_t kMaxSlots = 14;
constexpr int64_t kSingleHitLimit = 40;
constexpr size_t kMergesPerPair = 2;
// How many mismatches of the chain check are printed.
constexpr double kMismatchesShown = 5;

// One character of the base path with the keys it was read from.
struct CharSlot {
  size_t edge = 0;  // index of the path edge holding it
  int64_t start = 0;
  int64_t end = 0;
  std::string character;
  std::string syllable;
};

// `edges` ranked by `rank`, highest first, equal ranks in their given order.
template <typename Rank>
std::vector<Edge> ranked(std::vector<Edge> edges, Rank&& rank) {
  std::vector<std::pair<int64_t, size_t>> order;
  order.reserve(edges.size());
  for (size_t i = 0; i < edges.size(); ++i) order.emplace_back(rank(edges[i]), i);
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<Edge> out;
  out.reserve(edges.size());
  for (const auto& [score, i] : order) out.push_back(std::move(edges[i]));
  return out;
}

// The slots of a path, one per character; none when an edge is predicted or its characters,
// syllables and keys do not line up one to one.
std::optional<std::vector<CharSlot>> characterSlots(const std::vector<Edge>& path) {
  std::vector<CharSlot> slots;
  for (size_t k = 0; k < path.size(); ++k) {
    const Edge& e = path[k];
    if (e.predicted) return std::nullopt;
    const auto characters = text::characters(e.word);
    if (characters.size() != e.syllables.size()) return std::nullopt;
    int64_t letters = 0;
    for (const auto& s : e.syllables) letters += decoder::letterCount(s);
    if (letters != e.end - e.start) return std::nullopt;
    int64_t at = e.start;
    for (size_t c = 0; c < characters.size(); ++c) {
      const int64_t length = decoder::letterCount(e.syllables[c]);
      slots.push_back({k, at, at + length, characters[c], e.syllables[c]});
      at += length;
    }
  }
  return slots;
}

std::string sentenceOf(const std::vector<Edge>& path) {
  std::string out;
  for (const auto& e : path) out += e.word;
  return out;
}

}  // namespace

const std::set<std::string, std::less<>>& NineKeyDecoder::t9NoLeadChars() {
  static const std::set<std::string, std::less<>> kChars = {
      "吗", "嘛", "吧", "呢", "啊", "呀", "啦", "哦", "哈", "呗",
      "么", "了", "的", "得", "地", "着", "过", "们", "子"};
  return kChars;
}

std::vector<Edge> NineKeyDecoder::latticeFormOf(
    const DecodeContext& ctx, const std::vector<Edge>& path,
    const std::vector<std::vector<Edge>>& lattice) const {
  const PinyinEngine::NineKeyView::StepWeights step = engine_.stepWeights(ctx);
  std::vector<Edge> out;
  out.reserve(path.size());
  for (const Edge& e : path) {
    const Edge* same = nullptr;
    const Edge* exact = nullptr;
    if (e.start >= 0 && static_cast<size_t>(e.start) < lattice.size()) {
      for (const Edge& candidate : lattice[static_cast<size_t>(e.start)]) {
        if (candidate.end != e.end || candidate.word != e.word ||
            candidate.syllables != e.syllables || candidate.predicted != e.predicted) {
          continue;
        }
        if (!same) same = &candidate;
        if (engine_.stepAdjustedEdge(ctx, candidate, step, BigramModel::hash(candidate.word)) ==
            e) {
          exact = &candidate;
          break;
        }
      }
    }
    out.push_back(exact ? *exact : same ? *same : e);
  }
  return out;
}

std::vector<NineKeyDecoder::ScoredPath> NineKeyDecoder::t9Substitutions(
    DecodeContext& ctx, const std::vector<Edge>& best, const std::vector<std::vector<Edge>>& edges,
    int64_t n, const std::shared_ptr<const BigramModel>& bigram) const {
  if (!bigram || best.empty() || best.size() > kMaxBaseEdges) return {};
  for (const auto& e : best) {
    if (e.syllables.empty()) return {};
  }
  // The decoder hands over its paths with every edge already adjusted for the search; the
  // variants are scored from the lattice's own edges, as the search scores them.
  const std::vector<Edge> base = latticeFormOf(ctx, best, edges);
  const size_t m = base.size();

  std::vector<ScoredPath> found;
  const auto score = [&](const std::vector<Edge>& path) -> std::optional<int64_t> {
    auto s = timed(engine_.profiling(), "t9Sub.score",
                   [&] { return engine_.chainScore(ctx, path, n, *bigram); });
    if (engine_.developer().chainCheck) checkChain(ctx, path, n, bigram, s);
    return s;
  };
  const auto add = [&](std::vector<Edge> path) {
    if (const auto s = score(path)) found.push_back({*s, std::move(path)});
  };
  const auto startingAt = [&](int64_t start) -> const std::vector<Edge>* {
    if (start < 0 || static_cast<size_t>(start) >= edges.size()) return nullptr;
    return &edges[static_cast<size_t>(start)];
  };
  const auto rank = [&](const Edge& e) { return engine_.rankScore(ctx, e); };
  const auto& particles = Decoder::sentenceFinalParticles();
  const auto perSpan = static_cast<size_t>(std::max<int64_t>(tuning_.t9SubPerSpan, 0));

  for (size_t k = 0; k < m; ++k) {
    const Edge& ek = base[k];
    const auto* list = startingAt(ek.start);
    if (!list) continue;

    std::vector<Edge> others;
    for (const Edge& e : *list) {
      if (e.end == ek.end && e.word != ek.word && !e.syllables.empty() &&
          e.predicted == ek.predicted) {
        others.push_back(e);
      }
    }
    others = ranked(std::move(others), rank);
    // A sentence that ends in a particle keeps ending in one.
    const bool keepParticle = ek.end == n && particles.contains(ek.word);
    for (size_t i = 0; i < others.size() && i < perSpan; ++i) {
      if (keepParticle && !particles.contains(others[i].word)) continue;
      std::vector<Edge> path = base;
      path[k] = others[i];
      add(std::move(path));
    }

    if (k + 1 < m) {
      const Edge& next = base[k + 1];
      std::vector<Edge> merges;
      for (const Edge& e : *list) {
        if (e.end == next.end && !e.syllables.empty() && e.predicted == next.predicted) {
          merges.push_back(e);
        }
      }
      merges = ranked(std::move(merges), rank);
      for (size_t i = 0; i < merges.size() && i < kMergesPerPair; ++i) {
        std::vector<Edge> path(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(k));
        path.push_back(merges[i]);
        path.insert(path.end(), base.begin() + static_cast<std::ptrdiff_t>(k + 2), base.end());
        add(std::move(path));
      }
    }
  }

  if (tuning_.t9SubChars >= 1 && engine_.charLM()) addCharacterSubstitutions(ctx, base, n, add);

  std::stable_sort(found.begin(), found.end(),
                   [](const ScoredPath& a, const ScoredPath& b) { return a.score > b.score; });
  const auto keep = static_cast<size_t>(std::max<int64_t>(tuning_.t9SubKeep, 0));
  if (found.size() > keep) found.resize(keep);

  // Hand the paths back in the form the decoder's own paths have.
  const PinyinEngine::NineKeyView::StepWeights step = engine_.stepWeights(ctx);
  for (auto& p : found) {
    for (auto& e : p.path) e = engine_.stepAdjustedEdge(ctx, e, step, BigramModel::hash(e.word));
  }
  return found;
}

void NineKeyDecoder::addCharacterSubstitutions(
    DecodeContext& ctx, const std::vector<Edge>& base, int64_t n,
    const std::function<void(std::vector<Edge>)>& add) const {
  const auto slotsFound = characterSlots(base);
  if (!slotsFound) return;
  const std::vector<CharSlot>& slots = *slotsFound;
  if (slots.size() < kMinSlots || slots.size() > kMaxSlots) return;
  // The readings come from the current nine-key units; a path over other units has none.
  if (static_cast<int64_t>(ctx.t9Units.size()) < n || slots.back().end > n) return;

  std::vector<std::string> context;
  if (engine_.hasLeftContext()) {
    const size_t from = engine_.contextChars().size() > 2 ? engine_.contextChars().size() - 2 : 0;
    context.assign(engine_.contextChars().begin() + static_cast<std::ptrdiff_t>(from),
                   engine_.contextChars().end());
  }
  const auto count = static_cast<int64_t>(slots.size());
  const auto contextCount = static_cast<int64_t>(context.size());
  // The character at slot i, reaching back into the context; "^" just before the earliest one.
  const auto at = [&](int64_t i) -> std::optional<std::string_view> {
    if (i >= count) return std::nullopt;
    if (i >= 0) return std::string_view(slots[static_cast<size_t>(i)].character);
    if (i >= -contextCount) return std::string_view(context[static_cast<size_t>(contextCount + i)]);
    if (i == -contextCount - 1) return std::string_view("^");
    return std::nullopt;
  };

  std::vector<std::optional<std::vector<Edge>>> singles(slots.size());
  const auto single = [&](size_t i) -> const std::vector<Edge>& {
    if (!singles[i]) {
      singles[i] = timed(engine_.profiling(), "t9Sub.single", [&] {
        const CharSlot& slot = slots[i];
        std::vector<Edge> out;
        for (auto& hit :
             t9Hits(ctx, ctx.t9Units, slot.start, slot.end, ctx.t9Forced, kSingleHitLimit, false)) {
          if (hit.syllables.size() != 1 || text::characterCount(hit.word) != 1) continue;
          out.push_back({.start = slot.start,
                         .end = slot.end,
                         .word = std::move(hit.word),
                         .syllables = std::move(hit.syllables),
                         .score = hit.score});
        }
        return out;
      });
    }
    return *singles[i];
  };

  const auto& particles = Decoder::sentenceFinalParticles();
  const auto& noLead = t9NoLeadChars();
  const auto keepReadings = static_cast<size_t>(tuning_.t9SubChars);
  for (size_t i = 0; i < slots.size(); ++i) {
    const std::vector<Edge>& readings = single(i);
    if (readings.size() < 2) continue;
    const auto index = static_cast<int64_t>(i);
    const auto prev2 = at(index - 2);
    const std::string_view prev1 = at(index - 1).value_or("^");
    const std::string_view next1 =
        i + 1 < slots.size() ? std::string_view(slots[i + 1].character) : std::string_view("$");
    const bool last = i + 1 == slots.size();
    const bool keepParticle = last && particles.contains(slots[i].character);

    std::vector<Edge> choices;
    for (const Edge& r : readings) {
      if (r.word == slots[i].character) continue;
      if (keepParticle && !particles.contains(r.word)) continue;
      if (i == 0 && noLead.contains(r.word)) continue;
      choices.push_back(r);
    }
    choices = ranked(std::move(choices), [&](const Edge& r) {
      int64_t sum = engine_.charScore(prev2, prev1, r.word, *engine_.charLM());
      sum += engine_.charScore(prev1, r.word, next1, *engine_.charLM());
      if (i + 2 < slots.size())
        sum += engine_.charScore(r.word, next1, slots[i + 2].character, *engine_.charLM());
      return sum;
    });
    if (choices.size() > keepReadings) choices.resize(keepReadings);

    const size_t holder = slots[i].edge;
    for (const Edge& choice : choices) {
      std::vector<Edge> rebuilt;
      bool complete = true;
      for (size_t l = 0; l < slots.size() && complete; ++l) {
        if (slots[l].edge != holder) continue;
        if (l == i) {
          rebuilt.push_back(choice);
          continue;
        }
        const auto& own = single(l);
        const auto same = std::find_if(own.begin(), own.end(), [&](const Edge& r) {
          return r.word == slots[l].character && r.syllables.front() == slots[l].syllable;
        });
        if (same == own.end()) {
          complete = false;
        } else {
          rebuilt.push_back(*same);
        }
      }
      if (!complete) continue;
      std::vector<Edge> path(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(holder));
      path.insert(path.end(), rebuilt.begin(), rebuilt.end());
      path.insert(path.end(), base.begin() + static_cast<std::ptrdiff_t>(holder + 1), base.end());
      add(std::move(path));
    }
  }
}

void NineKeyDecoder::checkChain(DecodeContext& ctx, const std::vector<Edge>& path, int64_t n,
                                const std::shared_ptr<const BigramModel>& bigram,
                                std::optional<int64_t> chain) const {
  std::vector<std::vector<Edge>> own(static_cast<size_t>(std::max<int64_t>(n, 0)));
  for (const Edge& e : path) {
    if (e.start >= 0 && e.start < n) own[static_cast<size_t>(e.start)].push_back(e);
  }
  // The check must not disturb what the decode in progress left behind.
  const auto decoded = engine_.searchBeams(ctx, own, n, bigram, false, std::nullopt, nullptr);
  const std::optional<int64_t> beam =
      decoded.empty() ? std::nullopt : std::optional<int64_t>(decoded.front().score);
  engine_.profile().add("chain.checked");
  if (beam == chain) return;
  const double mismatches = engine_.profile().add("chain.mismatch");
  if (mismatches <= kMismatchesShown) {
    Decoder::debugLog().debug("chainScore 不一致 {} beam={} chain={}",
                              platform::Private(sentenceOf(path)),
                              platform::Public(beam ? std::to_string(*beam) : "none"),
                              platform::Public(chain ? std::to_string(*chain) : "none"));
  }
}

}  // namespace torvik
