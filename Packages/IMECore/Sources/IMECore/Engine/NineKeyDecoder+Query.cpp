#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Foundation/Logger.h"
#include "IMECore/Auxiliary/EmojiLexicon.h"
#include "IMECore/Candidates/CompositionResult.h"
#include "IMECore/Cloud/CloudLexicon.h"
#include "IMECore/Engine/DecoderText.h"
#include "IMECore/Engine/NineKeyDecoder.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/ProfileTimer.h"
#include "IMECore/Engine/Saturating.h"
#include "IMECore/English/EnglishLexicon.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

// Partial words (ending before the last key) taken per end position.
constexpr int64_t kWordsPerEnd = 24;
// Typo candidates added at the end of the list.
constexpr size_t kTypoTail = 8;
// Frequency of a text the corpus does not know, for the abbreviation placement.
constexpr int64_t kUnknownFrequency = -30000;
// Entries written by the diagnostic line.
constexpr size_t kDiagnosticEntries = 25;

bool isWordKey(std::string_view unit) {
  return unit.size() == 1 && unit[0] >= '2' && unit[0] <= '9';
}

int64_t lettersOf(std::span<const std::string> syllables) {
  int64_t count = 0;
  for (const auto& s : syllables) count += decoder::letterCount(s);
  return count;
}

struct RankedEdge {
  Edge edge;
  int64_t rank = 0;
};

// The working list of one nine-key query: picked candidates and the texts among them.
struct Picked {
  std::vector<Candidate> list;
  std::set<std::string, std::less<>> seen;
};

Candidate sentenceOf(const std::vector<Edge>& path, int64_t n) {
  std::string text;
  std::vector<std::string> syllables;
  for (const auto& edge : path) {
    text += edge.word;
    syllables.insert(syllables.end(), edge.syllables.begin(), edge.syllables.end());
  }
  return {std::move(text), n, std::move(syllables), Candidate::Kind::sentence, 0};
}

Candidate wordOf(const Edge& edge, bool markTypo) {
  Candidate c(edge.word, edge.end, edge.syllables, Candidate::Kind::word, edge.score);
  if (markTypo) c.comment = "纠错";
  return c;
}

// The reading the best path gives the keys: per edge its syllables, cut to the keys the edge
// covers when they spell more (a prediction), or the edge's word when it has none.
std::vector<std::string> preeditParts(const std::vector<Edge>& best) {
  std::vector<std::string> parts;
  for (const auto& edge : best) {
    if (edge.syllables.empty()) {
      parts.push_back(edge.word);
      continue;
    }
    const int64_t span = edge.end - edge.start;
    if (lettersOf(edge.syllables) == span) {
      parts.insert(parts.end(), edge.syllables.begin(), edge.syllables.end());
      continue;
    }
    int64_t taken = 0;
    for (const auto& syllable : edge.syllables) {
      if (taken >= span) break;
      std::string piece = text::characterPrefix(syllable, span - taken);
      taken += decoder::letterCount(piece);
      parts.push_back(std::move(piece));
    }
  }
  return parts;
}

}  // namespace

CompositionResult NineKeyDecoder::queryT9Base(DecodeContext& ctx, std::string_view raw) {
  if (ctx.checkCancelled()) return CompositionResult::empty;
  ctx.t9Mode = true;

  PinyinEngine::CleanInput cleaned = PinyinEngine::clean(raw);
  if (cleaned.letters.empty()) return CompositionResult::empty;
  const std::vector<std::string> keys = std::move(cleaned.letters);
  const std::set<int64_t> forced = std::move(cleaned.forced);
  const int64_t n = std::ssize(keys);
  std::string keysText;
  for (const auto& key : keys) keysText += key;

  const auto lattice =
      timed(engine_.profiling(), "t9Lattice", [&] { return t9Lattice(ctx, keys, forced); });
  if (ctx.checkCancelled()) return CompositionResult::empty;

  engine_.trimCache();
  ctx.t9Units = keys;
  ctx.t9Forced = forced;

  const std::vector<ScoredPath> paths = engine_.viterbiPaths(ctx, lattice, n);
  const std::vector<Edge> best = paths.empty() ? std::vector<Edge>() : paths.front().path;

  Picked picked;
  const auto add = [&](Candidate candidate) {
    if (candidate.text.empty() || engine_.isBlocked(candidate.text)) return false;
    if (!picked.seen.insert(candidate.text).second) return false;
    picked.list.push_back(std::move(candidate));
    return true;
  };

  // The whole-input sentence.
  bool alternativesPending = false;
  bool sentenceMade = false;
  if (best.size() >= 2 && PinyinEngine::isSpelled(best)) {
    add(sentenceOf(best, n));
    alternativesPending = true;
    sentenceMade = true;
  } else if (best.size() == 1) {
    alternativesPending = engine_.t9AltWhenWord;
  }
  int64_t bestSyllables = 0;
  for (const auto& edge : best) bestSyllables += std::ssize(edge.syllables);
  const int64_t alternativesAfter =
      bestSyllables > 2 ? engine_.t9AltAfterWords : engine_.t9AltAfterWordsShort;

  const auto addAltSentences = [&] {
    if (engine_.t9AltSentences <= 0 || paths.size() < 2) return;
    int64_t added = 0;
    for (size_t i = 1; i < paths.size(); ++i) {
      if (added >= engine_.t9AltSentences) break;
      const auto& path = paths[i].path;
      if (saturating::sub(paths.front().score, paths[i].score) > engine_.t9AltMargin) continue;
      if (path.size() < 2 || !PinyinEngine::isSpelled(path)) continue;
      if (engine_.t9AltMinChars > 0) {
        int64_t characters = 0;
        for (const auto& edge : path) {
          characters += static_cast<int64_t>(text::characterCount(edge.word));
        }
        if (characters < engine_.t9AltMinChars) continue;
      }
      if (add(sentenceOf(path, n))) ++added;
    }
  };

  // The words that start at the first key, ranked.
  std::vector<RankedEdge> words;
  if (!lattice.empty()) {
    for (const Edge& edge : lattice.front()) {
      if (edge.syllables.empty() || edge.sideOnly) continue;
      words.push_back(
          {edge, saturating::add(engine_.rankScore(ctx, edge), engine_.contextScore(ctx, edge))});
    }
  }

  if (engine_.t9CtxNeural && engine_.useContext && !engine_.ctxChars.empty() &&
      !engine_.legacyMode && engine_.ctxNeuralWeight > 0 && engine_.nlm && !ctx.rerankSuspended &&
      !ctx.deferNeuralRerank) {
    timed(engine_.profiling(), "t9CtxNeural", [&] {
      std::vector<size_t> chosen;
      for (size_t i = 0; i < words.size(); ++i) {
        const Edge& e = words[i].edge;
        if (e.end == n && e.penalty == 0 && e.lateCost == 0 && !e.predicted &&
            CloudLexicon::isHan(e.word)) {
          chosen.push_back(i);
        }
      }
      std::stable_sort(chosen.begin(), chosen.end(),
                       [&](size_t a, size_t b) { return words[a].rank > words[b].rank; });
      chosen.resize(std::min<size_t>(
          chosen.size(), static_cast<size_t>(std::max<int64_t>(0, engine_.ctxNeuralTopK))));
      if (chosen.size() >= 2) {
        std::vector<std::string> texts;
        for (const size_t i : chosen) texts.push_back(words[i].edge.word);
        std::string context;
        for (const auto& c : engine_.ctxChars) context += c;
        const double weight = engine_.t9CtxNeuralWeight.value_or(engine_.ctxNeuralWeight);
        const auto probs = engine_.wordContinuationLogProbs(*engine_.nlm, context, texts);
        for (size_t k = 0; k < chosen.size() && k < probs.size(); ++k) {
          const double gain = (probs[k].first - probs[k].second) * weight * 1000.0;
          // A model that gives no usable number leaves the word where its rank put it.
          if (!std::isfinite(gain)) continue;
          words[chosen[k]].rank =
              saturating::add(words[chosen[k]].rank, PinyinEngine::truncatedInt(gain));
        }
      }
      return 0;
    });
  }

  std::stable_sort(words.begin(), words.end(), [&](const RankedEdge& a, const RankedEdge& b) {
    if (a.edge.end != b.edge.end) return a.edge.end > b.edge.end;
    if (!engine_.t9MixPredicted && a.edge.predicted != b.edge.predicted) return !a.edge.predicted;
    return a.rank > b.rank;
  });

  if (engine_.developer_.fixDebug) {
    std::string line = "九宫格候选打分 " + keysText + "：";
    for (size_t i = 0; i < std::min(kDiagnosticEntries, words.size()); ++i) {
      const Edge& e = words[i].edge;
      const auto unigram = engine_.corpusUnigram(e.word, e.syllables, std::nullopt).value_or(0);
      line += (i > 0 ? " " : "") + e.word + (e.predicted ? "*" : "") + "=" +
              std::to_string(words[i].rank) + "(词库" + std::to_string(e.score) + " 语料" +
              std::to_string(unigram) + " 扣" + std::to_string(e.lateCost) + ")";
    }
    PinyinEngine::debugLog().debug("{}", platform::Private(line));
  }

  if (engine_.t9ReadingDiversity >= 1) {
    std::vector<std::pair<Edge, int64_t>> items;
    items.reserve(words.size());
    for (auto& w : words) items.emplace_back(std::move(w.edge), w.rank);
    std::optional<std::string> lead;
    if (sentenceMade) {
      std::vector<std::string> syllables;
      for (const auto& edge : best) {
        syllables.insert(syllables.end(), edge.syllables.begin(), edge.syllables.end());
      }
      lead = decoder::joined(syllables, " ");
    }
    auto spread = t9SpreadReadings(std::move(items), n, lead);
    words.clear();
    for (auto& [edge, rank] : spread) words.push_back({std::move(edge), rank});
  }

  // The typo gate: a typo word may stay among the first `t9TypoKeep` typo words only when it
  // ranks near the best exact word of its length.
  std::map<int64_t, int64_t> bestExactRank;
  for (const auto& w : words) {
    if (w.edge.penalty != 0) continue;
    auto [at, inserted] = bestExactRank.try_emplace(w.edge.end, w.rank);
    if (!inserted) at->second = std::max(at->second, w.rank);
  }
  std::vector<Candidate> typoCandidates;
  {
    std::vector<RankedEdge> gated;
    gated.reserve(words.size());
    int64_t keptTypos = 0;
    for (auto& w : words) {
      if (w.edge.penalty <= 0) {
        gated.push_back(std::move(w));
        continue;
      }
      bool stays = false;
      if (keptTypos >= engine_.t9TypoKeep) {
        stays = false;
      } else if (best.size() == 1 && w.edge.word == best.front().word) {
        stays = true;
      } else {
        const auto bound = bestExactRank.find(w.edge.end);
        stays = bound == bestExactRank.end() ||
                w.rank >= saturating::sub(bound->second, engine_.t9TypoGateMargin);
      }
      if (stays) {
        ++keptTypos;
        gated.push_back(std::move(w));
      } else {
        Candidate c = wordOf(w.edge, /*markTypo=*/true);
        typoCandidates.push_back(std::move(c));
      }
    }
    words = std::move(gated);
  }

  int64_t longWholeWords = 0;
  for (const auto& w : words) {
    if (w.edge.end == n && !w.edge.predicted && w.edge.syllables.size() > 1) ++longWholeWords;
  }
  const int64_t predictedLimit = longWholeWords < 4 ? 10 : 4;

  {
    int64_t wholeWords = 0;
    int64_t predictedWords = 0;
    std::map<int64_t, int64_t> perEnd;
    for (const auto& w : words) {
      const Edge& e = w.edge;
      // Single-syllable partial words come after the abbreviations.
      if (e.syllables.size() < 2 && e.end < n) continue;
      if (alternativesPending && (e.end < n || (e.predicted && !engine_.t9MixPredicted) ||
                                  wholeWords >= alternativesAfter)) {
        addAltSentences();
        alternativesPending = false;
      }
      if (e.end == n && (!e.predicted || engine_.t9MixPredicted)) ++wholeWords;
      if (e.predicted) {
        ++predictedWords;
        if (predictedWords > predictedLimit) continue;
      }
      auto& count = perEnd[e.end];
      if (e.end < n && count >= kWordsPerEnd) continue;
      ++count;
      add(wordOf(e, e.penalty > 0));
    }
    if (alternativesPending) addAltSentences();
  }

  // Words whose syllable initials the keys spell, placed among the head by corpus frequency.
  const bool allWordKeys = std::all_of(keys.begin(), keys.end(), isWordKey);
  if (n <= 4 && allWordKeys) {
    const int64_t limit = n == 1 ? 10 : (n == 2 ? 6 : 4);
    const size_t window = n == 4 ? 12 : 8;
    const auto frequency = [&](std::string_view text) {
      return engine_.corpusUnigram(text, std::nullopt).value_or(kUnknownFrequency);
    };
    int64_t placed = 0;
    for (auto& c : t9Abbreviations(ctx, keys)) {
      if (placed >= limit) break;
      if (engine_.isBlocked(c.text)) continue;
      const int64_t freq = frequency(c.text);
      if (n != 1 && engine_.t9AbbrMinFreq && freq < *engine_.t9AbbrMinFreq) continue;
      Candidate toPlace;
      if (picked.seen.contains(c.text)) {
        const auto found = std::find_if(picked.list.begin(), picked.list.end(),
                                        [&](const Candidate& p) { return p.text == c.text; });
        if (found == picked.list.end() || found - picked.list.begin() <= 1) continue;
        toPlace = std::move(*found);
        picked.list.erase(found);
      } else {
        picked.seen.insert(c.text);
        toPlace = std::move(c);
      }
      const int64_t threshold = saturating::sub(freq, engine_.t9AbbrPenalty);
      const size_t headEnd = std::min(window, picked.list.size());
      int64_t full = 0;
      for (size_t i = 0; i < headEnd; ++i) {
        const Candidate& h = picked.list[i];
        if (h.consumed == n && lettersOf(h.syllables) == n) ++full;
      }
      const size_t start =
          static_cast<size_t>(std::max<int64_t>(1, std::min<int64_t>(full, engine_.t9AbbrMinSlot)));
      size_t at = headEnd;
      for (size_t i = start; i < headEnd; ++i) {
        if (frequency(picked.list[i].text) < threshold) {
          at = i;
          break;
        }
      }
      at = std::min(at, picked.list.size());
      picked.list.insert(picked.list.begin() + static_cast<std::ptrdiff_t>(at), std::move(toPlace));
      ++placed;
    }
  }

  for (const auto& w : words) {
    if (w.edge.syllables.size() == 1 && w.edge.end < n) add(wordOf(w.edge, false));
  }

  if (n != 1 && engine_.englishMixEnabled && forced.empty() && allWordKeys) {
    size_t position = std::min<size_t>(picked.list.size(), 4);
    for (auto& match : engine_.english().t9Matches(keysText, n < 4 ? 1 : 2)) {
      if (match.empty() || engine_.isBlocked(match)) continue;
      if (!picked.seen.insert(match).second) continue;
      const size_t at = std::min(picked.list.size(), position);
      picked.list.insert(picked.list.begin() + static_cast<std::ptrdiff_t>(at),
                         Candidate(std::move(match), n, {}, Candidate::Kind::english, 0));
      ++position;
    }
  }

  if (engine_.emojiEnabled && !picked.list.empty()) {
    const std::string w = picked.list.front().text;
    if (text::characterCount(w) > 1 || !PinyinEngine::emojiStopChars().contains(w)) {
      const auto emojis = engine_.emoji().emojis(w);
      if (!emojis.empty() && !emojis.front().empty() && !engine_.isBlocked(emojis.front()) &&
          picked.seen.insert(emojis.front()).second) {
        const size_t at = std::min<size_t>(2, picked.list.size());
        picked.list.insert(picked.list.begin() + static_cast<std::ptrdiff_t>(at),
                           Candidate(emojis.front(), n, {}, Candidate::Kind::emoji, 0));
      }
    }
  }

  for (size_t i = 0; i < std::min(kTypoTail, typoCandidates.size()); ++i) {
    add(std::move(typoCandidates[i]));
  }

  if (picked.list.empty()) add(Candidate(keysText, n, {}, Candidate::Kind::raw, 0));

  // The preedit: what the best candidate makes of the keys.
  std::optional<std::string> preedit;
  const auto isEmoji = [](const Candidate& c) { return c.kind == Candidate::Kind::emoji; };
  if (n == 1) {
    const auto c = std::find_if_not(picked.list.begin(), picked.list.end(), isEmoji);
    if (c != picked.list.end() && c->consumed == 1 && !c->syllables.empty() &&
        decoder::letterCount(c->syllables.front()) >= 2) {
      preedit = text::characterPrefix(c->syllables.front(), 1);
    }
  }
  if (!preedit) {
    const auto c = std::find_if(picked.list.begin(), picked.list.end(), [&](const Candidate& c) {
      return !isEmoji(c) && c.consumed == n && !c.syllables.empty();
    });
    if (c != picked.list.end() && lettersOf(c->syllables) == n) {
      preedit = decoder::joined(c->syllables, "'");
    } else {
      preedit = decoder::joined(preeditParts(best), "'");
    }
  }

  CompositionResult result;
  result.candidates = std::move(picked.list);
  result.preedit = std::move(*preedit);
  return result;
}

}  // namespace torvik
