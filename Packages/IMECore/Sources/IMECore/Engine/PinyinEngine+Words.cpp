#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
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
  Edge edge;
  int64_t rank = 0;
};

// A word is told apart from its typo twins by where it ends and what it says.
std::string keyOf(int64_t end, std::string_view word) {
  std::string key = std::to_string(end);
  key += '|';
  key += word;
  return key;
}

std::string keyOf(const Edge& edge) { return keyOf(edge.end, edge.word); }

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

}  // namespace

bool PinyinEngine::isPersonalWord(const Edge& edge) const {
  if (edge.syllables.empty() || text::characterCount(edge.word) < 2) return false;
  const std::string code = decoder::joined(edge.syllables, "");
  if (builtinWeight(edge.word, code)) return false;
  return !(cloud_ && cloud_->weight(edge.word, code));
}

std::vector<std::pair<double, double>> PinyinEngine::wordContinuationLogProbs(
    const NeuralLM& lm, std::string_view context, const std::vector<std::string>& words) {
  std::vector<std::pair<double, double>> out;
  out.reserve(words.size());
  for (const auto& p : lm.continuationLogProbs(context, words, caches_.forwardStates)) {
    out.emplace_back(p.cond, p.uncond);
  }
  return out;
}

void PinyinEngine::addWordCandidates(DecodeContext& ctx, ExactQueryState& state) {
  const int64_t n = state.n;
  const auto& tokens = state.lattice.tokens;
  const auto& paths = state.paths;

  // Collecting and ranking the words that start at the first letter.
  std::set<int64_t> ends;
  for (const auto& token : tokens) ends.insert(token.end);
  std::vector<RankedWord> words;
  if (!state.lattice.edges.empty()) {
    for (const Edge& edge : state.lattice.edges.front()) {
      if (edge.syllables.empty() || edge.sideOnly || !ends.contains(edge.end)) continue;
      words.push_back({edge, saturating::add(rankScore(ctx, edge), contextScore(ctx, edge))});
    }
  }

  if (hasLeftContext() && ctxNeuralWeight > 0 && nlm && !ctx.rerankSuspended &&
      !ctx.deferNeuralRerank) {
    std::vector<size_t> chosen;
    for (size_t i = 0; i < words.size(); ++i) {
      const Edge& e = words[i].edge;
      if (e.end == n && e.penalty == 0 && e.lateCost == 0 && onlyHan(e.word)) chosen.push_back(i);
    }
    std::stable_sort(chosen.begin(), chosen.end(),
                     [&](size_t a, size_t b) { return words[a].rank > words[b].rank; });
    chosen.resize(
        std::min<size_t>(chosen.size(), static_cast<size_t>(std::max<int64_t>(0, ctxNeuralTopK))));
    if (chosen.size() >= 2) {
      std::vector<std::string> texts;
      for (const size_t i : chosen) texts.push_back(words[i].edge.word);
      std::string context;
      for (const auto& c : ctxChars) context += c;
      const auto probs = wordContinuationLogProbs(*nlm, context, texts);
      for (size_t k = 0; k < chosen.size() && k < probs.size(); ++k) {
        const double gain = ctxNeuralWeight * 1000.0 * (probs[k].first - probs[k].second);
        // A model that gives no usable number leaves the word where the rank put it.
        if (!std::isfinite(gain)) continue;
        auto& rank = words[chosen[k]].rank;
        rank = saturating::add(rank, truncatedInt(gain));
      }
    }
  }

  const bool singleFull = tokens.size() == 1 && tokens.front().isFullSyllable;
  std::stable_sort(words.begin(), words.end(), [&](const RankedWord& a, const RankedWord& b) {
    if (a.edge.end != b.edge.end) return a.edge.end > b.edge.end;
    if (singleFull) {
      const bool plainA = a.edge.penalty <= 0 && a.edge.lateCost <= 0;
      const bool plainB = b.edge.penalty <= 0 && b.edge.lateCost <= 0;
      if (plainA != plainB) return plainA;
    }
    return a.rank > b.rank;
  });

  // Preparing the gate.
  const auto& prefixes = Pinyin::prefixes();
  const auto fullOrPrefix = [&](const PinyinToken& t) {
    return t.isFullSyllable || prefixes.contains(t.text);
  };
  bool gate = typoGate && !legacyMode;
  if (gate) {
    if (typoGateAbbr) {
      gate = std::all_of(tokens.begin(), tokens.end(), fullOrPrefix);
    } else {
      for (size_t i = 0; i < tokens.size() && gate; ++i) {
        gate = i + 1 < tokens.size() ? tokens[i].isFullSyllable : fullOrPrefix(tokens[i]);
      }
    }
  }

  std::map<std::string, int64_t> typoRank;
  std::map<int64_t, int64_t> bestByEnd;
  std::set<std::string, std::less<>> fullWords;
  std::set<std::string, std::less<>> allowed;
  bool oneSyllableGuard = false;
  if (gate) {
    for (const auto& w : words) {
      if (w.edge.penalty > 0) keepHighest(typoRank, keyOf(w.edge), w.rank);
      if (w.edge.penalty == 0) {
        keepHighest(bestByEnd, w.edge.end, w.rank);
        if (w.edge.end == n) fullWords.insert(w.edge.word);
      }
    }
    if (!paths.empty()) {
      int64_t reference = paths.front().score;
      if (typoGateIgnorePersonal) {
        for (const auto& entry : paths) {
          const bool personal = std::any_of(entry.path.begin(), entry.path.end(),
                                            [&](const Edge& e) { return isPersonalWord(e); });
          if (!personal) {
            reference = entry.score;
            break;
          }
        }
      }
      for (const auto& entry : paths) {
        if (saturating::sub(reference, entry.score) > typoGatePathMargin) continue;
        if (entry.path.size() != 1) continue;
        const std::string& w = entry.path.front().word;
        if (!fullWords.contains(w) && typoRank.contains(keyOf(n, w))) allowed.insert(w);
      }
    }
    oneSyllableGuard =
        tokens.size() == 1 && fixSingleSyllableExtra > 0 && tokens.front().isFullSyllable;
  }

  const bool soft = typoGateSoft && !oneSyllableGuard;
  std::map<std::string, int64_t> softRank;
  if (soft) {
    for (const auto& w : words) keepHighest(softRank, keyOf(w.edge), w.rank);
  }

  int64_t admitted = 0;
  const auto staysInPlace = [&](const Edge& edge) {
    if (!gate || edge.penalty < 1) return true;
    if (admitted >= typoGateMax) return false;
    const auto b = bestByEnd.find(edge.end);
    const auto r = typoRank.find(keyOf(edge));
    bool admit = false;
    if (oneSyllableGuard) {
      admit = b != bestByEnd.end() && r != typoRank.end() &&
              r->second >= saturating::add(b->second, fixSingleSyllableExtra);
    } else if (edge.end == n && allowed.contains(edge.word)) {
      admit = true;
    } else {
      admit = b != bestByEnd.end() && r != typoRank.end() &&
              r->second >= saturating::sub(b->second, typoGateMargin);
    }
    if (admit) ++admitted;
    return admit;
  };

  struct Pending {
    int64_t end = 0;
    int64_t rank = 0;
    Candidate candidate;
  };
  std::vector<Pending> pending;
  int64_t softAdmitted = 0;
  std::vector<Candidate> deferred;

  const auto flushPending = [&](std::optional<int64_t> beforeEnd, std::optional<int64_t> rank) {
    while (!pending.empty() && std::ssize(state.candidates) >= typoGateSoftMinIndex) {
      const Pending& first = pending.front();
      if (beforeEnd) {
        if (first.end < *beforeEnd) break;
        if (first.end == *beforeEnd && rank && first.rank < *rank) break;
      }
      Candidate candidate = std::move(pending.front().candidate);
      pending.erase(pending.begin());
      add(state, std::move(candidate));
    }
  };
  const auto flushCompleteAlternatives = [&] {
    for (auto& alternative : state.fullAlternatives) add(state, std::move(alternative));
    state.fullAlternatives.clear();
  };

  // Placing the longer and whole-input words.
  std::map<int64_t, int64_t> countByEnd;
  int64_t completeCount = 0;
  for (const auto& w : words) {
    const Edge& edge = w.edge;
    if (edge.end != n && edge.syllables.size() < 2) continue;
    if (edge.end < n || completeCount > 3) flushCompleteAlternatives();
    const int64_t placedHere = countByEnd[edge.end];
    if (edge.end < n && placedHere >= 24) continue;
    Candidate candidate = wordCandidate(edge);
    std::optional<int64_t> s;
    if (soft) {
      if (const auto found = softRank.find(keyOf(edge)); found != softRank.end()) {
        s = found->second;
      }
    }
    if (staysInPlace(edge)) {
      if (soft) flushPending(edge.end, s);
      countByEnd[edge.end] = placedHere + 1;
      add(state, std::move(candidate));
      if (edge.end == n) ++completeCount;
      continue;
    }
    if (soft && softAdmitted < typoGateSoftMax && s) {
      const auto b = bestByEnd.find(edge.end);
      const int64_t reference = b != bestByEnd.end() ? b->second : *s;
      if (*s >= saturating::sub(reference, typoGateSoftMargin)) {
        pending.push_back(
            {edge.end, saturating::sub(*s, typoGateSoftPenalty), std::move(candidate)});
        ++softAdmitted;
        std::stable_sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) {
          if (a.end != b.end) return a.end > b.end;
          return a.rank > b.rank;
        });
        continue;
      }
    }
    deferred.push_back(std::move(candidate));
  }
  flushCompleteAlternatives();
  if (soft) {
    flushPending(std::nullopt, std::nullopt);
    for (auto& p : pending) add(state, std::move(p.candidate));
    pending.clear();
  }

  // Placing the one-syllable partial words.
  std::vector<const Edge*> partial;
  for (const auto& w : words) {
    if (w.edge.syllables.size() == 1 && w.edge.end < n) partial.push_back(&w.edge);
  }
  std::stable_sort(partial.begin(), partial.end(), [](const Edge* a, const Edge* b) {
    if (a->end != b->end) return a->end > b->end;
    return a->score > b->score;
  });
  for (const Edge* edge : partial) {
    Candidate candidate = wordCandidate(*edge);
    if (staysInPlace(*edge)) {
      add(state, std::move(candidate));
    } else {
      deferred.push_back(std::move(candidate));
    }
  }

  // Deferred corrections.
  if (!oneSyllableGuard && typoGateKeep > 0) {
    const size_t keep = std::min(deferred.size(), static_cast<size_t>(typoGateKeep));
    for (size_t i = 0; i < keep; ++i) add(state, std::move(deferred[i]));
  }
}

}  // namespace torvik
